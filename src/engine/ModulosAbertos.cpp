/*
 * Runs two waits over X11 windows without blocking the event loop. The first searches for module
 * windows on a repeating timer, posts a message to each one found and ends when a search finds
 * none or a second, one-shot timer expires. The second posts one message to the receiver and ends
 * on a reply seen through the X connection's socket, or on its own timer. In both, the ending
 * stops the timers before it emits the signal.
 */
#include "engine/ModulosAbertos.h"

#include "platform/X11Windows.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int RequestIntervalMilliseconds = 500;

QString ModuleClass() {
    return QStringLiteral("TfrmPrincipal");
}

QString ReceptorClass() {
    return QStringLiteral("TReceptMainForm0001");
}

} // namespace

class TFechamentoModulos::TPrivate {
public:
    TPrivate(TFechamentoModulos &AOwner, int ALimitSeconds)
        : FOwner(AOwner), FLimitSeconds(ALimitSeconds) {
        FRequests.setInterval(RequestIntervalMilliseconds);
        QObject::connect(&FRequests, &QTimer::timeout, &FOwner, [this] { PedeFechamento(); });
        // A coarse timer may fire up to 5% early, which over a minute is seconds.
        FLimit.setTimerType(Qt::PreciseTimer);
        FLimit.setSingleShot(true);
        FLimit.setInterval(ALimitSeconds * 1000);
        QObject::connect(&FLimit, &QTimer::timeout, &FOwner, [this] { NoLimite(); });
    }

    // Both timers start before the first look, because that look may already find no window and
    // end the wait; started afterwards, they would run on and signal a second time.
    void Comeca() {
        FLimit.start();
        FRequests.start();
        PedeFechamento();
    }

private:
    void PedeFechamento() {
        const QList<quint32> open = FWindows.FindWindowsByClass(ModuleClass());
        if (open.isEmpty())
            return Conclui();
        for (quint32 window : open)
            FWindows.PostMessage(window, TX11Windows::WmUser + 1, 1, 1);
    }

    // The last look: what is still open now is what the message names.
    void NoLimite() {
        // Windows may have closed since the last request, so an empty result here still counts as
        // success.
        const QList<quint32> open = FWindows.FindWindowsByClass(ModuleClass());
        if (open.isEmpty())
            return Conclui();
        Para();
        emit FOwner.Concluido({TTipoFalha::Arquivo, Mensagem(open)});
    }

    QString Mensagem(const QList<quint32> &AOpen) {
        QStringList titles;
        for (quint32 window : AOpen)
            titles.append(u'"' + FWindows.WindowTitle(window) + u'"');
        // Both values go in one arg call, so a window title that itself contains %1 or %2 is shown
        // as it is.
        return QStringLiteral("Estes módulos continuam abertos depois de %1 segundos e podem "
                              "impedir a atualização: %2.")
            .arg(QString::number(FLimitSeconds), titles.join(QStringLiteral(", ")));
    }

    // An empty failure tells the owner that no module window was found.
    void Conclui() {
        Para();
        emit FOwner.Concluido({});
    }

    void Para() {
        FRequests.stop();
        FLimit.stop();
    }

    TFechamentoModulos &FOwner;
    int FLimitSeconds;
    TX11Windows FWindows;
    QTimer FRequests;
    QTimer FLimit;
};

TFechamentoModulos::TFechamentoModulos(int ALimitSeconds, QObject *AParent)
    : QObject(AParent), d(std::make_unique<TPrivate>(*this, ALimitSeconds)) {}

TFechamentoModulos::~TFechamentoModulos() = default;

void TFechamentoModulos::Inicia() {
    // With this as the context, destroying the object before the event loop gets here drops the
    // call.
    QTimer::singleShot(0, this, [this] { d->Comeca(); });
}

class TAvisoReceptor::TPrivate {
public:
    TPrivate(TAvisoReceptor &AOwner, int AReplyMilliseconds) : FOwner(AOwner) {
        FLimit.setSingleShot(true);
        FLimit.setInterval(AReplyMilliseconds);
        QObject::connect(&FLimit, &QTimer::timeout, &FOwner, [this] { Conclui(); });
    }

    void Avisa() {
        const QList<quint32> receivers = FWindows.FindWindowsByClass(ReceptorClass());
        if (receivers.isEmpty())
            return Conclui();
        // Only the first receiver found is told, even when there are several.
        FReplyWindow =
            FWindows.PostMessageForReply(receivers.first(), TX11Windows::WmUser + 1, 0, 0);
        FEvents = std::make_unique<QSocketNotifier>(FWindows.Descriptor(), QSocketNotifier::Read);
        QObject::connect(FEvents.get(), &QSocketNotifier::activated, &FOwner,
                         [this] { VerificaResposta(); });
        FLimit.start();
        // Sending may already have read the reply from the socket, which then stays quiet.
        VerificaResposta();
    }

private:
    void VerificaResposta() {
        if (!FWindows.AwaitingReply(FReplyWindow))
            Conclui();
    }

    void Conclui() {
        FLimit.stop();
        // Disabled rather than deleted: this may run inside the notifier's own signal.
        if (FEvents)
            FEvents->setEnabled(false);
        // Also reached with no receiver, when FReplyWindow is still 0.
        FWindows.EndReplyWait(FReplyWindow);
        FReplyWindow = 0;
        // A reply, a timeout and an absent receiver all look the same to the owner.
        emit FOwner.Concluido();
    }

    TAvisoReceptor &FOwner;
    TX11Windows FWindows;
    quint32 FReplyWindow = 0;
    QTimer FLimit;
    // Declared after FWindows so that it is destroyed first, while the connection it watches still
    // exists.
    std::unique_ptr<QSocketNotifier> FEvents;
};

TAvisoReceptor::TAvisoReceptor(int AReplyMilliseconds, QObject *AParent)
    : QObject(AParent), d(std::make_unique<TPrivate>(*this, AReplyMilliseconds)) {}

TAvisoReceptor::~TAvisoReceptor() = default;

void TAvisoReceptor::Inicia() {
    QTimer::singleShot(0, this, [this] { d->Avisa(); });
}

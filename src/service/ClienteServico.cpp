/*
 * Takes the engine's place in a client process: requests become D-Bus calls, and the service's bus
 * signals are emitted again as TMotor's own. Pede sends a request without waiting and sets FPediu
 * once the service accepts it, which separates work this client asked for from work it merely
 * watches. Recebe looks up each incoming signal by name in FSinais and runs its handler. FEstado
 * follows the state the service reports, until Fecha sets it to Fechado, after which signals and
 * late answers are ignored.
 */
#include "service/ClienteServico.h"

#include "engine/ResumoExecucao.h"
#include "platform/QVError.h"
#include "service/ProtocoloServico.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

QDBusMessage Chamada(const QString &AMetodo) {
    return QDBusMessage::createMethodCall(ProtocoloServico::Nome, ProtocoloServico::Caminho,
                                          ProtocoloServico::Interface, AMetodo);
}

} // namespace

// The types must be registered before a signal that carries them arrives. The signals are
// connected before the state is asked for, so that no change falls between the two.
TClienteServico::TClienteServico(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                                 const QDBusConnection &ABarramento, QObject *AParent)
    : TMotor(AParent), FAutoUpdate(AAutoUpdate), FAvisos(AAvisos), FBarramento(ABarramento),
      FVigia(ProtocoloServico::Nome, ABarramento, QDBusServiceWatcher::WatchForUnregistration) {
    ProtocoloServico::RegistraTipos();
    Conecta();
    connect(&FVigia, &QDBusServiceWatcher::serviceUnregistered, this,
            &TClienteServico::ServicoEncerrado);
    auto *estado = new QDBusPendingCallWatcher(FBarramento.asyncCall(Chamada("Estado")), this);
    connect(estado, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *A) {
        A->deleteLater();
        const QDBusPendingReply<int> resposta = *A;
        // The answer comes later, when Fecha may have closed this client or a signal may have set
        // a state already. It is used only while the state is still the initial Parado, so it
        // cannot reopen a closed client.
        if (!resposta.isError() && FEstado == TEstado::Parado)
            FEstado = TEstado(resposta.value());
    });
}

// Unlike the other calls here, this one blocks until the service answers or the call fails. An
// empty result means that it answered; otherwise the text is the bus's own error.
QString TClienteServico::ServicoAusente(const QDBusConnection &ABarramento) {
    if (!ABarramento.isConnected())
        return ABarramento.lastError().message();
    const QDBusMessage resposta = ABarramento.call(Chamada("Estado"), QDBus::Block);
    return resposta.type() == QDBusMessage::ErrorMessage ? resposta.errorMessage() : QString();
}

void TClienteServico::Inicia() {
    Pede(FAutoUpdate ? QStringLiteral("ExecutaAutomatico") : QStringLiteral("Verifica"));
}

void TClienteServico::VerificaDeNovo() {
    Pede(QStringLiteral("Verifica"));
}

void TClienteServico::AtualizaModulos() {
    Pede(QStringLiteral("Atualiza"));
}

// The service is told to stop only when it accepted a request from this client and is still busy,
// so closing a window that just watches leaves another client's run alone. The reply is not
// awaited.
void TClienteServico::Fecha() {
    if (FPediu && Ocupado())
        FBarramento.asyncCall(Chamada(QStringLiteral("Fecha")));
    FEstado = TEstado::Fechado;
}

// FPediu is set by the service's answer and not by the sending, so a refused request never counts
// as this client's work.
void TClienteServico::Pede(const QString &AMetodo) {
    if (FEstado == TEstado::Fechado)
        return;
    auto *pedido = new QDBusPendingCallWatcher(FBarramento.asyncCall(Chamada(AMetodo)), this);
    connect(pedido, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *A) {
        A->deleteLater();
        if (A->isError())
            Recusado(A->error());
        else
            FPediu = true;
    });
}

// A request the service refused ends an automatic run at once: nothing was done.
void TClienteServico::Recusado(const QDBusError &AErro) {
    if (FEstado == TEstado::Fechado)
        return;
    emit ErroNaoTratado(this, EQVError(AErro.message()));
    // Without a user to react, an automatic run must end with a code: the one for another instance
    // when the service was busy, and PartidaFalhou for other refusals, such as an account outside
    // the group.
    if (FAutoUpdate)
        Encerrado(AErro.name() == ProtocoloServico::ErroOcupado
                      ? ProtocoloServico::CodigoOutraInstancia
                      : int(TDesfecho::PartidaFalhou));
}

// The code is stored before the signal, so that whoever handles FecharSolicitado can already read
// it.
void TClienteServico::Encerrado(int ACodigo) {
    FCodigoSaida = ACodigo;
    emit FecharSolicitado();
}

// The service went while it worked for this client (a new build took its place, or it was
// stopped): what was under way ends unfinished, as it would in the window's own process.
void TClienteServico::ServicoEncerrado() {
    if (FEstado == TEstado::Fechado || !FPediu)
        return;
    // The old state is kept for the choices below, and the members are reset before the signals go
    // out, so that their handlers already find this client idle. The default results stand for a
    // check or run that gave no final figures.
    const TEstado estado = FEstado;
    FEstado = TEstado::Parado;
    FPediu = false;
    if (estado == TEstado::Verificando)
        emit VerificacaoEncerrada({});
    else if (estado == TEstado::Executando)
        emit ExecucaoEncerrada({});
    emit ErroNaoTratado(this, EQVError(QStringLiteral(
                                  "O serviço de atualização terminou antes do fim do que fazia; "
                                  "abra o atualizador de novo para verificar as atualizações.")));
    // A service lost during a run ends with ItensFalharam; lost in another state, it ends with
    // VerificacaoIncompleta.
    if (FAutoUpdate)
        Encerrado(int(estado == TEstado::Executando ? TDesfecho::ItensFalharam
                                                    : TDesfecho::VerificacaoIncompleta));
}

// This one slot receives all the subscribed signals as raw messages, so the handlers do the
// conversion of the arguments.
void TClienteServico::Recebe(const QDBusMessage &ASinal) {
    if (FEstado == TEstado::Fechado)
        return;
    if (const auto sinal = FSinais.constFind(ASinal.member()); sinal != FSinais.cend())
        (*sinal)(ASinal.arguments());
}

// Each signal of the service, by name, with its arguments, as the engine's.
void TClienteServico::Conecta() {
    using TArgs = QList<QVariant>;
    // The keys serve both for subscribing and for dispatching, so a new signal needs just one
    // entry here. Arguments are read by position and must match the order in which
    // TAdaptadorServico emits them. A missing one reads as zero, false or an empty text, since
    // value() is used instead of an index.
    FSinais = {
        {QStringLiteral("EstadoAlterado"),
         [this](const TArgs &A) {
             FEstado = TEstado(A.value(0).toInt());
             // Once the service is idle, this client's request is over. Clearing the mark keeps a
             // later run, asked for by another client, from being taken for its own.
             if (FEstado == TEstado::Parado)
                 FPediu = false;
         }},
        {QStringLiteral("Erro"),
         [this](const TArgs &A) {
             emit Erro({TTipoFalha(A.value(0).toInt()), A.value(1).toString()});
         }},
        {QStringLiteral("MensagemExibida"),
         [this](const TArgs &A) { emit MensagemExibida(A.value(0).toString()); }},
        {QStringLiteral("Informacao"),
         [this](const TArgs &A) { emit Informacao(A.value(0).toString()); }},
        {QStringLiteral("RotulosLimpos"), [this](const TArgs &) { emit RotulosLimpos(); }},
        {QStringLiteral("VerificacaoIniciada"),
         [this](const TArgs &) { emit VerificacaoIniciada(); }},
        {QStringLiteral("Verificando"),
         [this](const TArgs &A) { emit Verificando(A.value(0).toString()); }},
        {QStringLiteral("ListaLimpa"),
         [this](const TArgs &) {
             FLinhas = 0;
             emit ListaLimpa();
         }},
        {QStringLiteral("ModuloListado"),
         [this](const TArgs &A) {
             TItemPlano item;
             item.Modulo = A.value(1).toString();
             item.VersaoLocal = A.value(2).toString();
             item.VersaoRemota = A.value(3).toString();
             item.Tamanho = A.value(4).toLongLong();
             // Rows count from zero, so row 4 means that five are known.
             FLinhas = A.value(0).toInt() + 1;
             emit ModuloListado(A.value(0).toInt(), item);
         }},
        {QStringLiteral("VerificacaoEncerrada"),
         [this](const TArgs &A) {
             // The list arrives as a QDBusArgument still to be decoded, unlike the basic types
             // before it, hence the qdbus_cast.
             emit VerificacaoEncerrada(
                 {A.value(0).toBool(), A.value(1).toInt(), A.value(2).toUInt(),
                  qdbus_cast<QList<TEtapaModulo>>(A.value(3).value<QDBusArgument>())});
         }},
        {QStringLiteral("ExecucaoIniciada"),
         [this](const TArgs &A) { emit ExecucaoIniciada(A.value(0).toInt()); }},
        {QStringLiteral("FechandoModulos"), [this](const TArgs &) { emit FechandoModulos(); }},
        {QStringLiteral("ModuloAtualizado"),
         [this](const TArgs &A) {
             // A client that connected in the middle of a run never received the list. Its FLinhas
             // is 0, so a signal for row 2 is dropped instead of naming a row that its window does
             // not have.
             if (A.value(0).toInt() < FLinhas)
                 emit ModuloAtualizado(A.value(0).toInt(), A.value(1).toInt());
         }},
        {QStringLiteral("ExecucaoEncerrada"),
         [this](const TArgs &A) {
             TResultadoExecucao resultado{A.value(0).toBool(), A.value(1).toInt(),
                                          A.value(2).toInt(), std::nullopt};
             // The flag decides whether there is a warning, so an empty text with the flag set
             // still counts as one.
             if (A.value(3).toBool())
                 resultado.Aviso = A.value(4).toString();
             emit ExecucaoEncerrada(resultado);
         }},
        {QStringLiteral("Progresso"),
         [this](const TArgs &A) {
             emit Progresso({A.value(0).toString(), A.value(1).toLongLong(),
                             A.value(2).toULongLong(), A.value(3).toLongLong()});
         }},
        {QStringLiteral("TransferenciaInterrompida"),
         [this](const TArgs &) { emit TransferenciaInterrompida(); }},
        // Only the client whose request the service took waits for the end of its run.
        {QStringLiteral("Encerrado"),
         [this](const TArgs &A) {
             if (FAutoUpdate && FPediu)
                 Encerrado(A.value(0).toInt());
         }},
        {QStringLiteral("ErroNaoTratado"),
         [this](const TArgs &A) { emit ErroNaoTratado(this, EQVError(A.value(1).toString())); }},
        {QStringLiteral("AvisoAtualizacao"),
         [this](const TArgs &A) {
             FAvisos.ShowUpdateNotice(A.value(0).toString(), A.value(1).toString());
         }},
        {QStringLiteral("Mensagem"),
         [this](const TArgs &A) { FAvisos.ShowMessage(A.value(0).toString(), FAutoUpdate); }},
    };
    // Subscribing by the service's name, not by one connection's address, keeps the signals coming
    // when the service ends and is started again.
    for (auto sinal = FSinais.cbegin(); sinal != FSinais.cend(); ++sinal)
        FBarramento.connect(ProtocoloServico::Nome, ProtocoloServico::Caminho,
                            ProtocoloServico::Interface, sinal.key(), this,
                            SLOT(Recebe(QDBusMessage)));
}

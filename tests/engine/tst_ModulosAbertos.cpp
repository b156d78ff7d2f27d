#include "EngineFixture.h"
#include "TestFiles.h"
#include "engine/ModulosAbertos.h"
#include "platform/X11Windows.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The modules are asked again every half second.
constexpr int RequestInterval = 500;

// Sets an environment variable, or unsets it for a null value, while it lives.
class TScopedVariable {
public:
    TScopedVariable(const char *AName, const QByteArray &AValue)
        : FName(AName), FWasSet(qEnvironmentVariableIsSet(AName)), FFormer(qgetenv(AName)) {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    ~TScopedVariable() {
        if (FWasSet)
            qputenv(FName, FFormer);
        else
            qunsetenv(FName);
    }
    TScopedVariable(const TScopedVariable &) = delete;
    TScopedVariable &operator=(const TScopedVariable &) = delete;

private:
    const char *FName;
    bool FWasSet;
    QByteArray FFormer;
};

// The closing's one end, told apart: closed (no module left) or failed (some still open).
class TFimDoFechamento {
public:
    explicit TFimDoFechamento(TFechamentoModulos *AFechamento)
        : FEnd(AFechamento, &TFechamentoModulos::Concluido) {}

    bool Wait(int AMilliseconds) { return FEnd.wait(AMilliseconds); }
    int Closed() const { return Count(false); }
    int Failed() const { return Count(true); }
    // The text of the first failure.
    QString Message() const {
        for (const QList<QVariant> &end : FEnd)
            if (end.first().value<TFalha>().Houve())
                return end.first().value<TFalha>().Texto;
        return {};
    }

private:
    int Count(bool AFailed) const {
        return int(
            std::count_if(FEnd.cbegin(), FEnd.cend(), [AFailed](const QList<QVariant> &AEnd) {
                return AEnd.first().value<TFalha>().Houve() == AFailed;
            }));
    }

    QSignalSpy FEnd;
};

} // namespace

class TestModulosAbertos : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    QString Log(const QString &AName) const { return FFolder.filePath(AName + ".log"); }

    QByteArray Messages(const QString &ALog) const {
        return QFile::exists(ALog) ? FileContent(ALog) : QByteArray();
    }

    // No request reaches the stand-in any more: one already on its way is let in first, then the
    // log stays as it is for three intervals.
    bool NoMoreRequests(const QString &ALog) const {
        QTest::qWait(RequestInterval);
        const QByteArray settled = Messages(ALog);
        QTest::qWait(3 * RequestInterval);
        return Messages(ALog) == settled;
    }

private slots:
    void initTestCase() { QVERIFY(UseTestDisplay()); }

    // With none of the suite's windows, or no display at all, both end at once: from the event
    // loop, not within Inicia, and long before their limits.
    void nothingToDealWith_data() {
        QTest::addColumn<bool>("display");
        QTest::newRow("no module running") << true;
        QTest::newRow("no display") << false;
    }

    void nothingToDealWith() {
        QFETCH(bool, display);
        const TScopedVariable variable("DISPLAY", display ? qgetenv("DISPLAY") : QByteArray());
        TFechamentoModulos fechamento;
        TAvisoReceptor aviso;
        TFimDoFechamento end(&fechamento);
        QSignalSpy told(&aviso, &TAvisoReceptor::Concluido);

        fechamento.Inicia();
        aviso.Inicia();
        QCOMPARE(end.Closed(), 0);
        QCOMPARE(told.count(), 0);
        QTRY_COMPARE(end.Closed(), 1);
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(end.Failed(), 0);
    }

    // Two modules, one that closes at the first request and one at the third: the end comes
    // when both are gone, each having been asked until it closed.
    void twoModulesClose() {
        TModuleWindow first(QStringLiteral("TfrmPrincipal"), 1, Log(QStringLiteral("first")));
        TModuleWindow third(QStringLiteral("TfrmPrincipal"), 3, Log(QStringLiteral("third")));
        QVERIFY(first.IsShown() && third.IsShown());
        TFechamentoModulos fechamento;
        TFimDoFechamento end(&fechamento);

        fechamento.Inicia();
        QVERIFY(end.Wait(10000));
        QTRY_VERIFY(first.HasEnded());
        QTRY_VERIFY(third.HasEnded());
        QCOMPARE(Messages(Log(QStringLiteral("first"))), QByteArray("1 1 absent\n"));
        QCOMPARE(Messages(Log(QStringLiteral("third"))), QByteArray("1 1 absent\n").repeated(3));
        QCOMPARE(end.Closed(), 1);
        QCOMPARE(end.Failed(), 0);
    }

    // Modules that never close: they are asked every half second until the limit, then one
    // message names them all by title, and the requests stop.
    void modulesThatNeverClose_data() {
        QTest::addColumn<int>("modules");
        QTest::addColumn<QString>("message");
        const QString text =
            QStringLiteral("Estes módulos continuam abertos depois de 2 segundos e "
                           "podem impedir a atualização: %1.");
        const QString title = QStringLiteral("\"Módulo de teste TfrmPrincipal\"");
        QTest::newRow("one") << 1 << text.arg(title);
        QTest::newRow("two") << 2 << text.arg(title + QStringLiteral(", ") + title);
    }

    void modulesThatNeverClose() {
        QFETCH(int, modules);
        QFETCH(QString, message);
        std::vector<std::unique_ptr<TModuleWindow>> stubborn;
        QStringList logs;
        for (int i = 0; i < modules; ++i) {
            logs.append(Log(QStringLiteral("stubborn%1-%2").arg(modules).arg(i)));
            stubborn.push_back(
                std::make_unique<TModuleWindow>(QStringLiteral("TfrmPrincipal"), 0, logs.last()));
            QVERIFY(stubborn.back()->IsShown());
        }
        TFechamentoModulos fechamento(2);
        TFimDoFechamento end(&fechamento);

        fechamento.Inicia();
        QVERIFY(end.Wait(10000));
        QCOMPARE(end.Message(), message);
        QCOMPARE(end.Closed(), 0);
        for (const QString &log : logs) {
            QTRY_VERIFY2(Messages(log).count('\n') >= 4, Messages(log).constData());
            QCOMPARE(Messages(log).count("1 1 absent\n"), Messages(log).count('\n'));
        }
        QVERIFY(NoMoreRequests(logs.first()));
        QCOMPARE(end.Failed(), 1);
    }

    // Destroying it midway stops the requests, and it tells nothing.
    void destroyedMidway() {
        TModuleWindow stubborn(QStringLiteral("TfrmPrincipal"), 0, Log(QStringLiteral("midway")));
        QVERIFY(stubborn.IsShown());
        auto fechamento = std::make_unique<TFechamentoModulos>();
        TFimDoFechamento end(fechamento.get());

        fechamento->Inicia();
        QTRY_VERIFY(Messages(Log(QStringLiteral("midway"))).count('\n') >= 2);
        fechamento.reset();
        QVERIFY(NoMoreRequests(Log(QStringLiteral("midway"))));
        QCOMPARE(end.Closed(), 0);
        QCOMPARE(end.Failed(), 0);
    }

    // The updater's own window has a class of its own that only begins like a module's: it is
    // never asked to close (this stand-in would close at the first request and log it) and never
    // keeps the run waiting.
    void ownWindowNeverMatches() {
        const QString log = Log(QStringLiteral("own"));
        TModuleWindow own(QStringLiteral("TfrmPrincipalQuarvelUpdate"), 1, log);
        QVERIFY(own.IsShown());
        TFechamentoModulos fechamento;
        TFimDoFechamento end(&fechamento);

        fechamento.Inicia();
        QVERIFY(end.Wait(10000));
        QCOMPARE(end.Failed(), 0);
        QCOMPARE(Messages(log), QByteArray());
        QVERIFY(!own.HasEnded());
    }

    // The resident window gets one message that waits for its answer; the wait ends with the
    // answer, or at the limit when none comes, and the event loop goes on meanwhile.
    void receptor_data() {
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("ticksWhileWaiting");
        // A limit far beyond the test's own wait shows that the answer ended the wait.
        QTest::newRow("answers at once") << 0 << 600000 << 0;
        QTest::newRow("answers late") << 1000 << 600000 << 5;
        QTest::newRow("never answers") << -1 << 2000 << 5;
    }

    void receptor() {
        QFETCH(int, replyDelay);
        QFETCH(int, limit);
        QFETCH(int, ticksWhileWaiting);
        const QString log = Log(QStringLiteral("receptor") + QString::number(replyDelay));
        std::unique_ptr<TModuleWindow> receptor;
        {
            const TScopedVariable delay("QV_MODULE_REPLY_DELAY", QByteArray::number(replyDelay));
            receptor =
                std::make_unique<TModuleWindow>(QStringLiteral("TReceptMainForm0001"), 0, log);
        }
        QVERIFY(receptor->IsShown());
        TAvisoReceptor aviso(limit);
        QSignalSpy told(&aviso, &TAvisoReceptor::Concluido);
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        connect(&ticker, &QTimer::timeout, this, [&] { ticks += told.isEmpty() ? 1 : 0; });

        ticker.start();
        aviso.Inicia();
        QVERIFY(told.wait(20000));
        QCOMPARE(Messages(log), QByteArray("0 0 absent\n"));
        QVERIFY2(ticks >= ticksWhileWaiting, qPrintable(QString::number(ticks)));
        QVERIFY(!receptor->HasEnded());
        QCOMPARE(told.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestModulosAbertos)
#include "tst_ModulosAbertos.moc"

// The program closing while the engine works: during the list's transfer, a size query, a
// download and the wait for the modules to close, by hand and in automatic mode. After the close
// nothing reaches either server, no module window is asked anything, no file of the work folder
// changes and the engine tells nothing more.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
// What a close that did not stop the engine would bring about shows within this time: the
// scripted faults hold a transfer up for about a second and a size query for 3 s.
constexpr int WatchMilliseconds = 5000;

QByteArray FtpCommands() {
    return FileContent(QStringLiteral(QV_SERVER_STATE "ftp-commands.log"));
}

QByteArray HttpRequests() {
    return FileContent(QStringLiteral(QV_SERVER_STATE "http-requests.log"));
}

qint64 FileSize(const QString &APath) {
    return QFileInfo(APath).size();
}

// What a log gained since it was AEarlier, or the whole log when it was not merely appended to.
QByteArray After(const QByteArray &ALater, const QByteArray &AEarlier) {
    return ALater.startsWith(AEarlier) ? ALater.mid(AEarlier.size()) : ALater;
}

// Everything the close must leave as it is: the servers' logs, the stand-in module's messages,
// the work folder.
struct TSurroundings {
    QByteArray Ftp;
    QByteArray Http;
    QByteArray ModuleMessages;
    QStringList Work;
};

} // namespace

class TestCancelamento : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }
    QString Executable() const { return Work(QStringLiteral("QuarvelUpdate")); }
    QString ModuleLog() const { return FRoot.filePath(QStringLiteral("modulo.log")); }

    TSurroundings Surroundings() const {
        return {FtpCommands(), HttpRequests(), FileContent(ModuleLog()), FolderSnapshot(FWork)};
    }

    // Starts the engine's work as the mode does: in automatic mode the run follows the check by
    // itself, by hand it is asked for once the check has listed the module.
    static bool StartRun(TRecordedEngine &AEngine, bool AAutomatic) {
        if (AAutomatic) {
            AEngine.Engine.Inicia();
            return true;
        }
        if (!AEngine.StartAndCheck() || AEngine.Rows.size() != 1)
            return false;
        AEngine.Engine.AtualizaModulos();
        return true;
    }

    // Closes the engine and watches it and its surroundings for a while: the close emits
    // nothing, and nothing follows it.
    void CloseAndWatch(TRecordedEngine &AEngine, const TSignalLog &ASignals) {
        const QStringList beforeClose = ASignals.Names;
        AEngine.Engine.Fecha();
        QCOMPARE(ASignals.Names, beforeClose);
        QVERIFY(!AEngine.Engine.Ocupado());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QCOMPARE(QDir(FWork).entryList({QStringLiteral("*.qvparcial")}, QDir::Files),
                 QStringList());
        const TSurroundings atClose = Surroundings();

        QTest::qWait(WatchMilliseconds);
        const TSurroundings after = Surroundings();
        QCOMPARE(After(after.Ftp, atClose.Ftp), QByteArray());
        QCOMPARE(After(after.Http, atClose.Http), QByteArray());
        QCOMPARE(After(after.ModuleMessages, atClose.ModuleMessages), QByteArray());
        QCOMPARE(after.Work, atClose.Work);
        QCOMPARE(ASignals.Names, beforeClose);
        QCOMPARE(AEngine.LogText(), QString());
        QCOMPARE(AEngine.UnhandledErrors, QStringList());
        QCOMPARE(AEngine.CloseRequests, 0);
    }

    // The summary an automatic run closed early leaves: "code|outcome|error|result of each
    // item"; none by hand.
    QString Summary() const {
        const QString file = Work(QStringLiteral("ultima-execucao.json"));
        if (!QFile::exists(file))
            return QStringLiteral("none");
        const QJsonObject summary = QJsonDocument::fromJson(FileContent(file)).object();
        QStringList fields = {QString::number(summary.value(QStringLiteral("codigoSaida")).toInt()),
                              summary.value(QStringLiteral("desfecho")).toString(),
                              summary.value(QStringLiteral("erro")).toString()};
        for (const QJsonValue &item : summary.value(QStringLiteral("itens")).toArray())
            fields.append(item.toObject().value(QStringLiteral("resultado")).toString());
        return fields.join(u'|');
    }

    static void AddModes() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("by hand") << false;
        QTest::newRow("automatic") << true;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
        QVERIFY(UseTestDisplay());
    }

    // An installation of its own for each test: the updater's settings and a module of the
    // suite, whose bytes no close may touch.
    void init() {
        FWork = TestWorkFolder(FRoot);
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"),
                            Work(QStringLiteral("QVInternacao.exe"))));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        QFile::remove(ModuleLog());
    }

    void cleanup() { QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults")); }

    // The list arrives slowly; the close lands while its first part is on disk.
    void closeWhileFetchingTheList_data() { AddModes(); }

    void closeWhileFetchingTheList() {
        QFETCH(bool, automatic);
        PublishRemoteList("[Atualizacoes]\r\nModulo1=QVCancelado.exe\r\nVersao1=1.0.0.0\r\n" +
                          QByteArray(900 * 1024, ';') + "\r\n");
        QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                 "atualizacoes.qvs slow\n"));
        TRecordedEngine engine(Executable(), automatic);
        TSignalLog emitted(&engine.Engine);
        engine.Engine.Inicia();
        const QString partial = Work(QStringLiteral("atualizacoes.qvs.qvparcial"));
        QVERIFY(QTest::qWaitFor([&] { return FileSize(partial) > 0; }, 20000));
        QVERIFY(FileSize(partial) < 900 * 1024);

        CloseAndWatch(engine, emitted);
        QCOMPARE(engine.ChecksEnded, 0);
        QCOMPARE(engine.Rows.size(), 0);
        QCOMPARE(Summary(), automatic ? QStringLiteral("2|verificacao-incompleta|A execução foi "
                                                       "encerrada antes do fim.")
                                      : QStringLiteral("none"));
        QCOMPARE(engine.Engine.CodigoSaida(), automatic ? 2 : 0);
    }

    // The web server answers the size query 3 s late; the close lands while it is asked.
    void closeWhileAskingASize_data() { AddModes(); }

    void closeWhileAskingASize() {
        QFETCH(bool, automatic);
        PublishRemoteList("[Atualizacoes]\r\nModulo1=late_QVCancelado.exe\r\nVersao1=1.0.0.0\r\n"
                          "Modulo2=QVCancelado2.exe\r\nVersao2=1.0.0.0\r\n");
        TRecordedEngine engine(Executable(), automatic);
        TSignalLog emitted(&engine.Engine);
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor(
            [] {
                return HttpRequests().contains("HEAD /site/downloads/sistemas/late_QVCancelado");
            },
            20000));

        CloseAndWatch(engine, emitted);
        QCOMPARE(engine.ChecksEnded, 0);
        QCOMPARE(engine.Rows.size(), 0);
        QVERIFY(!HttpRequests().contains("QVCancelado2.exe"));
    }

    // A slow download; the close lands while its first part is on disk, and the package's former
    // bytes stay.
    void closeWhileDownloading_data() { AddModes(); }

    void closeWhileDownloading() {
        QFETCH(bool, automatic);
        const QString name = QStringLiteral("slow_QVCancelado.bpl");
        const QByteArray build = RandomContent(2 << 20);
        Publish(Modules + QStringLiteral("/bpl"), name, build);
        PublishRemoteList("[Atualizacoes]\r\nModulo1=" + name.toLatin1() +
                          "\r\nVersao1=9.0.0.0\r\nMd51=" + Md5Hex(build) + "\r\n");
        const QByteArray former = "the package as it was installed";
        QVERIFY(WriteFileContent(Work(name), former));
        TRecordedEngine engine(Executable(), automatic);
        TSignalLog emitted(&engine.Engine);
        QVERIFY(StartRun(engine, automatic));
        const QString partial = Work(name + QStringLiteral(".qvparcial"));
        QVERIFY(QTest::qWaitFor([&] { return FileSize(partial) > 0; }, 30000));
        QVERIFY(FileSize(partial) < build.size());

        CloseAndWatch(engine, emitted);
        QCOMPARE(FileContent(Work(name)), former);
        QCOMPARE(engine.Ticked, QList<int>());
        QCOMPARE(engine.RunsEnded, 0);
        QCOMPARE(Summary(), automatic ? QStringLiteral("1|itens-com-falha|A execução foi "
                                                       "encerrada antes do fim.|interrompido")
                                      : QStringLiteral("none"));
        QCOMPARE(engine.Engine.CodigoSaida(), automatic ? 1 : 0);
    }

    // A module window that never closes; the close lands between two of the requests to close
    // it, and no request follows.
    void closeWhileModulesClose_data() { AddModes(); }

    void closeWhileModulesClose() {
        QFETCH(bool, automatic);
        PublishRemoteList(
            "[Atualizacoes]\r\nModulo1=QVCancelado.exe\r\nVersao1=1.0.0.0\r\nMd51=00\r\n");
        TModuleWindow stubborn(QStringLiteral("TfrmPrincipal"), 0, ModuleLog());
        QVERIFY(stubborn.IsShown());
        TRecordedEngine engine(Executable(), automatic);
        TSignalLog emitted(&engine.Engine);
        QVERIFY(StartRun(engine, automatic));
        // Requests go every 500 ms: right after one has arrived, the next is far off.
        QVERIFY(QTest::qWaitFor([&] { return FileContent(ModuleLog()).count('\n') >= 2; }, 30000));

        CloseAndWatch(engine, emitted);
        QCOMPARE(engine.Status, QStringLiteral("Fechando os  módulos abertos"));
        QVERIFY(!FtpCommands().contains("RETR QVCancelado.exe"));
        QCOMPARE(engine.RunsEnded, 0);
    }
};

QTEST_GUILESS_MAIN(TestCancelamento)
#include "tst_Cancelamento.moc"

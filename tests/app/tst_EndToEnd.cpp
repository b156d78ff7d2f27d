#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "inventory/QVTypes.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The whole program as it is used: the vendor publishes with its tool, the installed updater
// starts in automatic mode with the suite's database, an X display with a running module and
// the resident program, and works through without a click.
class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }

private slots:
    void initTestCase() {
        QVERIFY(UseTestDisplay());
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        FWork = FRoot.filePath(QStringLiteral("instalacao/"));
        QVERIFY(InstallDemo(FWork));
    }

    void automaticRun() {
        const QString logs = FRoot.filePath(QStringLiteral("janelas/"));
        QVERIFY(QDir().mkpath(logs));
        TModuleWindow module(QStringLiteral("TfrmPrincipal"), 1, logs + "modulo.log");
        TModuleWindow receptor(QStringLiteral("TReceptMainForm0001"), 0, logs + "receptor.log");
        QVERIFY(module.IsShown() && receptor.IsShown());

        QProcess updater;
        StartUpdater(updater, FWork, QStringLiteral("xcb"));
        QVERIFY(updater.waitForFinished(120000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);

        // The start-up recorded the updater; the run recorded the executables it installed,
        // each under its own system, and not the package.
        QCOMPARE(VersionTableText(qvsSoftwareUpdate, QStringLiteral("VERSAO")),
                 QStringLiteral(QV_PROJECT_VERSION));
        QCOMPARE(VersionTableText(qvsInternacaoNovo, QStringLiteral("NOME || ' ' || VERSAO")),
                 QStringLiteral("QVInternacao.exe 2.5.0.3"));
        QCOMPARE(VersionTableText(qvsFinanceiroNovo, QStringLiteral("NOME || ' ' || VERSAO")),
                 QStringLiteral("QVFinanceiro.exe 3.1.0.7"));
        QCOMPARE(RunIsql("SELECT '<' || COUNT(*) || '>' FROM QV_VERSOES;").contains("<3>"), true);

        // The three listed modules are in place, each where it belongs.
        QCOMPARE(FileContent(Work(QStringLiteral("AppUpdt/QVInternacao.exe"))),
                 FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe"))));
        QCOMPARE(FileContent(Work(QStringLiteral("QVInternacao.exe"))),
                 FileContent(InstalledBuild(QStringLiteral("QVInternacao.exe"))));
        QCOMPARE(FileContent(Work(QStringLiteral("QVPkgBase.bpl"))),
                 FileContent(PublishedBuild(QStringLiteral("QVPkgBase.bpl"))));
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))),
                 FileContent(PublishedBuild(QStringLiteral("QVFinanceiro.exe"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("AppUpdt/QVFaturamento.exe"))));
        const TIniFile list(Work(QStringLiteral("versoes.qvs")));
        const auto version = [&](int AN) {
            return list.ReadString(QStringLiteral("Atualizacoes"),
                                   QStringLiteral("Versao%1").arg(AN), QString());
        };
        QCOMPARE(QStringList({version(3), version(5), version(9)}),
                 QStringList({"2.5.0.3", "3.1.0.7", "2.5.0.0"}));
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));

        // The running module was asked to close; the resident program heard of the one
        // installed executable that was fetched.
        QTRY_VERIFY(module.HasEnded());
        QCOMPARE(FileContent(logs + "receptor.log").count('\n'), 1);

        // The trace holds the three transfers and no password; no error was logged.
        const QByteArray trace = FileContent(Work(QStringLiteral("updateLogger.log")));
        for (const char *command :
             {"RETR QVInternacao.exe", "RETR QVPkgBase.bpl", "RETR QVFinanceiro.exe"})
            QVERIFY2(trace.contains(command), command);
        QCOMPARE(trace.count("RETR "),
                 5); // the list twice (the check fetches it twice), three modules
        for (const char *file : {"updateLogger.log", "versoes.qvs", "_updateError.log"})
            QVERIFY(!FileContent(Work(QLatin1String(file))).contains(QV_TEST_FTP_PASSWORD));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.error.log"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.log"))));
    }

    // A timer's run on a workstation with no display at all: no window and no platform plugin;
    // the log goes to standard error. AppUpdt is a file here, so the installed executable
    // fails and says so there, while the others are installed, and the exit code tells.
    void automaticRunWithoutDisplay() {
        const QString work = FRoot.filePath(QStringLiteral("sem-tela/"));
        QVERIFY(InstallDemo(work));
        QVERIFY(WriteFileContent(work + QStringLiteral("AppUpdt"), "não é uma pasta"));
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(work);
        updater.start(work + QStringLiteral("QuarvelUpdate"), {QStringLiteral("auto")});
        QVERIFY(updater.waitForFinished(120000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        // One module failed.
        QCOMPARE(updater.exitCode(), 1);

        // The protocol trace goes there too, line by line; the log's lines are dated.
        const QStringList lines =
            QString::fromLocal8Bit(updater.readAllStandardError()).split(u'\n');
        const QString error = QStringLiteral(" : [Erro]: \"%1AppUpdt\" não é uma pasta (é um "
                                             "link simbólico ou um arquivo); o módulo "
                                             "QVInternacao.exe não foi baixado.")
                                  .arg(work);
        QVERIFY2(lines.filter(QStringLiteral("[Erro]")).size() == 1 &&
                     lines.filter(QStringLiteral("[Erro]")).first().endsWith(error),
                 qPrintable(lines.filter(QStringLiteral("[Erro]")).join(u'\n')));
        for (const char *name : {"QVPkgBase.bpl", "QVFinanceiro.exe"})
            QCOMPARE(FileContent(work + name), FileContent(PublishedBuild(QLatin1String(name))));
        QCOMPARE(FileContent(work + QStringLiteral("QVInternacao.exe")),
                 FileContent(InstalledBuild(QStringLiteral("QVInternacao.exe"))));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_EndToEnd.moc"

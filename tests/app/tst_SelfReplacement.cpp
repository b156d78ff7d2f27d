#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "database/SQLConnection.h"
#include "platform/X11Windows.h"
#include "selfupdate/QVUpdateExe.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

namespace {

// The processes whose executable is AExecutable.
QList<qint64> ProcessesOf(const QString &AExecutable) {
    QList<qint64> processes;
    const QString target = QFileInfo(AExecutable).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (isNumber &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            processes.append(pid);
    }
    return processes;
}

// The updater's windows on the test display: its main window, and the notice or a box above it.
int UpdaterWindows(TX11Windows &ADisplay) {
    return int(ADisplay.FindWindowsByClass(QStringLiteral("TfrmPrincipalQuarvelUpdate")).size() +
               ADisplay.FindWindowsByClass(QStringLiteral("QuarvelUpdate")).size());
}

} // namespace

// The real updater replaces itself by a newer build stored in the version table.
class TestSelfReplacement : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;
    QString FVendor;
    TSQLConnection FConnection;
    TChaveDeTeste FChave;

    QString Work(const QString &AName) const { return FWork + AName; }
    QList<qint64> Updaters() const { return ProcessesOf(Work(QStringLiteral("QuarvelUpdate"))); }

private slots:
    void initTestCase() {
        // The unattended runs go as a timer starts them, without a display.
        qunsetenv("DISPLAY");
        FConnection.Params = TestDatabase().ConnectionParams();
        FConnection.Open();
        // A new module on the update server, which only a run installs.
        FVendor = FRoot.filePath(QStringLiteral("fornecedor/"));
        QVERIFY(QDir().mkpath(FVendor));
        QVERIFY(QFile::copy(PublishedBuild(QStringLiteral("QVFinanceiro.exe")),
                            FVendor + QStringLiteral("QVFinanceiro.exe")));
        QVERIFY(PublishWithVendorTool(FVendor));
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
    }

    void init() {
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        FWork = TestWorkFolder(FRoot);
        QVERIFY(InstallDemo(FWork));
    }

    // A build left running by a failed check would hold the test's output open.
    void cleanup() {
        for (qint64 pid : Updaters())
            kill(pid_t(pid), SIGKILL);
    }

    // The running build shows the notice, swaps the files, starts the new build in its own mode
    // and ends with 0. Where the settings name the vendor's key, the build in the table is the
    // one the vendor signed, and it is installed whole, its signature with it.
    void newBuildTakesOver_data() {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("vendorSigned");
        QTest::newRow("automatic") << true << false;
        QTest::newRow("attended") << false << false;
        QTest::newRow("automatic, signed by the vendor") << true << true;
    }

    void newBuildTakesOver() {
        QFETCH(bool, automatic);
        QFETCH(bool, vendorSigned);
        const QString build = vendorSigned ? SignedBuild() : QStringLiteral(QV_PROGRAM_NEXT);
        QVERIFY(!build.isEmpty());
        TQVUpdateExe publisher;
        publisher.SetDatabaseName(&FConnection);
        publisher.SetAppForUpdate(build);
        QCOMPARE(publisher.Sistema(), qvsSoftwareUpdate);
        publisher.SaveMyAppInDB();

        const QByteArray former = FileContent(Work(QStringLiteral("QuarvelUpdate")));
        QProcess updater;
        StartUpdaterWith(updater, FWork,
                         automatic ? QStringList{QStringLiteral("auto")} : QStringList{});
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);

        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate"))), FileContent(build));
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate.bkp"))), former);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
        if (automatic)
            NewBuildCompletesTheRun();
        else
            NewBuildWaitsAsTheOneInstance();
    }

    // A Windows build of the updater, newer than the running one, shares its row: it is no
    // update here. The attended updater shows neither the notice nor a box, leaves the row and
    // its own file as they are, and carries its start-up on to the list of installed files.
    void windowsBuildIsNoUpdate() {
        const QString windowsBuild = QStringLiteral(QV_PE_FIXTURES "v10.exe");
        FConnection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                           "(:SOFTWARE, '99.0.0.0', :EXECUTAVEL)"),
            {{QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(qvsSoftwareUpdate)},
             {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, windowsBuild}});
        const QString list = Work(QStringLiteral("versoes.qvs"));
        QFile::remove(list);
        const QByteArray former = FileContent(Work(QStringLiteral("QuarvelUpdate")));
        const auto withoutDisplay = qScopeGuard([] { qunsetenv("DISPLAY"); });
        QVERIFY(UseTestDisplay());

        QProcess updater;
        StartUpdaterWith(updater, FWork, {}, QStringLiteral("xcb"));
        TX11Windows display;
        int most = 0;
        // The list is written once the start-up has passed the version table; the notice and a
        // box would have come before it.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         most = std::max(most, UpdaterWindows(display));
                         return QFile::exists(list);
                     },
                     60000),
                 "the start-up did not go on");
        most = std::max(most, UpdaterWindows(display));
        QCOMPARE(most, 1);
        QCOMPARE(updater.state(), QProcess::Running);
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate"))), former);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.bkp"))));
        QCOMPARE(VersionTableText(qvsSoftwareUpdate, QStringLiteral("VERSAO || ' ' || "
                                                                    "OCTET_LENGTH(EXECUTAVEL)")),
                 QStringLiteral("99.0.0.0 %1").arg(QFileInfo(windowsBuild).size()));
        updater.terminate();
        QVERIFY(updater.waitForFinished(10000));
    }

private:
    // The next build signed by the vendor, under the next build's name; the work folder's
    // settings require the vendor's key, and the published list carries its signature.
    QString SignedBuild() {
        const QString signedBuild = FRoot.filePath(QStringLiteral("assinado/")) +
                                    QFileInfo(QStringLiteral(QV_PROGRAM_NEXT)).fileName();
        const QString list = FVendor + QStringLiteral("atualizacoes.qvs");
        if (!QDir().mkpath(QFileInfo(signedBuild).path()) ||
            !AssinaBuild(QStringLiteral(QV_PROGRAM_NEXT), FChave, signedBuild) ||
            !AssinaComMinisign(list, FChave, QStringLiteral("lista de testes")) ||
            !WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                              FileContent(Work(QStringLiteral("QuarvelUpdate.ini"))) +
                                  "\r\n[Seguranca]\r\nChavePublica=" + FChave.Publica.toLatin1() +
                                  "\r\n"))
            return {};
        Publish(QStringLiteral("/hospitalar/executaveis"),
                QStringLiteral("atualizacoes.qvs.minisig"),
                FileContent(list + QStringLiteral(".minisig")));
        return signedBuild;
    }

    // The new build checks, installs what is listed, records it and ends without anyone's help.
    void NewBuildCompletesTheRun() {
        QVERIFY2(QTest::qWaitFor([this] { return Updaters().isEmpty(); }, 60000),
                 "the new build is still running");
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))),
                 FileContent(PublishedBuild(QStringLiteral("QVFinanceiro.exe"))));
        QCOMPARE(VersionTableText(qvsFinanceiroNovo, QStringLiteral("NOME || ' ' || VERSAO")),
                 QStringLiteral("QVFinanceiro.exe 3.1.0.7"));
        QCOMPARE(VersionTableText(qvsSoftwareUpdate, QStringLiteral("NOME")),
                 QFileInfo(QStringLiteral(QV_PROGRAM_NEXT)).fileName());
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.error.log"))));
        // The summary is the new build's, of the run it completed.
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(Work(QStringLiteral("ultima-execucao.json"))))
                .object();
        QCOMPARE(summary.value(QStringLiteral("codigoSaida")).toInt(-1), 0);
        QCOMPARE(summary.value(QStringLiteral("desfecho")).toString(),
                 QStringLiteral("atualizado"));
    }

    // The new build is the one instance, with its window open: a second start only hands over
    // its arguments and ends.
    void NewBuildWaitsAsTheOneInstance() {
        QTRY_COMPARE_WITH_TIMEOUT(Updaters().size(), 1, 10000);
        const qint64 newBuild = Updaters()[0];
        QProcess second;
        StartUpdaterWith(second, FWork, {QStringLiteral("auto")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(Updaters(), QList<qint64>{newBuild});
        kill(pid_t(newBuild), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(Updaters().isEmpty(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestSelfReplacement)
#include "tst_SelfReplacement.moc"

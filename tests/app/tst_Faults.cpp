#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "database/SQLConnection.h"
#include "platform/X11Windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

namespace {

constexpr int KillFaults = 20;
constexpr int MostKillTrials = 40;
constexpr qint64 BigModuleSize = 2 * 1024 * 1024;
const QString ListHeader = QStringLiteral("[Atualizacoes]\r\n");

// What a file of the installation may hold after any fault: its former content, its new one,
// or nothing when it did not exist before.
struct TAllowedContent {
    QString Name;
    QList<QByteArray> Contents; // an empty entry stands for "absent"
};

} // namespace

// Faults during unattended runs: whatever happens, every module file is its former or its new
// content byte for byte, the list files read, and the next run completes.
class TestFaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FVendor;
    QList<TAllowedContent> FAllowed;
    int FFilesChecked = 0;
    int FFilesLost = 0;

    QString Folder(const QString &AName) const { return FRoot.filePath(AName) + u'/'; }

    // Runs the updater of the work folder to its end; false when it does not end in time or
    // fails.
    // An automatic run that ends by itself with the exit code given.
    static bool RunToEnd(const QString &AWork, int AExitCode = 0, int ASeconds = 120) {
        QProcess updater;
        StartUpdater(updater, AWork);
        return updater.waitForFinished(ASeconds * 1000) &&
               updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == AExitCode;
    }

    // Counts the files that are neither their former nor their new content.
    void CheckNothingLost(const QString &AWork) {
        for (const TAllowedContent &file : FAllowed) {
            ++FFilesChecked;
            const QByteArray content =
                QFile::exists(AWork + file.Name) ? FileContent(AWork + file.Name) : QByteArray();
            if (!file.Contents.contains(content)) {
                ++FFilesLost;
                qWarning("%s holds neither its former nor its new content", qPrintable(file.Name));
            }
        }
        for (const char *list : {"versoes.qvs", "atualizacoes.qvs"}) {
            const QString path = AWork + QLatin1String(list);
            if (!QFile::exists(path))
                continue;
            ++FFilesChecked;
            const QByteArray content = FileContent(path);
            if (!content.startsWith(ListHeader.toLatin1()) || !content.endsWith("\r\n")) {
                ++FFilesLost;
                qWarning("%s cannot be read whole", list);
            }
        }
    }

    void CheckAllNew(const QString &AWork) {
        for (const TAllowedContent &file : FAllowed)
            QCOMPARE(FileContent(AWork + file.Name), file.Contents.last());
    }

    void Install(const QString &AWork) {
        QVERIFY(InstallDemo(AWork));
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
    }

private slots:
    // The update: newer QVInternacao and QVPkgBase, and a new QVFinanceiro of 2 MiB, so that a
    // transfer lasts long enough to be cut.
    void initTestCase() {
        FVendor = Folder(QStringLiteral("fornecedor"));
        QVERIFY(QDir().mkpath(FVendor));
        for (const char *name : {"QVInternacao.exe", "QVPkgBase.bpl"})
            QVERIFY(QFile::copy(PublishedBuild(QLatin1String(name)), FVendor + name));
        QByteArray big = FileContent(PublishedBuild(QStringLiteral("QVFinanceiro.exe")));
        big += RandomContent(BigModuleSize - big.size());
        QVERIFY(WriteFileContent(FVendor + "QVFinanceiro.exe", big));
        QVERIFY(PublishWithVendorTool(FVendor));
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults"));

        const QByteArray updater = FileContent(QStringLiteral(QV_PROGRAM));
        const auto installed = [](const char *AName) {
            return FileContent(InstalledBuild(QLatin1String(AName)));
        };
        FAllowed = {{QStringLiteral("QuarvelUpdate"), {updater}},
                    {QStringLiteral("QVInternacao.exe"), {installed("QVInternacao.exe")}},
                    {QStringLiteral("QVFaturamento.exe"), {installed("QVFaturamento.exe")}},
                    {QStringLiteral("QVPkgBase.bpl"),
                     {installed("QVPkgBase.bpl"), FileContent(FVendor + "QVPkgBase.bpl")}},
                    {QStringLiteral("AppUpdt/QVInternacao.exe"),
                     {QByteArray(), FileContent(FVendor + "QVInternacao.exe")}},
                    {QStringLiteral("QVFinanceiro.exe"), {QByteArray(), big}}};
    }

    void cleanupTestCase() {
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults"));
        qInfo("Figures: %d files checked after faults, %d lost or corrupted", FFilesChecked,
              FFilesLost);
    }

    // The process killed at random moments of an automatic run, from its start to its end.
    void killedAtRandomPoints() {
        const QString timed = Folder(QStringLiteral("medida"));
        Install(timed);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(RunToEnd(timed));
        const int runMilliseconds = int(timer.elapsed());

        QRandomGenerator random(20261215);
        int faults = 0;
        int trial = 0;
        while (faults < KillFaults && ++trial <= MostKillTrials) {
            const QString work = Folder(QStringLiteral("morta%1").arg(trial));
            Install(work);
            QProcess updater;
            StartUpdater(updater, work);
            QVERIFY(updater.waitForStarted(10000));
            QTest::qWait(int(random.bounded(runMilliseconds)));
            // A run quicker than the measured one may have ended before its moment came.
            if (updater.state() != QProcess::NotRunning) {
                updater.kill();
                QVERIFY(updater.waitForFinished(10000));
                ++faults;
            }
            CheckNothingLost(work);
            QVERIFY2(RunToEnd(work), qPrintable(QStringLiteral("trial %1").arg(trial)));
            CheckAllNew(work);
        }
        qInfo("Figures: %d trials, %d SIGKILL faults over runs of %d ms", trial, faults,
              runMilliseconds);
        QCOMPARE(FFilesLost, 0);
        QCOMPARE(faults, KillFaults);
    }

    // The FTP connection drops in the middle of a transfer: that item fails, the others are
    // installed; the next run continues the partial file.
    void ftpConnectionCut() {
        const QString work = Folder(QStringLiteral("cortada"));
        Install(work);
        QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                 "QVFinanceiro.exe cut\n"));
        QVERIFY(RunToEnd(work, 1));
        CheckNothingLost(work);
        QVERIFY(!QFile::exists(work + "QVFinanceiro.exe"));
        QCOMPARE(FileContent(work + "QVPkgBase.bpl"), FileContent(FVendor + "QVPkgBase.bpl"));
        QVERIFY(QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults")));
        QVERIFY(RunToEnd(work));
        CheckAllNew(work);
        QVERIFY(FileContent(work + "updateLogger.log").contains("REST "));
        QCOMPARE(FFilesLost, 0);
    }

    // An installation folder nobody may write: the unattended run reports and ends, and
    // nothing changes.
    void readOnlyInstallation() {
        const QString work = Folder(QStringLiteral("somenteleitura"));
        Install(work);
        QVERIFY(QFile::remove(work + "connections.ini"));
        QMap<QString, QByteArray> before;
        for (const QString &name : QDir(work).entryList(QDir::Files))
            before.insert(name, FileContent(work + name));
        {
            TReadOnlyFolder readOnly(work);
            if (!readOnly.Locked())
                QSKIP("this file system cannot make a folder read-only");
            QVERIFY(RunToEnd(work, 3, 90));
        }
        QMap<QString, QByteArray> after;
        for (const QString &name : QDir(work).entryList(QDir::Files))
            after.insert(name, FileContent(work + name));
        QCOMPARE(after, before);
    }

    // The database server dies while the start-up waits on the notice of a newer build: the
    // program reports it, goes on with the running build and puts the modules in place; their
    // records in the database fail, so the run ends with 1 and the summary says why, of each.
    void databaseStoppedDuringStartUp() {
        QVERIFY(UseTestDisplay());
        const QString state = Folder(QStringLiteral("firebird"));
        QProcess server;
        server.start(QStringLiteral(QV_FIREBIRD_SERVER),
                     {state, state + "port", QStringLiteral("QVFALHA"), QStringLiteral("Falha123"),
                      QStringLiteral(QV_FIREBIRD_SCHEMA)});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(state + "port"); }, 20000));
        const TTestDatabase database{
            QStringLiteral("127.0.0.1"), FileContent(state + "port").trimmed().toInt(),
            QString::fromLocal8Bit(FileContent(state + "database").trimmed()),
            QStringLiteral("QVFALHA"), QStringLiteral("Falha123")};

        TSQLConnection connection;
        connection.Params = database.ConnectionParams();
        connection.Open();
        connection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                           "(:SOFTWARE, '99.0.0.0', :EXECUTAVEL)"),
            {{QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(qvsSoftwareUpdate)},
             {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, QStringLiteral(QV_PROGRAM)}});
        connection.Close();

        const QString work = Folder(QStringLiteral("bancoparado"));
        QVERIFY(InstallDemo(work));
        QVERIFY(WriteDatabaseSettings(work, database));

        QProcess updater;
        StartUpdater(updater, work, QStringLiteral("xcb"));
        TX11Windows display;
        // The notice is the updater's second window.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return display.FindWindowsByClass(QStringLiteral("TfrmPrincipalQuarvelUpdate"))
                               .size() +
                           display.FindWindowsByClass(QStringLiteral("QuarvelUpdate")).size() >=
                       2;
            },
            30000));
        QVERIFY(kill(pid_t(FileContent(state + "server.pid").trimmed().toInt()), SIGKILL) == 0);
        server.terminate();
        server.waitForFinished(5000);

        QVERIFY(updater.waitForFinished(120000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        const QByteArray summary = FileContent(work + "ultima-execucao.json");
        QVERIFY2(updater.exitCode() == 1, summary.constData());
        const QJsonArray items = QJsonDocument::fromJson(summary).object()[u"itens"].toArray();
        QVERIFY(!items.isEmpty());
        for (const QJsonValue &item : items) {
            // A package has no record to fail.
            const bool package = item[u"modulo"].toString().endsWith(QLatin1String(".bpl"));
            QCOMPARE(item[u"resultado"].toString(),
                     package ? QStringLiteral("instalado") : QStringLiteral("falhou"));
            QCOMPARE(item[u"tipoFalha"].toString(), package ? QString() : QStringLiteral("banco"));
        }
        CheckNothingLost(work);
        QCOMPARE(FileContent(work + "QuarvelUpdate"), FileContent(QStringLiteral(QV_PROGRAM)));
        QVERIFY(!QFile::exists(work + "QuarvelUpdate_"));
        QVERIFY(!QFile::exists(work + "QuarvelUpdate.bkp"));
        CheckAllNew(work);
        QCOMPARE(FFilesLost, 0);
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_Faults.moc"

#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "database/SQLConnection.h"
#include "selfupdate/QVUpdateExe.h"

#include <QDir>
#include <QProcess>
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

} // namespace

// The real updater replaces itself by a newer build stored in the version table.
class TestSelfReplacement : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FWork;
    TSQLConnection FConnection;

    QString Work(const QString &AName) const { return FWork.filePath(AName); }

private slots:
    void initTestCase() {
        const TTestDatabase database = TestDatabase();
        FConnection.Params = database.ConnectionParams();
        FConnection.Open();
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");

        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Work(QStringLiteral("QuarvelUpdate"))));
        QVERIFY(WriteServerSettings(FWork.path() + u'/', ServerPort("ftp")));
        QVERIFY(WriteDatabaseSettings(FWork.path() + u'/', database));
    }

    // A build left running by a failed check would hold the test's output open.
    void cleanupTestCase() {
        for (qint64 pid : ProcessesOf(Work(QStringLiteral("QuarvelUpdate"))))
            kill(pid_t(pid), SIGKILL);
    }

    // The running build shows the notice, swaps the files, starts the new build and ends with
    // 0; the new build then is the one instance.
    void newBuildTakesOver() {
        TQVUpdateExe publisher;
        publisher.SetDatabaseName(&FConnection);
        publisher.SetAppForUpdate(QStringLiteral(QV_PROGRAM_NEXT));
        QCOMPARE(publisher.Sistema(), qvsSoftwareUpdate);
        publisher.SaveMyAppInDB();

        const QByteArray former = FileContent(Work(QStringLiteral("QuarvelUpdate")));
        QProcess updater;
        updater.setProcessChannelMode(QProcess::ForwardedChannels);
        updater.start(Work(QStringLiteral("QuarvelUpdate")), {QStringLiteral("auto")});
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);

        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate"))),
                 FileContent(QStringLiteral(QV_PROGRAM_NEXT)));
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate.bkp"))), former);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesOf(Work(QStringLiteral("QuarvelUpdate"))).size(), 1,
                                  10000);
        const qint64 newBuild = ProcessesOf(Work(QStringLiteral("QuarvelUpdate")))[0];

        // Equal versions now: a second start only hands over its arguments and ends.
        QProcess second;
        second.start(Work(QStringLiteral("QuarvelUpdate")), {QStringLiteral("auto")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ProcessesOf(Work(QStringLiteral("QuarvelUpdate"))), QList<qint64>{newBuild});
        kill(pid_t(newBuild), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(ProcessesOf(Work(QStringLiteral("QuarvelUpdate"))).isEmpty(),
                                 10000);
    }
};

QTEST_GUILESS_MAIN(TestSelfReplacement)
#include "tst_SelfReplacement.moc"

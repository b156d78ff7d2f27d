#include "app/SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Names, sizes and times of the files of a folder, to tell whether anything was written.
QStringList Snapshot(const QString &AFolder) {
    QStringList files;
    const QFileInfoList entries = QDir(AFolder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        files.append(QStringLiteral("%1 %2 %3")
                         .arg(entry.fileName())
                         .arg(entry.size())
                         .arg(entry.lastModified().toMSecsSinceEpoch()));
    return files;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    QString Program() const { return FFolder.filePath(QStringLiteral("instalacao/QuarvelUpdate")); }

    void Start(QProcess &AProcess, const QString &ACurrentFolder) {
        QDir().mkpath(ACurrentFolder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        AProcess.setProcessEnvironment(environment);
        AProcess.setWorkingDirectory(ACurrentFolder);
        AProcess.start(Program(), {});
        QVERIFY(AProcess.waitForStarted());
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(FFolder.filePath(QStringLiteral("instalacao"))));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Program()));
    }

    // The same path in another case is the same program and hands its arguments over; another
    // folder is another program.
    void claims() {
        TSingleInstance first(QStringLiteral("/opt/Quarvel/QuarvelUpdate"));
        QSignalSpy received(&first, &TSingleInstance::ArgumentsReceived);
        QVERIFY(first.Claim({QStringLiteral("QuarvelUpdate")}));

        TSingleInstance second(QStringLiteral("/OPT/quarvel/quarvelupdate"));
        QVERIFY(!second.Claim({QStringLiteral("QuarvelUpdate"), QStringLiteral("auto")}));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), (QStringList{"QuarvelUpdate", "auto"}));

        TSingleInstance elsewhere(QStringLiteral("/opt/outra/QuarvelUpdate"));
        QVERIFY(elsewhere.Claim({}));
    }

    // A second start ends at once with exit code 0 and writes nothing; after the first is
    // killed, its lock does not block the next start.
    void secondProcess() {
        QProcess first;
        Start(first, FFolder.filePath(QStringLiteral("atual1")));
        QTest::qWait(3000);
        QCOMPARE(first.state(), QProcess::Running);
        const QStringList installed = Snapshot(FFolder.filePath(QStringLiteral("instalacao")));

        QProcess second;
        QElapsedTimer timer;
        timer.start();
        Start(second, FFolder.filePath(QStringLiteral("atual2")));
        QVERIFY(second.waitForFinished(5000));
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(Snapshot(FFolder.filePath(QStringLiteral("atual2"))), QStringList());
        QCOMPARE(Snapshot(FFolder.filePath(QStringLiteral("instalacao"))), installed);

        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QProcess next;
        Start(next, FFolder.filePath(QStringLiteral("atual3")));
        QVERIFY(!next.waitForFinished(2000));
        next.kill();
        next.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"

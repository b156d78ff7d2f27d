#include "platform/QVError.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "app/X11Windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestModuleShutdown : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    QStringList Arguments() const { return {QStringLiteral("QuarvelUpdate")}; }
    QString Updater() const { return FFolder.filePath(QStringLiteral("QuarvelUpdate")); }

    QString Log(const char *AName) const { return FFolder.filePath(QLatin1String(AName)); }

    QByteArray Messages(const char *ALog) const {
        return QFile::exists(Log(ALog)) ? FileContent(Log(ALog)) : QByteArray();
    }

private slots:
    void initTestCase() { QVERIFY(UseTestDisplay()); }

    void noModuleRunning() {
        TfrmPrincipalQuarvelUpdate window(Arguments(), Updater());
        window.show();
        QElapsedTimer timer;
        timer.start();
        window.FecharModulosAbertos();
        window.NotificaReceptor();
        QVERIFY2(timer.elapsed() < 300, qPrintable(QString::number(timer.elapsed())));
    }

    // Without a display there are no such windows: both operations return at once.
    void noDisplay() {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        TfrmPrincipalQuarvelUpdate window(Arguments(), Updater());
        QElapsedTimer timer;
        timer.start();
        window.FecharModulosAbertos();
        window.NotificaReceptor();
        qputenv("DISPLAY", display);
        QVERIFY(timer.elapsed() < 100);
    }

    // Two modules, one that closes at the first request and one at the third: both are gone
    // when the operation returns; the updater's own window is never asked.
    void twoModulesClose() {
        TModuleWindow first(QStringLiteral("TfrmPrincipal"), 1, Log("first.log"));
        TModuleWindow third(QStringLiteral("TfrmPrincipal"), 3, Log("third.log"));
        QVERIFY(first.IsShown() && third.IsShown());
        TfrmPrincipalQuarvelUpdate window(Arguments(), Updater());
        window.show();

        window.FecharModulosAbertos();
        QVERIFY(first.HasEnded() || QTest::qWaitFor([&] { return first.HasEnded(); }, 2000));
        QVERIFY(third.HasEnded() || QTest::qWaitFor([&] { return third.HasEnded(); }, 2000));
        QCOMPARE(Messages("first.log"), QByteArray("1 1 absent\n"));
        QCOMPARE(Messages("third.log"), QByteArray("1 1 absent\n").repeated(3));
        QVERIFY(window.isVisible());
    }

    // A module that never closes: after the time limit one error names it.
    void moduleThatNeverCloses() {
        TModuleWindow stubborn(QStringLiteral("TfrmPrincipal"), 0, Log("stubborn.log"));
        QVERIFY(stubborn.IsShown());
        TfrmPrincipalQuarvelUpdate window(Arguments(), Updater());
        QElapsedTimer timer;
        timer.start();
        try {
            window.FecharModulosAbertos(2);
            QFAIL("the operation ended while a module was still open");
        } catch (const EQVError &error) {
            QVERIFY2(error.Message().contains(QStringLiteral("\"Módulo de teste TfrmPrincipal\"")),
                     qPrintable(error.Message()));
        }
        QVERIFY(timer.elapsed() >= 2000 && timer.elapsed() < 4000);
        QVERIFY(Messages("stubborn.log").count('\n') >= 4);
    }

    // The resident window gets one message that waits for its answer.
    void receptorAnswers() {
        TModuleWindow receptor(QStringLiteral("TReceptMainForm0001"), 0, Log("receptor.log"));
        QVERIFY(receptor.IsShown());
        TfrmPrincipalQuarvelUpdate window(Arguments(), Updater());
        QElapsedTimer timer;
        timer.start();
        window.NotificaReceptor();
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(Messages("receptor.log"), QByteArray("0 0 absent\n"));
    }

    // The updater's own window has a class of its own, so it never counts as a module.
    void ownWindowNeverMatches() {
        const QString program = FFolder.filePath(QStringLiteral("instalacao/QuarvelUpdate"));
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), program));
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(QFileInfo(program).absolutePath());
        updater.setProcessChannelMode(QProcess::ForwardedChannels);
        updater.start(program, {});
        TX11Windows display;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !display.FindWindowsByClass(QStringLiteral("TfrmPrincipalQuarvelUpdate"))
                            .isEmpty();
            },
            10000));
        QCOMPARE(display.FindWindowsByClass(QStringLiteral("TfrmPrincipal")).size(), 0);
        updater.kill();
        updater.waitForFinished(5000);
    }
};

QTEST_MAIN(TestModuleShutdown)
#include "tst_ModuleShutdown.moc"

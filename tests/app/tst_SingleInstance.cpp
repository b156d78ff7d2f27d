#include "EngineFixture.h"
#include "TestFiles.h"
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

const QString RuntimeFolder = QStringLiteral("XDG_RUNTIME_DIR");

// The hash of an executable's path and the user, as the instance's names carry it.
QString InstanceHash(const QString &AExecutable, int ALength) {
    const QByteArray identity =
        AExecutable.toLower().toUtf8() + '\0' + QByteArray::number(quint64(getuid()));
    return QString::fromLatin1(
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(ALength));
}

// Runs a shell command as user nobody, as another account on the workstation would.
bool RunAsNobody(const QString &ACommand) {
    return QProcess::execute(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"), QStringLiteral("sh"),
                              QStringLiteral("-c"), ACommand}) == 0;
}

struct TRun {
    int ExitCode = -1;
    // The texts of its dated lines on standard error.
    QStringList Errors;
};

// Runs the updater at AProgram with "auto" and without a display; ARuntime is $XDG_RUNTIME_DIR
// (unset when empty).
TRun RunAutomatically(const QString &AProgram, const QString &ARuntime) {
    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1String(name));
    if (!ARuntime.isEmpty())
        environment.insert(RuntimeFolder, ARuntime);
    environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(QFileInfo(AProgram).absolutePath());
    updater.start(AProgram, {QStringLiteral("auto")});
    TRun run;
    if (updater.waitForFinished(120000) && updater.exitStatus() == QProcess::NormalExit)
        run.ExitCode = updater.exitCode();
    const QRegularExpression dated(QStringLiteral("^.+? \\d{1,2}:\\d{2}:\\d{2} : (.*)$"));
    for (const QString &line : QString::fromLocal8Bit(updater.readAllStandardError()).split(u'\n'))
        if (const QRegularExpressionMatch match = dated.match(line); match.hasMatch())
            run.Errors.append(match.captured(1));
    return run;
}

QJsonObject Summary(const QString &AWork) {
    return QJsonDocument::fromJson(FileContent(AWork + QStringLiteral("ultima-execucao.json")))
        .object();
}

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
    QTemporaryDir FRuntime;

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
        // The session's own folder, as a desktop session sets it.
        QVERIFY(FRuntime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        QVERIFY(QDir().mkpath(FFolder.filePath(QStringLiteral("instalacao"))));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Program()));
    }

    // The same path in another case is the same program and hands its arguments over; another
    // folder is another program.
    void claims() {
        TSingleInstance first(QStringLiteral("/opt/Quarvel/QuarvelUpdate"));
        QSignalSpy received(&first, &TSingleInstance::ArgumentsReceived);
        QCOMPARE(first.Claim({QStringLiteral("QuarvelUpdate")}), TSingleInstance::Primeira);

        TSingleInstance second(QStringLiteral("/OPT/quarvel/quarvelupdate"));
        QCOMPARE(second.Claim({QStringLiteral("QuarvelUpdate"), QStringLiteral("auto")}),
                 TSingleInstance::Entregue);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), (QStringList{"QuarvelUpdate", "auto"}));

        TSingleInstance elsewhere(QStringLiteral("/opt/outra/QuarvelUpdate"));
        QCOMPARE(elsewhere.Claim({}), TSingleInstance::Primeira);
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

    // A lock and a socket that another account left where the instance's names once lived, in
    // the temporary folder everyone writes, stop nothing: the run installs the update.
    void plantedInTemporaryFolder() {
        if (geteuid() != 0)
            QSKIP("Planting a file as another account needs root.");
        const QString work = FFolder.filePath(QStringLiteral("plantado")) + u'/';
        QVERIFY(InstallDemo(work));
        QVERIFY(PublishDemoUpdates(FFolder.filePath(QStringLiteral("fornecedor/"))));
        const QString executable = work + QStringLiteral("QuarvelUpdate");
        const QString planted =
            QDir::temp().filePath(QStringLiteral("QuarvelUpdate-") + InstanceHash(executable, 24));
        QVERIFY(RunAsNobody(QStringLiteral("printf '%1\\nQuarvelUpdate\\n%2\\n' > '%3.lock' && "
                                           ": > '%3'")
                                .arg(QCoreApplication::applicationPid())
                                .arg(QSysInfo::machineHostName(), planted)));
        const TRun run = RunAutomatically(executable, QString());
        QFile::remove(planted + QStringLiteral(".lock"));
        QFile::remove(planted);
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(Summary(work).value(QStringLiteral("desfecho")).toString(),
                 QStringLiteral("atualizado"));
        QVERIFY(QFile::exists(work + QStringLiteral("QVFinanceiro.exe")));
    }

    // A lock that cannot be taken, and no instance of this installation that takes the
    // arguments, is a failed start-up: exit code 3, the reason on standard error, in the error
    // journal and in the run's summary, and nothing else done. "%1" stands for the runtime
    // folder, "%2" for the lock and "%3" for this test's process, which holds it.
    void lockNotTaken_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("runtime folder of another account")
            << "otherOwner"
            << "A pasta \"%1\" de XDG_RUNTIME_DIR não pode guardar a trava de instância única do "
               "atualizador: ela pertence a outra conta.";
        QTest::newRow("runtime folder everyone writes")
            << "everyoneWrites"
            << "A pasta \"%1\" de XDG_RUNTIME_DIR não pode guardar a trava de instância única do "
               "atualizador: outras contas podem criar arquivos nela.";
        QTest::newRow("runtime folder missing")
            << "missing"
            << "A pasta \"%1\" de XDG_RUNTIME_DIR não pode guardar a trava de instância única do "
               "atualizador: ela não existe.";
        QTest::newRow("a folder where the lock goes")
            << "folder"
            << "A trava de instância única \"%2\" existe, mas não é um arquivo de trava legível; "
               "apague-o se nenhum atualizador estiver em execução.";
        QTest::newRow("held by a process that does not answer")
            << "silentHolder"
            << "A trava de instância única \"%2\" está com o processo %3, que não recebeu a "
               "chamada desta execução; apague o arquivo se esse processo não for um atualizador "
               "desta instalação.";
    }

    void lockNotTaken() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString work = FFolder.filePath(name) + u'/';
        const QString runtime = FFolder.filePath(name + QStringLiteral("-runtime"));
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), work + QStringLiteral("QuarvelUpdate")));
        if (fault != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(runtime) &&
                    QFile::setPermissions(runtime,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString lock = runtime + QStringLiteral("/QuarvelUpdate-") +
                             InstanceHash(work + QStringLiteral("QuarvelUpdate"), 16) +
                             QStringLiteral(".lock");
        QLockFile holder(lock);
        if (fault == QLatin1String("otherOwner")) {
            if (geteuid() != 0)
                QSKIP("Giving a folder to another account needs root.");
            QVERIFY(chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
        } else if (fault == QLatin1String("everyoneWrites")) {
            QVERIFY(QFile::setPermissions(runtime, QFile::Permissions(0x7777)));
        } else if (fault == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lock));
        } else if (fault == QLatin1String("silentHolder")) {
            QVERIFY(holder.tryLock());
        }
        const TRun run = RunAutomatically(work + QStringLiteral("QuarvelUpdate"), runtime);
        const QString expected =
            QString(message)
                .replace(QStringLiteral("%1"), runtime)
                .replace(QStringLiteral("%2"), lock)
                .replace(QStringLiteral("%3"), QString::number(QCoreApplication::applicationPid()));
        QCOMPARE(run.ExitCode, 3);
        QCOMPARE(run.Errors, QStringList(expected));
        QVERIFY(QString::fromLatin1(FileContent(work + QStringLiteral("QuarvelUpdate.error.log")))
                    .endsWith(QStringLiteral(" : ") + expected + QStringLiteral("\r\n")));
        const QJsonObject summary = Summary(work);
        QCOMPARE(summary.value(QStringLiteral("desfecho")).toString(),
                 QStringLiteral("partida-falhou"));
        QCOMPARE(summary.value(QStringLiteral("erro")).toString(), expected);
        QVERIFY(!QFile::exists(work + QStringLiteral("versoes.qvs")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"

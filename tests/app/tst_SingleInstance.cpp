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
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ARuntime);
    environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
    updater.setProcessEnvironment(environment);
    // A program given relative to the current folder runs in it.
    if (QFileInfo(AProgram).isAbsolute())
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

    // One installation, one instance: a second claim in the same work folder hands its
    // arguments over, also when the folder is so deep that the socket's path is longer than a
    // local socket's address holds; another folder is another installation. The lock lives in
    // the work folder, whatever XDG_RUNTIME_DIR says.
    void claims_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("short folder") << QStringLiteral("curta");
        QTest::newRow("folder deeper than a socket's address")
            << QStringLiteral("pasta-com-um-nome-longo/").repeated(6) + QStringLiteral("fim");
    }

    void claims() {
        QFETCH(QString, folder);
        const QString work = FFolder.filePath(folder) + u'/';
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QFile::encodeName(work + TSingleInstance::NomeSocket).size() > 108 ||
                folder == QLatin1String("curta"));
        TSingleInstance first(work + QStringLiteral("QuarvelUpdate"));
        QSignalSpy received(&first, &TSingleInstance::ArgumentsReceived);
        QCOMPARE(first.Claim({QStringLiteral("QuarvelUpdate")}), TSingleInstance::Primeira);
        QVERIFY(QFile::exists(work + TSingleInstance::NomeTrava));
        QVERIFY(QDir(FRuntime.path()).isEmpty());

        TSingleInstance second(work + QStringLiteral("QuarvelUpdate"));
        QCOMPARE(second.Claim({QStringLiteral("QuarvelUpdate"), QStringLiteral("auto")}),
                 TSingleInstance::Entregue);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), (QStringList{"QuarvelUpdate", "auto"}));

        const QString elsewhere = work + QStringLiteral("outra/");
        QVERIFY(QDir().mkpath(elsewhere));
        TSingleInstance other(elsewhere + QStringLiteral("QuarvelUpdate"));
        QCOMPARE(other.Claim({}), TSingleInstance::Primeira);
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
    // arguments: the reason on standard error and in the error journal, and nothing else done.
    // A lock that is no lock is a failed start-up (exit code 3, told in the run's summary); a
    // running updater that does not take the call, whatever XDG_RUNTIME_DIR names, ends the
    // start with exit code 4 and leaves the summary to it. "%1" stands for the lock and "%2" for
    // this test's process, which holds it.
    void lockNotTaken_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("runtime");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder where the lock goes")
            << "folder" << false << 3
            << "A trava de instância única \"%1\" existe, mas não é um arquivo de trava legível; "
               "apague-o se nenhum atualizador estiver em execução.";
        const QString silent = QStringLiteral(
            "Outro atualizador desta instalação está em execução (processo %2, que tem a trava "
            "\"%1\") e não recebeu a chamada desta execução, que termina sem atualizar nada. Se "
            "ele estiver parado ou travado, encerre-o: a trava é liberada quando ele termina.");
        QTest::newRow("held by a process that does not answer")
            << "silentHolder" << false << 4 << silent;
        QTest::newRow("held, and XDG_RUNTIME_DIR names another folder")
            << "silentHolder" << true << 4 << silent;
    }

    void lockNotTaken() {
        QFETCH(QString, fault);
        QFETCH(bool, runtime);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString name =
            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',');
        const QString work = FFolder.filePath(name) + u'/';
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), work + QStringLiteral("QuarvelUpdate")));
        const QString lock = work + TSingleInstance::NomeTrava;
        QLockFile holder(lock);
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lock));
        else
            QVERIFY(holder.tryLock());
        const TRun run = RunAutomatically(work + QStringLiteral("QuarvelUpdate"),
                                          runtime ? FRuntime.path() : QString());
        const QString expected =
            QString(message)
                .replace(QStringLiteral("%1"), lock)
                .replace(QStringLiteral("%2"), QString::number(QCoreApplication::applicationPid()));
        QCOMPARE(run.ExitCode, exitCode);
        QCOMPARE(run.Errors, QStringList(expected));
        QVERIFY(QString::fromLatin1(FileContent(work + QStringLiteral("QuarvelUpdate.error.log")))
                    .endsWith(QStringLiteral(" : ") + expected + QStringLiteral("\r\n")));
        if (exitCode == 3) {
            const QJsonObject summary = Summary(work);
            QCOMPARE(summary.value(QStringLiteral("desfecho")).toString(),
                     QStringLiteral("partida-falhou"));
            QCOMPARE(summary.value(QStringLiteral("erro")).toString(), expected);
        } else {
            QVERIFY(!QFile::exists(work + QStringLiteral("ultima-execucao.json")));
        }
        QVERIFY(!QFile::exists(work + QStringLiteral("versoes.qvs")));
        QVERIFY(QDir(FRuntime.path()).isEmpty());
    }

    // A work folder whose name is not UTF-8 cannot be named by the program: the start is refused,
    // naming the folder by its bytes, before the instance is claimed and before anything is read
    // or written, there or in the root folder, which such a name once became.
    void workFolderNameNotUtf8() {
        const QByteArray folder = QFile::encodeName(FFolder.path()) + "/instala\xE7\xE3o";
        QCOMPARE(mkdir(folder.constData(), 0700), 0);
        const QByteArray program = FileContent(QStringLiteral(QV_PROGRAM));
        const int handle = open((folder + "/QuarvelUpdate").constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        QVERIFY(handle >= 0);
        const bool copied =
            write(handle, program.constData(), size_t(program.size())) == ssize_t(program.size());
        close(handle);
        QVERIFY(copied);
        const QStringList root = Snapshot(QStringLiteral("/"));
        const QString current = QDir::currentPath();
        QCOMPARE(chdir(folder.constData()), 0);
        const TRun run = RunAutomatically(QStringLiteral("./QuarvelUpdate"), QString());
        QVERIFY(QDir::setCurrent(current));

        QCOMPARE(run.ExitCode, 3);
        QCOMPARE(run.Errors,
                 QStringList(QStringLiteral(
                                 "A pasta de trabalho \"%1/instala\\xe7\\xe3o\" (a pasta do "
                                 "atualizador) tem um nome que não é texto UTF-8, e o atualizador "
                                 "não pode nomeá-la: nada foi lido nem gravado. Renomeie a pasta "
                                 "com um nome em UTF-8 (no nome acima, cada byte fora do ASCII "
                                 "aparece como \\xNN).")
                                 .arg(FFolder.path())));
        qsizetype entries = 0;
        for ([[maybe_unused]] const auto &entry :
             std::filesystem::directory_iterator(folder.toStdString()))
            ++entries;
        QCOMPARE(entries, 1);
        QCOMPARE(Snapshot(QStringLiteral("/")), root);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"

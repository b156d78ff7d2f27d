#pragma once

#include "MinisignTool.h"
#include "TestServers.h"
#include "app/TextosMotor.h"
#include "engine/MotorAtualizacao.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// What the tests of the engine and the window share: the settings that point at the test
// servers, the remote list on the FTP server, an engine whose signals are recorded, and the
// demo installation.

// Writes QuarvelUpdate.ini into AFolder: the test FTP server at AFtpPort, the test web server.
bool WriteServerSettings(const QString &AFolder, int AFtpPort);

void PublishRemoteList(const QByteArray &AContent);

// What the self-update asked to show, recorded.
class TRecordedReports : public TQVUpdateExeReports {
public:
    void ShowUpdateNotice(const QString &AExisting, const QString &AFound) override;
    void ShowMessage(const QString &AText, bool AAutomatic) override;
    void RequestQuit() override { ++QuitRequests; }

    QStringList Notices;
    QStringList Messages;
    int QuitRequests = 0;
};

// An engine of the work folder's updater whose signals are recorded as the window would show
// them.
class TRecordedEngine : public QObject {
    Q_OBJECT

public:
    explicit TRecordedEngine(const QString &AExecutable, bool AAutoUpdate = false);

    // Runs the start-up and waits (up to ASeconds) for the check that its timer starts to end.
    bool StartAndCheck(int ASeconds = 20);
    // Another check, as "Atualiza Status" starts it, waited for.
    bool Check(int ASeconds = 20);
    // The update run, waited for.
    bool Run(int ASeconds = 60);
    // The log as the window's memo holds it, one line per entry.
    QString LogText() const { return Log.join(u'\n'); }
    QStringList Errors() const;
    // The rows: "module|current|new|size".
    QStringList RowTexts() const;

    TRecordedReports Reports;
    TMotorAtualizacao Engine;
    // The engine's outcomes in the words the window shows.
    TTextosMotor Texts;
    QStringList Log;
    QString Status;
    std::optional<TCorStatus> StatusColor;
    QList<TItemPlano> Rows;
    QList<int> Ticked;
    QStringList Boxes;
    QStringList UnhandledErrors;
    int ChecksEnded = 0;
    std::optional<TFimVerificacao> LastCheck;
    int RunsEnded = 0;
    std::optional<TResultadoExecucao> LastRun;
    int CloseRequests = 0;
    std::optional<TFigurasProgresso> LastFigures;
    // The progress reports, in order.
    QList<TProgresso> Progress;
    // The file each progress report was about, in order.
    QStringList ProgressFiles;
};

// The demo's modules: the builds of a small installation and the newer builds of its update.
QString InstalledBuild(const QString &AName);
QString PublishedBuild(const QString &AName);

// Writes the update list of the vendor's folder with the vendor tool and publishes the folder's
// files and the list on the test FTP server, packages in their own folder.
bool PublishWithVendorTool(const QString &AVendorFolder);

// The demo's update, published with the vendor tool from AVendorFolder (made afresh): newer
// builds of QVInternacao and QVPkgBase, the new QVFinanceiro, and QVFaturamento at the
// installed version.
bool PublishDemoUpdates(const QString &AVendorFolder);

// The suite's database settings of a work folder: the server in connections.ini (with a server
// version, so the updater uses it) and the login in dbxqvs.ini.
bool WriteDatabaseSettings(const QString &AWork, const TTestDatabase &ADatabase);

// A work folder of its own for the running test function and data row, made the current folder
// (where the updater writes its trace); ends with "/".
QString TestWorkFolder(const QTemporaryDir &ARoot);

// Brazilian number formats and the test FTP server's password, and no display, so that no module
// window around the tests is asked to close by a run.
void UseTestSettingsWithoutDisplay();

// The updater's module at 1.0.0.9, QVMateriais at 10.0.0.0 and QVInternacao at 2.4.0.118 in a work
// folder of the running test's own (TestWorkFolder), with the settings for the test servers.
QString SmallInstallation(const QTemporaryDir &ARoot);

// A work folder holding the updater and the installed demo builds, with the settings for the
// test servers and the suite's test database.
bool InstallDemo(const QString &AWork);

// Starts the updater of the work folder in automatic mode on the Qt platform given.
void StartUpdater(QProcess &AUpdater, const QString &AWork,
                  const QString &APlatform = QStringLiteral("offscreen"));
// Starts the updater of the work folder with the arguments given, on the Qt platform given.
void StartUpdaterWith(QProcess &AUpdater, const QString &AWork, const QStringList &AArguments,
                      const QString &APlatform = QStringLiteral("offscreen"));

// Points DISPLAY at the test X server.
bool UseTestDisplay();

// A stand-in for a program of the suite with a window of the given class on the test display;
// it closes at the ACloseAt-th message (never when 0) and logs the messages it gets.
class TModuleWindow {
public:
    TModuleWindow(const QString &AClass, int ACloseAt, const QString &ALog,
                  const QString &APathToCheck = {});
    ~TModuleWindow();
    bool IsShown() const { return FShown; }
    bool HasEnded() { return FProgram.state() == QProcess::NotRunning; }

private:
    bool IsListed() const;

    QProcess FProgram;
    QString FClass;
    quint32 FWindow = 0;
    bool FShown = false;
};

// Every signal that an object emits, by name, in the order of emission.
class TSignalLog : public QObject {
    Q_OBJECT

public:
    explicit TSignalLog(QObject *ASender);

    QStringList Names;

private slots:
    void Record();
};

// What a folder holds, one line "path size md5" per file and "path/" per folder, paths relative
// to the folder, sorted: two snapshots differ when a file came, went or changed.
QStringList FolderSnapshot(const QString &AFolder);

// The MD5 digest of the content in hexadecimal, as the update list gives it.
QByteArray Md5Hex(const QByteArray &AContent);

// A loopback port on which nothing listens: the system gave it out and it was let go at once.
int ClosedPort();

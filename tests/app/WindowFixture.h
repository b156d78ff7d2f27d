#pragma once

#include "TestServers.h"
#include "app/uPrincipal.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// What the window tests share: the settings that point at the test servers, the remote list on
// the FTP server, and a start-up followed by its first check.

// Writes QuarvelUpdate.ini into AFolder: the test FTP server at AFtpPort, the test web server.
bool WriteServerSettings(const QString &AFolder, int AFtpPort);

void PublishRemoteList(const QByteArray &AContent);

// Runs the start-up and waits (up to 20 s) for the check that its timer starts to end.
bool StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow);

// The demo's modules: the builds of a small installation and the newer builds of its update.
QString InstalledBuild(const QString &AName);
QString PublishedBuild(const QString &AName);

// Writes the update list of the vendor's folder with the vendor tool and publishes the folder's
// files and the list on the test FTP server, packages in their own folder.
bool PublishWithVendorTool(const QString &AVendorFolder);

// The suite's database settings of a work folder: the server in connections.ini (with a server
// version, so the updater uses it) and the login in dbxqvs.ini.
bool WriteDatabaseSettings(const QString &AWork, const TTestDatabase &ADatabase);

// A work folder of its own for the running test function and data row, made the current folder
// (where the updater writes its trace); ends with "/".
QString TestWorkFolder(const QTemporaryDir &ARoot);

// A work folder holding the updater and the installed demo builds, with the settings for the
// test servers and the suite's test database.
bool InstallDemo(const QString &AWork);

// Starts the updater of the work folder in automatic mode on the Qt platform given.
void StartUpdater(QProcess &AUpdater, const QString &AWork,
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
    QProcess FProgram;
    bool FShown = false;
};

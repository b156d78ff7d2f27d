#pragma once

#include "uPrincipal.h"

#include <QByteArray>
#include <QString>

// What the window tests share: the settings that point at the test servers, the remote list on
// the FTP server, and a start-up followed by its first check.

// Writes QuarvelUpdate.ini into AFolder: the test FTP server at AFtpPort, the test web server.
bool WriteServerSettings(const QString &AFolder, int AFtpPort);

void PublishRemoteList(const QByteArray &AContent);

// Runs the start-up and waits (up to 20 s) for the check that its timer starts to end.
bool StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow);

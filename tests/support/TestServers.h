#pragma once

#include <QByteArray>
#include <QString>

// The test servers that CTest starts (tests/servers): their ports and the FTP server's files.
int ServerPort(const char *AServer);

// Puts a file on the FTP server, ADirectory being absolute on the server.
void Publish(const QString &ADirectory, const QString &AName, const QByteArray &AContent);

// Content that no compression or pattern makes special.
QByteArray RandomContent(qsizetype ASize);

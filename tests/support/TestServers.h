#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The test servers that CTest starts (tests/servers): their ports and the FTP server's files.
int ServerPort(const char *AServer);

// The test database on the Firebird server that CTest starts, and the login of its user.
struct TTestDatabase {
    QString Host;
    int Port;
    QString Path;
    QString User;
    QString Password;
    QString Address() const; // host/port:path
    // "Database", "User_Name" and "Password" entries of a connection's parameter list.
    QStringList ConnectionParams() const;
};
TTestDatabase TestDatabase();

// Runs SQL on the test database with Firebird's own isql; returns what it printed.
QByteArray RunIsql(const QByteArray &ASql);

// A column (or expression) of the version table's row of a system, as text; "-" without a row.
QString VersionTableText(int ASoftware, const QString &AColumn);

// Puts a file on the FTP server, ADirectory being absolute on the server.
void Publish(const QString &ADirectory, const QString &AName, const QByteArray &AContent);

// The TLS servers that CTest starts for the transfer tests: an FTPS server that demands TLS
// before the log-in and on every data connection, and an HTTPS server that announces the sizes
// of the FTPS server's files. The port of "ftps" or "https"; the path of a file of their
// certificates ("ca.pem", the authority that signed theirs, or "outra-ca.pem", one that signed
// nothing of theirs); the path of a file of their state ("ftp-commands.log",
// "http-requests.log"); and a file put on the FTPS server, as Publish does.
int TlsServerPort(const char *AServer);
QString TlsCertificate(const QString &AFile);
QString TlsServerFile(const QString &AName);
void PublishTls(const QString &ADirectory, const QString &AName, const QByteArray &AContent);

// Content that no compression or pattern makes special.
QByteArray RandomContent(qsizetype ASize);

/*
 * Finds the servers a test talks to through the files in their state folders, and reaches their
 * data: ports are read from a file per server, published files are written straight into the FTP
 * root on disk, and SQL goes through isql. The plain and the TLS servers share PortIn and
 * PublishIn and differ in the state folder passed. Names are appended to that folder without a
 * separator, so its path must end in a slash.
 */
#include "TestServers.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// A test with servers of its own names their folder in the environment.
const QString ServerState =
    qEnvironmentVariable("QV_SERVER_STATE", QStringLiteral(QV_SERVER_STATE));
const QString TlsServerState = QStringLiteral(QV_TLS_SERVER_STATE);

// An unreadable port file gives "<missing>", which toInt() turns into 0.
int PortIn(const QString &AState, const char *AServer) {
    return FileContent(AState + QLatin1String(AServer) + QStringLiteral("/port")).toInt();
}

// Puts a file into the root of the FTP server whose state is AState.
void PublishIn(const QString &AState, const QString &ADirectory, const QString &AName,
               const QByteArray &AContent) {
    // ADirectory brings its own leading slash: "/a" becomes "ftp-root/a" under the state folder.
    const QString folder = AState + QStringLiteral("ftp-root") + ADirectory;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + AName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(AContent) != AContent.size())
        qFatal("cannot publish %s", qPrintable(AName));
}

} // namespace

int ServerPort(const char *AServer) {
    return PortIn(ServerState, AServer);
}

QString TTestDatabase::Address() const {
    // Path is filled in last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("%1/%2:%3").arg(Host).arg(Port).arg(Path);
}

QStringList TTestDatabase::ConnectionParams() const {
    return {QStringLiteral("Database=") + Address(), QStringLiteral("User_Name=") + User,
            QStringLiteral("Password=") + Password};
}

TTestDatabase TestDatabase() {
    return {QStringLiteral("127.0.0.1"), ServerPort("firebird"),
            QString::fromLocal8Bit(
                FileContent(ServerState + QStringLiteral("firebird/database")).trimmed()),
            QStringLiteral(QV_TEST_DB_USER), QStringLiteral(QV_TEST_DB_PASSWORD)};
}

QByteArray RunIsql(const QByteArray &ASql) {
    const TTestDatabase database = TestDatabase();
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-user"),
                database.User, QStringLiteral("-password"), database.Password, database.Address()});
    isql.write(ASql + "\n");
    // End of input is what makes isql finish; without it the wait would run into its 30 seconds.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0)
        qFatal("isql failed: %s", isql.readAllStandardError().constData());
    return isql.readAllStandardOutput();
}

QString VersionTableText(int ASoftware, const QString &AColumn) {
    // The angle brackets mark the value off from isql's heading and padding. NULL gives "<>", so
    // an empty text, while a missing row gives no brackets and so "-".
    const QByteArray output =
        RunIsql(QStringLiteral("SELECT '<' || COALESCE(CAST(%1 AS VARCHAR(200)), '') || '>' "
                               "FROM QV_VERSOES WHERE SOFTWARE = %2;")
                    .arg(AColumn)
                    .arg(ASoftware)
                    .toUtf8());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<([^>]*)>")).match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("-");
}

void Publish(const QString &ADirectory, const QString &AName, const QByteArray &AContent) {
    PublishIn(ServerState, ADirectory, AName, AContent);
}

int TlsServerPort(const char *AServer) {
    return PortIn(TlsServerState, AServer);
}

QString TlsCertificate(const QString &AFile) {
    return TlsServerFile(QStringLiteral("certs/") + AFile);
}

QString TlsServerFile(const QString &AName) {
    return TlsServerState + AName;
}

void PublishTls(const QString &ADirectory, const QString &AName, const QByteArray &AContent) {
    PublishIn(TlsServerState, ADirectory, AName, AContent);
}

QByteArray RandomContent(qsizetype ASize) {
    QByteArray content(ASize, '\0');
    // Seeded with the size, so each run gives the same bytes for the same size.
    QRandomGenerator generator{quint32(ASize)};
    for (char &byte : content)
        byte = char(generator.bounded(256));
    return content;
}

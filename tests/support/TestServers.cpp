#include "TestServers.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

const QString ServerState = QStringLiteral(QV_SERVER_STATE);

} // namespace

int ServerPort(const char *AServer) {
    return FileContent(ServerState + QLatin1String(AServer) + QStringLiteral("/port")).toInt();
}

void Publish(const QString &ADirectory, const QString &AName, const QByteArray &AContent) {
    const QString folder = ServerState + QStringLiteral("ftp-root") + ADirectory;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + AName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(AContent) != AContent.size())
        qFatal("cannot publish %s", qPrintable(AName));
}

QByteArray RandomContent(qsizetype ASize) {
    QByteArray content(ASize, '\0');
    QRandomGenerator generator{quint32(ASize)};
    for (char &byte : content)
        byte = char(generator.bounded(256));
    return content;
}

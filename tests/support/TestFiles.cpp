#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <unistd.h>

QByteArray FileContent(const QString &APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFileContent(const QString &APath, const QByteArray &AContent) {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(AContent) == AContent.size();
}

TReadOnlyFolder::TReadOnlyFolder(const QString &AFolder) : FFolder(AFolder) {
    FLocked = geteuid() == 0 ? QProcess::execute(QStringLiteral("chattr"),
                                                 {QStringLiteral("+i"), FFolder}) == 0
                             : QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::ExeOwner);
}

TReadOnlyFolder::~TReadOnlyFolder() {
    if (geteuid() == 0)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), FFolder});
    else
        QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

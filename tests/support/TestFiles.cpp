#include "TestFiles.h"

#include <QFile>

QByteArray FileContent(const QString &APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFileContent(const QString &APath, const QByteArray &AContent) {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(AContent) == AContent.size();
}

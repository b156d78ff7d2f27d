#include "TestFiles.h"

#include <QFile>

QByteArray FileContent(const QString &APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

#pragma once

#include <QByteArray>
#include <QString>

// The whole content of a file, or "<missing>" when it cannot be read, so that a comparison shows
// what went wrong.
QByteArray FileContent(const QString &APath);

// Creates or replaces a file with the content; false when it cannot.
bool WriteFileContent(const QString &APath, const QByteArray &AContent);

#pragma once

#include <QByteArray>
#include <QString>

// The whole content of a file, or "<missing>" when it cannot be read, so that a comparison shows
// what went wrong.
QByteArray FileContent(const QString &APath);

// Creates or replaces a file with the content; false when it cannot.
bool WriteFileContent(const QString &APath, const QByteArray &AContent);

// A folder in which nothing can be created, deleted or renamed while this object lives, also for
// root (through the immutable attribute); Locked() is false where the file system cannot do it.
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const QString &AFolder);
    ~TReadOnlyFolder();
    TReadOnlyFolder(const TReadOnlyFolder &) = delete;
    TReadOnlyFolder &operator=(const TReadOnlyFolder &) = delete;
    bool Locked() const { return FLocked; }

private:
    QString FFolder;
    bool FLocked;
};

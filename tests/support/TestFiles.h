#pragma once

#include <QByteArray>
#include <QString>

// The whole content of a file, or "<missing>" when it cannot be read, so that a comparison shows
// what went wrong.
QByteArray FileContent(const QString &APath);

// The digest that a coreutils command (md5sum, sha256sum) prints for the file, in lower case.
QString ReferenceDigest(const QString &ACommand, const QString &APath);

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

// A small file system of its own (tmpfs of ASize bytes) mounted on a folder, created when missing,
// while this object lives; a test fills it to the last byte to see how a write fails on a full
// disk. What the folder held is hidden meanwhile. Mounting needs root; Mounted() is false where it
// cannot be done, and the test skips.
class TFullDisk {
public:
    explicit TFullDisk(const QString &AFolder, qint64 ASize = 1 << 20);
    ~TFullDisk();
    TFullDisk(const TFullDisk &) = delete;
    TFullDisk &operator=(const TFullDisk &) = delete;
    bool Mounted() const { return FMounted; }

    // Writes a filler file (".filler" in the folder) until not one more byte fits; false when it
    // could not. An append to a file written before still fits in what is left of the file's last
    // memory page.
    bool Fill();
    // Removes the filler, which makes room again.
    bool Free();

private:
    QString FillerPath() const;

    QString FFolder;
    bool FMounted;
};

/*
 * Reads, writes and digests files for the tests, and brings about the two states in which writing
 * fails: a locked folder and a full disk. Each class changes the system in its constructor,
 * records whether that worked and undoes it in its destructor. A test therefore asks Locked() or
 * Mounted() first and keeps the object alive while it relies on the state.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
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
    // Root passes over permission bits, so for it the folder gets the immutable attribute; other
    // users lose the write bit.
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

TFullDisk::TFullDisk(const QString &AFolder, qint64 ASize) : FFolder(AFolder) {
    const QByteArray options = "size=" + QByteArray::number(ASize) + ",mode=0755";
    FMounted =
        QDir().mkpath(FFolder) && ::mount("tmpfs", QFile::encodeName(FFolder).constData(), "tmpfs",
                                          MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

TFullDisk::~TFullDisk() {
    // Detached, so that a handle a failed test left open does not keep the file system.
    if (FMounted)
        ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
}

QString TFullDisk::FillerPath() const {
    return FFolder + QStringLiteral("/.filler");
}

bool TFullDisk::Fill() {
    // Never the disk the folder is on.
    if (!FMounted)
        return false;
    const int handle =
        ::open(QFile::encodeName(FillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (handle < 0)
        return false;
    // A short write fills the last page; the write after it finds no room at all.
    const QByteArray chunk(64 * 1024, 'F');
    ssize_t written = 0;
    do
        written = ::write(handle, chunk.constData(), size_t(chunk.size()));
    while (written > 0 || (written < 0 && errno == EINTR));
    // The loop also ends at errors such as EIO; ENOSPC alone shows that the disk is full.
    const bool full = written < 0 && errno == ENOSPC;
    // Closing comes first in the condition, so the handle is released even when the disk did not
    // fill.
    return ::close(handle) == 0 && full;
}

bool TFullDisk::Free() {
    return QFile::remove(FillerPath());
}

QString ReferenceDigest(const QString &ACommand, const QString &APath) {
    QProcess command;
    command.start(ACommand, {APath});
    if (!command.waitForFinished(30000) || command.exitCode() != 0)
        qFatal("%s failed", qPrintable(ACommand));
    // The command prints the digest, blanks and the path; the part before the first blank is the
    // digest.
    return QString::fromLatin1(command.readAllStandardOutput().split(' ').value(0));
}

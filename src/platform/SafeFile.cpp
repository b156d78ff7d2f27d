#include "platform/SafeFile.h"

#include "platform/QVError.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Encoded(const QString &AFileName) {
    return QFile::encodeName(AFileName);
}

[[noreturn]] void Fail(const QString &AFileName, const QString &AReason) {
    throw EFileError(AFileName, QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                                    .arg(QFileInfo(AFileName).absoluteFilePath(), AReason));
}

[[noreturn]] void Fail(const QString &AFileName, int AErrno) {
    Fail(AFileName, qt_error_string(AErrno));
}

void WriteAll(int AHandle, const char *AData, qint64 ASize, const QString &AFileName) {
    while (ASize > 0) {
        const ssize_t written = ::write(AHandle, AData, size_t(ASize));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Fail(AFileName, written < 0 ? errno : ENOSPC);
        AData += written;
        ASize -= written;
    }
}

// The permissions of the file whose content the caller read: through a link, its target's.
std::optional<mode_t> FormerPermissions(const QByteArray &APath) {
    struct stat status {};
    if (::stat(APath.constData(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 0777;
    return std::nullopt;
}

// A name of its own beside the target: on the same file system, so that the rename replaces the
// target at once.
QByteArray TemporaryPath(const QString &AFileName) {
    return Encoded(
        AFileName +
        QStringLiteral(".qvtmp%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
}

[[noreturn]] void DiscardTemporary(const QByteArray &ATemporary, const QString &AFileName,
                                   int AErrno) {
    ::unlink(ATemporary.constData());
    Fail(AFileName, AErrno);
}

// The content is in place once renamed; a folder that cannot be synced only makes the rename
// less durable, which is no reason to report the write as failed.
void SyncFolder(const QString &AFileName) {
    const int folder = ::open(Encoded(QFileInfo(AFileName).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Anything but a regular file or a folder at the name (a link, a pipe, a socket) is removed; the
// link's target stays untouched. A folder is left for the open to refuse.
void RemoveUnlessRegularFile(const QByteArray &APath, const QString &AFileName) {
    struct stat status {};
    if (::lstat(APath.constData(), &status) != 0 || S_ISREG(status.st_mode) ||
        S_ISDIR(status.st_mode))
        return;
    if (::unlink(APath.constData()) != 0)
        Fail(AFileName, errno);
}

int OpenRegularFile(const QString &AFileName, int AModeFlag, mode_t APermissions) {
    const QByteArray path = Encoded(AFileName);
    RemoveUnlessRegularFile(path, AFileName);
    // O_NOFOLLOW refuses a link planted after the check; O_NONBLOCK makes a pipe planted after it
    // fail at once instead of waiting for a reader (on a regular file it changes nothing).
    const int handle =
        ::open(path.constData(),
               O_WRONLY | O_CREAT | AModeFlag | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               APermissions);
    if (handle < 0)
        Fail(AFileName, errno);
    return handle;
}

} // namespace

void SaveFileAtomically(const QString &AFileName, const QByteArray &AContent,
                        mode_t ANewFilePermissions) {
    const std::optional<mode_t> former = FormerPermissions(Encoded(AFileName));
    const QByteArray temporary = TemporaryPath(AFileName);
    // Created afresh (O_EXCL refuses anything planted at that name, a link too), and readable by
    // its owner only until it takes the permissions of the file it replaces.
    const int handle = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              former ? 0600 : ANewFilePermissions);
    if (handle < 0)
        Fail(AFileName, errno);
    try {
        WriteAll(handle, AContent.constData(), AContent.size(), AFileName);
        if ((former && ::fchmod(handle, *former) != 0) || ::fsync(handle) != 0)
            Fail(AFileName, errno);
    } catch (const EFileError &) {
        ::close(handle);
        ::unlink(temporary.constData());
        throw;
    }
    // close() releases the handle also when it reports an error.
    if (::close(handle) != 0)
        DiscardTemporary(temporary, AFileName, errno);
    // rename() replaces whatever stands at the name but a folder, a link too (not its target).
    if (::rename(temporary.constData(), Encoded(AFileName).constData()) != 0)
        DiscardTemporary(temporary, AFileName, errno);
    SyncFolder(AFileName);
}

void AppendToFile(const QString &AFileName, const QByteArray &AContent, bool ASync) {
    TOutputFile file(AFileName, TOutputFile::Append);
    try {
        file.Write(AContent.constData(), AContent.size());
        file.Finish(ASync);
    } catch (const EFileError &) {
        file.Discard();
        throw;
    }
}

TOutputFile::TOutputFile(const QString &AFileName, TMode AMode, mode_t ANewFilePermissions)
    : FFileName(AFileName), FHandle(OpenRegularFile(AFileName, AMode == Append ? O_APPEND : O_TRUNC,
                                                    ANewFilePermissions)) {
    // Something other than a regular file may still have taken the name after the check.
    struct stat status {};
    if (::fstat(FHandle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        Fail(AFileName, QStringLiteral("não é um arquivo comum"));
    }
    FInitialSize = status.st_size;
}

TOutputFile::~TOutputFile() {
    if (FHandle >= 0)
        ::close(FHandle);
}

void TOutputFile::Write(const char *AData, qint64 ASize) {
    if (FHandle < 0)
        Fail(FFileName, EBADF);
    WriteAll(FHandle, AData, ASize, FFileName);
}

void TOutputFile::Finish(bool ASync) {
    if (FHandle < 0)
        Fail(FFileName, EBADF);
    if (ASync && ::fsync(FHandle) != 0)
        Fail(FFileName, errno);
    // close() releases the handle also when it reports an error.
    const int closed = ::close(FHandle);
    FHandle = -1;
    if (closed != 0)
        Fail(FFileName, errno);
}

void TOutputFile::Discard() {
    if (FHandle < 0)
        return;
    if (::ftruncate(FHandle, FInitialSize) != 0) {
        const int error = errno;
        qWarning().noquote() << QStringLiteral("Não foi possível devolver o arquivo \"%1\" ao "
                                               "tamanho anterior: %2")
                                    .arg(FFileName, qt_error_string(error));
    }
    ::close(FHandle);
    FHandle = -1;
}

QString FolderOf(const QString &AFileName) {
    const QString folder = QFileInfo(AFileName).absolutePath();
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QByteArray ReadWholeFile(const QString &AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(AFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                        .arg(AFileName, file.errorString()));
    return file.readAll();
}

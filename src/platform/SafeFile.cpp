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
std::optional<mode_t> FormerPermissions(const TArquivoLocal &AFile) {
    struct stat status {};
    if (::fstatat(AFile.Pasta(), AFile.Nome().constData(), &status, 0) == 0 &&
        S_ISREG(status.st_mode))
        return status.st_mode & 0777;
    return std::nullopt;
}

// A name of its own beside the target: in the same folder, so that the rename replaces the
// target at once.
TArquivoLocal TemporaryFile(const TArquivoLocal &AFile) {
    return AFile.ComSufixo(
        QStringLiteral(".qvtmp%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
}

[[noreturn]] void DiscardTemporary(const TArquivoLocal &ATemporary, const QString &AFileName,
                                   int AErrno) {
    ATemporary.Remove();
    Fail(AFileName, AErrno);
}

// Anything but a regular file or a folder at the name (a link, a pipe, a socket) is removed; the
// link's target stays untouched. A folder is left for the open to refuse.
void RemoveUnlessRegularFile(const TArquivoLocal &AFile) {
    struct stat status {};
    if (!AFile.Status(status) || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return;
    if (!AFile.Remove())
        Fail(AFile.Caminho(), errno);
}

int OpenRegularFile(const TArquivoLocal &AFile, int AModeFlag, mode_t APermissions) {
    RemoveUnlessRegularFile(AFile);
    // O_NOFOLLOW refuses a link planted after the check; O_NONBLOCK makes a pipe planted after it
    // fail at once instead of waiting for a reader (on a regular file it changes nothing).
    const int handle =
        ::openat(AFile.Pasta(), AFile.Nome().constData(),
                 O_WRONLY | O_CREAT | AModeFlag | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 APermissions);
    if (handle < 0)
        Fail(AFile.Caminho(), errno);
    return handle;
}

} // namespace

void SaveFileAtomically(const TArquivoLocal &AFile, const QByteArray &AContent,
                        mode_t ANewFilePermissions) {
    const QString fileName = AFile.Caminho();
    const std::optional<mode_t> former = FormerPermissions(AFile);
    const TArquivoLocal temporary = TemporaryFile(AFile);
    // Created afresh (O_EXCL refuses anything planted at that name, a link too), and readable by
    // its owner only until it takes the permissions of the file it replaces.
    const int handle = ::openat(temporary.Pasta(), temporary.Nome().constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                former ? 0600 : ANewFilePermissions);
    if (handle < 0)
        Fail(fileName, errno);
    try {
        WriteAll(handle, AContent.constData(), AContent.size(), fileName);
        if ((former && ::fchmod(handle, *former) != 0) || ::fsync(handle) != 0)
            Fail(fileName, errno);
    } catch (const EFileError &) {
        ::close(handle);
        temporary.Remove();
        throw;
    }
    // close() releases the handle also when it reports an error.
    if (::close(handle) != 0)
        DiscardTemporary(temporary, fileName, errno);
    // The rename replaces whatever stands at the name but a folder, a link too (not its target).
    if (!temporary.RenomeiaPara(AFile))
        DiscardTemporary(temporary, fileName, errno);
    AFile.SincronizaPasta();
}

void AppendToFile(const TArquivoLocal &AFile, const QByteArray &AContent, bool ASync) {
    TOutputFile file(AFile, TOutputFile::Append);
    try {
        file.Write(AContent.constData(), AContent.size());
        file.Finish(ASync);
    } catch (const EFileError &) {
        file.Discard();
        throw;
    }
}

TOutputFile::TOutputFile(const TArquivoLocal &AFile, TMode AMode, mode_t ANewFilePermissions)
    : FFileName(AFile.Caminho()),
      FHandle(OpenRegularFile(AFile, AMode == Append ? O_APPEND : O_TRUNC, ANewFilePermissions)) {
    // Something other than a regular file may still have taken the name after the check.
    struct stat status {};
    if (::fstat(FHandle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        Fail(FFileName, QStringLiteral("não é um arquivo comum"));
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

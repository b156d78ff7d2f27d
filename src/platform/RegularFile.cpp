/*
 * Opens a file for reading and judges its kind from the open descriptor, not from the name, so a
 * name replaced in between cannot change the verdict. A name that cannot be opened comes back as
 * -1 with errno, while a link or another kind of object raises an error that says what it is.
 */
#include "platform/RegularFile.h"

#include "platform/QVError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at the name, as the end of "ele é ...".
QString Kind(mode_t AMode) {
    if (S_ISDIR(AMode))
        return QStringLiteral("uma pasta");
    if (S_ISCHR(AMode) || S_ISBLK(AMode))
        return QStringLiteral("um dispositivo");
    if (S_ISFIFO(AMode))
        return QStringLiteral("um pipe (FIFO)");
    if (S_ISSOCK(AMode))
        return QStringLiteral("um socket");
    return QStringLiteral("um objeto especial do sistema");
}

[[noreturn]] void NotRegular(const QString &AFileName, const QString &AKind) {
    throw EFileError(AFileName, QStringLiteral("O arquivo \"%1\" não foi lido: ele é %2, e o "
                                               "atualizador só lê arquivos comuns. Apague-o ou "
                                               "ponha no lugar o arquivo do módulo.")
                                    .arg(AFileName, AKind));
}

} // namespace

int OpenRegularFile(const TArquivoLocal &AFile, qint64 *ASize) {
    const QString fileName = AFile.Caminho();
    // O_NONBLOCK lets a pipe without a writer open at once, to be refused below; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int handle = openat(AFile.Pasta(), AFile.Nome().constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // With O_NOFOLLOW, a link at the name fails with ELOOP.
    if (handle < 0 && errno == ELOOP)
        NotRegular(fileName, QStringLiteral("um link simbólico"));
    if (handle < 0)
        return -1;
    struct stat status {};
    if (fstat(handle, &status) != 0) {
        // close() may overwrite errno, which the caller reads after -1.
        const int error = errno;
        close(handle);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(handle);
        NotRegular(fileName, Kind(status.st_mode));
    }
    // Only the opening must not wait: a regular file's reads are the usual ones.
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    // ASize is written only on success; after -1 or an exception it keeps its former value.
    if (ASize != nullptr)
        *ASize = qint64(status.st_size);
    return handle;
}

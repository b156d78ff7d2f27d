#include "inventory/FileDigest.h"

#include "platform/QVError.h"

#include <QCryptographicHash>
#include <QFile>
#include <sys/file.h>
#include <vector>

namespace {

constexpr qint64 BlockSize = 1 << 17;

void LockForReading(QFile &AFile, const QString &AFileName) {
    if (flock(AFile.handle(), LOCK_SH | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK)
        throw EFileError(AFileName, QStringLiteral("O arquivo \"%1\" está em uso por outro "
                                                   "programa, que não permite a sua leitura.")
                                        .arg(AFileName));
    throw EFileError(AFileName, QStringLiteral("Não foi possível bloquear o arquivo \"%1\" para "
                                               "leitura: %2")
                                    .arg(AFileName, QString::fromLocal8Bit(strerror(errno))));
}

} // namespace

QString GetMd5FromFile(const QString &AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFileError(AFileName, QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                                        .arg(AFileName, file.errorString()));
    LockForReading(file, AFileName);

    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(BlockSize);
    qint64 count;
    while ((count = file.read(block.data(), BlockSize)) > 0)
        hash.addData(QByteArrayView(block.data(), count));
    if (count < 0)
        throw EFileError(
            AFileName,
            QStringLiteral("Erro ao ler o arquivo \"%1\": %2").arg(AFileName, file.errorString()));
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

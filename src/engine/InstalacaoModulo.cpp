#include "engine/InstalacaoModulo.h"

#include "inventory/FileDigest.h"
#include "platform/QVError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Suffix = QStringLiteral(".qvparcial");

// Data and the rename reach the disk before the run goes on, so a power cut after an item
// leaves the new file, not an empty one. A folder that cannot be synced only makes the rename
// less durable.
void SyncFolder(const QString &APath) {
    const int descriptor =
        open(QFile::encodeName(APath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

// A file whose data did not reach the disk must not take its target's place.
void SyncFile(const QString &APath, const QString &ATarget, const QString &AWhat) {
    const int descriptor =
        open(QFile::encodeName(APath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0)
        close(descriptor);
    if (!synced)
        throw EFileError(ATarget,
                         QStringLiteral("Não foi possível %1 em \"%2\": %3")
                             .arg(AWhat, ATarget, QString::fromLocal8Bit(strerror(error))));
}

} // namespace

QString MotivoArquivoRecusado(const QString &ATemporary, const QString &AMd5,
                              const TIntegridade &AIntegridade) {
    if (AMd5.trimmed().isEmpty())
        return QStringLiteral("a lista de atualizações não traz o MD5 dele para conferir o "
                              "arquivo baixado.");
    const bool assinada = !AIntegridade.Sha256.isEmpty();
    const TDigestosArquivo digests =
        GetDigestsFromFile(ATemporary, assinada ? TDigestos::Md5ESha256 : TDigestos::Md5);
    if (assinada && digests.Tamanho != AIntegridade.Tamanho)
        return QStringLiteral("o arquivo baixado tem %1 bytes, e a lista de atualizações "
                              "assinada diz %2.")
            .arg(digests.Tamanho)
            .arg(AIntegridade.Tamanho);
    if (assinada && digests.Sha256 != AIntegridade.Sha256)
        return QStringLiteral("o arquivo baixado não confere com o SHA-256 da lista de "
                              "atualizações assinada (esperado %1, recebido %2).")
            .arg(AIntegridade.Sha256, digests.Sha256);
    if (digests.Md5.compare(AMd5.trimmed(), Qt::CaseInsensitive) != 0)
        return QStringLiteral("o arquivo baixado não confere com o MD5 da lista de "
                              "atualizações (esperado %1, recebido %2).")
            .arg(AMd5.trimmed().toUpper(), digests.Md5);
    return {};
}

QString ArquivoTemporario(const QString &ATarget) {
    return ATarget + Suffix;
}

void InstalaArquivo(const QString &ATemporary, const QString &ATarget, const QString &AMd5,
                    const QString &AModulo, const TIntegridade &AIntegridade) {
    const QString motivo = MotivoArquivoRecusado(ATemporary, AMd5, AIntegridade);
    if (!motivo.isEmpty()) {
        QFile::remove(ATemporary);
        throw EArquivoRecusado(
            QStringLiteral("O módulo %1 não foi instalado: %2").arg(AModulo, motivo));
    }
    SubstituiArquivo(ATemporary, ATarget, QStringLiteral("instalar o módulo %1").arg(AModulo));
}

void SubstituiArquivo(const QString &ATemporary, const QString &ATarget, const QString &AWhat) {
    SyncFile(ATemporary, ATarget, AWhat);
    if (std::rename(QFile::encodeName(ATemporary).constData(),
                    QFile::encodeName(ATarget).constData()) != 0)
        throw EFileError(ATarget,
                         QStringLiteral("Não foi possível %1 em \"%2\": %3")
                             .arg(AWhat, ATarget, QString::fromLocal8Bit(strerror(errno))));
    SyncFolder(QFileInfo(ATarget).absolutePath());
}

void RemoveTemporariosOrfaos(const QStringList &AFolders, const QStringList &AKeepTargets) {
    for (const QString &folder : AFolders) {
        // A folder that is a link leads outside the work folder, where nothing is ours to delete.
        if (QFileInfo(folder).isSymLink())
            continue;
        const QFileInfoList temporaries =
            QDir(folder).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files | QDir::Hidden);
        for (const QFileInfo &temporary : temporaries) {
            const QString target = temporary.absoluteFilePath().chopped(Suffix.size());
            if (!AKeepTargets.contains(QFileInfo(target).absoluteFilePath()))
                QFile::remove(temporary.absoluteFilePath());
        }
    }
}

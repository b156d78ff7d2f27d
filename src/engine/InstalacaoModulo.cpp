/*
 * Decides whether a downloaded module file may be installed and puts it in its target's place. The
 * download sits beside the target under a suffixed name; its digests are checked, its data is
 * flushed to disk, and one rename then replaces the target. A refused download is deleted before
 * the exception leaves, while a failed flush or rename throws with the target not yet replaced. A
 * separate cleanup goes through the folders and removes suffixed files whose targets the caller
 * did not ask to keep.
 */
#include "engine/InstalacaoModulo.h"

#include "inventory/FileDigest.h"
#include "platform/QVError.h"

#include <QFile>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Suffix = QStringLiteral(".qvparcial");

[[noreturn]] void NaoFeito(const QString &ATarget, const QString &AWhat, int AErro) {
    throw EFileError(ATarget, QStringLiteral("Não foi possível %1 em \"%2\": %3")
                                  .arg(AWhat, ATarget, QString::fromLocal8Bit(strerror(AErro))));
}

// A file whose data did not reach the disk must not take its target's place.
void SyncFile(const TArquivoLocal &AFile, const QString &ATarget, const QString &AWhat) {
    // O_NOFOLLOW makes a symbolic link at this name fail to open, and O_NONBLOCK keeps a pipe
    // there from blocking the run until a writer appears.
    const int descriptor = openat(AFile.Pasta(), AFile.Nome().constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    // Saved before close, which may overwrite errno; the message needs the reason open or fsync
    // failed.
    const int error = errno;
    if (descriptor >= 0)
        close(descriptor);
    if (!synced)
        NaoFeito(ATarget, AWhat, error);
}

// The names in the folder that end with the suffix and are files or links (a link is removed,
// not its target), read through its handle.
QStringList Temporarios(const TPastaVerificada &AFolder) {
    QStringList names;
    // closedir also closes the descriptor it was given, so the stream gets a duplicate and the
    // folder's own handle stays open.
    const int descriptor = fcntl(AFolder.Descritor(), F_DUPFD_CLOEXEC, 0);
    DIR *folder = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
    if (folder == nullptr) {
        // When fdopendir fails, the duplicate still belongs to this function.
        if (descriptor >= 0)
            close(descriptor);
        return names;
    }
    // A duplicated descriptor shares its read position with the original, so an earlier listing
    // through the handle could leave this one starting at the end.
    rewinddir(folder);
    while (const dirent *entry = readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat status {};
        if (name.endsWith(Suffix) &&
            fstatat(AFolder.Descritor(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            names.append(name);
    }
    closedir(folder);
    return names;
}

} // namespace

QString MotivoArquivoRecusado(const TArquivoLocal &ATemporary, const QString &AMd5,
                              const TIntegridade &AIntegridade) {
    if (AMd5.trimmed().isEmpty())
        return QStringLiteral("a lista de atualizações não traz o MD5 dele para conferir o "
                              "arquivo baixado.");
    // The SHA-256 alone decides this: with it empty, a size given in AIntegridade is ignored.
    const bool assinada = !AIntegridade.Sha256.isEmpty();
    const TDigestosArquivo digests =
        GetDigestsFromFile(ATemporary, assinada ? TDigestos::Md5ESha256 : TDigestos::Md5);
    if (assinada && digests.Tamanho != AIntegridade.Tamanho)
        return QStringLiteral("o arquivo baixado tem %1 bytes, e a lista de atualizações "
                              "assinada diz %2.")
            .arg(digests.Tamanho)
            .arg(AIntegridade.Tamanho);
    // This comparison is case-sensitive, unlike the MD5 one below, so the expected digest must
    // already be in the same case as the computed one.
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

TArquivoLocal ArquivoTemporario(const TArquivoLocal &ATarget) {
    return ATarget.ComSufixo(Suffix);
}

void InstalaArquivo(const TArquivoLocal &ATemporary, const TArquivoLocal &ATarget,
                    const QString &AMd5, const QString &AModulo, const TIntegridade &AIntegridade) {
    const QString motivo = MotivoArquivoRecusado(ATemporary, AMd5, AIntegridade);
    if (!motivo.isEmpty()) {
        ATemporary.Remove();
        throw EArquivoRecusado(
            QStringLiteral("O módulo %1 não foi instalado: %2").arg(AModulo, motivo));
    }
    SubstituiArquivo(ATemporary, ATarget, QStringLiteral("instalar o módulo %1").arg(AModulo));
}

void SubstituiArquivo(const TArquivoLocal &ATemporary, const TArquivoLocal &ATarget,
                      const QString &AWhat) {
    SyncFile(ATemporary, ATarget.Caminho(), AWhat);
    if (!ATemporary.RenomeiaPara(ATarget))
        NaoFeito(ATarget.Caminho(), AWhat, errno);
    // The rename reaches the disk before the run goes on, so a power cut after an item leaves
    // the new file, not an empty one.
    ATarget.SincronizaPasta();
}

void RemoveTemporariosOrfaos(const TPastasVerificadas &AFolders, const QStringList &AKeepTargets) {
    for (const std::shared_ptr<const TPastaVerificada> &folder : AFolders) {
        if (!folder)
            continue;
        // The names are gathered before anything is removed. For a folder path "/t/AppUpdt/",
        // "a.exe.qvparcial" loses its 10-character suffix and is looked up as "/t/AppUpdt/a.exe";
        // the match is exact, so a target spelled differently would lose its partial file.
        for (const QString &name : Temporarios(*folder))
            if (!AKeepTargets.contains(folder->Caminho() + name.chopped(Suffix.size())))
                TArquivoLocal(folder, name).Remove();
    }
}

/*
 * Names a file either by a plain path or by a name inside an open folder, and runs the file
 * operations through the system's "at" calls. With a folder, they resolve the name against its
 * descriptor, so they stay in that folder even if its path comes to lead elsewhere. ArquivoEm
 * chooses between the two forms.
 */
#include "platform/ArquivoLocal.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

TArquivoLocal::TArquivoLocal(const QString &ACaminho) : FNome(QFile::encodeName(ACaminho)) {}

TArquivoLocal::TArquivoLocal(std::shared_ptr<const TPastaVerificada> APasta, const QString &ANome)
    : FPasta(std::move(APasta)), FNome(QFile::encodeName(ANome)) {}

int TArquivoLocal::Pasta() const {
    // AT_FDCWD makes the "at" calls treat the name as an ordinary path, so one code path serves
    // both forms.
    return FPasta ? FPasta->Descritor() : AT_FDCWD;
}

QString TArquivoLocal::Caminho() const {
    const QString nome = QFile::decodeName(FNome);
    // Joined without a separator, so the folder's Caminho has to end in "/".
    return FPasta ? FPasta->Caminho() + nome : nome;
}

TArquivoLocal TArquivoLocal::ComSufixo(const QString &ASufixo) const {
    TArquivoLocal irmao(*this);
    irmao.FNome += QFile::encodeName(ASufixo);
    return irmao;
}

bool TArquivoLocal::Status(struct stat &AStatus) const {
    // A symbolic link is reported as itself, so TamanhoRegular gives -1 for a link, even one to a
    // regular file.
    return fstatat(Pasta(), FNome.constData(), &AStatus, AT_SYMLINK_NOFOLLOW) == 0;
}

qint64 TArquivoLocal::TamanhoRegular() const {
    struct stat status {};
    return Status(status) && S_ISREG(status.st_mode) ? qint64(status.st_size) : -1;
}

bool TArquivoLocal::Remove() const {
    return unlinkat(Pasta(), FNome.constData(), 0) == 0;
}

bool TArquivoLocal::RenomeiaPara(const TArquivoLocal &ADestino) const {
    return renameat(Pasta(), FNome.constData(), ADestino.Pasta(), ADestino.FNome.constData()) == 0;
}

// Flushes the folder's entries, which a rename or removal changes and a sync of the file alone
// need not cover. It is best effort: failures are not reported.
void TArquivoLocal::SincronizaPasta() const {
    if (FPasta) {
        fsync(FPasta->Descritor());
        return;
    }
    const int pasta = open(QFile::encodeName(QFileInfo(Caminho()).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta >= 0) {
        fsync(pasta);
        close(pasta);
    }
}

TArquivoLocal ArquivoEm(const TPastasVerificadas &APastas, const QString &ACaminho) {
    for (const std::shared_ptr<const TPastaVerificada> &pasta : APastas) {
        if (!pasta || !ACaminho.startsWith(pasta->Caminho()))
            continue;
        const QString nome = ACaminho.mid(pasta->Caminho().size());
        // Only a direct child belongs to the folder: under "/a/", "/a/x" gives "x", while "/a/b/x"
        // goes on to the next folder and, if none fits, becomes a plain path.
        if (!nome.isEmpty() && !nome.contains(u'/') && nome != u"." && nome != u"..")
            return {pasta, nome};
    }
    return ACaminho;
}

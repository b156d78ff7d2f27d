#pragma once

#include "platform/PastaVerificada.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <sys/stat.h>

// A file as the system calls name it: in the work folder and AppUpdt/, by its name relative to
// the checked folder's handle (so that no folder swapped on the way leads elsewhere); elsewhere,
// by its path, as the administrator gave it.
class TArquivoLocal {
public:
    // The file at the path (relative to the current folder when it is relative). Implicit: every
    // function that takes a file by its path takes it so.
    TArquivoLocal(const QString &ACaminho); // NOLINT(google-explicit-constructor)
    // The file ANome (no separator) in the checked folder APasta.
    TArquivoLocal(std::shared_ptr<const TPastaVerificada> APasta, const QString &ANome);

    // Named relative to a checked folder's handle.
    bool Verificado() const { return FPasta != nullptr; }
    // The folder handle that Nome is relative to: AT_FDCWD for a file named by its path.
    int Pasta() const;
    // The name to give the *at system calls.
    const QByteArray &Nome() const { return FNome; }
    // The file's path, for messages and for what takes only a path.
    QString Caminho() const;
    // The file beside this one whose name is this one's followed by ASufixo.
    TArquivoLocal ComSufixo(const QString &ASufixo) const;

    // What stands at the name, a link itself and not its target; false with errno when nothing
    // does or it cannot be seen.
    bool Status(struct stat &AStatus) const;
    // The size of the regular file at the name; -1 when none is there (a link, a pipe or a folder
    // is no regular file).
    qint64 TamanhoRegular() const;
    // Removes what stands at the name, a link itself and not its target, but no folder; false
    // with errno when nothing was removed.
    bool Remove() const;
    // Puts this file in ADestino's place at once, replacing what stood there (a link itself, not
    // its target); false with errno.
    bool RenomeiaPara(const TArquivoLocal &ADestino) const;
    // The rename or removal of a name in the folder reaches the disk; a folder that cannot be
    // synced only makes it less durable, which is no failure.
    void SincronizaPasta() const;

private:
    std::shared_ptr<const TPastaVerificada> FPasta;
    QByteArray FNome;
};

using TPastasVerificadas = QList<std::shared_ptr<const TPastaVerificada>>;

// The file at ACaminho, relative to the handle of the checked folder among APastas that holds it
// directly (a null one is skipped); by its path when none does.
TArquivoLocal ArquivoEm(const TPastasVerificadas &APastas, const QString &ACaminho);

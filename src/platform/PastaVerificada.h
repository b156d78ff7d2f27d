#pragma once

#include "platform/QVError.h"

#include <QString>
#include <memory>
#include <sys/types.h>

// The work folder and its AppUpdt/ are opened once, as folder handles, and every file in them is
// named relative to those handles: another account that could rename a folder on the way to them
// and put a link in its place would otherwise have the updater create files where it chose. A
// folder is trusted only when it is a real folder (no link), owned by the account that runs the
// updater, and writable by no other account.

// What makes a folder untrustworthy.
enum class TDefeitoPasta { Nenhum, Inacessivel, NaoEPasta, OutroDono, GravavelPorOutros };

// What a look at a folder found: the fault with its sentence (naming the folder, its owner and
// what to do), and the owner.
struct TExamePasta {
    TDefeitoPasta Defeito = TDefeitoPasta::Nenhum;
    QString Texto;
    uid_t Dono = 0;
};

// A folder the updater may not work in; the message names the folder, its owner and the fault.
class EPastaRecusada : public EFileError {
public:
    using EFileError::EFileError;
};

// An account by its name and number, as messages name it: "quarvel (uid 998)".
QString NomeConta(uid_t AConta);

// Looks at the folder ACaminho without following a link at its name and without keeping it open.
TExamePasta ExaminaPasta(const QString &ACaminho);

class TPastaVerificada {
public:
    // Opens ACaminho as a folder handle (a link at its name is refused) and checks it. Raises
    // EPastaRecusada.
    static std::shared_ptr<const TPastaVerificada> Abre(const QString &ACaminho);

    ~TPastaVerificada();
    TPastaVerificada(const TPastaVerificada &) = delete;
    TPastaVerificada &operator=(const TPastaVerificada &) = delete;

    // The folder ANome inside this one, created when missing, opened
    // relative to this handle and checked as this one was. Raises EPastaRecusada.
    std::shared_ptr<const TPastaVerificada> Subpasta(const QString &ANome) const;

    int Descritor() const { return FDescritor; }
    // The folder's path when it was opened, ending with "/", for messages.
    const QString &Caminho() const { return FCaminho; }

private:
    TPastaVerificada(int ADescritor, const QString &ACaminho);
    // Takes ADescritor (closed when it is refused) and checks what it is. Raises EPastaRecusada.
    static std::shared_ptr<const TPastaVerificada> Verifica(int ADescritor,
                                                            const QString &ACaminho);

    int FDescritor;
    QString FCaminho;
};

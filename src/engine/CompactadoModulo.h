#pragma once

#include "engine/MontagemModulo.h"

// Installs a module fetched whole from the compressed copy a signed list gives for it: the copy
// is decompressed into the target's temporary file, never past the module's size. A part of the
// copy that a failed transfer brought stays beside the target, and the next run continues it.
class TCompactadoModulo : public TMontagemModulo {
    Q_OBJECT

public:
    // AItem gives the copy (Compactado); ADestino is its target, named as the caller opened its
    // folder.
    TCompactadoModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                      const TArquivoLocal &ADestino, QObject *AParent = nullptr);

    // The target whose temporary file holds the part of the item's copy fetched so far; empty
    // when the list gives no copy. It names the copy's digest, so that a part of another
    // publication's copy is never continued with this one's bytes.
    static QString AlvoCompactado(const TItemPlano &AItem);

protected:
    void Monta(const TArquivoLocal &AArquivo, const TArquivoLocal &AResultado) override;
};

#pragma once

#include "engine/MontagemModulo.h"

#include <optional>

// Installs a module from a patch of a signed list instead of the whole file: the patch, fetched
// from its start, is applied to the installed build into the target's temporary file.
class TPatchModulo : public TMontagemModulo {
    Q_OBJECT

public:
    // ADestino and ABase are the item's target and installed build, named as the caller opened
    // their folders.
    TPatchModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem, const TPatchLista &APatch,
                 const TArquivoLocal &ADestino, const TArquivoLocal &ABase,
                 QObject *AParent = nullptr);

    // The patch to take for the item: the first whose base is the installed build; none when
    // the list gives none for it or the module is not installed. ABase is the installed file.
    // Raises EFileError when it cannot be read or is no regular file.
    static std::optional<TPatchLista> PatchAplicavel(const TItemPlano &AItem,
                                                     const TArquivoLocal &ABase);

protected:
    void Monta(const TArquivoLocal &AArquivo, const TArquivoLocal &AResultado) override;

private:
    TArquivoLocal FBase;
};

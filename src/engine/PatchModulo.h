#pragma once

#include "engine/MontagemModulo.h"

#include <optional>

// Installs a module from a patch of a signed list instead of the whole file: the patch, fetched
// from its start, is applied to the installed build into the target's temporary file.
class TPatchModulo : public TMontagemModulo {
    Q_OBJECT

public:
    TPatchModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem, const TPatchLista &APatch,
                 QObject *AParent = nullptr);

    // The patch to take for the item: the first whose base is the installed build; none when
    // the list gives none for it or the module is not installed. Raises EFileError when the
    // installed file cannot be read or is no regular file.
    static std::optional<TPatchLista> PatchAplicavel(const TItemPlano &AItem);

protected:
    void Monta(const QString &AArquivo, const QString &AResultado) override;
};

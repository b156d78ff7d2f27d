/*
 * Picks the patch that fits the installed build and supplies the step that turns it into the
 * module's new file. PatchAplicavel runs first and finds the patch by digest; an object built with
 * that patch hands its name, digest and size to TMontagemModulo, and Monta applies the fetched
 * file to FBase.
 */
#include "engine/PatchModulo.h"

#include "inventory/AplicacaoPatch.h"
#include "inventory/FileDigest.h"

TPatchModulo::TPatchModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                           const TPatchLista &APatch, const TArquivoLocal &ADestino,
                           const TArquivoLocal &ABase, QObject *AParent)
    : TMontagemModulo(
          ASessao, AItem, {APatch.Nome, APatch.Sha256, APatch.Tamanho}, ADestino,
          ArquivoTemporario(ADestino.ComSufixo(QStringLiteral(".zst"))), false,
          {QStringLiteral("O patch %1 do módulo %2 não foi usado, e o arquivo inteiro será "
                          "baixado: %3"),
           QStringLiteral("o patch baixado não confere com o SHA-256 e o tamanho que a lista de "
                          "atualizações assinada traz para ele."),
           QStringLiteral("o arquivo montado com ele não é o da lista: ")},
          AParent),
      FBase(ABase) {}

std::optional<TPatchLista> TPatchModulo::PatchAplicavel(const TItemPlano &AItem,
                                                        const TArquivoLocal &ABase) {
    // These tests precede the digest, so a module without patches or an installed file costs no
    // read and cannot raise here.
    if (AItem.Patches.isEmpty() || AItem.ArqInstalado.isEmpty() ||
        AItem.Integridade.Sha256.isEmpty())
        return std::nullopt;
    const QString instalado = GetDigestsFromFile(ABase, TDigestos::Sha256).Sha256;
    for (const TPatchLista &patch : AItem.Patches)
        if (patch.Base == instalado)
            return patch;
    return std::nullopt;
}

void TPatchModulo::Monta(const TArquivoLocal &AArquivo, const TArquivoLocal &AResultado) {
    // The size passed is the whole module's, not the patch's, since AResultado is the rebuilt
    // file.
    AplicaPatch(FBase, AArquivo, AResultado, Item().Integridade.Tamanho);
}

#pragma once

#include "engine/Operacao.h"
#include "engine/Plano.h"
#include "engine/Progresso.h"
#include "engine/SessaoTransferencia.h"

// Installs a module from a patch of a signed list instead of the whole file: the patch is
// fetched beside the target, checked against its SHA-256 and size, applied to the installed
// build into the target's temporary file, and that result takes the target's place only when its
// size, SHA-256 and MD5 are the module's. Whatever fails, nothing of it is left and the target
// keeps its bytes; the caller then fetches the whole file. Destroying it stops the download and
// removes what it had brought.
class TPatchModulo : public TOperacao {
    Q_OBJECT

public:
    // ADestino and ABase are the item's target and installed build, named as the caller opened
    // their folders.
    TPatchModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem, const TPatchLista &APatch,
                 const TArquivoLocal &ADestino, const TArquivoLocal &ABase,
                 QObject *AParent = nullptr);
    ~TPatchModulo() override;

    void Inicia();

    // The patch to take for the item: the first whose base is the installed build; none when
    // the list gives none for it or the module is not installed. ABase is the installed file.
    // Raises EFileError when it cannot be read or is no regular file.
    static std::optional<TPatchLista> PatchAplicavel(const TItemPlano &AItem,
                                                     const TArquivoLocal &ABase);

signals:
    void Progresso(const TProgresso &AProgresso);
    // The module is installed from the patch, or why not (a sentence naming the patch); and the
    // bytes of the patch that crossed the network.
    void Concluido(const TFalha &AFalha, quint64 ABytesRede);

private:
    void Baixa();
    void Aplica();
    void Falha(TTipoFalha ATipo, const QString &AMotivo);
    void Conclui(const TFalha &AFalha);

    TSessaoTransferencia &FSessao;
    TItemPlano FItem;
    TPatchLista FPatch;
    TArquivoLocal FDestino;
    TArquivoLocal FBase;
    TArquivoLocal FArquivoPatch;
    quint64 FBytesRede = 0;
    TEmCurso<TFileGet> FDownload;
};

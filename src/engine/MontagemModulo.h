#pragma once

#include "engine/Operacao.h"
#include "engine/Plano.h"
#include "engine/Progresso.h"
#include "engine/SessaoTransferencia.h"
#include "platform/ArquivoLocal.h"

// A module built from a file that a signed list gives beside it (a patch, a compressed copy)
// instead of fetched whole: that file is fetched beside the target (at most its listed size),
// checked against its SHA-256 and size, turned into the target's temporary file (Monta), and that
// result takes the target's place only when its size, SHA-256 and MD5 are the module's. Whatever
// fails, nothing of the result is left and the target keeps its bytes; the caller then fetches the
// whole file. Destroying it stops the download and removes what it had brought.
class TMontagemModulo : public TOperacao {
    Q_OBJECT

public:
    ~TMontagemModulo() override;

    void Inicia();

signals:
    void Progresso(const TProgresso &AProgresso);
    // The module is installed from the file, or why not (a sentence naming the file); and the
    // bytes of the file that crossed the network.
    void Concluido(const TFalha &AFalha, quint64 ABytesRede);

protected:
    // A file the signed list gives: its name on the servers, its SHA-256 and its size.
    struct TArquivoListado {
        QString Nome;
        QString Sha256;
        qint64 Tamanho = 0;
    };

    // What a failure says, in the words of the file's kind.
    struct TTextos {
        // "... %1 (the file) do módulo %2 não foi usado ...: %3 (why)".
        QString NaoUsado;
        // The fetched file is not the listed one.
        QString NaoConfere;
        // The start of a sentence that ends with why the result is not the module.
        QString ResultadoDifere;
    };

    // ADestino is the item's target and AArquivoLocal where the file is fetched, named as the
    // caller opened their folders. With AContinua, a part an earlier run left there is continued,
    // and a transfer that fails keeps what it brought for the next run; otherwise the file is
    // always fetched from its start.
    TMontagemModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                    const TArquivoListado &AArquivo, const TArquivoLocal &ADestino,
                    const TArquivoLocal &AArquivoLocal, bool AContinua, const TTextos &ATextos,
                    QObject *AParent);

    const TItemPlano &Item() const { return FItem; }
    // Writes the target's temporary file AResultado from the fetched and checked file AArquivo;
    // raises EQVError why it could not.
    virtual void Monta(const TArquivoLocal &AArquivo, const TArquivoLocal &AResultado) = 0;

private:
    void Baixa();
    void PreparaArquivoLocal();
    void MontaEInstala();
    // AGuarda keeps the fetched part for the next run to continue.
    void Falha(TTipoFalha ATipo, const QString &AMotivo, bool AGuarda = false);
    void Conclui(const TFalha &AFalha);

    TSessaoTransferencia &FSessao;
    TItemPlano FItem;
    TArquivoListado FArquivo;
    TArquivoLocal FDestino;
    TArquivoLocal FArquivoLocal;
    bool FContinua;
    TTextos FTextos;
    quint64 FBytesRede = 0;
    TEmCurso<TFileGet> FDownload;
};

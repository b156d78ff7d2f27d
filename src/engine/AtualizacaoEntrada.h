#pragma once

#include "engine/ConsultaTamanho.h"
#include "engine/FigurasProgresso.h"
#include "engine/InstalacaoModulo.h"
#include "engine/ModulosAbertos.h"
#include "engine/Operacao.h"
#include "engine/PassagemLista.h"
#include "engine/PatchModulo.h"
#include "engine/SessaoTransferencia.h"

#include <memory>

// One selected entry of the run, as the run chose it.
struct TItemExecucao {
    int N = 0;
    // The check's row of the module, from 0.
    int Linha = 0;
    // The module's own entry in the local list (see TEntradaLista::NumeroLocal).
    int NumeroLocal = 0;
    QString Modulo;
    QString VersaoRemota;
    QString Md5;
    // What a signed list vouches for: the file's SHA-256 and size; empty and -1 otherwise.
    TIntegridade Integridade;
    bool Pacote = false;
    bool Instalado = false;
    // Where the module goes: its own file, or AppUpdt/ for an installed executable.
    QString ArqLocal;
    // The installed file, the base a patch applies to; empty when the module is not installed.
    QString ArqInstalado;
    // The patches of a signed list.
    QList<TPatchLista> Patches;
};

// What an entry brought: the bytes the module's file holds, the bytes that crossed the network
// for it (a resumed part, fetched by an earlier run, aside), and whether a patch made it.
struct TObtido {
    qint64 Bytes = 0;
    quint64 BytesRede = 0;
    bool Patch = false;
};

// Fetches one module and puts it in place: the suite's resident window is told first when an
// installed executable is fetched; the download comes beside the target, continuing a part a
// former run left, and only a file that matches the list takes the target's place. Destroying
// it stops the download and removes what it had brought.
class TAtualizacaoEntrada : public TOperacao {
    Q_OBJECT

public:
    TAtualizacaoEntrada(TSessaoTransferencia &ASessao, const TItemExecucao &AItem,
                        QObject *AParent = nullptr);
    ~TAtualizacaoEntrada() override;

    void Inicia();

signals:
    // A size that could not be had, or a patch that could not be used; the download goes on
    // without it.
    void Erro(const QString &AMensagem);
    void Progresso(const TFigurasProgresso &AFiguras, const QString &AModulo);
    // What the entry brought, and why the module was not installed (empty when it was).
    void Concluida(const TObtido &AObtido, const QString &AFalha);

private:
    void NotificaReceptor();
    void Obtem();
    void ConsultaTamanho();
    void PreparaDownload(qint64 ATamanho);
    void BaixaEInstala(bool AContinua);
    void Instala(bool AContinua);
    void DownloadFalhou(const ETransferError &AErro, bool AContinua);
    // A continued file may carry bytes of an older build, or the server may have sent the whole
    // file after the part already here: it is fetched whole, once. Otherwise the entry ends.
    void TentaInteiro(bool AContinua, bool AValeTentar, const QString &AFalha);

    TSessaoTransferencia &FSessao;
    TItemExecucao FItem;
    QString FTemporario;
    // The download under way continues a part that was already there.
    bool FContinuado = false;
    quint32 FTamanho = 0;
    TObtido FObtido;
    std::unique_ptr<TAvisoReceptor> FAviso;
    std::unique_ptr<TConsultaTamanho> FConsulta;
    std::unique_ptr<TPatchModulo> FPatch;
    std::unique_ptr<TFileGet> FDownload;
    std::unique_ptr<TMedidaProgresso> FMedida;
};

#pragma once

#include "engine/BuscaLista.h"
#include "engine/ConsultaTamanho.h"
#include "engine/Operacao.h"
#include "engine/Plano.h"
#include "engine/SessaoTransferencia.h"

// How a check ended: the plan it made when it went over the whole list, or why it could not.
struct TResultadoVerificacao {
    TFalha Falha;
    TPlano Plano;
};

// The check: reads the accepted list once into values, judges its entries one after the other
// against the installation, and makes the plan of the modules whose remote version is newer or
// which are not installed, each with the size the download web server announces for it (a
// selected entry waits for its size query). A build the signed list stages to a share of the
// workstations goes into the plan only when this workstation's draw falls inside the share.
class TVerificacao : public TOperacao {
    Q_OBJECT

public:
    // APastaTrabalho ends with "/"; the local version list there was written just before.
    // AArquivosProprios are the updater's own files, which no entry may name.
    TVerificacao(TSessaoTransferencia &ASessao, const TListaAceita &ALista,
                 const QString &APastaTrabalho, const QStringList &AArquivosProprios,
                 QObject *AParent = nullptr);
    ~TVerificacao() override;

    void Inicia();

signals:
    // An entry is looked at.
    void Verificando(const QString &AModulo);
    // A refused entry or a size that could not be had; the check goes on.
    void Erro(const TFalha &AFalha);
    // A row of the plan: its place (from 0) and the module.
    void ModuloListado(int ALinha, const TItemPlano &AItem);
    void Concluida(const TResultadoVerificacao &AResultado);

private:
    void Le();
    void VerificaEntradas(qsizetype ADesde);
    // Whether the item's build is for this workstation now, recorded in the plan's stages.
    bool NaEtapaDestaEstacao(const TEntradaLista &AEntrada, TItemPlano &AItem);
    void Inclui(TItemPlano AItem, qint64 ATamanho);
    void Conclui(const TFalha &AFalha = {});

    TSessaoTransferencia &FSessao;
    TListaAceita FLista;
    QString FPasta;
    QStringList FArquivosProprios;
    TListaAtualizacoes FEntradas;
    // This workstation's draw for the list's stages, made when the first staged build is met.
    std::optional<int> FSorteio;
    std::optional<TInstalacao> FInstalacao;
    TEmCurso<TConsultaTamanho> FConsulta;
    TPlano FPlano;
};

#pragma once

#include "engine/AtualizacaoEntrada.h"
#include "engine/BancoSuite.h"
#include "engine/ModulosAbertos.h"
#include "engine/Operacao.h"
#include "engine/Plano.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

// How a run ended: it went over the whole plan or stopped early, with AFalhas modules not
// installed of AItens; and the notice another program of the suite left in the local list
// after a complete pass.
struct TResultadoExecucao {
    bool Completa = false;
    int Falhas = 0;
    int Itens = 0;
    std::optional<QString> Aviso;
};

// The update run over the plan the check made: the suite's modules are asked to close, then each
// module of the plan is fetched, put in place and recorded, one after the other, in the order of
// the rows. A module that fails is told and the run goes on. A file that two rows name (the
// catalogue names a package twice) crosses the network once: the later row takes the earlier
// one's outcome.
class TExecucao : public TOperacao {
    Q_OBJECT

public:
    // The module files are created, renamed and removed relative to the checked work folder and
    // its AppUpdt/; ABanco records each installed executable.
    TExecucao(TSessaoTransferencia &ASessao, const TPlano &APlano,
              std::shared_ptr<const TPastaVerificada> APastaTrabalho, TBancoSuite &ABanco,
              QObject *AParent = nullptr);
    ~TExecucao() override;

    void Inicia();

signals:
    // The suite's modules are being asked to close.
    void FechandoModulos();
    void Erro(const TFalha &AFalha);
    void Progresso(const TProgresso &AProgresso);
    void TransferenciaInterrompida();
    // The row's module is in place: AFeitos rows are done.
    void ModuloAtualizado(int ALinha, int AFeitos);
    // What became of the row's module.
    void ItemEncerrado(int ALinha, const TDesfechoItem &ADesfecho);
    void Concluida(const TResultadoExecucao &AResultado);

private:
    void AtualizaProxima(int ALinha);
    void EntradaConcluida(int ALinha, const TResultadoEntrada &AResultado);
    // The module is in place: its record in the database and its version in the local list.
    TFalha Registra(const TItemPlano &AItem);
    // The work folder's handle and AppUpdt/'s, when it could be had.
    TPastasVerificadas Pastas() const { return {FPastaTrabalho, FAppUpdt}; }
    void Conclui(bool ACompleta);
    std::optional<QString> AvisoPosAtualizacao() const;

    TSessaoTransferencia &FSessao;
    TPlano FPlano;
    std::shared_ptr<const TPastaVerificada> FPastaTrabalho;
    QString FPasta;
    std::shared_ptr<const TPastaVerificada> FAppUpdt;
    // Why AppUpdt/ could not be opened: its modules then fail.
    QString FRecusaAppUpdt;
    TBancoSuite &FBanco;
    // The targets of this run, whose partial files stay for the next run to continue.
    QStringList FAlvos;
    // What fetching each file of this run brought, by its target and digests.
    QHash<QString, TResultadoEntrada> FObtidos;
    int FFalhas = 0;
    QElapsedTimer FRelogioItem;
    TEmCurso<TFechamentoModulos> FFechamento;
    TEmCurso<TAtualizacaoEntrada> FEntrada;
};

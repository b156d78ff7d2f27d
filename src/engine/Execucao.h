#pragma once

#include "engine/AtualizacaoEntrada.h"
#include "engine/BancoSuite.h"
#include "engine/ModulosAbertos.h"
#include "engine/Operacao.h"
#include "engine/PassagemLista.h"
#include "engine/ResumoExecucao.h"
#include "engine/Verificacao.h"

#include <QElapsedTimer>
#include <QStringList>
#include <memory>

// The colour in which the status line shows a text.
enum class TCorStatus { Azul, Vermelho };

// The update run over the rows the check listed: the suite's modules are asked to close, then one
// pass over the accepted list selects as the check did (the k-th entry taken belongs to the k-th
// row), and each selected module is fetched, put in place, ticked and recorded, one after the
// other. An entry that fails is told and the pass goes on.
class TExecucao : public TOperacao {
    Q_OBJECT

public:
    // APastaTrabalho ends with "/"; ABanco records each installed executable.
    TExecucao(TSessaoTransferencia &ASessao, std::unique_ptr<TPassagemLista> APassagem,
              const QList<TModuloListado> &AListados, const QString &APastaTrabalho,
              bool AAutoUpdate, TBancoSuite &ABanco, QObject *AParent = nullptr);
    ~TExecucao() override;

    void Inicia();

signals:
    void Status(const QString &ATexto);
    void StatusColorido(const QString &ATexto, TCorStatus ACor);
    void LinhaLog(const QString &ALinha);
    void Erro(const QString &AMensagem);
    void RotulosLimpos();
    void Progresso(const TFigurasProgresso &AFiguras, const QString &AModulo);
    // The row's module is installed: AFeitos rows are done.
    void ModuloAtualizado(int ALinha, int AFeitos);
    // What became of the row's module, for the run summary.
    void ItemEncerrado(int ALinha, const TItemResumo &AItem);
    // The run ended: it went over the whole list or stopped early, with AFalhas entries failed.
    void Encerrada(bool APassagemCompleta, int AFalhas);

private:
    void PassaPelasEntradas();
    void AtualizaProxima(int ADesde, int AContagem);
    TItemExecucao Item(const TEntradaLista &AEntrada, int N, int ALinha) const;
    void EntradaConcluida(const TItemExecucao &AItem, const TObtido &AObtido,
                          const QString &AFalha);
    void RegistraInstalacao(const TItemExecucao &AItem);
    void Encerra(bool APassagemCompleta);
    void PosAtualizacao();
    void Interrompe(const QString &AMensagem);

    TSessaoTransferencia &FSessao;
    std::unique_ptr<TPassagemLista> FPassagem;
    QList<TModuloListado> FListados;
    QString FPasta;
    bool FAutoUpdate;
    TBancoSuite &FBanco;
    // The targets of this pass, whose partial files stay for the next run to continue.
    QStringList FAlvos;
    int FFalhas = 0;
    QElapsedTimer FRelogioItem;
    std::unique_ptr<TFechamentoModulos> FFechamento;
    std::unique_ptr<TAtualizacaoEntrada> FEntrada;
};

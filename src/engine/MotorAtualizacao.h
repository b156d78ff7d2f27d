#pragma once

#include "engine/BancoSuite.h"
#include "engine/BuscaLista.h"
#include "engine/Configuracoes.h"
#include "engine/Execucao.h"
#include "engine/FigurasProgresso.h"
#include "engine/MetricasExecucao.h"
#include "engine/ResumoExecucao.h"
#include "engine/SessaoTransferencia.h"
#include "engine/Verificacao.h"
#include "transfer/ProtocolTrace.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The update engine's coordinator: it keeps the start-up, the timer, the close, the outcome and
// the run summary, and hands the work to operations that each end with one signal: the list's
// fetch (TBuscaLista), the check (TVerificacao), the run (TExecucao) and the database and
// self-update (TBancoSuite). It draws nothing; the window shows what its signals tell. Start-up
// writes the local version list and arms the timer; the timer's tick runs the check, which lists
// the modules whose remote version is newer or which are not installed; AtualizaModulos (asked by
// the user, or by the end of the check in automatic mode) runs the update. Each check and each
// run reads the settings once and makes its transfers in one session. Fecha stops whatever is
// under way, and nothing starts after it.
class TMotorAtualizacao : public QObject {
    Q_OBJECT

public:
    // AExecutavel is the updater's own executable; its folder is the work folder. AAvisos
    // shows the self-update's notice and messages.
    TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                      const QString &AExecutavel = QCoreApplication::applicationFilePath(),
                      QObject *AParent = nullptr);
    ~TMotorAtualizacao() override;

    bool AutoUpdate() const { return FAutoUpdate; }
    // A check or a run is under way.
    bool Ocupado() const { return FVerificando || FExecutando; }
    // The modules the last check listed, in the order of their rows.
    const QList<TModuloListado> &Listados() const { return FListados; }
    TQVUpdateExe &AtualizadorExe() { return FBanco.AtualizadorExe(); }
    // The exit code of an automatic run, from its outcome (TDesfecho); 0 when it had none, as
    // when a new build of the updater took the run over.
    int CodigoSaida() const { return int(FDesfecho.value_or(TDesfecho::Concluido)); }

    // The start-up: the self-update through the suite's database, the local list, and the first
    // check a second later. An error that escapes it is handed on (ErroNaoTratado); the timer
    // then stays disarmed and, in automatic mode, the program is asked to end.
    void Inicia();
    // A new check in a second.
    void VerificaDeNovo();
    // The update run over the modules the check listed.
    void AtualizaModulos();
    // The program is closing: the transfer or wait under way is stopped, the record of the
    // remote list is removed, and no further request, download or record follows.
    void Fecha();

signals:
    // The status line's text, in its colour when one is given.
    void StatusAlterado(const QString &ATexto);
    void StatusColorido(const QString &ATexto, TCorStatus ACor);
    // A line for the log ("[Erro]: ..." for an error).
    void LinhaLog(const QString &ALinha);
    // A box for the user; in automatic mode its text went to the log just before.
    void Informacao(const QString &ATexto);
    // In automatic mode, the text of each error line and of each box, for the record that an
    // administrator reads after the run; it went to the log just before.
    void ErroRegistrado(const QString &ATexto);
    // The labels of the last transfer are cleared and the list hidden.
    void RotulosLimpos();
    // A check began: everything waits, no button may be clicked.
    void VerificacaoIniciada();
    // The check's list starts empty; then a row per module listed.
    void ListaLimpa();
    void ModuloListado(const TModuloListado &AModulo);
    // The check went over the whole remote list: the rows and the total to download; no row
    // means nothing to update.
    void ListaVerificada(int ALinhas, quint32 AKbTotal);
    // The check ended, however it ended.
    void VerificacaoEncerrada();
    // A run began over ALinhas rows; the modules are being asked to close.
    void ExecucaoIniciada(int ALinhas);
    // The row's module is installed: AFeitos rows are done.
    void ModuloAtualizado(int ALinha, int AFeitos);
    // The run ended, however it ended.
    void ExecucaoEncerrada();
    // The figures of the download under way, of AModulo.
    void Progresso(const TFigurasProgresso &AFiguras, const QString &AModulo);
    // Automatic mode is done: the program should end.
    void FecharSolicitado();
    // An error that no operation caught, for the error handlers.
    void ErroNaoTratado(QObject *AOrigem, const std::exception &AErro);

private:
    // The check (MotorAtualizacao.cpp).
    void Verifica();
    void BaixaListaAtualizacoes(std::function<void(const std::optional<TListaAceita> &)> ADepois);
    void CriaArquivoVersoes();
    void VerificaAtualizacoes();
    void FimDaVerificacao(const TListaAceita &ALista, const QList<TModuloListado> &AListados,
                          quint32 AKbTotal);
    void EncerraVerificacao();
    // The run.
    void EncerraExecucao(bool APassagemCompleta, int AFalhas);
    // The settings read once and a session of transfers for a check or a run.
    void NovaSessao();
    std::unique_ptr<TPassagemLista> NovaPassagem(const TListaAceita &ALista) const;
    // An automatic run ends with its outcome: the summary (and, when the settings ask, the
    // metrics) is written and the program asked to end.
    void EncerraAutomatico(TDesfecho ADesfecho, const QString &AErro = {});
    void GravaResumo(TDesfecho ADesfecho, const QString &AErro);
    void RegistraNadaEnviado();
    void RegistraErro(const QString &AMensagem);
    void MensagemAutomatica(const QString &ATexto);
    // A build of the updater from the database that did not go in fails the run.
    void AtualizadorNaoInstalado(const TItemResumo &AItem);
    // The operation under way, which Fecha destroys; the step that follows an operation first
    // hands it back (Libera), so that it is never destroyed inside its own signal.
    template <typename TOp> TOp *Assume(TOp *AOperacao);
    void Libera();
    void OperacaoInterrompida(QObject *AOrigem, const std::exception &AErro);
    // Runs a step of the flow unless the engine was closed. An error that escapes the step ends
    // the check or the run under way and goes to the error handlers.
    void Passo(const std::function<void()> &APasso);

    QString RetornaArquivoLocal() const;
    QString RetornaArquivoRemoto() const;

    bool FAutoUpdate;
    QString FExecutavel;
    QString gsPastaLocal;
    bool FVerificando = false;
    bool FExecutando = false;
    bool FFechado = false;
    // The check under way went over the whole list.
    bool FListaVerificada = false;
    std::optional<TDesfecho> FDesfecho;
    // The least outcome the run can still have: a refused build of the updater is a failure.
    TDesfecho FDesfechoMinimo = TDesfecho::Concluido;
    TResumoExecucao FResumo;
    TMetricasExecucao FMetricas;
    TBancoSuite FBanco;
    QTimer FTemporizador;
    QList<TModuloListado> FListados;
    // The list the last check went over, which the run reads; the record on disk goes with it.
    std::optional<TListaAceita> FLista;
    // The entries that failed in the last complete pass, since which no check listed anew.
    int FFalhasDaUltimaPassagem = 0;
    TProtocolTrace FRastro;
    // The settings of the start-up, then of the last check or run.
    std::unique_ptr<TConfiguracoes> FConfiguracoes;
    // One connection to the web server of the files for the check and the run that follows it.
    std::shared_ptr<THttpConnections> FConexoesHttp = std::make_shared<THttpConnections>();
    std::unique_ptr<TSessaoTransferencia> FSessao;
    std::unique_ptr<TOperacao> FEmCurso;
};

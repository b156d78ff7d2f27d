#pragma once

#include "engine/BancoSuite.h"
#include "engine/BuscaLista.h"
#include "engine/Configuracoes.h"
#include "engine/Execucao.h"
#include "engine/Motor.h"
#include "engine/RegistroAutomatico.h"
#include "engine/SessaoTransferencia.h"
#include "engine/Verificacao.h"
#include "transfer/ProtocolTrace.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The update engine's coordinator: it keeps the start-up, the timer, the close and the record of
// an automatic run, and hands the work to operations that each end with one signal: the list's
// fetch (TBuscaLista), the check (TVerificacao), which makes the plan, the run (TExecucao), which
// carries it out, and the database and self-update (TBancoSuite). Its signals carry states,
// numbers and outcomes; the window chooses how to show them. Each check and each run reads the
// settings once and makes its transfers in one session. Fecha stops whatever is under way, and
// nothing starts after it.
class TMotorAtualizacao : public TMotor {
    Q_OBJECT

public:
    // AExecutavel is the updater's own executable; its folder is the work folder. AAvisos
    // shows the self-update's notice and messages.
    TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                      const QString &AExecutavel = QCoreApplication::applicationFilePath(),
                      QObject *AParent = nullptr);
    ~TMotorAtualizacao() override;

    bool AutoUpdate() const override { return FAutoUpdate; }
    TEstado Estado() const override { return FEstado; }
    // The plan of the last check, which the run carries out.
    const TPlano &Plano() const { return FPlano; }
    TQVUpdateExe &AtualizadorExe() { return FBanco.AtualizadorExe(); }
    // The exit code of an automatic run, from its outcome; 0 when it had none, as when a new
    // build of the updater took the run over.
    int CodigoSaida() const override {
        return int(FRegistro.Desfecho().value_or(TDesfecho::Concluido));
    }

    // The start-up: the self-update through the suite's database, the local list, and the first
    // check a second later. An error that escapes it is handed on (ErroNaoTratado); the timer
    // then stays disarmed and, in automatic mode, the program is asked to end.
    void Inicia() override;
    // A new check in a second.
    void VerificaDeNovo() override;
    // The update run over the plan of the last check.
    void AtualizaModulos() override;
    // The program is closing: the transfer or wait under way is stopped, the record of the
    // remote list is removed, and no further request, download or record follows.
    void Fecha() override;

private:
    void Verifica();
    void BuscaLista(std::function<void(const TResultadoBusca &)> ADepois);
    void CriaArquivoVersoes();
    void VerificaAtualizacoes(const TResultadoBusca &ABusca);
    void FimDaVerificacao(const TListaAceita &ALista, const TResultadoVerificacao &AResultado);
    void EncerraVerificacao(bool ACompleta);
    void Executa();
    void EncerraExecucao(const TResultadoExecucao &AResultado);
    void NovaSessao();
    // An automatic run ends with its outcome: its record is written and the program asked to
    // end.
    void EncerraAutomatico(TDesfecho ADesfecho, const QString &AErro = {});
    void RegistraNadaEnviado();
    void RegistraErro(TTipoFalha ATipo, const QString &AMensagem);
    // The operation under way, which Fecha destroys.
    template <typename TOp> TOp *Assume(TOp *AOperacao);
    void OperacaoInterrompida(QObject *AOrigem, const std::exception &AErro);
    // Runs a step of the flow unless the engine was closed. An error that escapes the step ends
    // the check or the run under way and goes to the error handlers.
    void Passo(const std::function<void()> &APasso);
    // The end of the operation under way: it is handed back first, so that a close that the
    // step asks for never destroys it within its own signal.
    void Fim(const std::function<void()> &APasso);

    QString RetornaArquivoRemoto() const;
    // The work folder's checked handle, opened at the first call. Raises EPastaRecusada.
    const std::shared_ptr<const TPastaVerificada> &PastaTrabalho();

    bool FAutoUpdate;
    QString FExecutavel;
    QString gsPastaLocal;
    std::shared_ptr<const TPastaVerificada> FPastaTrabalho;
    TEstado FEstado = TEstado::Parado;
    TRegistroAutomatico FRegistro;
    TBancoSuite FBanco;
    QTimer FTemporizador;
    // The plan of the last check, until a complete run carried it out, and the rows it had.
    TPlano FPlano;
    int FLinhas = 0;
    // The modules that failed in the last complete run, since which no check planned anew.
    int FFalhasDaUltimaExecucao = 0;
    TProtocolTrace FRastro;
    // The settings of the start-up, then of the last check or run.
    std::unique_ptr<TConfiguracoes> FConfiguracoes;
    // One connection to the web server of the files, and one FTP log-in, for the check and the run
    // that follows it.
    std::shared_ptr<THttpConnections> FConexoesHttp = std::make_shared<THttpConnections>();
    std::unique_ptr<TSessaoTransferencia> FSessao;
    TEmCurso<TOperacao> FEmCurso;
};

#pragma once

#include "database/QVCprInfo.h"
#include "database/SQLConnection.h"
#include "engine/InstalacaoModulo.h"
#include "engine/ResumoExecucao.h"
#include "selfupdate/QVUpdateExe.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/ProtocolTrace.h"
#include "transfer/TransferFigures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class TPassagemLista;

// The colour in which the status line shows a text.
enum class TCorStatus { Azul, Vermelho };

// A module that the check listed, as its row shows it.
struct TModuloListado {
    QString Modulo;
    QString VersaoAtual;
    QString NovaVersao;
    quint32 TamanhoKb = 0;
};

// The update engine: the start-up, the check cycle and the update run, driven by the event loop
// and told through signals; it draws nothing. Start-up writes the local version list and arms
// the timer; the timer's tick runs the check, which lists the modules whose remote version is
// newer or which are not installed; AtualizaModulos (asked by the user, or by the end of the
// check in automatic mode) runs the update. Transfers and waits are objects that end with a
// signal, so nothing here blocks the event loop; FormCloseQuery stops whatever is under way and
// nothing starts after it.
class TMotorAtualizacao : public QObject {
    Q_OBJECT

public:
    // AExecutable is the updater's own executable; its folder is the work folder. AReports
    // shows the self-update's notice and messages.
    TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AReports,
                      const QString &AExecutable = QCoreApplication::applicationFilePath(),
                      QObject *AParent = nullptr);
    ~TMotorAtualizacao() override;

    bool AutoUpdate() const { return FAutoUpdate; }
    // A check or a run is under way.
    bool Ocupado() const { return FVerificando || FRunning; }
    // The modules the last check listed, in the order of their rows.
    const QList<TModuloListado> &Listados() const { return FListados; }
    TQVUpdateExe &AtualizadorExe() { return QVUpdtExeUpdate; }
    // The exit code of an automatic run, from its outcome (TDesfecho); 0 when it had none, as
    // when a new build of the updater took the run over.
    int CodigoSaida() const { return int(FDesfecho.value_or(TDesfecho::Concluido)); }

    // The start-up sequence: the self-update through the suite's database, the local list, and
    // the first check a second later. An error that escapes it is handed on (ErroNaoTratado);
    // the timer then stays disarmed and, in automatic mode, the program is asked to end.
    void FormCreate();
    // A new check in a second ("Atualiza Status").
    void btnAtualizaStatusClick();
    // The update run over the modules the check listed ("Atualizar agora").
    void AtualizaModulos();
    // The program is closing: the transfer or wait under way is stopped, the remote list is
    // removed, and no further request, download or record follows.
    void FormCloseQuery();

signals:
    // The status line's text, in its colour when one is given.
    void StatusAlterado(const QString &AText);
    void StatusColorido(const QString &AText, TCorStatus AColor);
    // A line for the log ("[Erro]: ..." for an error).
    void LinhaLog(const QString &ALine);
    // A box for the user; in automatic mode its text went to the log just before.
    void Informacao(const QString &AText);
    // In automatic mode, the text of each error line and of each box, for the record that an
    // administrator reads after the run; it went to the log just before.
    void ErroRegistrado(const QString &AText);
    // The labels of the last transfer are cleared and the list hidden.
    void RotulosLimpos();
    // A check began: everything waits, no button may be clicked.
    void VerificacaoIniciada();
    // The check's list starts empty; then a row per module listed.
    void ListaLimpa();
    void ModuloListado(const TModuloListado &AModulo);
    // The check went over the whole remote list: the rows and the total to download; no row
    // means nothing to update.
    void ListaVerificada(int ARows, quint32 AKbTotal);
    // The check cycle ended, however it ended.
    void VerificacaoEncerrada();
    // A run began over ARows rows; the modules are being asked to close.
    void ExecucaoIniciada(int ARows);
    // The row's module is installed: AFeitos rows are done.
    void ModuloAtualizado(int ARow, int AFeitos);
    // The run ended, however it ended.
    void ExecucaoEncerrada();
    // The figures of the transfer under way, of AModulo; AFtp for a download, not a size query.
    void Progresso(const TTransferFigures &AFigures, const QString &AModulo, bool AFtp);
    // Automatic mode is done: the program should end.
    void FecharSolicitado();
    // An error that no operation caught, for the error handlers.
    void ErroNaoTratado(QObject *ASender, const std::exception &AError);

private:
    // One selected entry of the run, from its choice to its end.
    struct TItemExecucao {
        int N = 0;
        int Linha = 0;
        QString Modulo;
        // The module's file name in the work folder: an installed file keeps its spelling.
        QString NomeLocal;
        QString VersaoRemota;
        QString Md5;
        // What a signed list vouches for: the file's SHA-256 and size; empty and -1 otherwise.
        TIntegridade Integridade;
        bool Pacote = false;
        bool Instalado = false;
        QString ArqLocal;
        bool Continuado = false;
    };
    using TDepois = std::function<void()>;

    // The check cycle (MotorAtualizacao.cpp).
    void tmrUpdateTimer();
    void EndOfCheckCycle();
    void VerificaAtualizacoes(TDepois AThen);
    void BaixaListaAtualizacoes(std::function<void(bool AOk)> AThen);
    void CriaArquivoVersoes();
    void VerificaEntradas(int AFrom, const TDepois &AThen);
    void FimDaVerificacao();
    void IncluiDownloads(const QString &AModulo, const QString &AVersaoAtual,
                         const QString &AVersaoRemota, quint32 ATamanho);
    void IniciaPassagem();
    // The update run (MotorAtualizacaoExecucao.cpp).
    void PassaPelasEntradas();
    void AtualizaProxima(int AFrom, int ACount);
    void AtualizaEntrada(const TItemExecucao &AItem);
    void BaixaEInstala(const TItemExecucao &AItem, bool AResume);
    void EntradaInstalada(const TItemExecucao &AItem);
    void EntradaFalhou(const TItemExecucao &AItem, const QString &AMessage);
    void EndOfRun(bool APassCompleted);
    // An automatic run ends with its outcome: the summary is written and the program asked to
    // end.
    void Termina(TDesfecho ADesfecho, const QString &AErro = {});
    void GravaResumo(TDesfecho ADesfecho, const QString &AErro);
    void RegistraNadaEnviado();
    void EncerraItemDoResumo(const TItemExecucao &AItem, TItemResumo::TResultado AResultado,
                             const QString &AErro);
    void PosAtualizacao();
    void GravaArquivoVersoes(const QString &ASecao, const QString &AChave, const QString &AValor);
    void ExigePastaAppUpdt(const QString &AModulo) const;
    // Transfers: each ends by calling AThen or AFailed, from the event loop or at once. A download
    // brings at most AMaxBytes (0 included) when given, and never more than the settings allow.
    // APrazoSegundos bounds the whole retrieval; 0 leaves it to the limits of silence and speed.
    void BaixaArquivoFtp(const QString &ARemoteName, const QString &ALocalPath, bool AIsPackage,
                         bool AResume, std::optional<quint64> AMaxBytes, int APrazoSegundos,
                         TDepois AThen, std::function<void(const EQVError &)> AFailed);
    void TamanhoArquivoRemoto(const QString &AFileName, bool AIsPackage,
                              std::function<void(qint64 ASize)> AThen);
    void NotificaReceptor(TDepois AThen);
    void ShowProgress(qint64 AReceived, bool AFtp);
    // The database (MotorAtualizacaoBanco.cpp).
    void CreateConnection();
    void SQLCnPrincipalBeforeConnect(TSQLConnection *ASender);
    bool ConectaBanco();
    bool SalvaAppNoBanco(const QString &AExecutable);
    bool CarregaAppDoBanco(const QString &AExecutable);
    void BuildDoBancoRecusada(const QString &AMensagem, const QString &AVersao);
    void ShowInformation(const QString &AText);
    void LogAutomaticMessage(const QString &AText);
    void AddErrorLine(const QString &AMessage);
    void LimpaLabels();
    // The operation under way, which FormCloseQuery destroys; the step that follows an operation
    // first hands it back (Encerra), so that it is never destroyed inside its own signal.
    void Inicia(QObject *AOperation);
    void Encerra();
    // Runs a step of the flow unless the engine was closed. An error that escapes the step ends
    // the check or the run under way and goes to the error handlers.
    void Passo(const TDepois &AStep);

    QString RetornaArquivoLocal() const;
    QString RetornaArquivoRemoto() const;

    bool FAutoUpdate;
    QString FExecutable;
    QString gsPastaLocal;
    bool FVerificando = false;
    bool FRunning = false;
    bool FFechado = false;
    // The check under way went over the whole list, and it sent something to a server.
    bool FListaVerificada = false;
    bool FEnviou = false;
    // A new build of the updater was started and carries the run on.
    bool FSubstituido = false;
    std::optional<TDesfecho> FDesfecho;
    // The least outcome the run can still have: a refused build of the updater is a failure.
    TDesfecho FDesfechoMinimo = TDesfecho::Concluido;
    TResumoExecucao FResumo;
    // The time and the bytes of the entry under way.
    QElapsedTimer FRelogioItem;
    qint64 FBytesItem = 0;
    QTimer tmrUpdate;
    QList<TModuloListado> FListados;
    quint32 kbTotalDown = 0;
    // The pass over the remote list under way, by the check or the run, and whether the download
    // web server let a size query time out in it, after which the pass asks it no more.
    std::unique_ptr<TPassagemLista> FPassagem;
    bool FServidorWebSemResposta = false;
    QStringList FAlvos;
    // The entries of the run under way that ended without their module installed.
    int FFalhas = 0;
    // The figures of the transfer under way.
    quint32 Tamanho_Arquivo = 0;
    QString ModuloEmAtualizacao;
    QDateTime STime;
    double Tempo_Medio = 0;
    qint64 countReceived = 0;
    std::unique_ptr<QObject> FEmCurso;
    // The file the download under way writes.
    QString FArquivoEmCurso;

    TSQLConnection SQLCnPrincipal;
    TQVCprInfo QVCprInfPrincipal;
    TQVUpdateExe QVUpdtExeUpdate;
    TProtocolTrace IcsLogger1;
    TFtpClient ftpCliPrincipal;
    THttpClient HttpCli1;
};

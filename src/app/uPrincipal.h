#pragma once

#include "diagnostics/ErrorHandlers.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/ProtocolTrace.h"
#include "database/QVCprInfo.h"
#include "inventory/QVTypes.h"
#include "selfupdate/QVUpdateExe.h"
#include "database/SQLConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

// The installed modules' versions, by file name, as the local list gives them.
using TVersoesLocais = QHash<QString, QString>;

// The updater's one window: it owns the state of an update cycle and drives it. Start-up writes
// the local version list and arms the timer; the timer's tick runs the update check, which lists
// the modules whose remote version is newer or which are not installed; "&Atualizar agora" (or
// the end of the check in automatic mode) starts the update run.
class TfrmPrincipalQuarvelUpdate : public QWidget {
    Q_OBJECT

public:
    // AExecutable is the updater's own executable; its folder is the work folder.
    explicit TfrmPrincipalQuarvelUpdate(
        const QStringList &AArguments,
        const QString &AExecutable = QCoreApplication::applicationFilePath());

    ~TfrmPrincipalQuarvelUpdate() override;

    // The start-up sequence; an error that escapes it ends it, and the timer stays disarmed.
    void FormCreate();

    void tmrUpdateTimer();
    void btnAtualizaStatusClick();
    void btnAtualizarClick();
    void AtualizaModulos();
    void GravaArquivoVersoes(const QString &ASecao, const QString &AChave, const QString &AValor);
    void PosAtualizacao();
    // Asks every module window ("TfrmPrincipal") to close, again every 500 ms while one
    // remains, for at most ALimitSeconds; then raises an error naming those still open.
    void FecharModulosAbertos(int ALimitSeconds = 60);
    // Tells the suite's resident window ("TReceptMainForm0001") that an installed executable is
    // about to be fetched, and waits for it to answer (10 s at most).
    void NotificaReceptor();
    // The self-update through the suite's database (uPrincipalBanco.cpp). ConectaBanco opens
    // the connection when a server version is stored for the suite's database;
    // SalvaAppNoBanco records an executable in the version table when it is newer than the
    // row of its system; CarregaAppDoBanco replaces the executable by a newer build from there.
    bool ConectaBanco();
    bool SalvaAppNoBanco(const QString &AExecutable);
    bool CarregaAppDoBanco(const QString &AExecutable);
    void SQLCnPrincipalBeforeConnect(TSQLConnection *ASender);
    void btnFecharClick();
    void LimpaLabels();
    // Another start of the updater asked for this window: it comes to the front.
    void TrazParaFrente();
    void CriaArquivoVersoes();
    void VerificaAtualizacoes();
    void IncluiDownloads(const QString &AModulo, const QString &AVersaoAtual,
                         const QString &AVersaoRemota, quint32 ATamanho);

    // With AResume, a partial ALocalPath left by an interrupted transfer is continued. The
    // transfer stops past AMaxBytes (when not 0) or the ceiling of the settings.
    bool BaixaArquivoFtp(const QString &ARemoteName, const QString &ALocalPath, bool AIsPackage,
                         bool AResume = false, quint64 AMaxBytes = 0);
    qint64 TamanhoArquivoRemoto(const QString &AFileName, bool AIsPackage);
    bool BaixaListaAtualizacoes();
    void ftpCliPrincipalProgress64(qint64 ACount);
    void HttpCli1DocData(qint64 ALength);

    static TFileVersionNumber ConverteVersao(const QString &AVersao);
    static bool VersaoMaisNova(const TFileVersionNumber &ARemota, const TFileVersionNumber &ALocal);

    bool FAutoUpdate = false;
    QString gsPastaLocal;
    quint32 kbTotalDown = 0;
    quint32 Tamanho_Arquivo = 0;
    QString Modulo;
    QString ModuloEmAtualizacao;
    QString VersaoLocal;
    QString VersaoRemota;
    QString sArqLocal;
    QString sArqRemota;
    QDateTime STime;
    double Tempo_Medio = 0;
    qint64 countReceived = 0;

    QLabel *lblTotalBytes;
    QLabel *lblListandoAtalizacoes;
    QTreeWidget *lstModulos;
    QPlainTextEdit *mmoLog;
    QWidget *pnlNomeModulo;
    QLabel *lblNomeModulo;
    QLabel *lblStatus;
    QLabel *lblContador;
    QProgressBar *Gauge1;
    QProgressBar *Gauge2;
    QToolButton *btnAtualizar;
    QToolButton *btnAtualizaStatus;
    QToolButton *btnFechar;
    QLabel *lblRodape;
    QTimer tmrUpdate;
    TSQLConnection SQLCnPrincipal;
    TQVCprInfo QVCprInfPrincipal;
    TQVUpdateExe QVUpdtExeUpdate;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    QString RetornaPastaAplicacao();
    QString RetornaArquivoLocal();
    QString RetornaArquivoRemoto();
    void FormCloseQuery();
    void AddErrorLine(const QString &AMessage);
    // A box with an OK button; in automatic mode it closes itself after 30 seconds and its
    // text goes to the log too.
    void ShowInformation(const QString &AText);
    void LogAutomaticMessage(const QString &AText);
    void CreateConnection();
    void SetStatusText(const QString &AText, const QColor &AColor);
    void EndOfCheckCycle();
    void BuildWindow();
    void ShowProgress(qint64 AReceived, bool AFtp);
    bool SelecionaEntrada(int N, const TVersoesLocais &AVersoesLocais,
                          const class TMemIniFile &AIniRemota, bool AShowStatus);
    bool PassaPelasEntradas(QStringList &ATargets);
    void AtualizaEntrada(int N, int ACount, const TMemIniFile &AIniRemota);
    // New builds of installed executables go to AppUpdt, which must be a folder of the work
    // folder itself, not a link leading elsewhere; raises EFileError otherwise.
    void ExigePastaAppUpdt() const;

    QString FExecutable;
    QString FPathApplicacao;
    QString FPathgsArquivoLocal;
    QString FPathgsArquivoRemoto;
    bool FRunning = false;
    // The state of one pass over the remote list, by the check or the run: the updater's own
    // files, which no entry may name, and whether the download web server let a size query time
    // out, after which the pass asks it no more.
    void IniciaPassagem();
    QStringList FArquivosProprios;
    bool FServidorWebSemResposta = false;
    // The receivers of errors that no operation caught (journal and box, then detailed log).
    TErrorHandlers ApplicationEvtPrincipal;
    TProtocolTrace IcsLogger1;
    TFtpClient ftpCliPrincipal;
    THttpClient HttpCli1;
};

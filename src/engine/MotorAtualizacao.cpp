#include "engine/MotorAtualizacao.h"

#include "engine/InstalacaoModulo.h"
#include "engine/ListaAssinada.h"
#include "engine/PassagemLista.h"
#include "inventory/ArquivosVersoes.h"
#include "platform/SafeFile.h"
#include "transfer/TransferSettings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString ListaLocal = QStringLiteral("versoes.qvs");
const QString ListaRemota = QStringLiteral("atualizacoes.qvs");
const QString PastaModulos = QStringLiteral("/hospitalar/executaveis");
const QString PastaPacotes = QStringLiteral("/hospitalar/executaveis/bpl");
const QString VerificandoText =
    QStringLiteral("Verificando se existem atualizações disponíveis...");
// A full list of the catalogue is about 20 KB; a larger one is not a list of this server's.
constexpr quint64 ListaRemotaMaxBytes = 1024 * 1024;
// The status of a check shows a moment before the list is asked for.
constexpr int PausaAntesDaLista = 500;
// The vendor's minisign signature of the list lies beside it; it takes a few hundred bytes.
const QString ExtensaoAssinatura = QStringLiteral(".minisig");
constexpr quint64 AssinaturaMaxBytes = 64 * 1024;
// A server that trickles the list just above the least speed a download may keep would hold a
// check for a quarter of an hour; the list and its signature are small, so two minutes for each
// are ample on any link.
constexpr int ListaPrazoSegundos = 120;

bool FalhaDoTipo(const EQVError &AError, TTransferFailure AKind) {
    const auto *transfer = dynamic_cast<const ETransferError *>(&AError);
    return transfer && transfer->Kind() == AKind;
}

QString FalhaDaLista(const EQVError &AError) {
    return FalhaDoTipo(AError, TTransferFailure::TooLarge)
               ? QStringLiteral("A lista de atualizações \"%1\" do servidor FTP passa de %2 "
                                "bytes e foi recusada.")
                     .arg(ListaRemota)
                     .arg(ListaRemotaMaxBytes)
               : AError.Message();
}

// A list whose signature is missing or is no signature is refused, not taken unchecked.
QString FalhaDaAssinatura(const EQVError &AError) {
    if (FalhaDoTipo(AError, TTransferFailure::File))
        return TListaAssinada::Recusa(
            QStringLiteral("o servidor FTP não tem a assinatura \"%1\" ao lado dela.")
                .arg(ListaRemota + ExtensaoAssinatura));
    if (FalhaDoTipo(AError, TTransferFailure::TooLarge))
        return TListaAssinada::Recusa(
            QStringLiteral("a assinatura \"%1\" do servidor FTP passa de %2 bytes; não é uma "
                           "assinatura do minisign.")
                .arg(ListaRemota + ExtensaoAssinatura)
                .arg(AssinaturaMaxBytes));
    return AError.Message();
}

} // namespace

TMotorAtualizacao::TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AReports,
                                     const QString &AExecutable, QObject *AParent)
    : QObject(AParent), FAutoUpdate(AAutoUpdate), FExecutable(AExecutable),
      gsPastaLocal(FolderOf(AExecutable)), QVCprInfPrincipal(nullptr, AExecutable),
      QVUpdtExeUpdate(nullptr, AExecutable), ftpCliPrincipal(IcsLogger1), HttpCli1(IcsLogger1) {
    QVUpdtExeUpdate.SetReports(&AReports);
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::NewBuildStarting, this,
            [this] { FSubstituido = true; });
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::NewBuildNotStarted, this,
            [this] { FSubstituido = false; });
    CreateConnection();
    tmrUpdate.setSingleShot(true);
    tmrUpdate.setInterval(1000);
    connect(&tmrUpdate, &QTimer::timeout, this, [this] { Passo([this] { tmrUpdateTimer(); }); });
}

TMotorAtualizacao::~TMotorAtualizacao() = default;

void TMotorAtualizacao::FormCreate() {
    try {
        if (ConectaBanco()) {
            SalvaAppNoBanco(FExecutable);
            CarregaAppDoBanco(FExecutable);
        }
        // The new build does the start-up and the check itself.
        if (FSubstituido)
            return;
        LimpaLabels();
        // The check a second later writes the list again and reports what it finds.
        TArquivosVersoes(gsPastaLocal, ListaLocal).CriarVersaoArquivos(false);
        btnAtualizaStatusClick();
    } catch (const std::exception &error) {
        // An unattended start that fails ends once the error is reported, rather than leave a
        // program that nobody will close.
        RegistraNadaEnviado();
        if (FAutoUpdate)
            Termina(TDesfecho::PartidaFalhou, ErrorMessage(error));
        emit ErroNaoTratado(this, error);
    }
}

void TMotorAtualizacao::btnAtualizaStatusClick() {
    if (!FFechado)
        tmrUpdate.start();
}

void TMotorAtualizacao::FormCloseQuery() {
    // An automatic run closed before its end (its window closed) did not complete what it was
    // doing.
    if (FAutoUpdate && !FDesfecho && !FSubstituido && !FFechado)
        GravaResumo(FRunning ? TDesfecho::ItensFalharam : TDesfecho::VerificacaoIncompleta,
                    QStringLiteral("A execução foi encerrada antes do fim."));
    FFechado = true;
    tmrUpdate.stop();
    FEmCurso.reset();
    // What was under way ended with its operation: nothing carries on after the close, and the
    // part of a file that a download stopped here had brought goes.
    FVerificando = false;
    FRunning = false;
    if (!FArquivoEmCurso.isEmpty())
        QFile::remove(FArquivoEmCurso);
    QFile::remove(RetornaArquivoRemoto());
}

void TMotorAtualizacao::Inicia(QObject *AOperation) {
    FEmCurso.reset(AOperation);
}

void TMotorAtualizacao::Encerra() {
    FArquivoEmCurso.clear();
    if (FEmCurso)
        FEmCurso.release()->deleteLater();
}

void TMotorAtualizacao::Passo(const TDepois &AStep) {
    if (FFechado)
        return;
    try {
        AStep();
    } catch (const std::exception &error) {
        if (FVerificando)
            EndOfCheckCycle();
        else if (FRunning)
            EndOfRun(false);
        emit ErroNaoTratado(this, error);
    }
}

void TMotorAtualizacao::tmrUpdateTimer() {
    tmrUpdate.stop();
    // A tick that falls due while a check or a run works through the list leaves it alone.
    if (Ocupado())
        return;
    FVerificando = true;
    FListaVerificada = false;
    FEnviou = false;
    emit VerificacaoIniciada();
    kbTotalDown = 0;
    emit StatusColorido(VerificandoText, TCorStatus::Azul);
    QTimer::singleShot(PausaAntesDaLista, this, [this] {
        Passo([this] {
            BaixaListaAtualizacoes([this](bool) {
                CriaArquivoVersoes();
                VerificaAtualizacoes([this] { EndOfCheckCycle(); });
            });
        });
    });
}

void TMotorAtualizacao::EndOfCheckCycle() {
    FVerificando = false;
    if (!FEnviou)
        RegistraNadaEnviado();
    emit VerificacaoEncerrada();
    if (!FAutoUpdate)
        return;
    // An unattended check that lists nothing ends too: a program left running would wait for
    // a click, and every later start would only hand it its arguments.
    if (!FListaVerificada)
        Termina(TDesfecho::VerificacaoIncompleta);
    else if (!FListados.isEmpty())
        AtualizaModulos();
    else
        Termina(TDesfecho::Concluido);
}

// Otherwise the trace would still show an earlier run's transfers as this one's.
void TMotorAtualizacao::RegistraNadaEnviado() {
    IcsLogger1.Log(
        QStringLiteral("Nada foi enviado aos servidores desta vez; os motivos estão no log."));
}

void TMotorAtualizacao::Termina(TDesfecho ADesfecho, const QString &AErro) {
    GravaResumo(ADesfecho, AErro);
    emit FecharSolicitado();
}

void TMotorAtualizacao::GravaResumo(TDesfecho ADesfecho, const QString &AErro) {
    FDesfecho = std::max(ADesfecho, FDesfechoMinimo);
    try {
        FResumo.Grava(gsPastaLocal, *FDesfecho, AErro);
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
}

void TMotorAtualizacao::VerificaAtualizacoes(TDepois AThen) {
    BaixaListaAtualizacoes([this, AThen](bool AOk) {
        if (!AOk)
            return AThen();
        IniciaPassagem();
        FListados.clear();
        emit ListaLimpa();
        VerificaEntradas(1, AThen);
    });
}

// Entries are judged one after the other; a selected one waits for its size query.
void TMotorAtualizacao::VerificaEntradas(int AFrom, const TDepois &AThen) {
    try {
        for (int n = AFrom; n <= TPassagemLista::UltimaEntrada; ++n) {
            const TEntradaLista entrada = FPassagem->Entrada(n);
            if (entrada.Modulo.isEmpty())
                continue;
            if (!entrada.Recusa.isEmpty()) {
                AddErrorLine(QStringLiteral("A entrada Modulo%1=\"%2\" da lista de atualizações "
                                            "foi ignorada: %3.")
                                 .arg(n)
                                 .arg(entrada.Modulo.simplified(), entrada.Recusa));
                continue;
            }
            ModuloEmAtualizacao = entrada.Modulo;
            emit StatusAlterado(VerificandoText +
                                QStringLiteral("\r\nVerificando módulos: %1.").arg(entrada.Modulo));
            if (!entrada.Selecionada)
                continue;
            TamanhoArquivoRemoto(entrada.Modulo, entrada.Pacote,
                                 [this, entrada, n, AThen](qint64 ASize) {
                                     const quint32 size = quint32(ASize / 1024);
                                     Tamanho_Arquivo = size;
                                     IncluiDownloads(entrada.Modulo, entrada.VersaoLocal,
                                                     entrada.VersaoRemota, size);
                                     kbTotalDown += size;
                                     VerificaEntradas(n + 1, AThen);
                                 });
            return;
        }
        FimDaVerificacao();
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
    AThen();
}

void TMotorAtualizacao::FimDaVerificacao() {
    FListaVerificada = true;
    if (FListados.isEmpty()) {
        emit StatusColorido(QStringLiteral("Não há atualizações disponíveis"),
                            TCorStatus::Vermelho);
        QFile::remove(RetornaArquivoRemoto());
    }
    emit ListaVerificada(int(FListados.size()), kbTotalDown);
}

void TMotorAtualizacao::IncluiDownloads(const QString &AModulo, const QString &AVersaoAtual,
                                        const QString &AVersaoRemota, quint32 ATamanho) {
    FListados.append({AModulo, AVersaoAtual, AVersaoRemota, ATamanho});
    emit ModuloListado(FListados.last());
}

void TMotorAtualizacao::IniciaPassagem() {
    FServidorWebSemResposta = false;
    QStringList proprios = {QFileInfo(FExecutable).fileName()};
    const QString passwordFile = LoadTransferSettings(gsPastaLocal).PasswordFile;
    if (!passwordFile.isEmpty() &&
        QFileInfo(passwordFile).absolutePath() == QDir(gsPastaLocal).absolutePath())
        proprios.append(QFileInfo(passwordFile).fileName());
    FPassagem = std::make_unique<TPassagemLista>(RetornaArquivoLocal(), RetornaArquivoRemoto(),
                                                 proprios, TListaAssinada(gsPastaLocal).Exigida());
}

void TMotorAtualizacao::CriaArquivoVersoes() {
    for (const QString &aviso :
         TArquivosVersoes(gsPastaLocal, ListaLocal).CriarVersaoArquivos(false))
        AddErrorLine(aviso);
}

QString TMotorAtualizacao::RetornaArquivoLocal() const {
    return gsPastaLocal + ListaLocal;
}

QString TMotorAtualizacao::RetornaArquivoRemoto() const {
    return gsPastaLocal + ListaRemota;
}

// The list arrives beside its local copy and replaces it whole, so a transfer cut or a process
// killed midway never leaves half a list to be read. When the settings name the vendor's keys,
// its signature follows it, and only a list that passes every check replaces the copy.
void TMotorAtualizacao::BaixaListaAtualizacoes(std::function<void(bool AOk)> AThen) {
    const QString temporary = ArquivoTemporario(RetornaArquivoRemoto());
    const QString signature = ArquivoTemporario(RetornaArquivoRemoto() + ExtensaoAssinatura);
    const auto refused = [this, temporary, signature, AThen](const QString &AMessage) {
        QFile::remove(temporary);
        QFile::remove(signature);
        AddErrorLine(AMessage);
        AThen(false);
    };
    std::shared_ptr<const TListaAssinada> canal;
    try {
        canal = std::make_shared<const TListaAssinada>(gsPastaLocal);
    } catch (const EQVError &error) {
        return refused(error.Message());
    }
    const auto take = [this, temporary, signature, canal, AThen, refused] {
        try {
            if (canal->Exigida())
                canal->Aceita(ReadWholeFile(temporary), ReadWholeFile(signature));
            QFile::remove(signature);
            SubstituiArquivo(temporary, RetornaArquivoRemoto(),
                             QStringLiteral("gravar a lista de atualizações"));
        } catch (const EQVError &error) {
            return refused(error.Message());
        }
        AThen(true);
    };
    BaixaArquivoFtp(
        ListaRemota, temporary, false, false, ListaRemotaMaxBytes, ListaPrazoSegundos,
        [this, signature, canal, take, refused] {
            if (!canal->Exigida())
                return take();
            BaixaArquivoFtp(
                ListaRemota + ExtensaoAssinatura, signature, false, false, AssinaturaMaxBytes,
                ListaPrazoSegundos, take,
                [refused](const EQVError &AError) { refused(FalhaDaAssinatura(AError)); });
        },
        [refused](const EQVError &AError) { refused(FalhaDaLista(AError)); });
}

void TMotorAtualizacao::BaixaArquivoFtp(const QString &ARemoteName, const QString &ALocalPath,
                                        bool AIsPackage, bool AResume,
                                        std::optional<quint64> AMaxBytes, int APrazoSegundos,
                                        TDepois AThen,
                                        std::function<void(const EQVError &)> AFailed) {
    STime = QDateTime::currentDateTime();
    Tempo_Medio = 0;
    const TTransferSettings settings = LoadTransferSettings(gsPastaLocal);
    try {
        settings.RequireFtp();
    } catch (const EQVError &error) {
        return AFailed(error);
    }
    TFtpGet *get = ftpCliPrincipal.Get(
        settings.Ftp, AIsPackage ? PastaPacotes : PastaModulos, ARemoteName, ALocalPath, AResume,
        std::min(AMaxBytes.value_or(settings.MaxDownloadBytes), settings.MaxDownloadBytes));
    if (APrazoSegundos > 0)
        get->SetDeadline(APrazoSegundos);
    Inicia(get);
    FEnviou = true;
    FArquivoEmCurso = ALocalPath;
    connect(get, &TFtpGet::Progress, this, [this](qint64 AReceived, quint64 AReportedSize) {
        Tamanho_Arquivo = quint32(AReportedSize);
        FBytesItem = AReceived;
        ShowProgress(AReceived, true);
    });
    connect(get, &TFtpGet::Finished, this, [this, AThen](quint64 ASize) {
        Encerra();
        Tamanho_Arquivo = quint32(ASize);
        FBytesItem = qint64(ASize);
        Passo(AThen);
    });
    connect(get, &TFtpGet::Failed, this, [this, AFailed](const ETransferError &AError) {
        Encerra();
        Passo([&] { AFailed(AError); });
    });
}

void TMotorAtualizacao::TamanhoArquivoRemoto(const QString &AFileName, bool AIsPackage,
                                             std::function<void(qint64 ASize)> AThen) {
    if (FServidorWebSemResposta)
        return AThen(0);
    const TTransferSettings settings = LoadTransferSettings(gsPastaLocal);
    try {
        settings.RequireWeb();
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
        return AThen(0);
    }
    const QString url =
        QStringLiteral("%1://%2/site/downloads/sistemas/%3%4")
            .arg(settings.Tls.Ativo ? QStringLiteral("https") : QStringLiteral("http"),
                 settings.HostWeb, AIsPackage ? QStringLiteral("bpl/") : QString(), AFileName);
    THttpHead *head = HttpCli1.Head(url, settings.Tls);
    Inicia(head);
    FEnviou = true;
    connect(head, &THttpHead::DocData, this, [this](qint64 ALength) {
        countReceived += ALength;
        ShowProgress(countReceived, false);
    });
    connect(head, &THttpHead::Finished, this, [this, AThen](const QStringList &AHeaderLines) {
        Encerra();
        Passo([&] { AThen(TamanhoAnunciado(AHeaderLines)); });
    });
    connect(head, &THttpHead::Failed, this, [this, AThen, AFileName](const ETransferError &AError) {
        Encerra();
        Passo([&] {
            // A silent server would cost its time-out once per module.
            FServidorWebSemResposta = AError.Kind() == TTransferFailure::TimedOut;
            const QString falha =
                QStringLiteral("Não foi possível consultar o tamanho de \"%1\": %2")
                    .arg(AFileName, AError.Message());
            AddErrorLine(FServidorWebSemResposta
                             ? falha + QStringLiteral(" Os tamanhos dos demais módulos "
                                                      "não serão consultados desta vez.")
                             : falha);
            AThen(0);
        });
    });
}

void TMotorAtualizacao::ShowProgress(qint64 AReceived, bool AFtp) {
    const TTransferFigures figures = CalculaProgresso(
        Tamanho_Arquivo, AReceived, STime.msecsTo(QDateTime::currentDateTime()), Tempo_Medio);
    Tempo_Medio = figures.TempoMedio;
    emit Progresso(figures, ModuloEmAtualizacao, AFtp);
}

void TMotorAtualizacao::AddErrorLine(const QString &AMessage) {
    emit LinhaLog(QStringLiteral("[Erro]: %1").arg(AMessage));
    if (FAutoUpdate)
        emit ErroRegistrado(AMessage);
}

void TMotorAtualizacao::LimpaLabels() {
    emit RotulosLimpos();
}

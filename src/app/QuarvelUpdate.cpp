#include "app/AvisosAtualizacao.h"
#include "app/PastaDeTrabalho.h"
#include "app/SingleInstance.h"
#include "app/TextosMotor.h"
#include "app/uPrincipal.h"
#include "diagnostics/AutomaticRunLog.h"
#include "diagnostics/ErrorHandlers.h"
#include "diagnostics/MessageBoxes.h"
#include "engine/MotorAtualizacao.h"
#include "engine/ResumoExecucao.h"
#include "service/AdaptadorServico.h"
#include "service/ClienteServico.h"
#include "service/ProtocoloServico.h"
#include "service/ServicoAtualizacao.h"
#include "transfer/ProtocolTrace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAutomatic(int argc, char *argv[]) {
    return argc > 1 && QByteArray(argv[1]).toLower() == "auto";
}

bool IsService(int argc, char *argv[]) {
    return argc > 1 && QString::fromLocal8Bit(argv[1]) == ProtocoloServico::ArgumentoServico;
}

// The protocol trace goes to standard error, beside the dated log lines, only when asked: by
// QV_RASTRO=1 or the argument --rastro (after "auto" or alone).
bool RastroPedido(int argc, char *argv[]) {
    return qEnvironmentVariable("QV_RASTRO") == QLatin1String("1") ||
           std::any_of(argv + 1, argv + argc,
                       [](const char *AArgument) { return qstrcmp(AArgument, "--rastro") == 0; });
}

// Neither X11 nor Wayland: a window could not be shown, and an unattended run needs none.
bool HasNoDisplay() {
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The program names its work folder, the folder of its executable, by text everywhere. A name
// that is not UTF-8 would not come back to the same bytes (Qt then takes the executable for
// unknown, and its folder for the root folder), so every file would be read and written in
// another folder than the installation. Such a folder is refused, named with its bytes, before
// anything is read or written. Empty when the name is sound.
QByteArray Executavel() {
    char caminho[4096];
    const ssize_t tamanho = readlink("/proc/self/exe", caminho, sizeof(caminho));
    if (tamanho <= 0 || size_t(tamanho) >= sizeof(caminho))
        return {};
    return QByteArray(caminho, tamanho);
}

QByteArray PastaDe(const QByteArray &AExecutavel) {
    return AExecutavel.left(AExecutavel.lastIndexOf('/'));
}

QString PastaDeTrabalhoIlegivel() {
    const QByteArray executavel = Executavel();
    if (QFile::encodeName(QFile::decodeName(executavel)) == executavel)
        return {};
    const QByteArray pasta = PastaDe(executavel);
    QString legivel;
    for (const char byte : pasta)
        legivel += uchar(byte) < 0x80
                       ? QString(QLatin1Char(byte))
                       : QStringLiteral("\\x%1").arg(int(uchar(byte)), 2, 16, QLatin1Char('0'));
    return QStringLiteral("A pasta de trabalho \"%1\" (a pasta do atualizador) tem um nome que "
                          "não é texto UTF-8, e o atualizador não pode nomeá-la: nada foi lido "
                          "nem gravado. Renomeie a pasta com um nome em UTF-8 (no nome acima, cada "
                          "byte fora do ASCII aparece como \\xNN).")
        .arg(legivel);
}

// Only the account that owns the work folder works in it; any other account, root included, is a
// client of the installation's service. The owner when it is another account.
std::optional<uid_t> OutroDono() {
    struct stat pasta {};
    if (stat(PastaDe(Executavel()).constData(), &pasta) != 0 || pasta.st_uid == geteuid())
        return std::nullopt;
    return pasta.st_uid;
}

QString NomeDaConta(uid_t AConta) {
    const passwd *conta = getpwuid(AConta);
    return conta ? QString::fromLocal8Bit(conta->pw_name) : QString::number(AConta);
}

void SetNames(QCoreApplication &AApplication) {
    AApplication.setApplicationName(QStringLiteral("QuarvelUpdate"));
}

using ProtocoloServico::CodigoOutraInstancia;

// The exit code of a start by an account that does not own the work folder, where no service of
// the installation answers: nothing was read or written.
constexpr int CodigoSemServico = 5;

// A start that neither took the instance lock nor handed its arguments over is told where every
// start-up failure is, and does not end as if it had handed over. The run summary is the running
// updater's when one holds the lock, and stays as it is.
int InstanciaRecusada(const TSingleInstance &AInstance, TSingleInstance::TReivindicacao AClaim,
                      TErrorHandlers &AHandlers, bool AAutomatic) {
    AHandlers.HandleException(nullptr, EQVError(AInstance.Falha()));
    if (AClaim == TSingleInstance::Ocupada)
        return CodigoOutraInstancia;
    if (AAutomatic) {
        try {
            TResumoExecucao().Grava(
                QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + u'/',
                TDesfecho::PartidaFalhou, AInstance.Falha());
        } catch (const EQVError &error) {
            AHandlers.HandleException(nullptr, error);
        }
    }
    return int(TDesfecho::PartidaFalhou);
}

// Whether this start is the installation's one instance: none when it is and goes on; else the
// exit code of a start that handed its arguments to the running updater (0) or was refused.
std::optional<int> OutraInstancia(TSingleInstance &AInstance, const QStringList &AArguments,
                                  TErrorHandlers &AHandlers, bool AAutomatic) {
    switch (const TSingleInstance::TReivindicacao claim = AInstance.Claim(AArguments)) {
    case TSingleInstance::Primeira:
        break;
    case TSingleInstance::Entregue:
        return 0;
    case TSingleInstance::Ocupada:
    case TSingleInstance::Falhou:
        return InstanciaRecusada(AInstance, claim, AHandlers, AAutomatic);
    }
    return std::nullopt;
}

// What every way of running shares: errors no operation caught go to the handlers, and an
// automatic run leaves its errors where an administrator finds them.
void Connect(TMotor &AMotor, TTextosMotor &ATextos, TErrorHandlers &AHandlers,
             const TAutomaticRunLog &ARunLog) {
    AHandlers.SetAutomatic(AMotor.AutoUpdate());
    QObject::connect(&ATextos, &TTextosMotor::LinhaLog, &AMotor,
                     [&ARunLog](const QString &ALine) { ARunLog.LogLine(ALine); });
    QObject::connect(&ATextos, &TTextosMotor::ErroRegistrado, &AMotor,
                     [&ARunLog](const QString &AText) { ARunLog.RecordError(AText); });
    QObject::connect(&AMotor, &TMotor::ErroNaoTratado, &AHandlers,
                     &TErrorHandlers::HandleException);
}

// Start-up runs in the event loop, so that the loop is there for what it starts.
void StartInLoop(TMotor &AMotor) {
    QTimer::singleShot(0, &AMotor, &TMotor::Inicia);
}

// A new build of the updater that starts while this one ends becomes the one instance.
void ConnectInstance(TMotorAtualizacao &AMotor, TSingleInstance &AInstance,
                     const QStringList &AArguments) {
    QObject::connect(&AMotor.AtualizadorExe(), &TQVUpdateExe::NewBuildStarting, &AInstance,
                     &TSingleInstance::Release);
    QObject::connect(&AMotor.AtualizadorExe(), &TQVUpdateExe::NewBuildNotStarted, &AInstance,
                     [&AInstance, AArguments] { AInstance.Claim(AArguments); });
}

// Without a display the log goes to standard error and the program ends with the run.
int RunEngineWithoutDisplay(QCoreApplication &AApplication, TMotor &AMotor,
                            TErrorHandlers &AHandlers, const TAutomaticRunLog &ARunLog) {
    TTextosMotor textos(AMotor);
    QObject::connect(&AMotor, &TMotor::FecharSolicitado, &AApplication, [&AMotor] {
        AMotor.Fecha();
        QCoreApplication::quit();
    });
    Connect(AMotor, textos, AHandlers, ARunLog);
    StartInLoop(AMotor);
    AApplication.exec();
    return AMotor.CodigoSaida();
}

int ShowWindow(QApplication &AApplication, TfrmPrincipalQuarvelUpdate &AWindow,
               TErrorHandlers &AHandlers, const TAutomaticRunLog &ARunLog) {
    Connect(AWindow.Motor(), AWindow.Textos(), AHandlers, ARunLog);
    StartInLoop(AWindow.Motor());
    AWindow.show();
    AApplication.exec();
    // Someone at the window reads what happened there.
    return AWindow.Motor().AutoUpdate() ? AWindow.Motor().CodigoSaida() : 0;
}

// An unattended run without a display: no window and no platform plugin; the log goes to
// standard error, where a timer's journal or cron keeps it. The exit code tells how it ended.
int RunWithoutDisplay(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    SetNames(application);
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    handlers.SetShowBoxes(false);
    handlers.SetAutomatic(true);
    TSingleInstance instance(QCoreApplication::applicationFilePath());
    if (const std::optional<int> fim =
            OutraInstancia(instance, application.arguments(), handlers, true))
        return *fim;
    TAvisosSemTela reports;
    TMotorAtualizacao motor(true, reports);
    const TAutomaticRunLog runLog(QCoreApplication::applicationFilePath(), true);
    ConnectInstance(motor, instance, application.arguments());
    return RunEngineWithoutDisplay(application, motor, handlers, runLog);
}

int RunWithWindow(int argc, char *argv[]) {
    QApplication application(argc, argv);
    SetNames(application);
    // No display name: on X11 Qt would append it to the title of every window.
    // A second start only hands its arguments to the running window, before any start-up step.
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    handlers.SetAutomatic(IsAutomatic(argc, argv));
    TSingleInstance instance(QCoreApplication::applicationFilePath());
    if (const std::optional<int> fim =
            OutraInstancia(instance, application.arguments(), handlers, IsAutomatic(argc, argv)))
        return *fim;
    TAvisosJanela reports;
    TMotorAtualizacao motor(IsAutomatic(argc, argv), reports);
    const TAutomaticRunLog runLog(QCoreApplication::applicationFilePath(), false);
    TfrmPrincipalQuarvelUpdate window(motor);
    QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &window,
                     &TfrmPrincipalQuarvelUpdate::TrazParaFrente);
    ConnectInstance(motor, instance, application.arguments());
    return ShowWindow(application, window, handlers, runLog);
}

// The installation's service, run by the folder's own account: the engine for the clients of
// the system bus, with the errors and the journal of an unattended run. It holds the instance
// lock while it lives, so that no updater of the installation works beside it; a nightly start
// by the same account hands it its "auto".
int RunService(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    SetNames(application);
    // Whoever starts it (the bus, systemd, a test), the files it leaves beside it go to its
    // folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    handlers.SetShowBoxes(false);
    handlers.SetAutomatic(true);
    TSingleInstance instance(QCoreApplication::applicationFilePath());
    if (const std::optional<int> fim =
            OutraInstancia(instance, application.arguments(), handlers, false))
        return *fim;
    TServicoAtualizacao servico;
    TAdaptadorServico adaptador(servico, QDBusConnection::systemBus());
    try {
        adaptador.Publica();
    } catch (const EQVError &error) {
        handlers.HandleException(nullptr, error);
        return int(TDesfecho::PartidaFalhou);
    }
    QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &servico,
                     [&servico](const QStringList &AArguments) {
                         if (AArguments.value(1).toLower() == QLatin1String("auto") &&
                             servico.Impedimento(false).isEmpty())
                             servico.ExecutaAutomatico();
                     });
    TTextosMotor textos(servico);
    const TAutomaticRunLog runLog(QCoreApplication::applicationFilePath(), true);
    Connect(servico, textos, handlers, runLog);
    return application.exec();
}

// A start by an account that does not own the work folder, where no service answers, is refused
// before any setting is read: the text names the owner and the ways out. Empty when the service
// answers.
QString SemServico(uid_t ADono) {
    const QString ausente = TClienteServico::ServicoAusente(QDBusConnection::systemBus());
    if (ausente.isEmpty())
        return {};
    return QStringLiteral(
               "A pasta de trabalho \"%1\" pertence à conta \"%2\": só essa conta atualiza os "
               "módulos nela, e as demais contas usam o serviço de atualização (%3) no "
               "barramento do sistema, que não respondeu (%4). Execute o atualizador pela conta "
               "\"%2\" (por exemplo: sudo -u %2 %5 auto), ou peça ao administrador que instale "
               "ou inicie o serviço.")
        .arg(QCoreApplication::applicationDirPath(), NomeDaConta(ADono), ProtocoloServico::Nome,
             ausente, QCoreApplication::applicationFilePath());
}

// A client of the service writes nothing in the work folder: its errors go to standard error.
void ClientHandlers(TErrorHandlers &AHandlers, bool AAutomatic, bool AShowBoxes) {
    AHandlers.SetWritesFolder(false);
    AHandlers.SetAutomatic(AAutomatic);
    AHandlers.SetShowBoxes(AShowBoxes);
}

int ClientWithoutDisplay(int argc, char *argv[], uid_t ADono) {
    QCoreApplication application(argc, argv);
    SetNames(application);
    if (const QString recusa = SemServico(ADono); !recusa.isEmpty()) {
        WriteDatedLine(recusa);
        return CodigoSemServico;
    }
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    ClientHandlers(handlers, true, false);
    TAvisosSemTela reports;
    TClienteServico motor(true, reports, QDBusConnection::systemBus());
    const TAutomaticRunLog runLog(QString(), true);
    return RunEngineWithoutDisplay(application, motor, handlers, runLog);
}

int ClientWithWindow(int argc, char *argv[], uid_t ADono) {
    QApplication application(argc, argv);
    SetNames(application);
    if (const QString recusa = SemServico(ADono); !recusa.isEmpty()) {
        WriteDatedLine(recusa);
        ShowMessageBox(QMessageBox::Critical, recusa, IsAutomatic(argc, argv));
        return CodigoSemServico;
    }
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    ClientHandlers(handlers, IsAutomatic(argc, argv), true);
    TAvisosJanela reports;
    TClienteServico motor(IsAutomatic(argc, argv), reports, QDBusConnection::systemBus());
    const TAutomaticRunLog runLog(QString(), false);
    TfrmPrincipalQuarvelUpdate window(motor);
    return ShowWindow(application, window, handlers, runLog);
}

} // namespace

int main(int argc, char *argv[]) {
    // Standard error holds dated lines only, Qt's own warnings included.
    DataMensagensDoQt();
    if (const QString ilegivel = PastaDeTrabalhoIlegivel(); !ilegivel.isEmpty()) {
        WriteDatedLine(ilegivel);
        return int(TDesfecho::PartidaFalhou);
    }
    if (RastroPedido(argc, argv))
        MostraRastro();
    if (const std::optional<uid_t> outroDono = OutroDono()) {
        if (IsService(argc, argv)) {
            WriteDatedLine(QStringLiteral("O serviço de atualização só é executado pela conta "
                                          "dona da pasta de trabalho, \"%1\"; inicie-o por essa "
                                          "conta.")
                               .arg(NomeDaConta(*outroDono)));
            return int(TDesfecho::PartidaFalhou);
        }
        // Decided before any application object exists: the window's needs a display.
        return IsAutomatic(argc, argv) && HasNoDisplay()
                   ? ClientWithoutDisplay(argc, argv, *outroDono)
                   : ClientWithWindow(argc, argv, *outroDono);
    }
    // The owner's own process works in the folder only when no other account can change it.
    if (const std::optional<int> recusa = RecusaPastaDeTrabalho())
        return *recusa;
    if (IsService(argc, argv))
        return RunService(argc, argv);
    if (IsAutomatic(argc, argv) && HasNoDisplay())
        return RunWithoutDisplay(argc, argv);
    return RunWithWindow(argc, argv);
}

#include "app/AvisosAtualizacao.h"
#include "app/PastaDeTrabalho.h"
#include "app/SingleInstance.h"
#include "app/TextosMotor.h"
#include "app/uPrincipal.h"
#include "diagnostics/AutomaticRunLog.h"
#include "diagnostics/ErrorHandlers.h"
#include "engine/MotorAtualizacao.h"
#include "engine/ResumoExecucao.h"
#include "transfer/ProtocolTrace.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

namespace {

bool IsAutomatic(int argc, char *argv[]) {
    return argc > 1 && QByteArray(argv[1]).toLower() == "auto";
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
QString PastaDeTrabalhoIlegivel() {
    char caminho[4096];
    const ssize_t tamanho = readlink("/proc/self/exe", caminho, sizeof(caminho));
    if (tamanho <= 0 || size_t(tamanho) >= sizeof(caminho))
        return {};
    const QByteArray executavel(caminho, tamanho);
    if (QFile::encodeName(QFile::decodeName(executavel)) == executavel)
        return {};
    const QByteArray pasta = executavel.left(executavel.lastIndexOf('/'));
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

void SetNames(QCoreApplication &AApplication) {
    AApplication.setApplicationName(QStringLiteral("QuarvelUpdate"));
}

// The exit code of a start that found another updater of the installation running, which did
// not take its arguments: nothing was done, and it was no failed start-up of this run either.
constexpr int CodigoOutraInstancia = 4;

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

// What both ways of running share: errors no operation caught go to the handlers, an automatic
// run leaves its errors where an administrator finds them, and a new build of the updater that
// starts while this one ends becomes the one instance.
void Connect(TMotorAtualizacao &AMotor, TTextosMotor &ATextos, TErrorHandlers &AHandlers,
             const TAutomaticRunLog &ARunLog, TSingleInstance &AInstance,
             const QStringList &AArguments) {
    AHandlers.SetAutomatic(AMotor.AutoUpdate());
    QObject::connect(&ATextos, &TTextosMotor::LinhaLog, &AMotor,
                     [&ARunLog](const QString &ALine) { ARunLog.LogLine(ALine); });
    QObject::connect(&ATextos, &TTextosMotor::ErroRegistrado, &AMotor,
                     [&ARunLog](const QString &AText) { ARunLog.RecordError(AText); });
    QObject::connect(&AMotor, &TMotorAtualizacao::ErroNaoTratado, &AHandlers,
                     &TErrorHandlers::HandleException);
    QObject::connect(&AMotor.AtualizadorExe(), &TQVUpdateExe::NewBuildStarting, &AInstance,
                     &TSingleInstance::Release);
    QObject::connect(&AMotor.AtualizadorExe(), &TQVUpdateExe::NewBuildNotStarted, &AInstance,
                     [&AInstance, AArguments] { AInstance.Claim(AArguments); });
    // Start-up runs in the event loop, so that the loop is there for what it starts.
    QTimer::singleShot(0, &AMotor, &TMotorAtualizacao::Inicia);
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
    switch (const TSingleInstance::TReivindicacao claim = instance.Claim(application.arguments())) {
    case TSingleInstance::Primeira:
        break;
    case TSingleInstance::Entregue:
        return 0;
    case TSingleInstance::Ocupada:
    case TSingleInstance::Falhou:
        return InstanciaRecusada(instance, claim, handlers, true);
    }
    TAvisosSemTela reports;
    TMotorAtualizacao motor(true, reports);
    TTextosMotor textos(motor);
    const TAutomaticRunLog runLog(QCoreApplication::applicationFilePath(), true);
    QObject::connect(&motor, &TMotorAtualizacao::FecharSolicitado, &application, [&motor] {
        motor.Fecha();
        QCoreApplication::quit();
    });
    Connect(motor, textos, handlers, runLog, instance, application.arguments());
    application.exec();
    return motor.CodigoSaida();
}

int RunWithWindow(int argc, char *argv[]) {
    QApplication application(argc, argv);
    SetNames(application);
    // No display name: on X11 Qt would append it to the title of every window.
    // A second start only hands its arguments to the running window, before any start-up step.
    TErrorHandlers handlers(QCoreApplication::applicationFilePath());
    handlers.SetAutomatic(IsAutomatic(argc, argv));
    TSingleInstance instance(QCoreApplication::applicationFilePath());
    switch (const TSingleInstance::TReivindicacao claim = instance.Claim(application.arguments())) {
    case TSingleInstance::Primeira:
        break;
    case TSingleInstance::Entregue:
        return 0;
    case TSingleInstance::Ocupada:
    case TSingleInstance::Falhou:
        return InstanciaRecusada(instance, claim, handlers, IsAutomatic(argc, argv));
    }
    TAvisosJanela reports;
    TMotorAtualizacao motor(IsAutomatic(argc, argv), reports);
    const TAutomaticRunLog runLog(QCoreApplication::applicationFilePath(), false);
    TfrmPrincipalQuarvelUpdate window(motor);
    QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &window,
                     &TfrmPrincipalQuarvelUpdate::TrazParaFrente);
    Connect(motor, window.Textos(), handlers, runLog, instance, application.arguments());
    window.show();
    application.exec();
    // Someone at the window reads what happened there.
    return motor.AutoUpdate() ? motor.CodigoSaida() : 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // Standard error holds dated lines only, Qt's own warnings included.
    DataMensagensDoQt();
    if (const QString ilegivel = PastaDeTrabalhoIlegivel(); !ilegivel.isEmpty()) {
        WriteDatedLine(ilegivel);
        return int(TDesfecho::PartidaFalhou);
    }
    if (const std::optional<int> recusa = RecusaPastaDeTrabalho())
        return *recusa;
    if (RastroPedido(argc, argv))
        MostraRastro();
    // Decided before any application object exists: the window's needs a display.
    if (IsAutomatic(argc, argv) && HasNoDisplay())
        return RunWithoutDisplay(argc, argv);
    return RunWithWindow(argc, argv);
}

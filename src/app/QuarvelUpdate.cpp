#include "diagnostics/ErrorHandlers.h"
#include "app/SingleInstance.h"
#include "app/uPrincipal.h"

#include <QTimer>

int main(int argc, char *argv[]) {
    TQVApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("QuarvelUpdate"));
    application.setApplicationDisplayName(
        QStringLiteral("Atualizador automático de Módulos da Quarvel"));

    // A second start only hands its arguments to the running window, before any start-up step.
    TSingleInstance instance(QCoreApplication::applicationFilePath());
    if (!instance.Claim(application.arguments()))
        return 0;

    TfrmPrincipalQuarvelUpdate window(application.arguments());
    QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &window,
                     &TfrmPrincipalQuarvelUpdate::TrazParaFrente);
    // A new build of the updater that starts while this one ends must become the one instance.
    QObject::connect(&window.QVUpdtExeUpdate, &TQVUpdateExe::NewBuildStarting, &instance,
                     &TSingleInstance::Release);
    QObject::connect(&window.QVUpdtExeUpdate, &TQVUpdateExe::NewBuildNotStarted, &instance,
                     [&] { instance.Claim(application.arguments()); });

    window.show();
    // Start-up runs in the event loop, so that an error escaping it reaches the handlers and
    // the window stays open.
    QTimer::singleShot(0, &window, &TfrmPrincipalQuarvelUpdate::FormCreate);
    application.exec();
    return 0;
}

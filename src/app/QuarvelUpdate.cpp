#include "ArquivosVersoes.h"
#include "ErrorHandlers.h"
#include "QVError.h"

#include <QTimer>
#include <QWidget>

namespace {

bool IsAutomatic(const QStringList &AArguments) {
    return AArguments.size() > 1 &&
           AArguments[1].compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

} // namespace

int main(int argc, char *argv[]) {
    TQVApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("QuarvelUpdate"));
    application.setApplicationDisplayName(
        QStringLiteral("Atualizador automático de Módulos da Quarvel"));
    const bool automatic = IsAutomatic(application.arguments());

    TErrorHandlers errorHandlers(QCoreApplication::applicationFilePath());
    errorHandlers.SetAutomatic(automatic);
    application.SetExceptionHandler([&](QObject *ASender, const std::exception &AError) {
        errorHandlers.HandleException(ASender, AError);
    });

    // The work folder is the executable's own folder, whatever the current directory is.
    const QString workFolder = QCoreApplication::applicationDirPath() + u'/';
    try {
        TArquivosVersoes(workFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false);
    } catch (const EQVError &error) {
        errorHandlers.HandleException(nullptr, error);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Atualizador Automático de Módulos da Quarvel"));
    window.show();
    if (automatic)
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}

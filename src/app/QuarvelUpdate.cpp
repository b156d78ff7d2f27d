#include "ArquivosVersoes.h"
#include "QVError.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

bool IsAutomatic(const QStringList &AArguments) {
    return AArguments.size() > 1 &&
           AArguments[1].compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    const QString title = QStringLiteral("QuarvelUpdate");
    application.setApplicationName(title);
    const bool automatic = IsAutomatic(application.arguments());

    // The work folder is the executable's own folder, whatever the current directory is.
    const QString workFolder = QCoreApplication::applicationDirPath() + u'/';
    try {
        TArquivosVersoes(workFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false);
    } catch (const EQVError &error) {
        if (automatic) {
            qCritical("[Erro]: %s", qPrintable(error.Message()));
            return 1;
        }
        QMessageBox::critical(nullptr, title, error.Message());
    }

    QWidget window;
    window.setWindowTitle(title);
    window.show();
    if (automatic)
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}

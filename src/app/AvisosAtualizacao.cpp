#include "app/AvisosAtualizacao.h"

#include "app/UpdateNotice.h"
#include "diagnostics/MessageBoxes.h"

namespace {

// Queued, because QCoreApplication::quit() does nothing before the event loop runs: a request
// made before then ends the loop as soon as it starts.
void QuitApplication() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

} // namespace

void TAvisosJanela::ShowUpdateNotice(const QString &AExisting, const QString &AFound) {
    TUpdateNotice notice(AExisting, AFound);
    notice.exec();
}

void TAvisosJanela::ShowMessage(const QString &AText, bool AAutomatic) {
    ShowMessageBox(QMessageBox::Information, AText, AAutomatic);
}

void TAvisosJanela::RequestQuit() {
    QuitApplication();
}

void TAvisosSemTela::ShowUpdateNotice(const QString &AExisting, const QString &AFound) {
    WriteMessageLine(QStringLiteral("Atualizando o atualizador da versão %1 para a versão %2")
                         .arg(AExisting, AFound));
}

void TAvisosSemTela::ShowMessage(const QString &AText, bool) {
    WriteMessageLine(AText);
}

void TAvisosSemTela::RequestQuit() {
    QuitApplication();
}

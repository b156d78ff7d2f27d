#include "app/AvisosAtualizacao.h"

#include "app/UpdateNotice.h"
#include "diagnostics/AutomaticRunLog.h"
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
    WriteDatedLine(QStringLiteral("Atualizando o atualizador da versão %1 para a versão %2")
                       .arg(AExisting, AFound));
}

// Without a display the run is automatic, and the engine puts every message's text on its log,
// which is standard error.
void TAvisosSemTela::ShowMessage(const QString &, bool) {}

void TAvisosSemTela::RequestQuit() {
    QuitApplication();
}

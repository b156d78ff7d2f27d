#include "diagnostics/MessageBoxes.h"

#include <QTimer>

namespace {

constexpr int AutomaticBoxMilliseconds = 30000;
// The boxes' own title; the application has no display name, which Qt would append to the
// main window's title on X11.
const QString BoxTitle = QStringLiteral("Atualizador automático de Módulos da Quarvel");

} // namespace

void ShowMessageBox(QMessageBox::Icon AIcon, const QString &AText, bool AAutomatic) {
    QMessageBox box(AIcon, BoxTitle, AText, QMessageBox::Ok);
    if (AAutomatic)
        QTimer::singleShot(AutomaticBoxMilliseconds, &box, &QMessageBox::accept);
    box.exec();
}

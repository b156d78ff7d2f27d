#include "diagnostics/MessageBoxes.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

constexpr int AutomaticBoxMilliseconds = 30000;

} // namespace

void ShowMessageBox(QMessageBox::Icon AIcon, const QString &AText, bool AAutomatic) {
    QMessageBox box(AIcon, QGuiApplication::applicationDisplayName(), AText, QMessageBox::Ok);
    if (AAutomatic)
        QTimer::singleShot(AutomaticBoxMilliseconds, &box, &QMessageBox::accept);
    box.exec();
}

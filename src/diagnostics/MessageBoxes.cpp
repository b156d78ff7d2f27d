#include "diagnostics/MessageBoxes.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int AutomaticBoxMilliseconds = 30000;

} // namespace

void ShowMessageBox(QMessageBox::Icon AIcon, const QString &AText, bool AAutomatic) {
    QMessageBox box(AIcon, QGuiApplication::applicationDisplayName(), AText, QMessageBox::Ok);
    if (AAutomatic)
        QTimer::singleShot(AutomaticBoxMilliseconds, &box, &QMessageBox::accept);
    box.exec();
}

void WriteMessageLine(const QString &AText) {
    const QByteArray line = (AText + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

#include "diagnostics/MessageBoxes.h"

#include <QTimer>
#include <cstdio>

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

void WriteMessageLine(const QString &AText) {
    const QByteArray line = (AText + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

/*
 * Handles what the tested code shows the user, on two separate paths. A repeating timer looks for
 * the active modal widget, and since a dialog's own event loop also runs timers, code blocked in a
 * message box gets its answer. The other class swaps descriptor 2 for a temporary file and puts
 * the original back when destroyed.
 */
#include "BoxWatcher.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>
#include <unistd.h>

TBoxWatcher::TBoxWatcher() {
    connect(&FTimer, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Boxes.append(box->text());
            box->accept();
            return;
        }
        // By its class name, so that the watcher needs no part of the application.
        if (modal && modal->inherits("TUpdateNotice") && !FSeen.contains(modal)) {
            FSeen.append(modal);
            Notices.append(
                modal->findChild<QLabel *>(QStringLiteral("FInternalLabelVersion"))->text());
        }
    });
    FTimer.start(20);
}

TStandardErrorCapture::TStandardErrorCapture() {
    if (!FFile.open())
        qFatal("cannot create the file for standard error");
    std::fflush(stderr);
    // Keeps the original target open, since dup2 closes descriptor 2 before reusing it.
    FSaved = ::dup(STDERR_FILENO);
    if (FSaved < 0 || ::dup2(FFile.handle(), STDERR_FILENO) < 0)
        qFatal("cannot redirect standard error");
}

TStandardErrorCapture::~TStandardErrorCapture() {
    // Text still buffered must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
}

QByteArray TStandardErrorCapture::Text() {
    std::fflush(stderr);
    // A second handle has its own position, so reading from the start does not move the one
    // standard error writes at.
    QFile written(FFile.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("<unreadable>");
}

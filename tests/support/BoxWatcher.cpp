#include "BoxWatcher.h"

#include "app/UpdateNotice.h"

#include <QApplication>
#include <QMessageBox>

TBoxWatcher::TBoxWatcher() {
    connect(&FTimer, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Boxes.append(box->text());
            box->accept();
        } else if (auto *notice = qobject_cast<TUpdateNotice *>(modal);
                   notice && !FSeen.contains(notice)) {
            FSeen.append(notice);
            Notices.append(notice->FInternalLabelVersion->text());
        }
    });
    FTimer.start(20);
}

#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Closes every message box as soon as it is shown and keeps its text; notes the version line of
// each update notice, which closes by itself.
class TBoxWatcher : public QObject {
public:
    TBoxWatcher();

    QStringList Boxes;
    QStringList Notices;

private:
    QTimer FTimer;
    QList<QObject *> FSeen;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryFile>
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
    // Guarded, so that a later notice at the address of a closed one is noted too.
    QList<QPointer<QObject>> FSeen;
};

// Without a display the boxes' texts go to standard error: while this object lives, standard
// error goes to a file of its own.
class TStandardErrorCapture {
public:
    TStandardErrorCapture();
    ~TStandardErrorCapture();
    TStandardErrorCapture(const TStandardErrorCapture &) = delete;
    TStandardErrorCapture &operator=(const TStandardErrorCapture &) = delete;

    // What was written so far.
    QByteArray Text();

private:
    QTemporaryFile FFile;
    int FSaved = -1;
};

#pragma once

#include <QString>
#include <QtGlobal>

// Where an automatic run leaves what went wrong, for an administrator to find afterwards: each
// error and each box text goes, with its date and time, to standard error (which a timer's
// journal or cron keeps) and to the error journal beside the executable. Without a window every
// log line goes to standard error, so the errors are there already as lines of the log.
class TAutomaticRunLog {
public:
    // Without AExecutable there is no journal: a client of the installation's service writes
    // nothing in the work folder, and the service keeps the journal.
    TAutomaticRunLog(const QString &AExecutable, bool AEveryLineToStandardError);

    // A line of the log; on standard error only when no window shows the log.
    void LogLine(const QString &ALine) const;
    // An error or a box text of the run.
    void RecordError(const QString &AText) const;

private:
    QString FJournal;
    bool FEveryLine;
};

// One line on standard error, dated as the journal dates its lines, the text on one line.
void WriteDatedLine(const QString &AText);

// Sends every message of Qt and of the program (qDebug, qWarning and the like) to standard error
// as one dated line (WriteDatedLine), so that standard error holds dated lines only. Returns the
// handler it replaces.
QtMessageHandler DataMensagensDoQt();

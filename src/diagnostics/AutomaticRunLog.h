#pragma once

#include <QString>

// Where an automatic run leaves what went wrong, for an administrator to find afterwards: each
// error and each box text goes, with its date and time, to standard error (which a timer's
// journal or cron keeps) and to the error journal beside the executable. Without a window every
// log line goes to standard error, so the errors are there already as lines of the log.
class TAutomaticRunLog {
public:
    TAutomaticRunLog(const QString &AExecutable, bool AEveryLineToStandardError);

    // A line of the log; on standard error only when no window shows the log.
    void LogLine(const QString &ALine) const;
    // An error or a box text of the run.
    void RecordError(const QString &AText) const;

private:
    QString FJournal;
    bool FEveryLine;
};

// One line on standard error, dated as the journal dates its lines.
void WriteDatedLine(const QString &AText);

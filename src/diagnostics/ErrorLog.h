#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// The two log files written for an error that no operation caught, beside the executable and
// named after it: the journal (".error.log", one line per error, only grows) and the detailed log
// (".log", a block per error, starts over once it holds 500 lines).

QString JournalFileName(const QString &AExecutable);
QString DetailedLogFileName(const QString &AExecutable);

// The text as one line: each run of line breaks (CR LF, LF, a lone CR, the Unicode line and
// paragraph separators) and other control characters (C0 but tab, DEL, C1, which could rewrite
// a terminal that shows the log) becomes a single blank, together with the blanks around it; a
// run at the start or the end is dropped. A journal or standard-error entry thus never spans two
// lines, and every line begins with its date.
QString UmaLinha(const QString &AText);

// "<date and time> : <message>", the message on one line (UmaLinha); the time is left out at
// exactly midnight.
QString JournalLine(const QDateTime &ANow, const QString &AMessage,
                    const QLocale &ALocale = QLocale());

// Appends the line to the journal, on one line (UmaLinha), creating the journal when missing.
// Raises EFileError when it cannot.
void AppendJournalLine(const QString &AFileName, const QString &ALine);

// What the detailed log records of one error.
struct TErrorDetails {
    QDateTime Now;
    QString ProgramVersion;
    QString SystemVersion;
    std::optional<QString> ActiveWindowCaption;
    std::optional<QString> FocusedControlName;
    QString ErrorClass;
    QString Message;
};

// The block of 7 to 9 lines: the caption and control lines only when they are known.
QStringList DetailBlock(const TErrorDetails &ADetails, const QLocale &ALocale = QLocale());

// Appends the block to the detailed log, emptying it first when it holds 500 lines or more. A
// file that begins with a byte-order mark keeps its encoding and mark; otherwise the text is
// Latin-1. Raises EFileError when the file cannot be read or written.
void AppendDetailBlock(const QString &AFileName, const QStringList &ABlock);

// The text of the error box: a full stop is added when the message's last character comes after
// "." in the character table, so a message ending in ".", ",", "-", "!" or a blank gets none.
QString ErrorBoxText(const QString &AMessage);

// The name of the error's type, as the program declares it ("EFileError").
QString ErrorClassName(const std::exception &AError);

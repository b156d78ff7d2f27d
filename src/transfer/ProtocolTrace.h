#pragma once

#include <QLoggingCategory>
#include <QString>

// The category "quarvel.rastro" of the debug output, where the trace's lines also go. Its debug
// messages are off unless asked for (MostraRastro, or QT_LOGGING_RULES): the hundreds of lines
// of a run reach standard error only when someone wants them there.
Q_DECLARE_LOGGING_CATEGORY(RastroProtocolo)

// Turns the trace's lines on in the debug output.
void MostraRastro();

// The protocol trace of the transfers, "updateLogger.log" in the current folder: UTF-8, one line
// "hh:mm:ss:zzz message" per event, CR LF, also sent to the debug output (RastroProtocolo). The
// first line of a run empties the file. Nothing is written through a link found at the file's
// name. The FTP password never reaches a line: the transfers mask the argument of the password
// command.
class TProtocolTrace {
public:
    explicit TProtocolTrace(const QString &AFileName = QStringLiteral("updateLogger.log"));

    void Log(const QString &AMessage);

private:
    QString FFileName;
    bool FStarted = false;
};

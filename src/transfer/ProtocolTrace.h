#pragma once

#include <QString>

// The protocol trace of the transfers, "updateLogger.log" in the current folder: UTF-8, one line
// "hh:mm:ss:zzz message" per event, CR LF, also sent to the debug output. The first line of a
// run empties the file. Nothing is written through a link found at the file's name. The FTP
// password never reaches a line: the transfers mask the argument of the password command.
class TProtocolTrace {
public:
    explicit TProtocolTrace(const QString &AFileName = QStringLiteral("updateLogger.log"));

    void Log(const QString &AMessage);

private:
    QString FFileName;
    bool FStarted = false;
};

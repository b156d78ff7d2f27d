#pragma once

#include <QString>

// The protocol trace of the transfers, "updateLogger.log" in the current folder: UTF-8, one line
// "hh:mm:ss:zzz message" per event, CR LF, also sent to the debug output. The first line of a
// run empties the file. The secret (the FTP password) never reaches a line.
class TProtocolTrace {
public:
    explicit TProtocolTrace(const QString &AFileName = QStringLiteral("updateLogger.log"));

    void SetSecret(const QString &ASecret) { FSecret = ASecret; }
    void Log(const QString &AMessage);

private:
    QString FFileName;
    QString FSecret;
    bool FStarted = false;
};

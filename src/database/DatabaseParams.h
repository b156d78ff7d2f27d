#pragma once

#include <QString>
#include <QtGlobal>

// Stored as ordinals in the connection settings file.
enum TDatabaseServerVersion : quint8 { tsvUnknown, tsvFirebird15, tsvFirebird25 };
enum TTypeServer : quint8 { ttsLocal, ttsRemote };

// Connection parameters of one of the suite's databases.
struct TDatabaseParams {
    bool isConfigured = false;
    TTypeServer serverType = ttsLocal;
    QString host;
    qint32 portNumber = 0;
    QString path;
    QString user;
    QString password;
    QString charset;
    TDatabaseServerVersion serverVersion = tsvUnknown;
};

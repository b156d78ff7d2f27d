#pragma once

#include <QString>
#include <QtGlobal>

// The suite's systems. The ordinal is stored in the version table's SOFTWARE column, so a member
// keeps its number for good.
enum TQVSystemas : quint8 {
    qvsFinanceiro,
    qvsEstoque,
    qvsInternacao,
    qvsAmbulatorio,
    qvsFatConvenios,
    qvsFatSUS,
    qvsLaudo,
    qvsPresEletro,
    qvsInternacaoNovo,
    qvsFinanceiroNovo,
    qvsProntoAtendimento,
    qvsRaioX,
    qvsImobilizado,
    qvsUpload,
    qvsSoftwareUpdate,
    qvsDatabaseUpdate,
    qvsIntegral,
    qvsHospitalar,
    qvsEnfermagem
};

// Stored as ordinals in the connection settings file.
enum TDatabaseServerVersion : quint8 { tsvUnknown, tsvFirebird15, tsvFirebird25 };
enum TTypeServer : quint8 { ttsLocal, ttsRemote };

// The file version of an executable or package, as the fixed part of its version resource gives
// it; each number is 0 to 65535 there.
struct TFileVersionNumber {
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 Release = 0;
    qint32 Build = 0;

    friend bool operator==(const TFileVersionNumber &, const TFileVersionNumber &) = default;
};

// The file version from the file's version resource; 0.0.0.0 when it has none.
TFileVersionNumber GetFileVersionNumber(const QString &AFileName);

// "%d.%d.%d.%d".
QString FormatVersion(const TFileVersionNumber &AVersion);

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

// The "Software" string of the file's version resource under its first translation, upper-cased
// and trimmed; empty when the file, the resource, the translation or the string is missing.
QString GetSoftwareFromFile(const QString &AFileName);

// The system a "Software" string names; anything that is not exactly one of the keys gives
// qvsEstoque.
TQVSystemas SistemaFromSoftware(const QString &ASoftware);

// The system the executable belongs to, by its version resource alone.
TQVSystemas GetSistemaFromFile(const QString &AFileName);

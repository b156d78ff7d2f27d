#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace Firebird {
class IMaster;
class IAttachment;
} // namespace Firebird

class TSQLDataSet;

// An input parameter of a statement. A blob's value is the path of the file whose bytes it
// holds: the file is streamed to the server, never held in memory whole.
struct TSQLParam {
    enum class TKind { String, Integer, Blob };
    QString Name;
    TKind Kind;
    QVariant Value;
};

// A connection to a Firebird database through the client library's object-oriented interface,
// with the settings of a dbExpress connection. The login comes from the parameter list:
// "Database" (host/port:path), "User_Name", "Password", "ServerCharSet", "RoleName"; without a
// user name or password the client library's own defaults (ISC_USER, ISC_PASSWORD) apply. Every
// statement runs in a transaction of its own that is committed when it succeeds. Failures raise
// EDatabaseError with the database's own message.
class TSQLConnection : public QObject {
    Q_OBJECT

public:
    explicit TSQLConnection(QObject *AOwner = nullptr);
    ~TSQLConnection() override;

    QString ConnectionName;
    QString DriverName;
    QString GetDriverFunc;
    // The client library; when no file is there, the system's client library serves.
    QString VendorLib;
    bool LoginPrompt = false;
    bool LoadParamsOnConnect = false;
    // "Name=Value" entries.
    QStringList Params;
    // Runs before each opening, and may change every setting above.
    std::function<void(TSQLConnection *ASender)> BeforeConnect;

    // Replaces the parameter list by the entries of a section of an INI file (empty when the
    // section is missing). Raises EFileError when the file cannot be read.
    void LoadParamsFromIniSection(const QString &AFileName, const QString &ASection);
    QString ParamValue(const QString &AName) const;
    void SetParamValue(const QString &AName, const QString &AValue);

    bool Connected() const { return FAttachment != nullptr; }
    void Open();
    void Close();

    // Named parameters (":NAME") of ASql are bound from AParams by name, in the order they stand.
    void ExecuteStatement(const QString &ASql, const QList<TSQLParam> &AParams);
    // The result of a query without parameters, positioned on its first row.
    std::unique_ptr<TSQLDataSet> OpenQuery(const QString &ASql);

private:
    void RequireConnected() const;
    QByteArray AttachmentParameters() const;

    Firebird::IMaster *FMaster = nullptr;
    Firebird::IAttachment *FAttachment = nullptr;
};

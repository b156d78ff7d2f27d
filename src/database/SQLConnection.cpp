/*
 * Opens one attachment to a Firebird database and runs statements on it. Open lets BeforeConnect
 * adjust the settings, loads the client library, packs the login from Params and attaches; Close
 * detaches. ExecuteStatement rewrites named markers into positional ones, lines up the values in
 * that order and commits its own transaction, while OpenQuery hands the attachment to a
 * TSQLDataSet. Both raise an error unless Open has succeeded first, as FMaster and FAttachment are
 * set only there.
 */
#include "database/SQLConnection.h"

#include "database/FirebirdApi.h"
#include "database/FirebirdLibrary.h"
#include "database/InputMessage.h"
#include "database/SQLDataSet.h"
#include "platform/TIniFile.h"

#include <QRegularExpression>
#include <csignal>

using namespace Firebird;

namespace {

// Firebird knows only positional markers: each ":NAME" outside quotes and comments becomes "?",
// and the names are returned in the order they stood.
QString PositionalSql(const QString &ASql, QStringList &ANames) {
    // Quoted text and comments come first in the alternation, so a colon inside them is consumed
    // with the whole piece and never taken for a marker. "SET A = :X WHERE B = ':Y'" becomes "SET
    // A = ? WHERE B = ':Y'" with the single name X.
    static const QRegularExpression pieces(
        QStringLiteral(
            R"('(?:[^']|'')*'|"(?:[^"]|"")*"|--[^\n]*|/\*.*?\*/|:([A-Za-z_][A-Za-z0-9_$]*))"),
        QRegularExpression::DotMatchesEverythingOption);
    QString sql;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch &match : pieces.globalMatch(ASql)) {
        // Only a marker fills group 1. A skipped piece leaves the copy position alone, so its text
        // goes out unchanged with the next copy.
        if (match.capturedLength(1) == 0)
            continue;
        sql += ASql.mid(copied, match.capturedStart() - copied) + u'?';
        copied = match.capturedEnd();
        ANames.append(match.captured(1));
    }
    return sql + ASql.mid(copied);
}

// The result refers into AParams, which must outlive it. A name standing twice in the statement is
// looked up twice, giving each "?" its own value.
const TSQLParam &ParamNamed(const QList<TSQLParam> &AParams, const QString &AName) {
    for (const TSQLParam &param : AParams)
        if (param.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return param;
    throw EDatabaseError(QStringLiteral("O parâmetro %1 do comando não recebeu valor.").arg(AName));
}

QString NameOf(const QString &AEntry) {
    return AEntry.section(u'=', 0, 0).trimmed();
}

// The client library takes SIGINT and SIGTERM over when it first connects, and then the program
// no longer ends on them; the dispositions the program had are put back after each attachment.
class TTerminationSignalsKept {
public:
    TTerminationSignalsKept() {
        // With a null new action, sigaction only reports the current disposition and changes
        // nothing.
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], nullptr, &FSaved[i]);
    }
    ~TTerminationSignalsKept() {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], &FSaved[i], nullptr);
    }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM};
    struct sigaction FSaved[std::size(Signals)];
};

} // namespace

TSQLConnection::TSQLConnection(QObject *AOwner) : QObject(AOwner) {}

TSQLConnection::~TSQLConnection() {
    Close();
}

void TSQLConnection::LoadParamsFromIniSection(const QString &AFileName, const QString &ASection) {
    Params = TIniFile(AFileName).ReadSectionValues(ASection);
}

QString TSQLConnection::ParamValue(const QString &AName) const {
    // The first entry of that name wins, here and in SetParamValue. The value is everything after
    // the first equals sign, so "Password=a=b" yields "a=b".
    for (const QString &entry : Params)
        if (NameOf(entry).compare(AName, Qt::CaseInsensitive) == 0)
            return entry.section(u'=', 1).trimmed();
    return QString();
}

void TSQLConnection::SetParamValue(const QString &AName, const QString &AValue) {
    for (QString &entry : Params)
        if (NameOf(entry).compare(AName, Qt::CaseInsensitive) == 0) {
            entry = AName + u'=' + AValue;
            return;
        }
    Params.append(AName + u'=' + AValue);
}

QByteArray TSQLConnection::AttachmentParameters() const {
    return FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        TFbPtr<IXpbBuilder> dpb(
            FMaster->getUtilInterface()->getXpbBuilder(AStatus, IXpbBuilder::DPB, nullptr, 0));
        const std::pair<unsigned char, QString> entries[] = {
            {isc_dpb_user_name, ParamValue(QStringLiteral("User_Name"))},
            {isc_dpb_password, ParamValue(QStringLiteral("Password"))},
            {isc_dpb_lc_ctype, ParamValue(QStringLiteral("ServerCharSet"))},
            {isc_dpb_sql_role_name, ParamValue(QStringLiteral("RoleName"))}};
        // Empty settings are left out rather than sent as empty strings, which lets the client
        // library's defaults apply.
        for (const auto &[tag, value] : entries)
            if (!value.isEmpty())
                dpb->insertString(AStatus, tag, value.toUtf8().constData());
        // getBuffer points into the builder's own memory, so the bytes are copied before the
        // builder goes away.
        return QByteArray(reinterpret_cast<const char *>(dpb->getBuffer(AStatus)),
                          int(dpb->getBufferLength(AStatus)));
    });
}

void TSQLConnection::Open() {
    if (FAttachment)
        return;
    // Must run before VendorLib and Params are read below, or its changes would miss this opening.
    if (BeforeConnect)
        BeforeConnect(this);
    // Lives until the function is left, so the signals are put back after a failed attachment too.
    const TTerminationSignalsKept signalsKept;
    FMaster = LoadFirebirdMaster(VendorLib);
    const QByteArray database = ParamValue(QStringLiteral("Database")).toUtf8();
    const QByteArray parameters = AttachmentParameters();
    FAttachment = FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        TFbPtr<IProvider> provider(FMaster->getDispatcher());
        return provider->attachDatabase(
            AStatus, database.constData(), unsigned(parameters.size()),
            reinterpret_cast<const unsigned char *>(parameters.constData()));
    });
}

void TSQLConnection::Close() {
    if (!FAttachment)
        return;
    // A connection that cannot say goodbye (a server gone) is dropped all the same.
    EndOrRelease(FMaster, FAttachment, [](IAttachment *AAttachment, CheckStatusWrapper *AStatus) {
        AAttachment->detach(AStatus);
    });
    FAttachment = nullptr;
}

void TSQLConnection::RequireConnected() const {
    if (!FAttachment)
        throw EDatabaseError(QStringLiteral("A conexão com o banco de dados não está aberta."));
}

void TSQLConnection::ExecuteStatement(const QString &ASql, const QList<TSQLParam> &AParams) {
    RequireConnected();
    QStringList names;
    const QByteArray sql = PositionalSql(ASql, names).toUtf8();
    QList<TSQLParam> values;
    for (const QString &name : names)
        values.append(ParamNamed(AParams, name));

    // Declared before the statement and the input message so that it is destroyed after them, as
    // both are built on it. An exception on the way skips Commit.
    TFbTransaction transaction(FMaster, FAttachment);
    TFbPtr<IStatement> statement(FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        return FAttachment->prepare(AStatus, transaction.Get(), 0, sql.constData(), SQL_DIALECT_V6,
                                    IStatement::PREPARE_PREFETCH_METADATA);
    }));
    TInputMessage input(FMaster, FAttachment, transaction.Get(), statement.get(), values);
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        statement->execute(AStatus, transaction.Get(), input.Metadata(), input.Buffer(), nullptr,
                           nullptr);
    });
    transaction.Commit();
}

std::unique_ptr<TSQLDataSet> TSQLConnection::OpenQuery(const QString &ASql) {
    RequireConnected();
    // The data set keeps the attachment as a plain pointer, so it has to be destroyed before
    // Close.
    return std::make_unique<TSQLDataSet>(FMaster, FAttachment, ASql);
}

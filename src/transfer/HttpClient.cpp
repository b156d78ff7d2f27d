#include "transfer/HttpClient.h"

#include "transfer/CurlTransfer.h"
#include "transfer/TransferErrorText.h"
#include "transfer/TransferLimits.h"
#include "transfer/WebRoute.h"

#include <QUrl>
#include <memory>
#include <optional>

namespace {

struct THeaders {
    QStringList Lines;
    QString StatusLine;
    QString Reason;
};

// Every redirection's answer arrives here; only the last answer's lines are kept.
size_t CollectHeader(char *AData, size_t ASize, size_t ACount, void *AHeaders) noexcept {
    auto *headers = static_cast<THeaders *>(AHeaders);
    const QString line = QString::fromLatin1(AData, qsizetype(ASize * ACount)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        headers->Lines.clear();
        headers->StatusLine = line;
        headers->Reason = line.section(u' ', 2);
    }
    if (!line.isEmpty())
        headers->Lines.append(line);
    return ASize * ACount;
}

using THeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The download web server's requests. A request to the web server of the files, which shares its
// connection, sends none of them: its address names the file's content, and "Pragma: no-cache"
// would make a caching proxy pass every query on and fetch the file anew.
THeaderList SuiteHeaders() {
    curl_slist *headers = nullptr;
    for (const char *header :
         {"User-Agent: Mozilla/4.0 (compatible; ICS)",
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*", "Pragma: no-cache"})
        headers = curl_slist_append(headers, header);
    return THeaderList(headers, &curl_slist_free_all);
}

// libcurl keeps its own copy of the URL; the header list must outlive the request. A request that
// shares its connection keeps it open, which HTTP/1.0 would close.
void SetRequest(CURL *AEasy, const QString &AUrl, bool AShared, curl_slist *ARequestHeaders,
                THeaders &AHeaders) {
    curl_easy_setopt(AEasy, CURLOPT_URL, AUrl.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_NOBODY, 1L);
    if (!AShared)
        curl_easy_setopt(AEasy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(AEasy, CURLOPT_HTTPHEADER, ARequestHeaders);
    curl_easy_setopt(AEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(AEasy, CURLOPT_MAXREDIRS, MaxRedirections);
    curl_easy_setopt(AEasy, CURLOPT_ACCEPT_ENCODING, nullptr);
    // The length lines are read by the caller; libcurl would refuse one that is not a number.
    curl_easy_setopt(AEasy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(AEasy, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(AEasy, CURLOPT_HEADERDATA, &AHeaders);
}

bool IsHttps(const QString &AUrl) {
    return QUrl(AUrl).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The address the redirections led the request to; empty when it was not redirected.
QString RedirectionOf(CURL *AEasy) {
    long redirections = 0;
    char *effective = nullptr;
    curl_easy_getinfo(AEasy, CURLINFO_REDIRECT_COUNT, &redirections);
    curl_easy_getinfo(AEasy, CURLINFO_EFFECTIVE_URL, &effective);
    return redirections > 0 ? QString::fromUtf8(effective) : QString();
}

// 426 asks for an upgrade of the connection, which for a web server means TLS.
bool AsksForTlsStatus(long AStatus, const QString &AReason) {
    return AStatus == 426 || AsksForTls(AReason);
}

// 401 and 407 ask for credentials; their answer still carries the header lines asked for.
bool IsErrorStatus(long AStatus) {
    return AStatus >= 400 && AStatus != 401 && AStatus != 407;
}

} // namespace

class THttpHead::TPrivate {
public:
    TPrivate(TProtocolTrace &ATrace, const QString &AUrl, const TWebRoute &ARoute);

    void Start(THttpHead *AOwner);
    void Cancel() { FTransfer.Cancel(); }

private:
    void ReportDocData(qint64 AReceived);
    void ReportEnd();
    std::optional<ETransferError> FailureOfEnd() const;
    ETransferError ResultFailure() const;
    ETransferError StatusFailure(long AStatus) const;
    ETransferError Failure(TTransferFailure AKind, CURLcode AResult = CURLE_OK) const;
    TTransferFacts Facts() const;

    THttpHead *FOwner = nullptr;
    QString FUrl;
    TWebRoute FRoute;
    THeaderList FRequestHeaders;
    THeaders FHeaders;
    qint64 FReported = 0;
    // Last, so that the request stops before what its callbacks use goes.
    TCurlTransfer FTransfer;
};

THttpHead::TPrivate::TPrivate(TProtocolTrace &ATrace, const QString &AUrl, const TWebRoute &ARoute)
    : FUrl(AUrl), FRoute(ARoute),
      FRequestHeaders(ARoute.Connections ? THeaderList(nullptr, &curl_slist_free_all)
                                         : SuiteHeaders()),
      FTransfer(ATrace, HttpTimeLimitSeconds) {
    // A limit for the whole request, since a server that sends a line now and then would
    // otherwise hold it for ever.
    FTransfer.SetTimeLimit(HttpTimeLimitSeconds);
    SetRequest(FTransfer.Handle(), FUrl, FRoute.Connections != nullptr, FRequestHeaders.get(),
               FHeaders);
    ApplyRoute(FTransfer, FRoute);
}

void THttpHead::TPrivate::Start(THttpHead *AOwner) {
    FOwner = AOwner;
    if (FRoute.Tls.Enabled && !IsHttps(FUrl)) {
        const ETransferError refusal = Failure(TTransferFailure::InvalidRequest);
        QMetaObject::invokeMethod(
            FOwner, [owner = FOwner, refusal] { emit owner->Failed(refusal); },
            Qt::QueuedConnection);
        return;
    }
    QObject::connect(&FTransfer, &TCurlTransfer::Received, FOwner,
                     [this](qint64 AReceived) { ReportDocData(AReceived); });
    QObject::connect(&FTransfer, &TCurlTransfer::Ended, FOwner, [this] { ReportEnd(); });
    FTransfer.Start();
}

void THttpHead::TPrivate::ReportDocData(qint64 AReceived) {
    const qint64 length = AReceived - FReported;
    FReported = AReceived;
    emit FOwner->DocData(length);
}

void THttpHead::TPrivate::ReportEnd() {
    if (const std::optional<ETransferError> failure = FailureOfEnd())
        emit FOwner->Failed(*failure);
    else
        emit FOwner->Finished(FHeaders.Lines);
}

std::optional<ETransferError> THttpHead::TPrivate::FailureOfEnd() const {
    if (FTransfer.Cancelled())
        return Failure(TTransferFailure::Cancelled);
    if (FTransfer.TimeOut() != TCurlTransfer::NoTimeOut)
        return Failure(TTransferFailure::TimedOut);
    long status = 0;
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_RESPONSE_CODE, &status);
    if (const std::optional<TTransferFailure> proxy =
            ProxyFailure(FRoute, FTransfer.Handle(), FTransfer.Result(), status))
        return Failure(*proxy, FTransfer.Result());
    if (FTransfer.Result() != CURLE_OK)
        return ResultFailure();
    if (!IsErrorStatus(status))
        return std::nullopt;
    return StatusFailure(status);
}

ETransferError THttpHead::TPrivate::ResultFailure() const {
    const CURLcode result = FTransfer.Result();
    TTransferFailure kind = FailureKindOf(result);
    TTransferFacts facts = Facts();
    // Only https is allowed, and the address asked for was one: a redirection led elsewhere,
    // which libcurl did not follow and so did not count.
    if (FRoute.Tls.Enabled && result == CURLE_UNSUPPORTED_PROTOCOL) {
        kind = TTransferFailure::TlsUnavailable;
        char *redirection = nullptr;
        curl_easy_getinfo(FTransfer.Handle(), CURLINFO_EFFECTIVE_URL, &redirection);
        facts.RedirectUrl = QString::fromUtf8(redirection);
    }
    // Without TLS a request may go in clear before a redirection to https, so the message of a
    // server without TLS, which says that nothing did, does not hold.
    if (!FRoute.Tls.Enabled && kind == TTransferFailure::TlsUnavailable)
        kind = TTransferFailure::Other;
    return TransferFailure(kind, result, facts);
}

ETransferError THttpHead::TPrivate::StatusFailure(long AStatus) const {
    TTransferFacts facts = Facts();
    facts.HttpStatus = AStatus;
    facts.ReasonPhrase = FHeaders.Reason;
    facts.ServerReply = FHeaders.StatusLine;
    const bool asksForTls = !FRoute.Tls.Enabled && AsksForTlsStatus(AStatus, FHeaders.Reason);
    return TransferFailure(
        asksForTls ? TTransferFailure::TlsRequired : TTransferFailure::HttpStatus, CURLE_OK, facts);
}

ETransferError THttpHead::TPrivate::Failure(TTransferFailure AKind, CURLcode AResult) const {
    return TransferFailure(AKind, AResult, Facts());
}

TTransferFacts THttpHead::TPrivate::Facts() const {
    TTransferFacts facts;
    facts.Protocol = TTransferProtocol::Http;
    facts.Url = FUrl;
    facts.RedirectUrl = RedirectionOf(FTransfer.Handle());
    facts.CurlDetail = FTransfer.ErrorText();
    facts.CaFile = FRoute.Tls.ArquivoCa;
    facts.Proxy = FRoute.Proxy;
    return facts;
}

THttpHead::THttpHead(std::unique_ptr<TPrivate> APrivate, QObject *AParent)
    : QObject(AParent), d(std::move(APrivate)) {}

THttpHead::~THttpHead() = default;

void THttpHead::Cancel() {
    d->Cancel();
}

THttpClient::THttpClient(TProtocolTrace &ATrace) : FTrace(ATrace) {}

THttpHead *THttpClient::Head(const QString &AUrl, const TWebRoute &ARoute, QObject *AParent) {
    auto *request =
        new THttpHead(std::make_unique<THttpHead::TPrivate>(FTrace, AUrl, ARoute), AParent);
    request->d->Start(request);
    return request;
}

qint64 AnnouncedSize(const QStringList &AHeaderLines) {
    qint64 size = 0;
    for (const QString &line : AHeaderLines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || !line.toLower().contains(QLatin1String("length")))
            continue;
        bool isNumber = false;
        const qint64 value = line.mid(colon + 1).trimmed().toLongLong(&isNumber);
        size = isNumber ? value : 0;
    }
    return size;
}

#include "transfer/HttpClient.h"

#include "transfer/CurlTransfer.h"
#include "platform/QVError.h"

#include <QScopeGuard>
#include <memory>

namespace {

constexpr int HttpTimeLimitSeconds = 30;
constexpr long MaxRedirections = 5;

struct THeaders {
    QStringList Lines;
    QString Reason;
};

// Every redirection's answer arrives here; only the last answer's lines are kept.
size_t CollectHeader(char *AData, size_t ASize, size_t ACount, void *AHeaders) {
    auto *headers = static_cast<THeaders *>(AHeaders);
    const QString line = QString::fromLatin1(AData, qsizetype(ASize * ACount)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        headers->Lines.clear();
        headers->Reason = line.section(u' ', 2);
    }
    if (!line.isEmpty())
        headers->Lines.append(line);
    return ASize * ACount;
}

size_t DiscardDocument(char *, size_t ASize, size_t ACount, void *) {
    return ASize * ACount;
}

using THeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

THeaderList SuiteHeaders() {
    curl_slist *headers = nullptr;
    for (const char *header :
         {"User-Agent: Mozilla/4.0 (compatible; ICS)",
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*", "Pragma: no-cache"})
        headers = curl_slist_append(headers, header);
    return THeaderList(headers, &curl_slist_free_all);
}

// libcurl keeps its own copy of the URL; the header list must outlive the request.
void SetRequest(CURL *AEasy, const QString &AUrl, curl_slist *ARequestHeaders, THeaders &AHeaders) {
    curl_easy_setopt(AEasy, CURLOPT_URL, AUrl.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(AEasy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(AEasy, CURLOPT_HTTPHEADER, ARequestHeaders);
    curl_easy_setopt(AEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(AEasy, CURLOPT_MAXREDIRS, MaxRedirections);
    curl_easy_setopt(AEasy, CURLOPT_ACCEPT_ENCODING, nullptr);
    // The length lines are read by the caller; libcurl would refuse one that is not a number.
    curl_easy_setopt(AEasy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(AEasy, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(AEasy, CURLOPT_HEADERDATA, &AHeaders);
    curl_easy_setopt(AEasy, CURLOPT_WRITEFUNCTION, &DiscardDocument);
}

QString FailureText(CURLcode AResult, const TCurlTransfer &ATransfer, const QString &AUrl) {
    const ETransferError::TKind kind = ATransfer.FailureKind(AResult);
    if (kind == ETransferError::Cancelled)
        return QStringLiteral("A consulta a %1 foi cancelada.").arg(AUrl);
    if (kind == ETransferError::TimedOut)
        return QStringLiteral("O servidor de downloads não respondeu em %1 segundos à consulta "
                              "de %2.")
            .arg(HttpTimeLimitSeconds)
            .arg(AUrl);
    if (AResult == CURLE_TOO_MANY_REDIRECTS)
        return QStringLiteral("O servidor de downloads redirecionou a consulta de %1 mais de %2 "
                              "vezes.")
            .arg(AUrl)
            .arg(MaxRedirections);
    return QStringLiteral("Não foi possível consultar %1: %2").arg(AUrl, ATransfer.ErrorText());
}

} // namespace

THttpClient::THttpClient(TProtocolTrace &ATrace) : FTrace(ATrace) {}

QStringList THttpClient::Head(const QString &AUrl,
                              const std::function<void(qint64 ALength)> &ADocData) {
    TCurlTransfer transfer(FTrace, HttpTimeLimitSeconds);
    // A limit for the whole request, since a server that sends a line now and then would
    // otherwise hold it for ever.
    transfer.SetTimeLimit(HttpTimeLimitSeconds);
    CURL *easy = transfer.Handle();
    const THeaderList requestHeaders = SuiteHeaders();
    THeaders headers;
    SetRequest(easy, AUrl, requestHeaders.get(), headers);
    qint64 reported = 0;
    if (ADocData)
        transfer.SetProgress([&](qint64 AReceived) {
            ADocData(AReceived - reported);
            reported = AReceived;
        });

    FActive = &transfer;
    const auto inactive = qScopeGuard([this] { FActive = nullptr; });
    const CURLcode result = transfer.Perform();
    if (result != CURLE_OK)
        throw ETransferError(transfer.FailureKind(result), FailureText(result, transfer, AUrl));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status != 401 && status != 407)
        throw ETransferError(
            ETransferError::Failed,
            headers.Reason.isEmpty()
                ? QStringLiteral("O servidor de downloads respondeu %1 a %2.").arg(status).arg(AUrl)
                : headers.Reason);
    return headers.Lines;
}

void THttpClient::Cancel() {
    if (FActive)
        FActive->Cancel();
}

qint64 TamanhoAnunciado(const QStringList &AHeaderLines) {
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

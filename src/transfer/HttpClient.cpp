#include "HttpClient.h"

#include "CurlTransfer.h"
#include "QVError.h"

namespace {

constexpr int HttpInactivitySeconds = 30;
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

} // namespace

THttpClient::THttpClient(TProtocolTrace &ATrace) : FTrace(ATrace) {}

QStringList THttpClient::Head(const QString &AUrl,
                              const std::function<void(qint64 ALength)> &ADocData) {
    TCurlTransfer transfer(FTrace, HttpInactivitySeconds);
    CURL *easy = transfer.Handle();
    const QByteArray url = AUrl.toUtf8();
    curl_slist *requestHeaders = nullptr;
    for (const char *header :
         {"User-Agent: Mozilla/4.0 (compatible; ICS)",
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*", "Pragma: no-cache"})
        requestHeaders = curl_slist_append(requestHeaders, header);
    THeaders headers;

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirections);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
    // The length lines are read by the caller; libcurl would refuse one that is not a number.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DiscardDocument);
    qint64 reported = 0;
    if (ADocData)
        transfer.SetProgress([&](qint64 AReceived) {
            ADocData(AReceived - reported);
            reported = AReceived;
        });

    FActive = &transfer;
    const CURLcode result = transfer.Perform();
    FActive = nullptr;
    curl_slist_free_all(requestHeaders);

    if (transfer.Cancelled())
        throw EQVError(QStringLiteral("A consulta a %1 foi cancelada.").arg(AUrl));
    if (transfer.TimedOut() || result == CURLE_OPERATION_TIMEDOUT)
        throw EQVError(QStringLiteral("O servidor de downloads ficou %1 segundos sem responder "
                                      "à consulta de %2.")
                           .arg(HttpInactivitySeconds)
                           .arg(AUrl));
    if (result == CURLE_TOO_MANY_REDIRECTS)
        throw EQVError(QStringLiteral("O servidor de downloads redirecionou a consulta de %1 "
                                      "mais de %2 vezes.")
                           .arg(AUrl)
                           .arg(MaxRedirections));
    if (result != CURLE_OK)
        throw EQVError(
            QStringLiteral("Não foi possível consultar %1: %2").arg(AUrl, transfer.ErrorText()));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status != 401 && status != 407)
        throw EQVError(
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

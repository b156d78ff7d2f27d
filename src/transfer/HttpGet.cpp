#include "transfer/HttpGet.h"

#include "transfer/CurlTransfer.h"
#include "transfer/Download.h"
#include "transfer/TransferErrorText.h"
#include "transfer/TransferLimits.h"
#include "transfer/WebRoute.h"

#include <QRegularExpression>
#include <optional>

namespace {

using THeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What the answer's header says about the body that follows; the answer to a redirection is
// replaced by the next one.
struct TAnswer {
    long Status = 0;
    QString Reason;
    std::optional<quint64> Length;
    // "bytes FIRST-LAST/TOTAL" of a partial answer.
    std::optional<qint64> RangeFirst;
    std::optional<quint64> RangeTotal;
    // A Content-Encoding other than identity.
    QString Encoding;
};

std::optional<quint64> Number(const QString &AText) {
    bool isNumber = false;
    const quint64 value = AText.trimmed().toULongLong(&isNumber);
    return isNumber ? std::optional(value) : std::nullopt;
}

void ReadRange(const QString &AValue, TAnswer &AAnswer) {
    static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-\\d+/(\\d+|\\*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(AValue.trimmed());
    if (!match.hasMatch())
        return;
    AAnswer.RangeFirst = qint64(match.captured(1).toULongLong());
    AAnswer.RangeTotal = Number(match.captured(2));
}

// Caches on the way check with the server before they hand out their copy.
THeaderList RequestHeaders(bool ARevalidate) {
    curl_slist *headers = nullptr;
    if (ARevalidate)
        for (const char *header : {"Cache-Control: no-cache", "Pragma: no-cache"})
            headers = curl_slist_append(headers, header);
    return THeaderList(headers, &curl_slist_free_all);
}

} // namespace

class THttpGet::TPrivate {
public:
    TPrivate(TProtocolTrace &ATrace, const QString &AUrl, const TWebRoute &ARoute,
             const TArquivoLocal &ALocalPath, bool AResume, quint64 AMaxBytes, bool ARevalidate);

    void Start(THttpGet *AOwner);
    void Cancel() { FTransfer.Cancel(); }
    void SetDeadline(int ASeconds);
    quint64 Fetched() const { return FDownload.Received(); }

private:
    static size_t OnHeader(char *AData, size_t ASize, size_t ACount, void *AThis) noexcept;
    static size_t OnData(char *AData, size_t ASize, size_t ACount, void *AThis) noexcept;
    bool ReadHeader(const QString &ALine);
    bool TakeAnswer();
    void ReportEnd();
    std::optional<ETransferError> FailureOfEnd();
    std::optional<ETransferError> DownloadFailure();
    ETransferError ResultFailure();
    ETransferError Failure(TTransferFailure AKind, CURLcode AResult = CURLE_OK) const;
    TTransferFacts Facts() const;

    THttpGet *FOwner = nullptr;
    QString FUrl;
    TWebRoute FRoute;
    QString FLocalPath;
    TDownload FDownload;
    THeaderList FRequestHeaders;
    QByteArray FRange;
    TAnswer FAnswer;
    // The server answered a range other than the one asked for.
    bool FOtherRange = false;
    // A successful answer carries the file; only its body reaches the local file.
    bool FAnswerTaken = false;
    int FDeadlineSeconds = 0;
    // Last, so that the transfer stops before what its callbacks use goes.
    TCurlTransfer FTransfer;
};

THttpGet::TPrivate::TPrivate(TProtocolTrace &ATrace, const QString &AUrl, const TWebRoute &ARoute,
                             const TArquivoLocal &ALocalPath, bool AResume, quint64 AMaxBytes,
                             bool ARevalidate)
    : FUrl(AUrl), FRoute(ARoute), FLocalPath(ALocalPath.Caminho()),
      FDownload(ALocalPath, AResume ? ResumeOffset(ALocalPath) : 0, AMaxBytes),
      FRequestHeaders(RequestHeaders(ARevalidate)), FTransfer(ATrace, FtpInactivitySeconds) {
    CURL *easy = FTransfer.Handle();
    FTransfer.SetMinimumSpeed(MinimumBytesPerSecond * SpeedPeriodSeconds, SpeedPeriodSeconds);
    ApplyRoute(FTransfer, FRoute);
    curl_easy_setopt(easy, CURLOPT_URL, FUrl.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, FRequestHeaders.get());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirections);
    // An error page is not the file: libcurl ends the transfer at an error status, unwritten.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 102400L);
    // A range, unlike libcurl's resume, lets a server that ignores it send the whole file.
    if (FDownload.ResumedPart() > 0) {
        FRange = QByteArray::number(FDownload.ResumedPart()) + '-';
        curl_easy_setopt(easy, CURLOPT_RANGE, FRange.constData());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TPrivate::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    FTransfer.SetDataReceiver(&TPrivate::OnData, this);
}

void THttpGet::TPrivate::Start(THttpGet *AOwner) {
    FOwner = AOwner;
    QObject::connect(&FTransfer, &TCurlTransfer::Received, FOwner, [this](qint64 ADownloaded) {
        emit FOwner->Progress(FDownload.ResumedPart() + ADownloaded, FDownload.AnnouncedSize());
    });
    QObject::connect(&FTransfer, &TCurlTransfer::Ended, FOwner, [this] { ReportEnd(); });
    FTransfer.Start();
}

void THttpGet::TPrivate::SetDeadline(int ASeconds) {
    FDeadlineSeconds = ASeconds;
    FTransfer.SetTimeLimit(ASeconds);
}

size_t THttpGet::TPrivate::OnHeader(char *AData, size_t ASize, size_t ACount,
                                    void *AThis) noexcept {
    const size_t bytes = ASize * ACount;
    const QString line = QString::fromLatin1(AData, qsizetype(bytes)).trimmed();
    return static_cast<TPrivate *>(AThis)->ReadHeader(line) ? bytes : 0;
}

// The body of an answer that is not the file (a redirection libcurl does not follow, a 304) is
// dropped: it must neither replace a file nor be appended to a part.
size_t THttpGet::TPrivate::OnData(char *AData, size_t ASize, size_t ACount, void *AThis) noexcept {
    auto *self = static_cast<TPrivate *>(AThis);
    if (!self->FAnswerTaken)
        return ASize * ACount;
    return ReceiveData(AData, ASize, ACount, &self->FDownload);
}

// False stops the transfer. The empty line ends an answer's header; only a successful answer,
// the last one, carries the file.
bool THttpGet::TPrivate::ReadHeader(const QString &ALine) {
    if (ALine.startsWith(QLatin1String("HTTP/"))) {
        FAnswer = TAnswer();
        FAnswer.Status = ALine.section(u' ', 1, 1).toLong();
        FAnswer.Reason = ALine.section(u' ', 2);
        return true;
    }
    if (ALine.isEmpty())
        return FAnswer.Status < 200 || FAnswer.Status >= 300 || TakeAnswer();
    const QString name = ALine.section(u':', 0, 0).trimmed().toLower();
    const QString value = ALine.section(u':', 1);
    if (name == QLatin1String("content-length"))
        FAnswer.Length = Number(value);
    else if (name == QLatin1String("content-range"))
        ReadRange(value, FAnswer);
    else if (name == QLatin1String("content-encoding") &&
             value.trimmed().compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0)
        FAnswer.Encoding = value.trimmed();
    return true;
}

// A whole file (200) replaces the part already here; a partial one must begin right after it.
// The updater asks for no encoding, so a compressed body is not the published file: its bytes
// would reach the local file, and a list or its signature would read as damaged.
bool THttpGet::TPrivate::TakeAnswer() {
    FAnswerTaken = true;
    if (!FAnswer.Encoding.isEmpty())
        return false;
    if (FAnswer.Status == 206) {
        if (FAnswer.RangeFirst != FDownload.ResumedPart()) {
            FOtherRange = true;
            return false;
        }
        return !FAnswer.RangeTotal || FDownload.NoteAnnouncedSize(*FAnswer.RangeTotal);
    }
    FDownload.TakeWhole();
    return !FAnswer.Length || FDownload.NoteAnnouncedSize(*FAnswer.Length);
}

void THttpGet::TPrivate::ReportEnd() {
    if (const std::optional<ETransferError> failure = FailureOfEnd())
        emit FOwner->Failed(*failure);
    else
        emit FOwner->Finished(FDownload.AnnouncedSize());
}

std::optional<ETransferError> THttpGet::TPrivate::FailureOfEnd() {
    // An answer libcurl ends without an error yet without the file leaves the local file as it
    // was.
    if (FTransfer.Succeeded() && !FAnswerTaken)
        return Failure(TTransferFailure::HttpStatus);
    if (FTransfer.Succeeded()) {
        try {
            FDownload.Finish();
            return std::nullopt;
        } catch (const EFileError &error) {
            TTransferFacts facts = Facts();
            facts.LocalDetail = error.Message();
            return TransferFailure(TTransferFailure::LocalFile, CURLE_OK, facts);
        }
    }
    if (const std::optional<ETransferError> failure = DownloadFailure())
        return failure;
    FDownload.Close();
    if (!FAnswer.Encoding.isEmpty())
        return Failure(TTransferFailure::ContentEncoding);
    if (FTransfer.Cancelled())
        return Failure(TTransferFailure::Cancelled);
    if (FTransfer.TimeOut() != TCurlTransfer::NoTimeOut)
        return Failure(TimeOutKind(FTransfer.TimeOut()));
    return ResultFailure();
}

// What the download itself stopped for; a part that cannot be continued is of no use.
std::optional<ETransferError> THttpGet::TPrivate::DownloadFailure() {
    const CURLcode result = FTransfer.Result();
    long status = 0;
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_RESPONSE_CODE, &status);
    if (std::optional<ETransferError> stop = FDownload.StopFailure(result, Facts()))
        return stop;
    // A part nobody asked for says nothing of the local file, which stays as it was.
    if (FOtherRange && FDownload.ResumedPart() == 0)
        return Failure(TTransferFailure::HttpStatus, result);
    if (FOtherRange || (FDownload.ResumedPart() > 0 && status == 416)) {
        FDownload.Remove();
        return Failure(TTransferFailure::ResumeRefused, result);
    }
    return std::nullopt;
}

ETransferError THttpGet::TPrivate::ResultFailure() {
    const CURLcode result = FTransfer.Result();
    long status = 0;
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_RESPONSE_CODE, &status);
    if (const std::optional<TTransferFailure> proxy =
            ProxyFailure(FRoute, FTransfer.Handle(), result, status))
        return Failure(*proxy, result);
    if (result == CURLE_HTTP_RETURNED_ERROR)
        return Failure(status == 404 || status == 410 ? TTransferFailure::File
                                                      : TTransferFailure::HttpStatus,
                       result);
    // Only https may be followed, and a redirection led elsewhere; libcurl then names that
    // address as the effective one.
    char *effective = nullptr;
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_EFFECTIVE_URL, &effective);
    if (FRoute.Tls.Enabled && result == CURLE_UNSUPPORTED_PROTOCOL && effective &&
        !QByteArray(effective).toLower().startsWith("https:"))
        return Failure(TTransferFailure::TlsUnavailable, result);
    return Failure(FailureKindOf(result), result);
}

ETransferError THttpGet::TPrivate::Failure(TTransferFailure AKind, CURLcode AResult) const {
    return TransferFailure(AKind, AResult, Facts());
}

TTransferFacts THttpGet::TPrivate::Facts() const {
    TTransferFacts facts;
    facts.Protocol = TTransferProtocol::HttpFile;
    facts.Url = FUrl;
    char *effective = nullptr;
    long redirections = 0;
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_REDIRECT_COUNT, &redirections);
    curl_easy_getinfo(FTransfer.Handle(), CURLINFO_EFFECTIVE_URL, &effective);
    if (redirections > 0 && effective)
        facts.RedirectUrl = QString::fromUtf8(effective);
    facts.File = FUrl.section(u'/', -1).section(u'?', 0, 0);
    facts.HttpStatus = FAnswer.Status;
    facts.ReasonPhrase = FAnswer.Reason;
    facts.HeldBefore = FDownload.ResumedPart();
    facts.Limit = FDownload.Limit();
    facts.LimitIsAnnounced = FDownload.LimitIsAnnounced();
    facts.LocalPath = FLocalPath;
    facts.CurlDetail = FTransfer.ErrorText();
    facts.Tls = FRoute.Tls.Enabled;
    facts.DeadlineSeconds = FDeadlineSeconds;
    facts.CaFile = FRoute.Tls.ArquivoCa;
    facts.Proxy = FRoute.Proxy;
    facts.ContentEncoding = FAnswer.Encoding;
    return facts;
}

THttpGet::THttpGet(std::unique_ptr<TPrivate> APrivate, QObject *AParent)
    : TFileGet(AParent), d(std::move(APrivate)) {}

THttpGet::~THttpGet() = default;

void THttpGet::Cancel() {
    d->Cancel();
}

void THttpGet::SetDeadline(int ASeconds) {
    d->SetDeadline(ASeconds);
}

quint64 THttpGet::Fetched() const {
    return d->Fetched();
}

// Beside THttpGet's own parts, which only this file sees.
TFileGet *THttpClient::Get(const QString &AUrl, const TWebRoute &ARoute,
                           const TArquivoLocal &ALocalPath, bool AResume, quint64 AMaxBytes,
                           bool ARevalidate, QObject *AParent) {
    auto *retrieval =
        new THttpGet(std::make_unique<THttpGet::TPrivate>(FTrace, AUrl, ARoute, ALocalPath, AResume,
                                                          AMaxBytes, ARevalidate),
                     AParent);
    retrieval->d->Start(retrieval);
    return retrieval;
}

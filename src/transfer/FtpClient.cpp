#include "transfer/FtpClient.h"

#include "platform/QVError.h"
#include "transfer/CurlTransfer.h"
#include "transfer/Download.h"
#include "transfer/TlsProbe.h"
#include "transfer/TransferErrorText.h"
#include "transfer/TransferLimits.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

using TCommandList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The control connection's replies, which libcurl hands over line by line: the "213 <size>"
// reply to the size query goes to the download, and the last refusal is kept, since its text may
// tell that the server demands TLS. libcurl calls in here, so nothing may be thrown.
class TControlReplies {
public:
    explicit TControlReplies(TDownload &ADownload) : FDownload(ADownload) {}

    // False stops the transfer.
    bool Read(const QByteArray &ALine);
    // The last reply with a 4xx or 5xx code, its lines joined; empty when there was none.
    const QString &LastRefusal() const { return FLastRefusal; }
    // The server accepted the transfer command with a preliminary reply (1xx): the data are to
    // come over the data connection.
    bool TransferAccepted() const { return FTransferAccepted; }
    // The server sent a reply, the greeting at least.
    bool Heard() const { return FHeard; }
    // The server agreed to AUTH TLS (234).
    bool TlsAccepted() const { return FTlsAccepted; }

private:
    bool ReadSize(const QByteArray &ANumber);

    TDownload &FDownload;
    // The lines so far of a reply that spans several.
    QByteArray FReply;
    QString FLastRefusal;
    bool FTransferAccepted = false;
    bool FHeard = false;
    bool FTlsAccepted = false;
};

// The last line of a reply is its code and a blank; the lines before it, "<code>-" and text.
bool EndsReply(const QByteArray &ALine) {
    return ALine.size() >= 3 &&
           std::all_of(ALine.begin(), ALine.begin() + 3,
                       [](char AChar) { return AChar >= '0' && AChar <= '9'; }) &&
           (ALine.size() == 3 || ALine[3] == ' ');
}

bool TControlReplies::Read(const QByteArray &ALine) {
    FReply += (FReply.isEmpty() ? QByteArray() : QByteArray(" ")) + ALine;
    if (!EndsReply(ALine))
        return true;
    const QByteArray reply = std::exchange(FReply, QByteArray());
    FHeard = true;
    if (reply.startsWith("234"))
        FTlsAccepted = true;
    if (reply.startsWith('4') || reply.startsWith('5'))
        FLastRefusal = QString::fromUtf8(reply);
    if (reply.startsWith('1'))
        FTransferAccepted = true;
    return !ALine.startsWith("213 ") || ReadSize(ALine.mid(4).trimmed());
}

bool TControlReplies::ReadSize(const QByteArray &ANumber) {
    bool isNumber = false;
    const quint64 size = ANumber.toULongLong(&isNumber);
    return !isNumber || FDownload.NoteAnnouncedSize(size);
}

size_t ReadReply(char *AData, size_t ASize, size_t ACount, void *AReplies) noexcept {
    const size_t bytes = ASize * ACount;
    const QByteArray line = QByteArray(AData, qsizetype(bytes)).trimmed();
    return static_cast<TControlReplies *>(AReplies)->Read(line) ? bytes : 0;
}

// Text that goes into a command line: a line break or a NUL would end the command early and
// smuggle in a command of its own.
bool FitsInCommand(const QString &AText) {
    return !AText.contains(u'\r') && !AText.contains(u'\n') && !AText.contains(QChar(0));
}

// The part of the request that cannot be sent; none when all of it can.
std::optional<TUnsafePart> UnsafePart(const TFtpServer &AServer, const QString &AFileName) {
    // The name comes from the remote list.
    if (!FitsInCommand(AFileName))
        return TUnsafePart::FileName;
    if (!FitsInCommand(AServer.User))
        return TUnsafePart::User;
    if (!FitsInCommand(AServer.Password))
        return TUnsafePart::Password;
    return std::nullopt;
}

// The size query and, for a resumed download, the restart offset, sent before the retrieval.
// libcurl sends no REST of its own while it ignores the size, so the offset goes with the size
// query. A server that ignores it sends the whole file, which then passes the announced size.
TCommandList SizeAndRestart(const QString &AFileName, qint64 AResumeFrom) {
    TCommandList commands(curl_slist_append(nullptr, ("*SIZE " + AFileName.toUtf8()).constData()),
                          &curl_slist_free_all);
    if (AResumeFrom > 0)
        commands.reset(curl_slist_append(commands.release(),
                                         ("*REST " + QByteArray::number(AResumeFrom)).constData()));
    return commands;
}

// libcurl keeps its own copies of the texts given here.
void SetRequest(CURL *AEasy, const TFtpServer &AServer, const QString &ADirectory,
                const QString &AFileName) {
    // The directory is absolute: one CWD to it, then the file name alone, escaped for the URL.
    // libcurl speaks TLS from the first byte to an ftps address.
    const QByteArray url = (AServer.Tls.Implicit ? "ftps://" : "ftp://") +
                           QUrl::toAce(AServer.Host) + ':' + QByteArray::number(AServer.Port) +
                           '/' + QUrl::toPercentEncoding(ADirectory, "/") + '/' +
                           QUrl::toPercentEncoding(AFileName);
    curl_easy_setopt(AEasy, CURLOPT_URL, url.constData());
    curl_easy_setopt(AEasy, CURLOPT_USERNAME, AServer.User.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_PASSWORD, AServer.Password.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(AEasy, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(AEasy, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(AEasy, CURLOPT_TRANSFERTEXT, 0L);
    // Larger reads mean fewer turns of the loop per megabyte, as the curl command does.
    curl_easy_setopt(AEasy, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(AEasy, CURLOPT_FTP_RESPONSE_TIMEOUT, long(FtpInactivitySeconds));
}

// Explicit FTPS: the log-in only after AUTH TLS, every data connection protected, and no way
// back to clear text when the server refuses; implicit FTPS (an ftps address) likewise protects
// every data connection.
void SetTls(TCurlTransfer &ATransfer, const TTlsSettings &ATls) {
    if (!ATls.Enabled)
        return;
    curl_easy_setopt(ATransfer.Handle(), CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // libcurl would try AUTH SSL first; AUTH TLS is the command of RFC 4217.
    curl_easy_setopt(ATransfer.Handle(), CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    ATransfer.SetAuthorities(ATls.ArquivoCa);
}

// With shared connections the control connection stays open, logged in, for the next retrieval
// from the same server and account, which then sends neither the greeting's wait nor the log-in
// again; libcurl logs in anew when the server closed it meanwhile. Without them every retrieval
// ends its connection with QUIT.
void KeepLoggedIn(TCurlTransfer &ATransfer, std::shared_ptr<THttpConnections> AConnections) {
    if (!AConnections) {
        curl_easy_setopt(ATransfer.Handle(), CURLOPT_FORBID_REUSE, 1L);
        return;
    }
    ATransfer.ShareConnections(std::move(AConnections));
    // libcurl takes a TLS control connection for alive while a reply waits on it, also the
    // server's "421 Timeout" before it closed the connection; one idle longer than this is not
    // taken again, well within the idle limits servers keep (vsftpd 300 s, proftpd 600 s).
    curl_easy_setopt(ATransfer.Handle(), CURLOPT_MAXAGE_CONN, long(KeptConnectionSeconds));
}

void SetDownload(TCurlTransfer &ATransfer, curl_slist *APreQuote, TControlReplies &AReplies,
                 TDownload &ADownload) {
    CURL *easy = ATransfer.Handle();
    // libcurl's own SIZE would end the transfer when refused; ours may fail harmlessly.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_PREQUOTE, APreQuote);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ReadReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &AReplies);
    ATransfer.SetDataReceiver(&ReceiveData, &ADownload);
}

} // namespace

class TFtpGet::TPrivate {
public:
    TPrivate(TProtocolTrace &ATrace, const TFtpServer &AServer, const QString &ADirectory,
             const QString &AFileName, const TArquivoLocal &ALocalPath, bool AResume,
             quint64 AMaxBytes, std::shared_ptr<THttpConnections> AConnections);

    // Sends the request, or has its refusal follow from the event loop.
    void Start(TFtpGet *AOwner);
    void Cancel() { FTransfer.Cancel(); }
    void SetDeadline(int ASeconds);
    quint64 Fetched() const { return FDownload.Received(); }

private:
    void ReportProgress(qint64 ADownloaded);
    void ReportEnd();
    std::optional<ETransferError> FailureOfEnd();
    std::optional<ETransferError> FinishLocalFile();
    std::optional<ETransferError> DownloadFailure();
    void AwaitGreeting();
    void ProbeForTls();
    bool DataConnectionFailed() const;
    ETransferError DataConnectionFailure() const;
    TTransferFailure ResultKind() const;
    ETransferError Failure(TTransferFailure AKind, CURLcode AResult = CURLE_OK) const;
    TTransferFacts Facts() const;

    TFtpGet *FOwner = nullptr;
    TProtocolTrace &FTrace;
    TFtpServer FServer;
    QString FDirectory;
    QString FFileName;
    QString FLocalPath;
    TDownload FDownload;
    TControlReplies FReplies;
    TCommandList FPreQuote;
    int FDeadlineSeconds = 0;
    QTimer FGreetingWait;
    std::unique_ptr<TTlsProbe> FTlsProbe;
    // The server turned out to speak TLS from the first byte, which the settings do not say.
    bool FImplicitServer = false;
    // Last, so that the transfer stops before what its callbacks use goes.
    TCurlTransfer FTransfer;
};

TFtpGet::TPrivate::TPrivate(TProtocolTrace &ATrace, const TFtpServer &AServer,
                            const QString &ADirectory, const QString &AFileName,
                            const TArquivoLocal &ALocalPath, bool AResume, quint64 AMaxBytes,
                            std::shared_ptr<THttpConnections> AConnections)
    : FTrace(ATrace), FServer(AServer), FDirectory(ADirectory), FFileName(AFileName),
      FLocalPath(ALocalPath.Caminho()),
      FDownload(ALocalPath, AResume ? ResumeOffset(ALocalPath) : 0, AMaxBytes), FReplies(FDownload),
      FPreQuote(SizeAndRestart(AFileName, FDownload.ResumedPart())),
      FTransfer(ATrace, FtpInactivitySeconds) {
    FTransfer.SetMinimumSpeed(MinimumBytesPerSecond * SpeedPeriodSeconds, SpeedPeriodSeconds);
    SetRequest(FTransfer.Handle(), FServer, FDirectory, FFileName);
    SetTls(FTransfer, FServer.Tls);
    SetDownload(FTransfer, FPreQuote.get(), FReplies, FDownload);
    KeepLoggedIn(FTransfer, std::move(AConnections));
}

void TFtpGet::TPrivate::Start(TFtpGet *AOwner) {
    FOwner = AOwner;
    if (const auto unsafe = UnsafePart(FServer, FFileName)) {
        TTransferFacts facts = Facts();
        facts.UnsafePart = *unsafe;
        const ETransferError refusal =
            TransferFailure(TTransferFailure::InvalidRequest, CURLE_OK, facts);
        QMetaObject::invokeMethod(
            FOwner, [owner = FOwner, refusal] { emit owner->Failed(refusal); },
            Qt::QueuedConnection);
        return;
    }
    QObject::connect(&FTransfer, &TCurlTransfer::Received, FOwner,
                     [this](qint64 ADownloaded) { ReportProgress(ADownloaded); });
    QObject::connect(&FTransfer, &TCurlTransfer::Ended, FOwner, [this] { ReportEnd(); });
    FTransfer.Start();
    AwaitGreeting();
}

// Only a server that the settings do not take for implicit FTPS can leave the client waiting
// for a greeting that TLS would bring.
void TFtpGet::TPrivate::AwaitGreeting() {
    if (FServer.Tls.Implicit)
        return;
    FGreetingWait.setSingleShot(true);
    QObject::connect(&FGreetingWait, &QTimer::timeout, FOwner, [this] { ProbeForTls(); });
    FGreetingWait.start(GreetingWaitMilliseconds);
}

// The transfer ends as soon as the probe finds TLS, rather than at the limit of silence.
void TFtpGet::TPrivate::ProbeForTls() {
    if (FReplies.Heard())
        return;
    FTlsProbe =
        std::make_unique<TTlsProbe>(FTrace, FServer.Host, FServer.Port, FServer.Tls.ArquivoCa);
    QObject::connect(FTlsProbe.get(), &TTlsProbe::SpeaksTls, FOwner, [this] {
        if (FReplies.Heard())
            return;
        FImplicitServer = true;
        FTransfer.Cancel();
    });
    FTlsProbe->Start();
}

void TFtpGet::TPrivate::SetDeadline(int ASeconds) {
    FDeadlineSeconds = ASeconds;
    FTransfer.SetTimeLimit(ASeconds);
}

void TFtpGet::TPrivate::ReportProgress(qint64 ADownloaded) {
    emit FOwner->Progress(FDownload.ResumedPart() + ADownloaded, FDownload.AnnouncedSize());
}

void TFtpGet::TPrivate::ReportEnd() {
    if (const std::optional<ETransferError> failure = FailureOfEnd())
        emit FOwner->Failed(*failure);
    else
        emit FOwner->Finished(FDownload.AnnouncedSize());
}

// The failure that the ended transfer is; none when the local file is complete.
std::optional<ETransferError> TFtpGet::TPrivate::FailureOfEnd() {
    if (FTransfer.Succeeded())
        return FinishLocalFile();
    if (const std::optional<ETransferError> failure = DownloadFailure())
        return failure;
    FDownload.Close();
    if (FImplicitServer)
        return Failure(TTransferFailure::ImplicitTls);
    if (FTransfer.Cancelled())
        return Failure(TTransferFailure::Cancelled);
    if (DataConnectionFailed())
        return DataConnectionFailure();
    if (FTransfer.TimeOut() != TCurlTransfer::NoTimeOut)
        return Failure(TimeOutKind(FTransfer.TimeOut()));
    return Failure(ResultKind(), FTransfer.Result());
}

// A protected data connection completes its TLS handshake only once the server accepted the
// transfer command, and many servers start it only then: a failure between that acceptance and
// the first byte lies in the data connection and its TLS, whatever libcurl or a time-out calls
// it.
bool TFtpGet::TPrivate::DataConnectionFailed() const {
    return FServer.Tls.Enabled && FReplies.TransferAccepted() && FDownload.Received() == 0;
}

// libcurl's limit for setting up a connection and the program's for silence are of the same
// length, so either may end the wait; the message is the same.
ETransferError TFtpGet::TPrivate::DataConnectionFailure() const {
    TTransferFacts facts = Facts();
    if (FTransfer.TimeOut() != TCurlTransfer::NoTimeOut ||
        FTransfer.Result() == CURLE_OPERATION_TIMEDOUT)
        facts.CurlDetail.clear();
    return TransferFailure(TTransferFailure::DataConnection, FTransfer.Result(), facts);
}

// A server that demands TLS refuses the log-in or the data connection, which would read as a
// refused log-in or a broken transfer; its reply tells the reason. A missing file or folder is
// never it, though the reply may name a file that looks like the reason.
TTransferFailure TFtpGet::TPrivate::ResultKind() const {
    const TTransferFailure kind = FailureKindOf(FTransfer.Result());
    // A failed handshake with a server that agreed to TLS, or was to speak it at once, is no
    // lack of TLS.
    if (kind == TTransferFailure::TlsUnavailable && FTransfer.Result() == CURLE_SSL_CONNECT_ERROR &&
        (FReplies.TlsAccepted() || FServer.Tls.Implicit))
        return TTransferFailure::TlsHandshake;
    if (FServer.Tls.Enabled || kind == TTransferFailure::File || kind == TTransferFailure::Folder ||
        !AsksForTls(FReplies.LastRefusal()))
        return kind;
    return TTransferFailure::TlsRequired;
}

std::optional<ETransferError> TFtpGet::TPrivate::FinishLocalFile() {
    try {
        FDownload.Finish();
        return std::nullopt;
    } catch (const EFileError &error) {
        TTransferFacts facts = Facts();
        facts.LocalDetail = error.Message();
        return TransferFailure(TTransferFailure::LocalFile, CURLE_OK, facts);
    }
}

// What the download itself stopped for, or found out about the local file.
std::optional<ETransferError> TFtpGet::TPrivate::DownloadFailure() {
    const CURLcode result = FTransfer.Result();
    if (std::optional<ETransferError> stop = FDownload.StopFailure(result, Facts()))
        return stop;
    // Without a size to compare with, a part held from an older, larger build shows only when
    // the server refuses to start past it; the part is then of no use.
    if (FDownload.ResumedPart() > 0 && FailureKindOf(result) == TTransferFailure::File) {
        FDownload.Remove();
        return Failure(TTransferFailure::ResumeRefused, result);
    }
    return std::nullopt;
}

ETransferError TFtpGet::TPrivate::Failure(TTransferFailure AKind, CURLcode AResult) const {
    return TransferFailure(AKind, AResult, Facts());
}

TTransferFacts TFtpGet::TPrivate::Facts() const {
    TTransferFacts facts;
    facts.Protocol = TTransferProtocol::Ftp;
    facts.Host = FServer.Host;
    facts.Port = FServer.Port;
    facts.User = FServer.User;
    facts.Folder = FDirectory;
    facts.File = FFileName;
    facts.HeldBefore = FDownload.ResumedPart();
    facts.Limit = FDownload.Limit();
    facts.LimitIsAnnounced = FDownload.LimitIsAnnounced();
    facts.LocalPath = FLocalPath;
    facts.CurlDetail = FTransfer.ErrorText();
    facts.ServerReply = FReplies.LastRefusal();
    facts.Tls = FServer.Tls.Enabled;
    facts.DeadlineSeconds = FDeadlineSeconds;
    facts.CaFile = FServer.Tls.ArquivoCa;
    facts.ImplicitTls = FServer.Tls.Implicit;
    return facts;
}

TFtpGet::TFtpGet(std::unique_ptr<TPrivate> APrivate, QObject *AParent)
    : TFileGet(AParent), d(std::move(APrivate)) {}

TFtpGet::~TFtpGet() = default;

quint64 TFtpGet::Fetched() const {
    return d->Fetched();
}

void TFtpGet::Cancel() {
    d->Cancel();
}

void TFtpGet::SetDeadline(int ASeconds) {
    d->SetDeadline(ASeconds);
}

TFtpClient::TFtpClient(TProtocolTrace &ATrace, std::shared_ptr<THttpConnections> AConnections)
    : FTrace(ATrace), FConnections(std::move(AConnections)) {}

TFtpGet *TFtpClient::Get(const TFtpServer &AServer, const QString &ADirectory,
                         const QString &AFileName, const TArquivoLocal &ALocalPath, bool AResume,
                         quint64 AMaxBytes, QObject *AParent) {
    auto *retrieval = new TFtpGet(
        std::make_unique<TFtpGet::TPrivate>(FTrace, AServer, ADirectory, AFileName, ALocalPath,
                                            AResume, AMaxBytes, FConnections),
        AParent);
    retrieval->d->Start(retrieval);
    return retrieval;
}

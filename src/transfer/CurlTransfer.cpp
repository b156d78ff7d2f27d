#include "transfer/CurlTransfer.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

constexpr int PollMilliseconds = 20;

qint64 Milliseconds(int ASeconds) {
    return qint64(ASeconds) * 1000;
}

// libcurl must be set up once per process before its first handle exists.
CURL *NewEasyHandle() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
    return curl_easy_init();
}

// The multi handle that runs one easy handle, released on every way out of the loop.
class TMultiHandle {
public:
    explicit TMultiHandle(CURL *AEasy) : FEasy(AEasy), FMulti(curl_multi_init()) {
        curl_multi_add_handle(FMulti, FEasy);
    }
    ~TMultiHandle() {
        curl_multi_remove_handle(FMulti, FEasy);
        curl_multi_cleanup(FMulti);
    }
    TMultiHandle(const TMultiHandle &) = delete;
    TMultiHandle &operator=(const TMultiHandle &) = delete;

    CURLM *Handle() const { return FMulti; }

    // The easy handle's result; a loop that ended without one ended because the multi handle
    // failed, which must not pass for a complete transfer.
    CURLcode Result() const {
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(FMulti, &queued))
            if (message->msg == CURLMSG_DONE)
                return message->data.result;
        return CURLE_FAILED_INIT;
    }

private:
    CURL *FEasy;
    CURLM *FMulti;
};

} // namespace

QString MaskedCommand(const QString &ALine) {
    // Any line that begins with the command, whatever its case, blanks or what follows it, so
    // that no form of it shows the argument.
    static const QRegularExpression passwordCommand(
        QStringLiteral("^\\s*PASS"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return passwordCommand.match(ALine).hasMatch() ? QStringLiteral("PASS ****") : ALine;
}

TCurlTransfer::TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds)
    : FTrace(ATrace), FEasy(NewEasyHandle()), FInactivitySeconds(AInactivitySeconds) {
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(FEasy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGFUNCTION, &TCurlTransfer::OnDebug);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(FEasy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(FEasy, CURLOPT_PROXY, "");
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT, long(AInactivitySeconds));
}

TCurlTransfer::~TCurlTransfer() {
    curl_easy_cleanup(FEasy);
}

void TCurlTransfer::SetMinimumSpeed(qint64 ABytes, int ASeconds) {
    FMinimumBytes = ABytes;
    FSpeedPeriodSeconds = ASeconds;
}

CURLcode TCurlTransfer::Perform() {
    const TMultiHandle multi(FEasy);
    FSinceStart.start();
    FSinceActivity.start();
    FSincePeriod.start();
    int running = 1;
    while (running) {
        // libcurl looks at an idle transfer only when its own timers say so, so the limits of
        // time and cancelling are decided here, between two turns of the loop.
        FTimeOut = ExpiredLimit();
        if (FTimeOut != NoTimeOut)
            return CURLE_OPERATION_TIMEDOUT;
        if (FCancelled)
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_perform(multi.Handle(), &running) != CURLM_OK)
            break;
        NoteProgress();
        if (running) {
            curl_multi_poll(multi.Handle(), nullptr, 0, PollMilliseconds, nullptr);
            QCoreApplication::processEvents();
        }
    }
    return multi.Result();
}

TCurlTransfer::TTimeOut TCurlTransfer::ExpiredLimit() {
    if (FTimeLimitSeconds > 0 && FSinceStart.hasExpired(Milliseconds(FTimeLimitSeconds)))
        return TimeLimit;
    if (FSinceActivity.hasExpired(Milliseconds(FInactivitySeconds)))
        return Inactivity;
    return SlowerThanMinimum() ? LowSpeed : NoTimeOut;
}

// The inactivity limit restarts at every byte, so a server that sends a byte now and then would
// hold the transfer for ever; whole periods measured against a minimum end it.
bool TCurlTransfer::SlowerThanMinimum() {
    if (FSpeedPeriodSeconds <= 0 || !FSincePeriod.hasExpired(Milliseconds(FSpeedPeriodSeconds)))
        return false;
    if (Received() - FReceivedAtPeriod < FMinimumBytes)
        return true;
    FSincePeriod.restart();
    FReceivedAtPeriod = Received();
    return false;
}

void TCurlTransfer::NoteProgress() {
    curl_off_t downloaded = 0;
    curl_easy_getinfo(FEasy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    if (downloaded == FLastDownloaded)
        return;
    FLastDownloaded = downloaded;
    NoteActivity();
    if (FProgress)
        FProgress(downloaded);
}

ETransferError::TKind TCurlTransfer::FailureKind(CURLcode AResult) const {
    if (FCancelled)
        return ETransferError::Cancelled;
    if (TimedOut() || AResult == CURLE_OPERATION_TIMEDOUT)
        return ETransferError::TimedOut;
    return ETransferError::Failed;
}

QString TCurlTransfer::ErrorText() const {
    return QString::fromLocal8Bit(FErrorBuffer).trimmed();
}

int TCurlTransfer::OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize, void *AThis) {
    auto *transfer = static_cast<TCurlTransfer *>(AThis);
    // Data never goes to the trace; a copy of each block of it would slow a download.
    if (AType != CURLINFO_TEXT && AType != CURLINFO_HEADER_IN && AType != CURLINFO_HEADER_OUT)
        return 0;
    const QByteArray chunk(AData, qsizetype(ASize));
    switch (AType) {
    case CURLINFO_TEXT:
        transfer->TraceLines(QStringLiteral("* "), chunk);
        break;
    case CURLINFO_HEADER_IN:
        transfer->NoteActivity();
        transfer->FRepliesReceived += qint64(ASize);
        transfer->TraceLines(QStringLiteral("< "), chunk);
        break;
    case CURLINFO_HEADER_OUT:
        transfer->TraceOutgoing(chunk);
        break;
    default:
        break;
    }
    return 0;
}

// A command may reach the socket in pieces when a send is partial; only whole lines are traced,
// so the password command is masked even when it arrives in two parts.
void TCurlTransfer::TraceOutgoing(const QByteArray &AChunk) {
    FOutgoing += AChunk;
    const qsizetype end = FOutgoing.lastIndexOf('\n');
    if (end < 0)
        return;
    TraceLines(QStringLiteral("> "), FOutgoing.left(end + 1));
    FOutgoing.remove(0, end + 1);
}

void TCurlTransfer::TraceLines(const QString &APrefix, const QByteArray &AText) {
    const QStringList lines = QString::fromUtf8(AText).split(u'\n', Qt::SkipEmptyParts);
    for (QString line : lines) {
        line.remove(u'\r');
        if (!line.isEmpty())
            FTrace.Log(APrefix + MaskedCommand(line));
    }
}

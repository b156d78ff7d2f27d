#include "transfer/CurlTransfer.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <climits>

namespace {

// Often enough that a limit ends a transfer within a fraction of a second of passing.
constexpr int LimitCheckMilliseconds = 100;
// libcurl reads as long as data wait, up to 100 blocks in one turn: on a fast link that holds
// the event loop for tens of milliseconds. A turn that has lasted this long leaves the rest of
// the data for the next one.
constexpr int TurnMilliseconds = 5;
// The wait after which a transfer that no socket or timer of libcurl's woke up gets a turn of its
// own: short beside the round trips of a TLS handshake, while a turn that finds nothing to do
// costs a few system calls.
constexpr int IdleTurnMilliseconds = 20;

qint64 Milliseconds(int ASeconds) {
    return qint64(ASeconds) * 1000;
}

CURL *NewEasyHandle() {
    PrepareCurl();
    return curl_easy_init();
}

size_t DiscardData(char *, size_t ASize, size_t ACount, void *) noexcept {
    return ASize * ACount;
}

} // namespace

TTransferFailure TimeOutKind(TCurlTransfer::TTimeOut ATimeOut) {
    switch (ATimeOut) {
    case TCurlTransfer::LowSpeed:
        return TTransferFailure::TooSlow;
    case TCurlTransfer::TimeLimit:
        return TTransferFailure::DeadlinePassed;
    default:
        return TTransferFailure::TimedOut;
    }
}

void PrepareCurl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

QString MaskedCommand(const QString &ALine) {
    // Any line that begins with the command, whatever its case, blanks or what follows it, so
    // that no form of it shows the argument.
    static const QRegularExpression passwordCommand(
        QStringLiteral("^\\s*PASS"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return passwordCommand.match(ALine).hasMatch() ? QStringLiteral("PASS ****") : ALine;
}

TCurlTransfer::TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds)
    : FTrace(ATrace), FEasy(NewEasyHandle()), FMulti(curl_multi_init()),
      FInactivitySeconds(AInactivitySeconds) {
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(FEasy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGFUNCTION, &TCurlTransfer::OnDebug);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(FEasy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(FEasy, CURLOPT_PROXY, "");
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT, long(AInactivitySeconds));
    curl_easy_setopt(FEasy, CURLOPT_WRITEFUNCTION, &TCurlTransfer::OnData);
    curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, this);
    SetDataReceiver(&DiscardData, nullptr);
    curl_multi_setopt(FMulti, CURLMOPT_SOCKETFUNCTION, &TCurlTransfer::OnSocket);
    curl_multi_setopt(FMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(FMulti, CURLMOPT_TIMERFUNCTION, &TCurlTransfer::OnTimer);
    curl_multi_setopt(FMulti, CURLMOPT_TIMERDATA, this);
    FCurlTimeout.setSingleShot(true);
    connect(&FCurlTimeout, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
    FResume.setSingleShot(true);
    connect(&FResume, &QTimer::timeout, this, &TCurlTransfer::Resume);
    FIdleTurn.setSingleShot(true);
    FIdleTurn.setInterval(IdleTurnMilliseconds);
    connect(&FIdleTurn, &QTimer::timeout, this, &TCurlTransfer::TurnWhenIdle);
    FLimitCheck.setInterval(LimitCheckMilliseconds);
    connect(&FLimitCheck, &QTimer::timeout, this, &TCurlTransfer::CheckLimits);
}

TCurlTransfer::~TCurlTransfer() {
    Stop();
    curl_multi_cleanup(FMulti);
    curl_easy_cleanup(FEasy);
}

void TCurlTransfer::SetDataReceiver(curl_write_callback AReceiver, void *ARecipient) {
    FReceiver = AReceiver;
    FRecipient = ARecipient;
}

void TCurlTransfer::SetMinimumSpeed(qint64 ABytes, int ASeconds) {
    FMinimumBytes = ABytes;
    FSpeedPeriodSeconds = ASeconds;
}

void TCurlTransfer::SetAuthorities(const QString &ACaFile) {
    if (ACaFile.isEmpty())
        return;
    curl_easy_setopt(FEasy, CURLOPT_CAINFO, QFile::encodeName(ACaFile).constData());
    // libcurl trusts the system's folder of authorities as well unless told otherwise.
    curl_easy_setopt(FEasy, CURLOPT_CAPATH, nullptr);
}

void TCurlTransfer::ShareConnections(std::shared_ptr<THttpConnections> AConnections) {
    FConnections = std::move(AConnections);
    curl_easy_setopt(FEasy, CURLOPT_SHARE, FConnections ? FConnections->Handle() : nullptr);
}

// libcurl asks for its first turn through the timer callback, which the event loop runs.
void TCurlTransfer::Start() {
    if (curl_multi_add_handle(FMulti, FEasy) != CURLM_OK) {
        FResult = CURLE_FAILED_INIT;
        QTimer::singleShot(0, this, &TCurlTransfer::Ended);
        return;
    }
    FRunning = true;
    FSinceStart.start();
    FSinceActivity.start();
    FSincePeriod.start();
    FLimitCheck.start();
}

void TCurlTransfer::Cancel() {
    if (!FRunning)
        return;
    Stop();
    FCancelled = true;
    QTimer::singleShot(0, this, &TCurlTransfer::Ended);
}

// libcurl leaves its buffer empty for a few failures, such as a server that refuses TLS; the
// result's own description then stands in for it.
QString TCurlTransfer::ErrorText() const {
    const QString text = QString::fromLocal8Bit(FErrorBuffer).trimmed();
    return text.isEmpty() && FResult != CURLE_OK ? QString::fromUtf8(curl_easy_strerror(FResult))
                                                 : text;
}

int TCurlTransfer::OnSocket(CURL *, curl_socket_t ASocket, int AWhat, void *AThis,
                            void *) noexcept {
    static_cast<TCurlTransfer *>(AThis)->Watch(ASocket, AWhat);
    return 0;
}

// The timer only asks for a turn; the turn itself runs from the event loop.
int TCurlTransfer::OnTimer(CURLM *, long AMilliseconds, void *AThis) noexcept {
    QTimer &timeout = static_cast<TCurlTransfer *>(AThis)->FCurlTimeout;
    if (AMilliseconds < 0)
        timeout.stop();
    else
        timeout.start(int(std::min<long>(AMilliseconds, INT_MAX)));
    return 0;
}

void TCurlTransfer::Watch(curl_socket_t ASocket, int AWhat) {
    if (AWhat == CURL_POLL_REMOVE) {
        FSockets.erase(ASocket);
        return;
    }
    TSocketWatch &watch = FSockets[ASocket];
    if (!watch.Read) {
        watch.Read = NewNotifier(ASocket, QSocketNotifier::Read, CURL_CSELECT_IN);
        watch.Write = NewNotifier(ASocket, QSocketNotifier::Write, CURL_CSELECT_OUT);
    }
    watch.Read->setEnabled((AWhat & CURL_POLL_IN) != 0);
    watch.Write->setEnabled((AWhat & CURL_POLL_OUT) != 0);
}

std::unique_ptr<QSocketNotifier>
TCurlTransfer::NewNotifier(curl_socket_t ASocket, QSocketNotifier::Type AType, int AEvent) {
    auto notifier = std::make_unique<QSocketNotifier>(qintptr(ASocket), AType);
    connect(notifier.get(), &QSocketNotifier::activated, this,
            [this, ASocket, AEvent] { Act(ASocket, AEvent); });
    return notifier;
}

void TCurlTransfer::Act(curl_socket_t ASocket, int AEvents) {
    FTurn.start();
    int running = 0;
    AfterTurn(curl_multi_socket_action(FMulti, ASocket, AEvents, &running));
}

// libcurl hands the data held back at the pause to the receiver before it returns.
void TCurlTransfer::Resume() {
    FPaused = false;
    FTurn.start();
    const CURLcode result = curl_easy_pause(FEasy, CURLPAUSE_CONT);
    if (result == CURLE_OK) {
        AfterTurn(CURLM_OK);
        return;
    }
    // The receiver refused the data held back; libcurl leaves ending the transfer to its caller.
    FResult = result;
    End();
}

// A turn for every part of the transfer, whatever socket it waits on. curl_multi_socket_all is
// libcurl's own call for that: it runs the transfer's state machine as curl_multi_perform does,
// reading and writing only what is ready, never waiting, and then reports again, through the
// socket callback, every socket the transfer waits on, so that the notifiers take over as soon as
// libcurl watches the right sockets again. It is marked deprecated in favour of
// curl_multi_socket_action, which reaches a transfer only through a socket it watches or a timer
// that is due.
void TCurlTransfer::TurnWhenIdle() {
    FTurn.start();
    int running = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const CURLMcode code = curl_multi_socket_all(FMulti, &running);
#pragma GCC diagnostic pop
    AfterTurn(code);
}

// What a turn of libcurl brought: progress first, so that a receiver sees the last bytes before
// the end.
void TCurlTransfer::AfterTurn(CURLMcode ACode) {
    const QPointer<TCurlTransfer> alive(this);
    NoteProgress();
    // A receiver of the progress may have cancelled the transfer or destroyed it.
    if (!alive || !FRunning)
        return;
    if (FindResult(ACode))
        End();
    else if (FPaused)
        FResume.start(0);
    else
        FIdleTurn.start();
}

size_t TCurlTransfer::OnData(char *AData, size_t ASize, size_t ACount, void *AThis) noexcept {
    auto *transfer = static_cast<TCurlTransfer *>(AThis);
    if (transfer->FTurn.hasExpired(TurnMilliseconds)) {
        transfer->FPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    return transfer->FReceiver(AData, ASize, ACount, transfer->FRecipient);
}

// True when the transfer is over; a multi handle that failed without a result for it must not
// let the transfer pass for complete.
bool TCurlTransfer::FindResult(CURLMcode ACode) {
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(FMulti, &queued))
        if (message->msg == CURLMSG_DONE) {
            FResult = message->data.result;
            return true;
        }
    if (ACode == CURLM_OK)
        return false;
    FResult = CURLE_FAILED_INIT;
    return true;
}

// libcurl looks at an idle transfer only when its own timers say so, so the limits of time are
// checked on a timer of their own.
void TCurlTransfer::CheckLimits() {
    FTimeOut = ExpiredLimit();
    if (FTimeOut != NoTimeOut)
        End();
}

void TCurlTransfer::End() {
    Stop();
    emit Ended();
}

// Out of libcurl's hands: the easy handle leaves the multi handle, which closes its sockets.
void TCurlTransfer::Stop() {
    FLimitCheck.stop();
    if (FRunning)
        curl_multi_remove_handle(FMulti, FEasy);
    FRunning = false;
    FCurlTimeout.stop();
    FResume.stop();
    FIdleTurn.stop();
    FSockets.clear();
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
    if (Arrived() - FReceivedAtPeriod < FMinimumBytes)
        return true;
    FSincePeriod.restart();
    FReceivedAtPeriod = Arrived();
    return false;
}

void TCurlTransfer::NoteProgress() {
    curl_off_t downloaded = 0;
    curl_easy_getinfo(FEasy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    if (downloaded == FLastDownloaded)
        return;
    FLastDownloaded = downloaded;
    NoteActivity();
    emit Received(downloaded);
}

int TCurlTransfer::OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize,
                           void *AThis) noexcept {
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

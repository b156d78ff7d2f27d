#pragma once

#include "transfer/ProtocolTrace.h"
#include "platform/QVError.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <curl/curl.h>
#include <functional>

// One libcurl transfer run inside the window's thread: a loop of curl_multi_perform,
// curl_multi_poll (about 20 ms) and processEvents, so the window keeps repainting while the call
// blocks its caller. The transfer fails when nothing arrives for the given number of seconds,
// when it outlasts its time limit, or when a period passes that brought less than its minimum;
// it ends at once when cancelled. Protocol lines go to the trace; data never does.
class TCurlTransfer {
public:
    using TProgress = std::function<void(qint64 AReceived)>;
    // The limit of time that ended the transfer.
    enum TTimeOut { NoTimeOut, Inactivity, TimeLimit, LowSpeed };

    TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds);
    ~TCurlTransfer();
    TCurlTransfer(const TCurlTransfer &) = delete;
    TCurlTransfer &operator=(const TCurlTransfer &) = delete;

    CURL *Handle() const { return FEasy; }
    void SetProgress(TProgress AProgress) { FProgress = std::move(AProgress); }
    // The whole transfer, redirections included, ends within ASeconds.
    void SetTimeLimit(int ASeconds) { FTimeLimitSeconds = ASeconds; }
    // Every period of ASeconds must bring at least ABytes, replies and data together.
    void SetMinimumSpeed(qint64 ABytes, int ASeconds);

    // Runs the transfer to its end; the result is libcurl's.
    CURLcode Perform();
    void Cancel() { FCancelled = true; }

    TTimeOut TimeOut() const { return FTimeOut; }
    bool TimedOut() const { return FTimeOut != NoTimeOut; }
    bool Cancelled() const { return FCancelled; }
    // The kind of error that a failed transfer with this result is.
    ETransferError::TKind FailureKind(CURLcode AResult) const;
    // libcurl's own description of the last failure.
    QString ErrorText() const;

private:
    static int OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize, void *AThis);
    void NoteActivity() { FSinceActivity.restart(); }
    void NoteProgress();
    TTimeOut ExpiredLimit();
    bool SlowerThanMinimum();
    qint64 Received() const { return FRepliesReceived + std::max<qint64>(FLastDownloaded, 0); }
    void TraceOutgoing(const QByteArray &AChunk);
    void TraceLines(const QString &APrefix, const QByteArray &AText);

    TProtocolTrace &FTrace;
    CURL *FEasy;
    int FInactivitySeconds;
    int FTimeLimitSeconds = 0;
    qint64 FMinimumBytes = 0;
    int FSpeedPeriodSeconds = 0;
    TProgress FProgress;
    QElapsedTimer FSinceStart;
    QElapsedTimer FSinceActivity;
    QElapsedTimer FSincePeriod;
    qint64 FReceivedAtPeriod = 0;
    qint64 FRepliesReceived = 0;
    curl_off_t FLastDownloaded = -1;
    QByteArray FOutgoing;
    bool FCancelled = false;
    TTimeOut FTimeOut = NoTimeOut;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
};

// A protocol line as the trace shows it: the argument of the password command masked.
QString MaskedCommand(const QString &ALine);

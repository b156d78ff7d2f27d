#pragma once

#include "ProtocolTrace.h"

#include <QElapsedTimer>
#include <curl/curl.h>
#include <functional>

// One libcurl transfer run inside the window's thread: a loop of curl_multi_perform,
// curl_multi_poll (about 20 ms) and processEvents, so the window keeps repainting while the call
// blocks its caller. The transfer fails when nothing arrives for the given number of seconds,
// and ends at once when cancelled. Protocol lines go to the trace; data never does.
class TCurlTransfer {
public:
    using TProgress = std::function<void(qint64 AReceived)>;

    TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds);
    ~TCurlTransfer();
    TCurlTransfer(const TCurlTransfer &) = delete;
    TCurlTransfer &operator=(const TCurlTransfer &) = delete;

    CURL *Handle() const { return FEasy; }
    void SetProgress(TProgress AProgress) { FProgress = std::move(AProgress); }

    // Runs the transfer to its end; the result is libcurl's.
    CURLcode Perform();
    void Cancel() { FCancelled = true; }

    bool TimedOut() const { return FTimedOut; }
    bool Cancelled() const { return FCancelled; }
    // libcurl's own description of the last failure.
    QString ErrorText() const;

private:
    static int OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize, void *AThis);
    void NoteActivity() { FSinceActivity.restart(); }
    void NoteProgress();

    TProtocolTrace &FTrace;
    CURL *FEasy;
    int FInactivitySeconds;
    TProgress FProgress;
    QElapsedTimer FSinceActivity;
    curl_off_t FLastDownloaded = -1;
    bool FCancelled = false;
    bool FTimedOut = false;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
};

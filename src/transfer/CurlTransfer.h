#pragma once

#include "transfer/HttpConnections.h"
#include "transfer/ProtocolTrace.h"
#include "transfer/TransferError.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <curl/curl.h>
#include <map>
#include <memory>

// One libcurl transfer run by the event loop through libcurl's multi socket interface: the
// sockets libcurl watches become socket notifiers, its timeout one single-shot timer, and
// curl_multi_socket_action runs when they fire. The transfer fails when nothing arrives for the
// given number of seconds, when it outlasts its time limit, or when a period passes that brought
// less than its minimum. Protocol lines go to the trace; data never does.
//
// libcurl 7.88 stops watching the control connection while an FTP transfer waits for the TLS
// handshake of its data connection, which vsftpd, proftpd and pure-ftpd answer only after the
// transfer command: the replies to the commands before it would lie unread until a time-out, and
// the handshake would never come. So a running transfer that no socket or timer woke up for a
// few milliseconds gets a turn of its own.
//
// Ended is emitted once, from the event loop, after the transfer left libcurl's hands, so that its
// receiver may destroy the object; never from within Start or Cancel. Destroying the object stops
// the transfer at once and emits nothing. The callbacks set on Handle() run inside libcurl and
// must not call into it, directly or through a signal.
class TCurlTransfer : public QObject {
    Q_OBJECT

public:
    // The limit of time that ended the transfer.
    enum TTimeOut { NoTimeOut, Inactivity, TimeLimit, LowSpeed };

    TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds);
    ~TCurlTransfer() override;

    CURL *Handle() const { return FEasy; }
    // The receiver of the data in place of CURLOPT_WRITEFUNCTION, called inside libcurl with
    // ARecipient as its last argument; without one the data are discarded.
    void SetDataReceiver(curl_write_callback AReceiver, void *ARecipient);
    // The whole transfer, redirections included, ends within ASeconds.
    void SetTimeLimit(int ASeconds) { FTimeLimitSeconds = ASeconds; }
    // Every period of ASeconds must bring at least ABytes, replies and data together.
    void SetMinimumSpeed(qint64 ABytes, int ASeconds);
    // The authorities that vouch for a TLS server's certificate: only those of ACaFile (PEM),
    // or the system's store when it is empty. libcurl verifies the certificate and the host name.
    void SetAuthorities(const QString &ACaFile);
    // The transfer takes its connection from AConnections, and leaves it there, open, at its end.
    void ShareConnections(std::shared_ptr<THttpConnections> AConnections);

    // Hands the transfer to the event loop.
    void Start();
    // Stops the transfer at once: no callback runs after it. Ended follows.
    void Cancel();

    // How the transfer ended. libcurl's result is CURLE_OK also when the program ended the
    // transfer itself, by a cancel or a limit of time.
    bool Succeeded() const { return FResult == CURLE_OK && FTimeOut == NoTimeOut && !FCancelled; }
    CURLcode Result() const { return FResult; }
    TTimeOut TimeOut() const { return FTimeOut; }
    bool Cancelled() const { return FCancelled; }
    // libcurl's own description of the failure.
    QString ErrorText() const;

signals:
    // The data bytes received so far, after a turn that brought some.
    void Received(qint64 ADownloaded);
    void Ended();

private:
    // The notifiers of one socket that libcurl watches; only those libcurl asks for are enabled.
    struct TSocketWatch {
        std::unique_ptr<QSocketNotifier> Read;
        std::unique_ptr<QSocketNotifier> Write;
    };

    static int OnSocket(CURL *, curl_socket_t ASocket, int AWhat, void *AThis, void *) noexcept;
    static int OnTimer(CURLM *, long AMilliseconds, void *AThis) noexcept;
    static int OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize,
                       void *AThis) noexcept;
    static size_t OnData(char *AData, size_t ASize, size_t ACount, void *AThis) noexcept;
    void Watch(curl_socket_t ASocket, int AWhat);
    std::unique_ptr<QSocketNotifier> NewNotifier(curl_socket_t ASocket, QSocketNotifier::Type AType,
                                                 int AEvent);
    void Act(curl_socket_t ASocket, int AEvents);
    void Resume();
    void TurnWhenIdle();
    void AfterTurn(CURLMcode ACode);
    bool FindResult(CURLMcode ACode);
    void CheckLimits();
    void End();
    void Stop();
    void NoteActivity() { FSinceActivity.restart(); }
    void NoteProgress();
    TTimeOut ExpiredLimit();
    bool SlowerThanMinimum();
    qint64 Arrived() const { return FRepliesReceived + std::max<qint64>(FLastDownloaded, 0); }
    void TraceOutgoing(const QByteArray &AChunk);
    void TraceLines(const QString &APrefix, const QByteArray &AText);

    TProtocolTrace &FTrace;
    // Released only after the destructor cleaned up the easy handle that uses it.
    std::shared_ptr<THttpConnections> FConnections;
    CURL *FEasy;
    CURLM *FMulti;
    bool FRunning = false;
    std::map<curl_socket_t, TSocketWatch> FSockets;
    QTimer FCurlTimeout;
    QTimer FResume;
    QTimer FIdleTurn;
    QElapsedTimer FTurn;
    bool FPaused = false;
    curl_write_callback FReceiver = nullptr;
    void *FRecipient = nullptr;
    QTimer FLimitCheck;
    int FInactivitySeconds;
    int FTimeLimitSeconds = 0;
    qint64 FMinimumBytes = 0;
    int FSpeedPeriodSeconds = 0;
    QElapsedTimer FSinceStart;
    QElapsedTimer FSinceActivity;
    QElapsedTimer FSincePeriod;
    qint64 FReceivedAtPeriod = 0;
    qint64 FRepliesReceived = 0;
    curl_off_t FLastDownloaded = -1;
    QByteArray FOutgoing;
    CURLcode FResult = CURLE_OK;
    bool FCancelled = false;
    TTimeOut FTimeOut = NoTimeOut;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
};

// The failure that a transfer ended by the limit of time ATimeOut is.
TTransferFailure TimeOutKind(TCurlTransfer::TTimeOut ATimeOut);

// Sets libcurl up for the process, once, before its first handle of any kind.
void PrepareCurl();

// A protocol line as the trace shows it: the argument of the password command masked.
QString MaskedCommand(const QString &ALine);

#pragma once

#include "ProtocolTrace.h"

#include <QString>
#include <functional>

class TCurlTransfer;

// Where the update FTP server is and the account to log in with.
struct TFtpServer {
    QString Host;
    int Port = 21;
    QString User;
    QString Password;
};

// The largest file a download may bring when the settings name no other size: 2 GiB.
constexpr quint64 DefaultMaxDownloadBytes = quint64(2) << 30;

// The update FTP client. Each retrieval opens its own control connection and issues, in order,
// the log-in, CWD, PASV (IPv4), TYPE I, SIZE, RETR and QUIT. A refused SIZE is not an error; 15
// seconds without anything arriving are, and so is a minute that brings less than 1 KiB/s.
class TFtpClient {
public:
    // Bytes received so far, and the size the server reported (0 when it gave none).
    using TProgress = std::function<void(qint64 AReceived, quint64 AReportedSize)>;

    explicit TFtpClient(TProtocolTrace &ATrace);

    // Retrieves ADirectory/AFileName into ALocalPath, creating or replacing it, and returns the
    // size the server reported (0 when it gave none). With AResume, a non-empty regular file at
    // ALocalPath is taken as the first part of the file: the server is asked to start after it
    // (REST) and the rest is appended. The local file, with the part it already held, may grow
    // neither past the size the server reported nor past AMaxBytes; when it would, the transfer
    // stops at once and the local file is removed. Raises ETransferError with a message that
    // tells the failure apart: connection, log-in, folder, file, time-out, too slow, too large,
    // lost connection, local file, cancelled.
    quint64 Get(const TFtpServer &AServer, const QString &ADirectory, const QString &AFileName,
                const QString &ALocalPath, const TProgress &AProgress = {}, bool AResume = false,
                quint64 AMaxBytes = DefaultMaxDownloadBytes);

    // Ends the retrieval under way, if any; it then fails as cancelled.
    void Cancel();

private:
    TProtocolTrace &FTrace;
    TCurlTransfer *FActive = nullptr;
};

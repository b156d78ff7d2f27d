#pragma once

#include "platform/ArquivoLocal.h"
#include "transfer/FileGet.h"
#include "transfer/HttpConnections.h"
#include "transfer/ProtocolTrace.h"
#include "transfer/TlsSettings.h"
#include "transfer/TransferError.h"

#include <QObject>
#include <QString>
#include <memory>

// Where the update FTP server is, the account to log in with, and whether TLS protects the
// connections.
struct TFtpServer {
    QString Host;
    int Port = 21;
    QString User;
    QString Password;
    TTlsSettings Tls;
};

// The largest file a download may bring when the settings name no other size: 2 GiB.
constexpr quint64 DefaultMaxDownloadBytes = quint64(2) << 30;

// One retrieval from the update FTP server: it opens its own control connection, or takes the
// one that its client's shared connections keep logged in, and issues, in order, the log-in,
// CWD, PASV (IPv4), TYPE I, SIZE, RETR and, on a connection of its own, QUIT; with TLS on, AUTH
// TLS comes first (or, with implicit FTPS, TLS from the connection's first byte) and PBSZ 0 and
// PROT P protect the data connection, or nothing is sent at all. A refused SIZE is not an error;
// 15 seconds without anything arriving are, and so is a minute that brings less than 1 KiB/s. A
// server that leaves the greeting unsent a few seconds is asked whether it speaks TLS at once
// (implicit FTPS), which the failure then says instead of waiting for the limit of silence.
class TFtpGet : public TFileGet {
    Q_OBJECT

public:
    ~TFtpGet() override;

    void Cancel() override;
    void SetDeadline(int ASeconds) override;
    quint64 Fetched() const override;

private:
    friend class TFtpClient;
    class TPrivate;
    explicit TFtpGet(std::unique_ptr<TPrivate> APrivate, QObject *AParent);
    std::unique_ptr<TPrivate> d;
};

// The update FTP client. Its trace must outlive the retrievals it starts. With AConnections, its
// retrievals share one control connection, logged in once (per server and account), with each
// other and with every other client of the same connections.
class TFtpClient {
public:
    explicit TFtpClient(TProtocolTrace &ATrace,
                        std::shared_ptr<THttpConnections> AConnections = nullptr);

    // Starts retrieving ADirectory/AFileName into ALocalPath, which it creates or replaces. With
    // AResume, a non-empty regular file at ALocalPath is taken as the first part of the file: the
    // server is asked to start after it (REST) and the rest is appended. The local file, with the
    // part it already held, may grow neither past the size the server reported nor past
    // AMaxBytes; when it would, the transfer stops at once and the local file is removed. The
    // retrieval belongs to AParent; a request that cannot be sent fails as InvalidRequest.
    TFtpGet *Get(const TFtpServer &AServer, const QString &ADirectory, const QString &AFileName,
                 const TArquivoLocal &ALocalPath, bool AResume = false,
                 quint64 AMaxBytes = DefaultMaxDownloadBytes, QObject *AParent = nullptr);

private:
    TProtocolTrace &FTrace;
    std::shared_ptr<THttpConnections> FConnections;
};

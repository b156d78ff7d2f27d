#pragma once

#include "transfer/CurlTransfer.h"

#include <QObject>
#include <QString>

// Whether a server answers a TLS handshake at once. An implicit FTPS server (vsftpd's
// implicit_ssl, the servers on port 990) says nothing until the client starts TLS, so an FTP
// client that awaits its greeting waits until its time-out; the probe opens a connection of its
// own, starts a handshake on it and sends nothing else. A certificate that does not verify is an
// answer in TLS all the same.
class TTlsProbe : public QObject {
    Q_OBJECT

public:
    TTlsProbe(TProtocolTrace &ATrace, const QString &AHost, int APort, const QString &ACaFile,
              QObject *AParent = nullptr);

    void Start() { FTransfer.Start(); }

signals:
    // The server answered the handshake in TLS; nothing is emitted otherwise.
    void SpeaksTls();

private:
    TCurlTransfer FTransfer;
};

#include "transfer/TlsProbe.h"

#include "transfer/TransferErrorText.h"
#include "transfer/TransferLimits.h"

#include <QUrl>

TTlsProbe::TTlsProbe(TProtocolTrace &ATrace, const QString &AHost, int APort,
                     const QString &ACaFile, QObject *AParent)
    : QObject(AParent), FTransfer(ATrace, FtpInactivitySeconds) {
    // An https address only for libcurl's handshake: with CONNECT_ONLY it ends the transfer once
    // TLS is up, before any request.
    const QByteArray url = "https://" + QUrl::toAce(AHost) + ':' + QByteArray::number(APort) + '/';
    curl_easy_setopt(FTransfer.Handle(), CURLOPT_URL, url.constData());
    curl_easy_setopt(FTransfer.Handle(), CURLOPT_CONNECT_ONLY, 1L);
    FTransfer.SetAuthorities(ACaFile);
    connect(&FTransfer, &TCurlTransfer::Ended, this, [this] {
        if (FTransfer.Succeeded() ||
            FailureKindOf(FTransfer.Result()) == TTransferFailure::Certificate)
            emit SpeaksTls();
    });
}

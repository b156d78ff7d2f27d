#pragma once

#include "platform/ArquivoLocal.h"
#include "transfer/FileGet.h"
#include "transfer/HttpConnections.h"
#include "transfer/ProtocolTrace.h"
#include "transfer/TlsSettings.h"
#include "transfer/TransferError.h"

#include <QObject>
#include <QStringList>
#include <memory>

// How requests reach a web server. An https address is always verified against the authorities
// of Tls.ArquivoCa (the system's when empty); with Tls.Enabled only https addresses are asked for
// or followed. A proxy ("http://host:port") carries every request, https ones through a tunnel
// (CONNECT); without one no proxy is used, whatever the environment's proxy variables say.
// Requests given the same Connections share one connection kept open and speak HTTP/1.1, or
// HTTP/2 where an https server offers it; without them a request has a connection of its own.
struct TWebRoute {
    TTlsSettings Tls;
    QString Proxy;
    std::shared_ptr<THttpConnections> Connections;
};

// One HEAD request to the download web server, run by the event loop: HTTP/1.0 with the suite's
// headers (HTTP/1.1 or 2 without them when it shares connections), following at most 5
// redirections, failing when the whole request takes more than 30 seconds. With TLS on, the request
// and every redirection go only to https addresses. It ends with exactly one of Finished and
// Failed, always emitted from the event loop, never from within THttpClient::Head or Cancel.
// Destroying it stops the request at once and emits nothing.
class THttpHead : public QObject {
    Q_OBJECT

public:
    ~THttpHead() override;

    // Stops the request at once; Failed with the kind Cancelled follows.
    void Cancel();

signals:
    // The length of a block of document data, which a HEAD answer should not carry.
    void DocData(qint64 ALength);
    // The header lines of the answer (of the last one, after redirections).
    void Finished(const QStringList &AHeaderLines);
    // A connection failure, a time-out, a cancel, too many redirections, a trouble with TLS, or
    // a status of 400 or more (401 and 407 aside), whose message is then the answer's reason
    // phrase unless the answer demands TLS.
    void Failed(const ETransferError &AError);

private:
    friend class THttpClient;
    class TPrivate;
    explicit THttpHead(std::unique_ptr<TPrivate> APrivate, QObject *AParent);
    std::unique_ptr<TPrivate> d;
};

// The client of the download web server. Its trace must outlive the requests it starts.
class THttpClient {
public:
    explicit THttpClient(TProtocolTrace &ATrace);

    // Starts a HEAD request for AUrl; the request belongs to AParent. With TLS on, an address
    // other than https is refused as InvalidRequest before anything is sent.
    THttpHead *Head(const QString &AUrl, const TWebRoute &ARoute = {}, QObject *AParent = nullptr);
    // Starts retrieving AUrl into ALocalPath, as THttpGet tells; the retrieval belongs to AParent.
    // With ARevalidate, caches on the way are told to check with the server that their copy is
    // still the current one.
    TFileGet *Get(const QString &AUrl, const TWebRoute &ARoute, const TArquivoLocal &ALocalPath,
                  bool AResume, quint64 AMaxBytes, bool ARevalidate, QObject *AParent = nullptr);

private:
    TProtocolTrace &FTrace;
};

// The size that the header lines announce: of every line that holds "length" (in any case) and
// ":", the number after the first ":", trimmed; the last such line wins; 0 when it is not a
// number or there is none.
qint64 AnnouncedSize(const QStringList &AHeaderLines);

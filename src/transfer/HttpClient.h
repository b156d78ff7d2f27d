#pragma once

#include "ProtocolTrace.h"

#include <QStringList>
#include <functional>

class TCurlTransfer;

// The client of the download web server: HTTP/1.0 HEAD requests with the suite's headers,
// following at most 5 redirections, failing when the whole request takes more than 30 seconds.
class THttpClient {
public:
    explicit THttpClient(TProtocolTrace &ATrace);

    // The header lines of the answer (of the last one, after redirections). Raises
    // ETransferError for a connection failure, a time-out, a cancel, too many redirections, or a
    // status of 400 or more (401 and 407 aside), whose message is then the answer's reason
    // phrase.
    // ADocData gets the length of each block of document data, which a HEAD answer should
    // not carry.
    QStringList Head(const QString &AUrl, const std::function<void(qint64 ALength)> &ADocData = {});

    void Cancel();

private:
    TProtocolTrace &FTrace;
    TCurlTransfer *FActive = nullptr;
};

// The size that the header lines announce: of every line that holds "length" (in any case) and
// ":", the number after the first ":", trimmed; the last such line wins; 0 when it is not a
// number or there is none.
qint64 TamanhoAnunciado(const QStringList &AHeaderLines);

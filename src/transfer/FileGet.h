#pragma once

#include "transfer/TransferError.h"

#include <QObject>

// One retrieval of a file from an update server into a local file, run by the event loop,
// whatever the protocol. It ends with exactly one of Finished and Failed, always emitted from the
// event loop, never from within the call that started it or from Cancel. Destroying it stops the
// transfer at once and emits nothing.
class TFileGet : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Stops the transfer at once; Failed with the kind Cancelled follows.
    virtual void Cancel() = 0;
    // The whole retrieval must end within ASeconds, however steadily the server sends, or it
    // fails as DeadlinePassed; set before the event loop runs again.
    virtual void SetDeadline(int ASeconds) = 0;
    // The bytes that crossed the network into the local file so far, a resumed part aside.
    virtual quint64 Fetched() const = 0;

signals:
    // Bytes the local file holds so far, and the size the server reported (0 when it gave none).
    void Progress(qint64 AReceived, quint64 AReportedSize);
    // The local file is complete and closed; the size the server reported (0 when it gave none).
    void Finished(quint64 AReportedSize);
    // The failure tells connection, log-in, folder, file, time-out, too slow, too large, lost
    // connection, local file, cancel and each trouble with TLS apart.
    void Failed(const ETransferError &AError);
};

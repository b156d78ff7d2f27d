#pragma once

#include "platform/SafeFile.h"
#include "transfer/TransferErrorText.h"

#include <QString>
#include <optional>

// The downloaded bytes: checked against the size the server announced and the largest size
// allowed, then written to the local file. The file is opened at the first byte, so that a failed
// log-in or a missing remote file leaves an existing local file as it was, and locked, so that no
// other program writes it meanwhile. libcurl calls in here and nothing may be thrown back through
// it, so a failure is kept for after the transfer.
class TDownload {
public:
    enum TStop { Receiving, TooLarge, WriteFailed };

    TDownload(const TArquivoLocal &ALocal, qint64 AResumeFrom, quint64 AMaxBytes)
        : FLocal(ALocal), FResumeFrom(AResumeFrom), FMaxBytes(AMaxBytes) {}

    // False stops the transfer: the part a resumed download already holds passes the size.
    bool NoteAnnouncedSize(quint64 ASize) {
        FAnnouncedSize = ASize;
        return Fits(0);
    }
    // The server sends the whole file after all, though a part of it was here: the local file is
    // emptied at the first byte. Only before any byte arrived.
    void TakeWhole() { FResumeFrom = 0; }
    // The size the server announced, 0 when it gave none.
    quint64 AnnouncedSize() const { return FAnnouncedSize.value_or(0); }
    // The size the local file may not pass.
    quint64 Limit() const {
        return FAnnouncedSize ? std::min(*FAnnouncedSize, FMaxBytes) : FMaxBytes;
    }
    bool LimitIsAnnounced() const { return FAnnouncedSize && *FAnnouncedSize <= FMaxBytes; }
    // The part that a resumed download already held.
    qint64 ResumedPart() const { return FResumeFrom; }
    // The bytes this transfer brought.
    quint64 Received() const { return FReceived; }

    // False stops the transfer; StopFailure() then tells why.
    bool Receive(const char *AData, qint64 ASize);
    // The local file complete and closed, also when no byte came; raises EFileError.
    void Finish();
    // Closes the local file as it stands, so that a later run may continue it.
    void Close() { FFile.reset(); }
    // Removes the local file, whose bytes cannot be trusted.
    void Remove();
    // The failure that the download's own stop is, AFacts naming the transfer: a file too large
    // is removed, one that could not be written is closed as it stands. None when it did not
    // stop the transfer.
    std::optional<ETransferError> StopFailure(CURLcode AResult, TTransferFacts AFacts);

private:
    bool Fits(quint64 AIncoming);
    void Open();
    EFileError OpenError(TLocalProblem AProblem, int AErrno) const;

    TArquivoLocal FLocal;
    qint64 FResumeFrom;
    quint64 FMaxBytes;
    std::optional<quint64> FAnnouncedSize;
    quint64 FReceived = 0;
    std::optional<TOutputFile> FFile;
    TStop FStop = Receiving;
    QString FWriteError;
};

// The part that a resumed download of ALocal already holds: a regular file's size. A link
// found there is replaced by a new file, so its target's size says nothing about what the
// download holds.
qint64 ResumeOffset(const TArquivoLocal &ALocal);

// libcurl's receiver of data for a TDownload.
size_t ReceiveData(char *AData, size_t ASize, size_t ACount, void *ADownload) noexcept;

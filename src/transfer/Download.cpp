#include "transfer/Download.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString SystemError(int AErrno) {
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

} // namespace

// With a resume the announced size is the whole file's, so the part already here counts.
bool TDownload::Fits(quint64 AIncoming) {
    if (quint64(FResumeFrom) + FReceived + AIncoming <= Limit())
        return true;
    FStop = TooLarge;
    return false;
}

bool TDownload::Receive(const char *AData, qint64 ASize) {
    if (!Fits(quint64(ASize)))
        return false;
    FReceived += quint64(ASize);
    try {
        if (!FFile)
            Open();
        FFile->Write(AData, ASize);
        return true;
    } catch (const EFileError &error) {
        FStop = WriteFailed;
        FWriteError = error.Message();
        return false;
    }
}

// The data reach the disk when the file is put in its target's place; a part that a later run
// may continue needs no sync of its own.
void TDownload::Finish() {
    if (!FFile)
        Open();
    FFile->Finish(false);
}

std::optional<ETransferError> TDownload::StopFailure(CURLcode AResult, TTransferFacts AFacts) {
    if (FStop == TooLarge) {
        Remove();
        return TransferFailure(TTransferFailure::TooLarge, AResult, AFacts);
    }
    if (FStop == WriteFailed) {
        Close();
        AFacts.LocalDetail = FWriteError;
        return TransferFailure(TTransferFailure::LocalFile, AResult, AFacts);
    }
    return std::nullopt;
}

void TDownload::Remove() {
    FFile.reset();
    FLocal.Remove();
}

// Opened for appending and locked before anything in it changes, so that a file another program
// holds stays as it was; only then emptied, unless the download continues it. A file that could
// not be made ready is closed at once, so that nothing is written to it.
void TDownload::Open() {
    FFile.emplace(FLocal, TOutputFile::Append);
    if (::flock(FFile->Handle(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        FFile.reset();
        throw OpenError(error == EWOULDBLOCK ? TLocalProblem::InUse : TLocalProblem::LockFailed,
                        error);
    }
    // A file emptied by ftruncate is written out at its close (ext4 guards replaced files so),
    // which a new, empty file has no need of.
    if (FResumeFrom == 0 && FFile->InitialSize() > 0 && ::ftruncate(FFile->Handle(), 0) != 0) {
        const int error = errno;
        FFile.reset();
        throw OpenError(TLocalProblem::EmptyFailed, error);
    }
}

EFileError TDownload::OpenError(TLocalProblem AProblem, int AErrno) const {
    TTransferFacts facts;
    facts.LocalPath = FLocal.Caminho();
    facts.LocalProblem = AProblem;
    facts.LocalDetail = SystemError(AErrno);
    return EFileError(FLocal.Caminho(), TransferErrorText(TTransferFailure::LocalFile, facts));
}

size_t ReceiveData(char *AData, size_t ASize, size_t ACount, void *ADownload) noexcept {
    const size_t bytes = ASize * ACount;
    return static_cast<TDownload *>(ADownload)->Receive(AData, qint64(bytes)) ? bytes : 0;
}

qint64 ResumeOffset(const TArquivoLocal &ALocal) {
    return std::max<qint64>(ALocal.TamanhoRegular(), 0);
}

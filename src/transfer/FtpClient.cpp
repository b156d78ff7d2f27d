#include "transfer/FtpClient.h"

#include "transfer/CurlTransfer.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QScopeGuard>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FtpInactivitySeconds = 15;
// A byte now and then keeps the inactivity limit from ever ending a download; one that brings
// less than 1 KiB/s over a whole minute is stuck all the same.
constexpr int SpeedPeriodSeconds = 60;
constexpr qint64 MinimumBytesPerSecond = 1024;

using TCommandList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The file on the server, as the messages name it.
struct TRemoteFile {
    const TFtpServer &Server;
    const QString &Directory;
    const QString &Name;
};

QString SystemError(int AErrno) {
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// The downloaded bytes: checked against the size the server announced and the largest size
// allowed, then written to the local file. The file is opened at the first byte, so that a failed
// log-in or a missing remote file leaves an existing local file as it was, and locked, so that no
// other program writes it meanwhile. libcurl calls in here and nothing may be thrown back through
// it, so a failure is kept for after the transfer.
class TDownload {
public:
    enum TStop { Receiving, TooLarge, WriteFailed };

    TDownload(const QString &ALocalPath, qint64 AResumeFrom, quint64 AMaxBytes)
        : FLocalPath(ALocalPath), FResumeFrom(AResumeFrom), FMaxBytes(AMaxBytes) {}

    // False stops the transfer: the part a resumed download already holds passes the size.
    bool NoteAnnouncedSize(quint64 ASize) {
        FAnnouncedSize = ASize;
        return Fits(0);
    }
    // The size the server announced, 0 when it gave none.
    quint64 AnnouncedSize() const { return FAnnouncedSize.value_or(0); }
    // The size the local file may not pass.
    quint64 Limit() const {
        return FAnnouncedSize ? std::min(*FAnnouncedSize, FMaxBytes) : FMaxBytes;
    }
    bool PassedAnnouncedSize() const { return FAnnouncedSize && *FAnnouncedSize <= FMaxBytes; }
    // The part that a resumed download already held.
    qint64 ResumedPart() const { return FResumeFrom; }

    // False stops the transfer; Stop() then tells why.
    bool Receive(const char *AData, qint64 ASize);
    TStop Stop() const { return FStop; }
    const QString &WriteError() const { return FWriteError; }
    // The local file complete and closed, also when no byte came; raises EFileError.
    void Finish();
    // Removes the local file, whose bytes cannot be trusted.
    void Remove();

private:
    bool Fits(quint64 AIncoming);
    void Open();

    QString FLocalPath;
    qint64 FResumeFrom;
    quint64 FMaxBytes;
    std::optional<quint64> FAnnouncedSize;
    quint64 FReceived = 0;
    std::optional<TOutputFile> FFile;
    TStop FStop = Receiving;
    QString FWriteError;
};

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

void TDownload::Remove() {
    FFile.reset();
    QFile::remove(FLocalPath);
}

// Opened for appending and locked before anything in it changes, so that a file another program
// holds stays as it was; only then emptied, unless the download continues it.
void TDownload::Open() {
    FFile.emplace(FLocalPath, TOutputFile::Append);
    if (::flock(FFile->Handle(), LOCK_EX | LOCK_NB) != 0)
        throw EFileError(FLocalPath,
                         errno == EWOULDBLOCK
                             ? QStringLiteral("O arquivo \"%1\" está em uso por outro programa, "
                                              "que não permite a sua gravação.")
                                   .arg(FLocalPath)
                             : QStringLiteral("Não foi possível bloquear o arquivo \"%1\" para "
                                              "gravação: %2")
                                   .arg(FLocalPath, SystemError(errno)));
    // A file emptied by ftruncate is written out at its close (ext4 guards replaced files so),
    // which a new, empty file has no need of.
    if (FResumeFrom == 0 && FFile->InitialSize() > 0 && ::ftruncate(FFile->Handle(), 0) != 0)
        throw EFileError(FLocalPath,
                         QStringLiteral("Não foi possível esvaziar o arquivo \"%1\": %2")
                             .arg(FLocalPath, SystemError(errno)));
}

size_t ReceiveData(char *AData, size_t ASize, size_t ACount, void *ADownload) {
    const size_t bytes = ASize * ACount;
    return static_cast<TDownload *>(ADownload)->Receive(AData, qint64(bytes)) ? bytes : 0;
}

// The "213 <size>" reply to the size query, read from the control connection's replies.
size_t ReadSizeReply(char *AData, size_t ASize, size_t ACount, void *ADownload) {
    const size_t bytes = ASize * ACount;
    const QByteArray line = QByteArray(AData, qsizetype(bytes)).trimmed();
    if (!line.startsWith("213 "))
        return bytes;
    bool isNumber = false;
    const quint64 size = line.mid(4).trimmed().toULongLong(&isNumber);
    return !isNumber || static_cast<TDownload *>(ADownload)->NoteAnnouncedSize(size) ? bytes : 0;
}

// Text that goes into a command line: a line break or a NUL would end the command early and
// smuggle in a command of its own.
bool FitsInCommand(const QString &AText) {
    return !AText.contains(u'\r') && !AText.contains(u'\n') && !AText.contains(QChar(0));
}

void CheckRequest(const TFtpServer &AServer, const QString &AFileName) {
    // The name comes from the remote list.
    if (!FitsInCommand(AFileName))
        throw ETransferError(ETransferError::Failed,
                             QStringLiteral("O nome de arquivo \"%1\" não é válido.")
                                 .arg(AFileName.simplified().remove(QChar(0))));
    if (!FitsInCommand(AServer.User))
        throw ETransferError(ETransferError::Failed,
                             QStringLiteral("O usuário do FTP contém uma quebra de linha ou um "
                                            "caractere nulo e não pode ser enviado ao servidor."));
    if (!FitsInCommand(AServer.Password))
        throw ETransferError(ETransferError::Failed,
                             QStringLiteral("A senha do FTP contém uma quebra de linha ou um "
                                            "caractere nulo e não pode ser enviada ao servidor."));
}

// The part that a resumed download already holds: a regular file's size. A link found there is
// replaced by a new file, so its target's size says nothing about what the download holds.
qint64 ResumeOffset(const QString &ALocalPath) {
    struct stat status {};
    if (::lstat(QFile::encodeName(ALocalPath).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return 0;
    return status.st_size;
}

// The size query and, for a resumed download, the restart offset, sent before the retrieval.
// libcurl sends no REST of its own while it ignores the size, so the offset goes with the size
// query. A server that ignores it sends the whole file, which then passes the announced size.
TCommandList SizeAndRestart(const QString &AFileName, qint64 AResumeFrom) {
    TCommandList commands(curl_slist_append(nullptr, ("*SIZE " + AFileName.toUtf8()).constData()),
                          &curl_slist_free_all);
    if (AResumeFrom > 0)
        commands.reset(curl_slist_append(commands.release(),
                                         ("*REST " + QByteArray::number(AResumeFrom)).constData()));
    return commands;
}

// libcurl keeps its own copies of the texts given here.
void SetRequest(CURL *AEasy, const TRemoteFile &AFile) {
    // The directory is absolute: one CWD to it, then the file name alone, escaped for the URL.
    const QByteArray url = "ftp://" + QUrl::toAce(AFile.Server.Host) + ':' +
                           QByteArray::number(AFile.Server.Port) + '/' +
                           QUrl::toPercentEncoding(AFile.Directory, "/") + '/' +
                           QUrl::toPercentEncoding(AFile.Name);
    curl_easy_setopt(AEasy, CURLOPT_URL, url.constData());
    curl_easy_setopt(AEasy, CURLOPT_USERNAME, AFile.Server.User.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_PASSWORD, AFile.Server.Password.toUtf8().constData());
    curl_easy_setopt(AEasy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(AEasy, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(AEasy, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(AEasy, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(AEasy, CURLOPT_FORBID_REUSE, 1L);
    // Larger reads mean fewer turns of the loop per megabyte, as the curl command does.
    curl_easy_setopt(AEasy, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(AEasy, CURLOPT_FTP_RESPONSE_TIMEOUT, long(FtpInactivitySeconds));
}

void SetDownload(CURL *AEasy, curl_slist *APreQuote, TDownload &ADownload) {
    // libcurl's own SIZE would end the transfer when refused; ours may fail harmlessly.
    curl_easy_setopt(AEasy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(AEasy, CURLOPT_PREQUOTE, APreQuote);
    curl_easy_setopt(AEasy, CURLOPT_HEADERFUNCTION, &ReadSizeReply);
    curl_easy_setopt(AEasy, CURLOPT_HEADERDATA, &ADownload);
    curl_easy_setopt(AEasy, CURLOPT_WRITEFUNCTION, &ReceiveData);
    curl_easy_setopt(AEasy, CURLOPT_WRITEDATA, &ADownload);
}

QString TimeOutText(const TCurlTransfer &ATransfer, const TRemoteFile &AFile) {
    if (ATransfer.TimeOut() == TCurlTransfer::LowSpeed)
        return QStringLiteral("A transferência de \"%1\" do servidor FTP %2 ficou abaixo de "
                              "%3 KiB/s durante %4 segundos.")
            .arg(AFile.Name, AFile.Server.Host)
            .arg(MinimumBytesPerSecond / 1024)
            .arg(SpeedPeriodSeconds);
    return QStringLiteral("O servidor FTP %1 ficou %2 segundos sem responder durante a "
                          "transferência de \"%3\".")
        .arg(AFile.Server.Host)
        .arg(FtpInactivitySeconds)
        .arg(AFile.Name);
}

QString FailureText(CURLcode AResult, const TCurlTransfer &ATransfer, const TRemoteFile &AFile) {
    const QString detail = ATransfer.ErrorText();
    const TFtpServer &server = AFile.Server;
    const ETransferError::TKind kind = ATransfer.FailureKind(AResult);
    if (kind == ETransferError::Cancelled)
        return QStringLiteral("A transferência de \"%1\" foi cancelada.").arg(AFile.Name);
    if (kind == ETransferError::TimedOut)
        return TimeOutText(ATransfer, AFile);
    switch (AResult) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor FTP %1 (porta %2): %3")
            .arg(server.Host)
            .arg(server.Port)
            .arg(detail);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("O servidor FTP %1 recusou o login do usuário \"%2\".")
            .arg(server.Host, server.User);
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("A pasta \"%1\" não existe no servidor FTP %2 ou não pode ser "
                              "acessada.")
            .arg(AFile.Directory, server.Host);
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("O arquivo \"%1\" não existe na pasta \"%2\" do servidor FTP %3.")
            .arg(AFile.Name, AFile.Directory, server.Host);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return QStringLiteral("A conexão com o servidor FTP %1 caiu durante a transferência de "
                              "\"%2\": %3")
            .arg(server.Host, AFile.Name, detail);
    default:
        return QStringLiteral("Falha na transferência FTP de \"%1\": %2").arg(AFile.Name, detail);
    }
}

QString TooLargeText(const TDownload &ADownload, const TRemoteFile &AFile) {
    if (quint64(ADownload.ResumedPart()) > ADownload.Limit())
        return QStringLiteral("A parte já baixada de \"%1\" (%2 bytes) é maior do que o arquivo "
                              "pode ser (%3 bytes); o arquivo baixado foi descartado.")
            .arg(AFile.Name)
            .arg(ADownload.ResumedPart())
            .arg(ADownload.Limit());
    if (ADownload.PassedAnnouncedSize())
        return QStringLiteral("O servidor FTP %1 enviou mais dados do que os %2 bytes que "
                              "anunciou para \"%3\"; a transferência foi interrompida e o arquivo "
                              "baixado, descartado.")
            .arg(AFile.Server.Host)
            .arg(ADownload.Limit())
            .arg(AFile.Name);
    return QStringLiteral("O arquivo \"%1\" do servidor FTP %2 passa do tamanho máximo de %3 "
                          "bytes permitido para downloads (TamanhoMaximoDownload); a "
                          "transferência foi interrompida e o arquivo baixado, descartado.")
        .arg(AFile.Name, AFile.Server.Host)
        .arg(ADownload.Limit());
}

[[noreturn]] void ThrowFailure(CURLcode AResult, const TCurlTransfer &ATransfer,
                               TDownload &ADownload, const TRemoteFile &AFile) {
    if (ADownload.Stop() == TDownload::TooLarge) {
        ADownload.Remove();
        throw ETransferError(ETransferError::TooLarge, TooLargeText(ADownload, AFile));
    }
    if (ADownload.Stop() == TDownload::WriteFailed)
        throw ETransferError(ETransferError::Failed, ADownload.WriteError());
    // Without a size to compare with, a part held from an older, larger build shows only when
    // the server refuses to start past it; the part is then of no use.
    if (ADownload.ResumedPart() > 0 &&
        (AResult == CURLE_FTP_COULDNT_RETR_FILE || AResult == CURLE_REMOTE_FILE_NOT_FOUND)) {
        ADownload.Remove();
        throw ETransferError(ETransferError::TooLarge,
                             QStringLiteral("O servidor FTP %1 recusou continuar \"%2\" depois "
                                            "dos %3 bytes já baixados; o arquivo baixado foi "
                                            "descartado.")
                                 .arg(AFile.Server.Host, AFile.Name)
                                 .arg(ADownload.ResumedPart()));
    }
    throw ETransferError(ATransfer.FailureKind(AResult), FailureText(AResult, ATransfer, AFile));
}

void FinishLocalFile(TDownload &ADownload) {
    try {
        ADownload.Finish();
    } catch (const EFileError &error) {
        throw ETransferError(ETransferError::Failed, error.Message());
    }
}

} // namespace

TFtpClient::TFtpClient(TProtocolTrace &ATrace) : FTrace(ATrace) {}

quint64 TFtpClient::Get(const TFtpServer &AServer, const QString &ADirectory,
                        const QString &AFileName, const QString &ALocalPath,
                        const TProgress &AProgress, bool AResume, quint64 AMaxBytes) {
    CheckRequest(AServer, AFileName);
    const TRemoteFile remote{AServer, ADirectory, AFileName};
    const qint64 resumeFrom = AResume ? ResumeOffset(ALocalPath) : 0;
    TDownload download(ALocalPath, resumeFrom, AMaxBytes);
    const TCommandList preQuote = SizeAndRestart(AFileName, resumeFrom);
    TCurlTransfer transfer(FTrace, FtpInactivitySeconds);
    transfer.SetMinimumSpeed(MinimumBytesPerSecond * SpeedPeriodSeconds, SpeedPeriodSeconds);
    SetRequest(transfer.Handle(), remote);
    SetDownload(transfer.Handle(), preQuote.get(), download);
    if (AProgress)
        transfer.SetProgress(
            [&](qint64 AReceived) { AProgress(resumeFrom + AReceived, download.AnnouncedSize()); });

    FActive = &transfer;
    const auto inactive = qScopeGuard([this] { FActive = nullptr; });
    const CURLcode result = transfer.Perform();
    if (result != CURLE_OK)
        ThrowFailure(result, transfer, download, remote);
    FinishLocalFile(download);
    return download.AnnouncedSize();
}

void TFtpClient::Cancel() {
    if (FActive)
        FActive->Cancel();
}

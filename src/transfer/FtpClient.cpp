#include "FtpClient.h"

#include "CurlTransfer.h"
#include "QVError.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sys/file.h>

namespace {

constexpr int FtpInactivitySeconds = 15;

// The local file, opened at the first byte so that a failed log-in or a missing remote file
// leaves an existing local file as it was; locked so that no other program writes it meanwhile.
class TLocalFile {
public:
    TLocalFile(const QString &APath, bool AAppend) : FFile(APath), FAppend(AAppend) {}

    bool Write(const char *AData, qint64 ASize) {
        if (!FFile.isOpen() && !Open())
            return false;
        return FFile.write(AData, ASize) == ASize;
    }

    bool Finish() { return (FFile.isOpen() || Open()) && FFile.flush(); }
    QString ErrorText() const { return FFile.errorString(); }

private:
    bool Open() {
        return FFile.open(QIODevice::WriteOnly |
                          (FAppend ? QIODevice::Append : QIODevice::Truncate)) &&
               flock(FFile.handle(), LOCK_EX | LOCK_NB) == 0;
    }

    QFile FFile;
    bool FAppend;
};

size_t WriteToFile(char *AData, size_t ASize, size_t ACount, void *AFile) {
    const size_t bytes = ASize * ACount;
    return static_cast<TLocalFile *>(AFile)->Write(AData, qint64(bytes)) ? bytes : 0;
}

// The "213 <size>" reply to the size query, read from the control connection's replies.
size_t ReadSizeReply(char *AData, size_t ASize, size_t ACount, void *ASizeFound) {
    const QByteArray line = QByteArray(AData, qsizetype(ASize * ACount)).trimmed();
    if (line.startsWith("213 ")) {
        bool isNumber = false;
        const quint64 size = line.mid(4).trimmed().toULongLong(&isNumber);
        if (isNumber)
            *static_cast<quint64 *>(ASizeFound) = size;
    }
    return ASize * ACount;
}

QString FailureText(CURLcode AResult, const TCurlTransfer &ATransfer, const TFtpServer &AServer,
                    const QString &ADirectory, const QString &AFileName,
                    const TLocalFile &ALocalFile) {
    const QString detail = ATransfer.ErrorText();
    if (ATransfer.Cancelled())
        return QStringLiteral("A transferência de \"%1\" foi cancelada.").arg(AFileName);
    if (ATransfer.TimedOut() || AResult == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("O servidor FTP %1 ficou %2 segundos sem responder durante a "
                              "transferência de \"%3\".")
            .arg(AServer.Host)
            .arg(FtpInactivitySeconds)
            .arg(AFileName);
    switch (AResult) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor FTP %1 (porta %2): %3")
            .arg(AServer.Host)
            .arg(AServer.Port)
            .arg(detail);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("O servidor FTP %1 recusou o login do usuário \"%2\".")
            .arg(AServer.Host, AServer.User);
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("A pasta \"%1\" não existe no servidor FTP %2 ou não pode ser "
                              "acessada.")
            .arg(ADirectory, AServer.Host);
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("O arquivo \"%1\" não existe na pasta \"%2\" do servidor FTP %3.")
            .arg(AFileName, ADirectory, AServer.Host);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return QStringLiteral("A conexão com o servidor FTP %1 caiu durante a transferência de "
                              "\"%2\": %3")
            .arg(AServer.Host, AFileName, detail);
    case CURLE_WRITE_ERROR:
        return QStringLiteral("Não foi possível gravar o arquivo baixado \"%1\": %2")
            .arg(AFileName, ALocalFile.ErrorText());
    default:
        return QStringLiteral("Falha na transferência FTP de \"%1\": %2").arg(AFileName, detail);
    }
}

} // namespace

TFtpClient::TFtpClient(TProtocolTrace &ATrace) : FTrace(ATrace) {}

quint64 TFtpClient::Get(const TFtpServer &AServer, const QString &ADirectory,
                        const QString &AFileName, const QString &ALocalPath,
                        const TProgress &AProgress, bool AResume) {
    // The name comes from the remote list; a line break would smuggle in a command of its own.
    if (AFileName.contains(u'\r') || AFileName.contains(u'\n'))
        throw EQVError(
            QStringLiteral("O nome de arquivo \"%1\" não é válido.").arg(AFileName.simplified()));
    FTrace.SetSecret(AServer.Password);
    TCurlTransfer transfer(FTrace, FtpInactivitySeconds);
    CURL *easy = transfer.Handle();
    // The directory is absolute: one CWD to it, then the file name alone, escaped for the URL.
    const QByteArray url =
        "ftp://" + QUrl::toAce(AServer.Host) + ':' + QByteArray::number(AServer.Port) + '/' +
        QUrl::toPercentEncoding(ADirectory, "/") + '/' + QUrl::toPercentEncoding(AFileName);
    const QByteArray user = AServer.User.toUtf8(), password = AServer.Password.toUtf8();
    const qint64 resumeFrom = AResume ? std::max<qint64>(QFileInfo(ALocalPath).size(), 0) : 0;
    const QByteArray sizeQuery = "*SIZE " + AFileName.toUtf8();
    curl_slist *preQuote = curl_slist_append(nullptr, sizeQuery.constData());
    // libcurl sends no REST of its own while it ignores the size; the restart offset goes with
    // the size query. A server that ignores it sends the whole file, which the digest check
    // then refuses.
    const QByteArray restart = "*REST " + QByteArray::number(resumeFrom);
    if (resumeFrom > 0)
        preQuote = curl_slist_append(preQuote, restart.constData());
    TLocalFile localFile(ALocalPath, resumeFrom > 0);
    quint64 reportedSize = 0;

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(easy, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Larger reads mean fewer turns of the loop per megabyte, as the curl command does.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(easy, CURLOPT_FTP_RESPONSE_TIMEOUT, long(FtpInactivitySeconds));
    // libcurl's own SIZE would end the transfer when refused; ours may fail harmlessly.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_PREQUOTE, preQuote);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ReadSizeReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reportedSize);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &localFile);
    if (AProgress)
        transfer.SetProgress(
            [&](qint64 AReceived) { AProgress(resumeFrom + AReceived, reportedSize); });

    FActive = &transfer;
    const CURLcode result = transfer.Perform();
    FActive = nullptr;
    curl_slist_free_all(preQuote);

    if (result != CURLE_OK)
        throw EQVError(FailureText(result, transfer, AServer, ADirectory, AFileName, localFile));
    if (!localFile.Finish())
        throw EQVError(
            FailureText(CURLE_WRITE_ERROR, transfer, AServer, ADirectory, AFileName, localFile));
    return reportedSize;
}

void TFtpClient::Cancel() {
    if (FActive)
        FActive->Cancel();
}

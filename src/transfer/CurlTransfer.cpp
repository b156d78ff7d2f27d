#include "CurlTransfer.h"

#include <QCoreApplication>

namespace {

constexpr int PollMilliseconds = 20;

// libcurl must be set up once per process before its first handle exists.
CURL *NewEasyHandle() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
    return curl_easy_init();
}

// The password command shows its argument in clear; the trace gets it masked.
QString MaskedCommand(QString ALine) {
    if (ALine.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
        return QStringLiteral("PASS ****");
    return ALine;
}

} // namespace

TCurlTransfer::TCurlTransfer(TProtocolTrace &ATrace, int AInactivitySeconds)
    : FTrace(ATrace), FEasy(NewEasyHandle()), FInactivitySeconds(AInactivitySeconds) {
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(FEasy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGFUNCTION, &TCurlTransfer::OnDebug);
    curl_easy_setopt(FEasy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(FEasy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(FEasy, CURLOPT_PROXY, "");
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT, long(AInactivitySeconds));
}

TCurlTransfer::~TCurlTransfer() {
    curl_easy_cleanup(FEasy);
}

CURLcode TCurlTransfer::Perform() {
    CURLM *multi = curl_multi_init();
    curl_multi_add_handle(multi, FEasy);
    FSinceActivity.start();
    int running = 1;
    CURLcode result = CURLE_OK;
    while (running) {
        // libcurl looks at an idle transfer only when its own timers say so, so the inactivity
        // limit and cancelling are decided here, between two turns of the loop.
        FTimedOut = FSinceActivity.hasExpired(qint64(FInactivitySeconds) * 1000);
        if (FTimedOut || FCancelled) {
            result = FTimedOut ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        NoteProgress();
        if (running) {
            curl_multi_poll(multi, nullptr, 0, PollMilliseconds, nullptr);
            QCoreApplication::processEvents();
        }
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    curl_multi_remove_handle(multi, FEasy);
    curl_multi_cleanup(multi);
    return result;
}

void TCurlTransfer::NoteProgress() {
    curl_off_t downloaded = 0;
    curl_easy_getinfo(FEasy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    if (downloaded == FLastDownloaded)
        return;
    FLastDownloaded = downloaded;
    NoteActivity();
    if (FProgress)
        FProgress(downloaded);
}

QString TCurlTransfer::ErrorText() const {
    return QString::fromLocal8Bit(FErrorBuffer).trimmed();
}

int TCurlTransfer::OnDebug(CURL *, curl_infotype AType, char *AData, size_t ASize, void *AThis) {
    auto *transfer = static_cast<TCurlTransfer *>(AThis);
    if (AType != CURLINFO_TEXT && AType != CURLINFO_HEADER_IN && AType != CURLINFO_HEADER_OUT)
        return 0;
    if (AType == CURLINFO_HEADER_IN)
        transfer->NoteActivity();
    const QString prefix = AType == CURLINFO_HEADER_IN    ? QStringLiteral("< ")
                           : AType == CURLINFO_HEADER_OUT ? QStringLiteral("> ")
                                                          : QStringLiteral("* ");
    const QStringList lines =
        QString::fromUtf8(AData, qsizetype(ASize)).split(u'\n', Qt::SkipEmptyParts);
    for (QString line : lines) {
        line.remove(u'\r');
        if (!line.isEmpty())
            transfer->FTrace.Log(prefix + MaskedCommand(line));
    }
    return 0;
}

// A stand-in for a program of the suite on the X display, for the tests of module shutdown.
//
// Usage: ModuleWindow CLASS CLOSE_AT LOG [PATH]
// Shows a window of class CLASS, writes its X window id on a line of standard output, and appends a
// line "<first> <second> <PATH present|absent>" to LOG for each message it receives; answers
// messages that wait for a reply; ends at the CLOSE_AT-th message (never when CLOSE_AT is 0). The
// environment variable QV_MODULE_REPLY_DELAY makes it answer that many milliseconds late, or never
// when negative, as a busy or hung program does.

#include "platform/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <xcb/xcb.h>

namespace {

class TMessageFilter : public QAbstractNativeEventFilter {
public:
    TMessageFilter(const QStringList &AArguments, TX11Windows &AWindows)
        : FCloseAt(AArguments[2].toInt()), FLog(AArguments[3]), FPath(AArguments.value(4)),
          FReplyDelay(qEnvironmentVariableIntValue("QV_MODULE_REPLY_DELAY")), FWindows(AWindows),
          FMessageType(AWindows.MessageType()) {}

    bool nativeEventFilter(const QByteArray &AType, void *AMessage, qintptr *) override {
        if (AType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(AMessage);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (message->type != FMessageType || message->data.data32[0] != TX11Windows::WmUser + 1)
            return false;
        QFile log(FLog);
        if (log.open(QIODevice::Append))
            log.write(QByteArray::number(message->data.data32[1]) + ' ' +
                      QByteArray::number(message->data.data32[2]) + ' ' +
                      (QFile::exists(FPath) ? "present" : "absent") + '\n');
        log.close();
        Answer(message->data.data32[3]);
        if (FCloseAt > 0 && ++FReceived >= FCloseAt)
            QApplication::quit();
        return true;
    }

private:
    void Answer(quint32 AReplyWindow) {
        if (FReplyDelay == 0)
            FWindows.Reply(AReplyWindow);
        else if (FReplyDelay > 0)
            QTimer::singleShot(FReplyDelay, [this, AReplyWindow] { FWindows.Reply(AReplyWindow); });
    }

    int FCloseAt;
    int FReceived = 0;
    QString FLog;
    QString FPath;
    int FReplyDelay;
    TX11Windows &FWindows;
    quint32 FMessageType;
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: ModuleWindow CLASS CLOSE_AT LOG [PATH]\n");
        return 2;
    }
    TX11Windows windows;
    TMessageFilter filter(arguments, windows);
    application.installNativeEventFilter(&filter);
    // Qt names the class of an application's windows after the application.
    application.setApplicationName(arguments[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Módulo de teste ") + arguments[1]);
    window.resize(200, 80);
    window.show();
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return application.exec();
}

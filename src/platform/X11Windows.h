#pragma once

#include <QList>
#include <QString>

struct xcb_connection_t;

// The suite's windows on the X display, the counterpart of FindWindow, PostMessage and
// SendMessage: a top-level window is found by the class part of its WM_CLASS, and a message is
// a ClientMessage of type "_QUARVEL_MESSAGE" (format 32) with the data {message, first
// parameter, second parameter, reply window or 0}. A receiver answers a message that names a
// reply window with a ClientMessage of type "_QUARVEL_REPLY" to that window. No call waits for a
// receiver. Without a display there are no windows and nothing is sent.
class TX11Windows {
public:
    static constexpr quint32 WmUser = 0x0400;

    TX11Windows();
    ~TX11Windows();
    TX11Windows(const TX11Windows &) = delete;
    TX11Windows &operator=(const TX11Windows &) = delete;

    QList<quint32> FindWindowsByClass(const QString &AClass);
    QString WindowTitle(quint32 AWindow);

    // Posts the message without waiting.
    void PostMessage(quint32 AWindow, quint32 AMessage, quint32 AFirst, quint32 ASecond);

    // SendMessage without the wait: posts the message naming a reply window of this connection
    // and returns that window (0 without a display). AwaitingReply then tells, without waiting,
    // whether the reply is still to come; call it when Descriptor() is readable, and end the wait
    // with EndReplyWait.
    quint32 PostMessageForReply(quint32 AWindow, quint32 AMessage, quint32 AFirst, quint32 ASecond);
    // Reads the events that have arrived: false once the reply to AReplyWindow is among them, or
    // when the display is gone and no reply can come.
    bool AwaitingReply(quint32 AReplyWindow);
    void EndReplyWait(quint32 AReplyWindow);
    // The connection's socket, readable when events arrive; -1 without a display.
    int Descriptor() const;

    // What a receiver does: answers a sent message that named AReplyWindow.
    void Reply(quint32 AReplyWindow);
    // The atom of a message's type, to tell the program's messages apart in an event filter.
    quint32 MessageType();

private:
    quint32 Atom(const char *AName);
    QByteArray Property(quint32 AWindow, quint32 AProperty, quint32 AType);
    void SendClientMessage(quint32 AWindow, quint32 AType, const quint32 (&AData)[5]);

    xcb_connection_t *FConnection = nullptr;
    quint32 FRoot = 0;
};

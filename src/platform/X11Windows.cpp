/*
 * Finds windows on the X display and exchanges small ClientMessages with them over one xcb
 * connection, opened on construction and closed on destruction. A null connection stands for no
 * display. Each public method tests for it, while the private helpers use the connection unchecked
 * and must be called only behind that test. For an answered message, PostMessageForReply yields a
 * window, AwaitingReply is polled with it until it returns false, and EndReplyWait destroys it.
 */
#include "platform/X11Windows.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

TX11Windows::TX11Windows() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    FConnection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(FConnection)) {
        // xcb_connect returns an object even when it fails, and that object must still be
        // released.
        xcb_disconnect(FConnection);
        FConnection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    // With DISPLAY ":0.1" screenNumber is 1, so one step reaches the second screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    FRoot = screens.data ? screens.data->root : 0;
}

TX11Windows::~TX11Windows() {
    if (FConnection)
        xcb_disconnect(FConnection);
}

// Makes a round trip to the server. The 0 passed for only_if_exists has an unknown name created.
quint32 TX11Windows::Atom(const char *AName) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, quint16(std::strlen(AName)), AName), nullptr);
    const quint32 atom = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The length limit counts 4-byte units, so at most 65536 * 4 = 262144 bytes are returned and the
// rest is cut off. A missing property, another type or a vanished window gives an empty array.
QByteArray TX11Windows::Property(quint32 AWindow, quint32 AProperty, quint32 AType) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, AWindow, AProperty, AType, 0, 1 << 16),
        nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

QList<quint32> TX11Windows::FindWindowsByClass(const QString &AClass) {
    QList<quint32> found;
    if (!FConnection)
        return found;
    // With a window manager its client list names the top-level windows; without one they are
    // the root window's children.
    QList<quint32> candidates;
    const QByteArray clients = Property(FRoot, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Only whole 4-byte ids are taken: 10 bytes would give two windows.
    for (qsizetype at = 0; at + 4 <= clients.size(); at += 4) {
        quint32 window;
        std::memcpy(&window, clients.constData() + at, 4);
        candidates.append(window);
    }
    if (candidates.isEmpty()) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            candidates.append(
                QList<quint32>(children, children + xcb_query_tree_children_length(tree)));
            std::free(tree);
        }
    }
    for (quint32 window : candidates) {
        // WM_CLASS holds the instance name and then the class name, each ended by a zero.
        const QList<QByteArray> names =
            Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        // "a\0B\0" splits into "a", "B" and "", so the class is entry 1; an empty property splits
        // into a single entry and is skipped.
        if (names.size() >= 2 && QString::fromLatin1(names[1]) == AClass)
            found.append(window);
    }
    return found;
}

QString TX11Windows::WindowTitle(quint32 AWindow) {
    if (!FConnection)
        return {};
    const QByteArray title = Property(AWindow, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
    return title.isEmpty()
               ? QString::fromLatin1(Property(AWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
               : QString::fromUtf8(title);
}

// With an empty event mask the server delivers the event to the client that created AWindow. AData
// is a reference to an array, so its sizeof is the full 20 bytes.
void TX11Windows::SendClientMessage(quint32 AWindow, quint32 AType, const quint32 (&AData)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = AWindow;
    event.type = AType;
    std::memcpy(event.data.data32, AData, sizeof AData);
    xcb_send_event(FConnection, 0, AWindow, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    // xcb buffers requests; without the flush the message could stay in this process.
    xcb_flush(FConnection);
}

void TX11Windows::PostMessage(quint32 AWindow, quint32 AMessage, quint32 AFirst, quint32 ASecond) {
    if (FConnection)
        SendClientMessage(AWindow, Atom("_QUARVEL_MESSAGE"), {AMessage, AFirst, ASecond, 0, 0});
}

quint32 TX11Windows::PostMessageForReply(quint32 AWindow, quint32 AMessage, quint32 AFirst,
                                         quint32 ASecond) {
    if (!FConnection)
        return 0;
    const xcb_window_t replyWindow = xcb_generate_id(FConnection);
    // Never mapped, the window serves only as an address for the reply. It is created before the
    // message is sent, so it exists when the receiver learns its id.
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, replyWindow, FRoot, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    SendClientMessage(AWindow, Atom("_QUARVEL_MESSAGE"),
                      {AMessage, AFirst, ASecond, replyWindow, 0});
    return replyWindow;
}

// The events read are discarded and the result is not remembered: after a false, another call
// could return true again. A reply to a different window is lost too, so waits must not overlap.
bool TX11Windows::AwaitingReply(quint32 AReplyWindow) {
    if (!FConnection)
        return false;
    const quint32 replyType = Atom("_QUARVEL_REPLY");
    bool replied = false;
    // Every queued event is read, so that the socket shows the next one; the connection carries
    // nothing else of interest (errors of requests to windows that have gone, for instance).
    while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
        // The top bit marks an event made by SendEvent: 161 & 0x7F = 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            replied = replied || (message->window == AReplyWindow && message->type == replyType);
        }
        std::free(event);
    }
    return !replied && !xcb_connection_has_error(FConnection);
}

void TX11Windows::EndReplyWait(quint32 AReplyWindow) {
    if (!FConnection || AReplyWindow == 0)
        return;
    xcb_destroy_window(FConnection, AReplyWindow);
    xcb_flush(FConnection);
}

int TX11Windows::Descriptor() const {
    return FConnection ? xcb_get_file_descriptor(FConnection) : -1;
}

void TX11Windows::Reply(quint32 AReplyWindow) {
    // PostMessage sends 0 as the reply window, so answering such a message does nothing.
    if (FConnection && AReplyWindow != 0)
        SendClientMessage(AReplyWindow, Atom("_QUARVEL_REPLY"), {WmUser + 1, 0, 0, 0, 0});
}

quint32 TX11Windows::MessageType() {
    return FConnection ? Atom("_QUARVEL_MESSAGE") : 0;
}

/*
 * Sends small numbered messages to an X11 window as client events. Posts from all threads share
 * one connection and hold its lock for the whole call, so they go out one at a time. A connection
 * found broken is replaced at the next post, and the atom is looked up again with it.
 */
#include "platform/window_message.h"

#include <xcb/xcb.h>
#include <cstring>
#include <mutex>

namespace vireo {

namespace {

// One connection for all posts, opened at the first post and kept: events come
// from play threads at frame rate at most.
struct Poster {
    std::mutex lock;
    xcb_connection_t *conn = nullptr;
    xcb_atom_t atom = XCB_ATOM_NONE;
    bool failed = false;

    ~Poster() {
        if (conn) xcb_disconnect(conn);
    }

    bool Connect() {
        if (conn && !xcb_connection_has_error(conn)) return true;
        if (conn) {
            xcb_disconnect(conn);
            conn = nullptr;
        }
        conn = xcb_connect(nullptr, nullptr);
        // xcb_connect reports failure through an error state, not a null pointer, and even a
        // failed connection must be disconnected to free it.
        if (xcb_connection_has_error(conn)) {
            xcb_disconnect(conn);
            conn = nullptr;
            return false;
        }
        static const char kName[] = "VIREO_EVENT";
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof kName - 1, kName), nullptr);
        if (!r) return false;
        atom = r->atom;
        free(r);
        return true;
    }
};

Poster &ThePoster() {
    static Poster p;
    return p;
}

}  // namespace

bool PostWindowMessage(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (window == 0) return false;
    Poster &p = ThePoster();
    std::lock_guard<std::mutex> g(p.lock);
    if (!p.Connect()) return false;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window);
    ev.type = p.atom;
    // Format 32 carries five 32-bit words: the parameters keep their low 32 bits, and the last two
    // words stay zero.
    ev.data.data32[0] = message;
    ev.data.data32[1] = static_cast<uint32_t>(wParam);
    ev.data.data32[2] = static_cast<uint32_t>(lParam);
    xcb_send_event(p.conn, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&ev));
    // Success means the request was flushed towards the server, not that the window exists.
    return xcb_flush(p.conn) > 0;
}

}  // namespace vireo

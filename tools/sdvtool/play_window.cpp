/*
 * Shows a plain X11 window through xcb and turns its events into player commands. Open connects,
 * creates the window and looks up the atoms that SetTitle and Poll use later. The window is only a
 * surface whose id is handed to the engine; nothing is drawn here. Poll never blocks and is meant
 * to be called repeatedly, reporting one key at a time and noting when the window has gone. Until
 * Open succeeds there is no connection, and SetTitle and Poll do nothing.
 */
#include "tools/sdvtool/play_window.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <cstdlib>
#include <cstring>

namespace sdvtool {

struct PlayWindow::Conn {
    xcb_connection_t *c = nullptr;
    xcb_key_symbols_t *keys = nullptr;
    xcb_atom_t protocols = 0, deleteWindow = 0, name = 0, utf8 = 0;
};

namespace {

// Waits for the server's answer, and creates the atom if it does not exist yet. The reply belongs
// to the caller and must be freed; a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
}

KeyPress Translate(xcb_keysym_t sym) {
    KeyPress k;
    switch (sym) {
        case XK_q:
        case XK_Escape: k.key = Key::Quit; break;
        case XK_space: k.key = Key::PlayPause; break;
        case XK_Right:
        case XK_period: k.key = Key::StepForward; break;
        case XK_Left:
        case XK_comma: k.key = Key::StepBackward; break;
        case XK_Home: k.key = Key::Begin; break;
        case XK_End: k.key = Key::End; break;
        case XK_plus:
        // On many layouts + is Shift with =, so the bare key is accepted too.
        case XK_equal:
        case XK_KP_Add: k.key = Key::Faster; break;
        case XK_minus:
        case XK_KP_Subtract: k.key = Key::Slower; break;
        case XK_b: k.key = Key::Backward; break;
        case XK_p:
        case XK_s: k.key = Key::Snapshot; break;
        default:
            // The digit keysyms are consecutive, so XK_7 - XK_0 gives 7 tenths. The 0 key has no
            // action.
            if (sym >= XK_1 && sym <= XK_9) {
                k.key = Key::Seek;
                k.seekTenths = static_cast<int>(sym - XK_0);
            }
            break;
    }
    return k;
}

}  // namespace

PlayWindow::~PlayWindow() {
    if (!conn_) return;
    // The key table and the window depend on the connection, so they are released before it is
    // closed.
    if (conn_->keys) xcb_key_symbols_free(conn_->keys);
    if (window_) xcb_destroy_window(conn_->c, static_cast<xcb_window_t>(window_));
    xcb_disconnect(conn_->c);
    delete conn_;
}

bool PlayWindow::Open(int width, int height, const std::string &title) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error must be asked for, and the
    // object still has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    conn_ = new Conn;
    conn_->c = c;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Fit the window on the screen; the engine scales the picture to whatever size it gets.
    while (width > screen->width_in_pixels || height > screen->height_in_pixels) {
        // Halving both sides keeps the proportions: 3840x2160 on a 1920x1080 screen becomes
        // 1920x1080.
        width /= 2;
        height /= 2;
    }
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    // The values must follow the order of the mask bits: background pixel first, then event mask.
    const uint32_t values[] = {screen->black_pixel,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask,
                      values);
    window_ = w;
    conn_->protocols = Atom(c, "WM_PROTOCOLS");
    conn_->deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    conn_->name = Atom(c, "_NET_WM_NAME");
    conn_->utf8 = Atom(c, "UTF8_STRING");
    // Asks the window manager to send a message when the user closes the window, instead of
    // cutting the connection. Poll recognises that message.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, conn_->protocols, XCB_ATOM_ATOM, 32, 1, &conn_->deleteWindow);
    // Needs window_ and the name atoms, so it comes after they are set.
    SetTitle(title);
    conn_->keys = xcb_key_symbols_alloc(c);
    xcb_map_window(c, w);
    xcb_flush(c);
    return true;
}

// Sets both the old WM_NAME and the UTF-8 _NET_WM_NAME, since window managers differ in which they
// read.
void PlayWindow::SetTitle(const std::string &title) {
    if (!conn_) return;
    const auto w = static_cast<xcb_window_t>(window_);
    const auto n = static_cast<uint32_t>(title.size());
    xcb_change_property(conn_->c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n, title.data());
    xcb_change_property(conn_->c, XCB_PROP_MODE_REPLACE, w, conn_->name, conn_->utf8, 8, n, title.data());
    xcb_flush(conn_->c);
}

// Empties the event queue on each call. The first key with a meaning is returned and later ones in
// the same batch are dropped, while close events are still noticed.
KeyPress PlayWindow::Poll() {
    KeyPress result;
    if (!conn_) return result;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_->c)) {
        // The top bit marks events sent by another client, as close messages are, so it is masked
        // off before comparing.
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS && result.key == Key::None) {
            auto *kp = reinterpret_cast<xcb_key_press_event_t *>(ev);
            // Bit 0 of the state is Shift, which selects the key's second symbol.
            result = Translate(xcb_key_symbols_get_keysym(conn_->keys, kp->detail, (kp->state & 1) ? 1 : 0));
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto *cm = reinterpret_cast<xcb_client_message_event_t *>(ev);
            if (cm->type == conn_->protocols && cm->data.data32[0] == conn_->deleteWindow) closed_ = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            closed_ = true;
        }
        free(ev);
    }
    // A lost connection counts as a closed window, which ends the loop in CmdPlay.
    if (xcb_connection_has_error(conn_->c)) closed_ = true;
    return result;
}

}  // namespace sdvtool

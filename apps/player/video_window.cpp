/*
 * Prepares widgets as native X11 windows and talks to the X server directly for their black
 * background.
 */
#include "apps/player/video_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

namespace {

// Null when Qt does not run on X11; the callers then do nothing.
xcb_connection_t *Connection() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void MakeVideoWindow(QWidget *widget) {
    // Qt must neither paint the window nor give it a background of its own, or it
    // would cover the engine's pictures.
    widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
    widget->setAttribute(Qt::WA_NativeWindow);
    widget->setAttribute(Qt::WA_PaintOnScreen);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Asking for the id forces the native window into existence, so the background below has a
    // window to go to.
    widget->winId();
    SetBlackBackground(widget);
}

void SetBlackBackground(QWidget *widget) {
    xcb_connection_t *c = Connection();
    if (!c) return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t black = screen ? screen->black_pixel : 0;
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(widget->winId()), XCB_CW_BACK_PIXEL, &black);
    xcb_flush(c);
}

void ClearToBlack(QWidget *widget) {
    xcb_connection_t *c = Connection();
    if (!c) return;
    // Width and height 0 mean up to the window's edges, and the server fills with the background
    // pixel set earlier.
    xcb_clear_area(c, 0, static_cast<xcb_window_t>(widget->winId()), 0, 0, 0, 0);
    xcb_flush(c);
}

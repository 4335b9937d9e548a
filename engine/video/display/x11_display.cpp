/*
 * Puts pictures on an X11 screen over xcb, by a route chosen from what the server offers. Surfaces
 * live in shared-memory segments when the server can attach them; RGB ones can fall back to the
 * heap. Present turns monitor coordinates into window coordinates, then sends YUY2 through XVideo,
 * a surface of matching size and format directly, a scaled XRGB one through scratch_, and the rest
 * through PutXrgb. Each route ends in Sync, so the server has finished reading before the memory
 * is reused. lock_ guards the monitor list, scratch_ and the vblank watches.
 */
#include "engine/video/display/x11_display.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xv.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vireo::display {

namespace {

template <typename T>
struct FreeReply {
    void operator()(T *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// The primary monitor is the default device, with the all-zero identifier.
DeviceGuid GuidOfMonitor(size_t index, bool primary) {
    // The last byte holds the index plus one, so the monitor at index 1 ends in 2. The identifier
    // follows the position in the list, not the hardware.
    DeviceGuid guid{};
    if (!primary) {
        guid[0] = 'x';
        guid[1] = '1';
        guid[2] = '1';
        guid[15] = uint8_t(index + 1);
    }
    return guid;
}

}  // namespace

// A shared-memory segment attached to the server; the server reads images from it.
struct X11Display::Shm : SoftDisplay::Backing {
    // conn is borrowed and must outlive the segment, which is why the display frees its surfaces
    // before it disconnects. A seg of 0 means the server never attached the memory, and then only
    // the local mapping is undone.
    xcb_connection_t *conn = nullptr;
    xcb_shm_seg_t seg = 0;
    uint8_t *addr = nullptr;
    size_t size = 0;
    ~Shm() override {
        if (seg && !xcb_connection_has_error(conn)) {
            xcb_shm_detach(conn, seg);
            // The server must let go of the segment before it disappears.
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        }
        if (addr) shmdt(addr);
    }
};

std::shared_ptr<X11Display> X11Display::Open(const char *name) {
    int screen = 0;
    xcb_connection_t *conn = xcb_connect(name, &screen);
    // xcb_connect reports failure through the connection's error state and not by a null pointer,
    // and even a failed connection has to be disconnected.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        return nullptr;
    }
    std::shared_ptr<X11Display> display(new X11Display(conn, screen));
    if (!display->screen_) return nullptr;
    return display;
}

X11Display::X11Display(xcb_connection_t *connection, int screen) : conn_(connection) {
    const xcb_setup_t *setup = xcb_get_setup(conn_);
    // Counts down from the requested screen number to the matching root; a number past the last
    // root leaves screen_ unset, which Open checks.
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; --screen, xcb_screen_next(&it)) {
        if (screen == 0) {
            screen_ = it.data;
            break;
        }
    }
    if (!screen_) return;
    // The depth of the root does not tell the size of a pixel: a depth of 24 is commonly stored in
    // 32 bits, so the server's format list decides.
    const xcb_format_t *formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (formats[i].depth == screen_->root_depth) bitsPerPixel_ = formats[i].bits_per_pixel;
    format_ = bitsPerPixel_ == 16   ? PixelFormat::Rgb565
              : bitsPerPixel_ == 24 ? PixelFormat::Rgb24
                                    : PixelFormat::Xrgb32;

    gc_ = xcb_generate_id(conn_);
    const uint32_t noExposures = 0;
    xcb_create_gc(conn_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    // Ask for everything at once, then collect the answers.
    const bool hasShm = xcb_get_extension_data(conn_, &xcb_shm_id)->present;
    const bool hasXv = xcb_get_extension_data(conn_, &xcb_xv_id)->present;
    const bool hasPresent = xcb_get_extension_data(conn_, &xcb_present_id)->present;
    const bool hasRandr = xcb_get_extension_data(conn_, &xcb_randr_id)->present;
    if (hasShm)
        shm_ = Reply<xcb_shm_query_version_reply_t>(
                   xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr)) != nullptr;
    if (hasPresent) {
        Reply<xcb_present_query_version_reply_t> v(
            xcb_present_query_version_reply(conn_, xcb_present_query_version(conn_, 1, 0), nullptr));
        present_ = v != nullptr;
    }
    // The monitor list request came with RandR 1.5, so a server answering 1.4 makes ReadMonitors
    // fall back to the whole screen.
    if (hasRandr) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        randr15_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    // YUY2 pictures are sent only from shared memory, so XVideo is of no use without it. The
    // search takes the first image port that lists YUY2 and can be grabbed, passing over one that
    // another client holds. A set xvPort_ ends both loops and later marks that YUY2 is available.
    if (hasXv && shm_) {
        Reply<xcb_xv_query_adaptors_reply_t> adaptors(
            xcb_xv_query_adaptors_reply(conn_, xcb_xv_query_adaptors(conn_, screen_->root), nullptr));
        if (adaptors) {
            for (auto it = xcb_xv_query_adaptors_info_iterator(adaptors.get()); it.rem && !xvPort_;
                 xcb_xv_adaptor_info_next(&it)) {
                if (!(it.data->type & XCB_XV_TYPE_IMAGE_MASK)) continue;
                for (uint16_t p = 0; p < it.data->num_ports && !xvPort_; ++p) {
                    const xcb_xv_port_t port = it.data->base_id + p;
                    Reply<xcb_xv_list_image_formats_reply_t> list(
                        xcb_xv_list_image_formats_reply(conn_, xcb_xv_list_image_formats(conn_, port), nullptr));
                    if (!list) continue;
                    std::vector<uint32_t> codes;
                    const xcb_xv_image_format_info_t *f = xcb_xv_list_image_formats_format(list.get());
                    for (int i = 0; i < xcb_xv_list_image_formats_format_length(list.get()); ++i)
                        codes.push_back(f[i].id);
                    if (std::find(codes.begin(), codes.end(), kFourccYuy2) == codes.end()) continue;
                    Reply<xcb_xv_grab_port_reply_t> grab(
                        xcb_xv_grab_port_reply(conn_, xcb_xv_grab_port(conn_, port, XCB_CURRENT_TIME), nullptr));
                    if (!grab || grab->result != XCB_GRAB_STATUS_SUCCESS) continue;
                    xvPort_ = port;
                    xvFourccs_ = std::move(codes);
                }
            }
        }
    }
    ReadMonitors();
}

// Surfaces and scratch_ detach from the server in their destructors, and the event queues belong
// to the connection, so all of them go before xcb_disconnect. Left to the base class, the objects
// would be freed only after the connection is closed.
X11Display::~X11Display() {
    ReleaseAllObjects();
    {
        std::lock_guard lock(lock_);
        scratch_.reset();
        for (auto &[window, watch] : vblank_) xcb_unregister_for_special_event(conn_, watch.events);
        vblank_.clear();
    }
    if (xvPort_) xcb_xv_ungrab_port(conn_, xvPort_, XCB_CURRENT_TIME);
    if (gc_) xcb_free_gc(conn_, gc_);
    xcb_disconnect(conn_);
}

bool X11Display::Connected() {
    return xcb_connection_has_error(conn_) == 0;
}

// The focus itself is of no interest; its reply proves that the server has processed the earlier
// requests on this connection, including reads from shared memory. Ordinary events are thrown away
// here, while those WaitVblank needs have a queue of their own.
void X11Display::Sync() {
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    // Errors of requests nobody checks (a window that went away) end up here.
    while (xcb_generic_event_t *e = xcb_poll_for_event(conn_)) std::free(e);
}

// The list is built from server replies without lock_ and swapped in at the end, so readers see
// the old list or the new one. It is never empty and has a primary: the whole screen stands in
// when no monitor is reported, and the first is promoted when none is marked.
void X11Display::ReadMonitors() {
    std::vector<Monitor> found;
    if (randr15_) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, screen_->root, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                Monitor m;
                m.rect = Rect{it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height};
                m.primary = it.data->primary;
                Reply<xcb_get_atom_name_reply_t> name(
                    xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, it.data->name), nullptr));
                if (name)
                    m.name.assign(xcb_get_atom_name_name(name.get()),
                                  size_t(xcb_get_atom_name_name_length(name.get())));
                found.push_back(std::move(m));
            }
        }
    }
    if (found.empty()) {
        Monitor m;
        m.rect = Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
        m.primary = true;
        m.name = "screen";
        found.push_back(std::move(m));
    }
    bool anyPrimary = false;
    for (const auto &m : found) anyPrimary |= m.primary;
    if (!anyPrimary) found[0].primary = true;
    std::lock_guard lock(lock_);
    monitors_ = std::move(found);
}

int X11Display::EnumerateDevices(std::vector<DeviceDesc> *out) {
    if (!out || !Connected()) return kErrGeneric;
    ReadMonitors();
    std::lock_guard lock(lock_);
    out->clear();
    for (size_t i = 0; i < monitors_.size(); ++i) {
        const Monitor &m = monitors_[i];
        DeviceDesc d;
        d.guid = GuidOfMonitor(i, m.primary);
        // Handles are the index plus one, leaving 0 for no monitor; GetMonitorInfo subtracts it
        // again.
        d.monitor = i + 1;
        d.description = "X11 monitor " + m.name;
        d.driver = xvPort_ ? "x11 (XVideo, MIT-SHM)" : shm_ ? "x11 (MIT-SHM)" : "x11";
        out->push_back(std::move(d));
    }
    return kOk;
}

// A handle is a position in the latest list, so one kept across an enumeration may name another
// monitor. The work area equals the full monitor; no panel space is subtracted.
int X11Display::GetMonitorInfo(uintptr_t monitor, MonitorDesc *out) {
    std::lock_guard lock(lock_);
    if (!out || monitor == 0 || monitor > monitors_.size()) return kErrInvalid;
    out->monitor = out->work = monitors_[monitor - 1].rect;
    out->flags = monitors_[monitor - 1].primary ? 1 : 0;
    return kOk;
}

// Matches against the list read last, without asking the server again. A null guid selects the
// primary monitor and keeps its index, while its rectangle is replaced below.
bool X11Display::FindDevice(const DeviceGuid *guid, DeviceSetup *out) {
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < monitors_.size(); ++i) {
        const bool match = guid ? *guid == GuidOfMonitor(i, monitors_[i].primary) : monitors_[i].primary;
        if (!match) continue;
        out->monitorIndex = int(i);
        out->monitorRect = monitors_[i].rect;
        out->fourccs = xvFourccs_;
        // The default device spans the whole screen: a renderer that found no
        // monitor entry subtracts no corner.
        if (!guid) out->monitorRect = Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
        return true;
    }
    return false;
}

bool X11Display::GetWindowRect(uintptr_t window, Rect *out) {
    const auto w = xcb_window_t(window);
    // Both requests leave before either reply is awaited, so together they cost one round trip.
    // The geometry's own position is relative to the parent, hence the translation to the root.
    auto geometry = xcb_get_geometry(conn_, w);
    auto origin = xcb_translate_coordinates(conn_, w, screen_->root, 0, 0);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn_, geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(conn_, origin, nullptr));
    if (!g || !o || !out) return false;
    *out = Rect{o->dst_x, o->dst_y, o->dst_x + g->width, o->dst_y + g->height};
    return true;
}

bool X11Display::GetClientRect(uintptr_t window, Rect *out) {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, xcb_window_t(window)), nullptr));
    if (!g || !out) return false;
    *out = Rect{0, 0, g->width, g->height};
    return true;
}

// The server does the translation, and its coordinates are 16 bits wide. When the request fails, x
// and y keep their values.
bool X11Display::ClientToScreen(uintptr_t window, int32_t *x, int32_t *y) {
    Reply<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, xcb_window_t(window), screen_->root, int16_t(*x), int16_t(*y)),
        nullptr));
    if (!o) return false;
    *x = o->dst_x;
    *y = o->dst_y;
    return true;
}

bool X11Display::ScreenToClient(uintptr_t window, int32_t *x, int32_t *y) {
    Reply<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, screen_->root, xcb_window_t(window), int16_t(*x), int16_t(*y)),
        nullptr));
    if (!o) return false;
    *x = o->dst_x;
    *y = o->dst_y;
    return true;
}

// Picks the monitor with the largest overlap: a window from 1800 to 2100 across two side-by-side
// monitors 1920 wide has 120 columns on the first and 180 on the second, so the result is handle
// 2. On a tie the earlier one stays, and 0 means no overlap or no window.
uintptr_t X11Display::MonitorFromWindow(uintptr_t window) {
    Rect r{};
    if (!GetWindowRect(window, &r)) return 0;
    std::lock_guard lock(lock_);
    uintptr_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors_.size(); ++i) {
        const Rect common = Intersect(r, monitors_[i].rect);
        const int64_t area = Width(common) > 0 && Height(common) > 0 ? int64_t(Width(common)) * Height(common) : 0;
        if (area > bestArea) {
            bestArea = area;
            best = i + 1;
        }
    }
    return best;
}

std::unique_ptr<X11Display::Shm> X11Display::MakeShm(size_t size) {
    if (!shm_ || size == 0) return nullptr;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    auto shm = std::make_unique<Shm>();
    shm->conn = conn_;
    shm->size = size;
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    shm->addr = static_cast<uint8_t *>(addr);
    const xcb_shm_seg_t seg = xcb_generate_id(conn_);
    // The checked attach waits for the server's answer, so the segment is marked for removal only
    // after the server has attached or refused it.
    xcb_generic_error_t *error = xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, uint32_t(id), 0));
    // Marked for removal now: it goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        return nullptr;  // a server on another machine cannot attach our memory
    }
    shm->seg = seg;
    return shm;
}

// The server dictates the pitch and total size of a YUY2 image, so they are asked for and not
// computed. YUY2 has no heap fallback, because Present can send it only from a segment; other
// formats fall back to the base class.
int X11Display::AllocateSurface(Object *surface) {
    LockedBits &p = surface->pixels;
    size_t size = 0;
    if (p.format == PixelFormat::Yuy2) {
        if (!xvPort_ || p.width > 0xFFFF || p.height > 0xFFFF) return kErrUnsupported;
        Reply<xcb_xv_query_image_attributes_reply_t> a(xcb_xv_query_image_attributes_reply(
            conn_, xcb_xv_query_image_attributes(conn_, xvPort_, kFourccYuy2, uint16_t(p.width), uint16_t(p.height)),
            nullptr));
        if (!a || a->num_planes < 1) return kErrUnsupported;
        p.pitch = int32_t(xcb_xv_query_image_attributes_pitches(a.get())[0]);
        size = a->data_size;
    } else {
        p.pitch = (p.width * BytesPerPixel(p.format) + 3) & ~3;
        size = size_t(p.pitch) * p.height;
    }
    if (auto shm = MakeShm(size)) {
        p.bits = shm->addr;
        surface->backing = std::move(shm);
        return kOk;
    }
    if (p.format == PixelFormat::Yuy2) return kErrUnsupported;
    return SoftDisplay::AllocateSurface(surface);
}

// Expects pixels already scaled, and converts them to the screen's format on the way into the
// segment or band. lock_ is held through Sync, so another thread cannot overwrite scratch_ while
// the server reads it.
int X11Display::PutXrgb(xcb_window_t window, const uint8_t *xrgb, int32_t pitch, int width, int height, int x, int y) {
    const int bpp = BytesPerPixel(format_);
    const int32_t rowBytes = (width * bpp + 3) & ~3;
    std::lock_guard lock(lock_);
    const size_t size = size_t(rowBytes) * height;
    if (shm_ && (!scratch_ || scratch_->size < size)) scratch_ = MakeShm(size);
    if (scratch_ && scratch_->size >= size) {
        StoreXrgb(xrgb, pitch, width, height, scratch_->addr, rowBytes, format_);
        xcb_shm_put_image(conn_, window, gc_, uint16_t(width), uint16_t(height), 0, 0, uint16_t(width),
                          uint16_t(height), int16_t(x), int16_t(y), screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          scratch_->seg, 0);
        Sync();
        return kOk;
    }
    // Without shared memory the rows travel in the requests, in bands that fit one.
    const uint32_t maxBytes = xcb_get_maximum_request_length(conn_) * 4 - 64;
    // The request limit counts 4-byte units, and 64 bytes are left for the header. A limit of
    // 65535 gives 262076 bytes, or 34 rows of 7680 bytes for a picture 1920 wide at 32 bits; 1080
    // rows then take 32 bands.
    const int bandRows = std::max(1, int(maxBytes / uint32_t(rowBytes)));
    std::vector<uint8_t> band(size_t(rowBytes) * std::min(bandRows, height));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        StoreXrgb(xrgb + ptrdiff_t(top) * pitch, pitch, width, rows, band.data(), rowBytes, format_);
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, uint16_t(width), uint16_t(rows), int16_t(x),
                      int16_t(y + top), 0, screen_->root_depth, uint32_t(rowBytes) * rows, band.data());
    }
    Sync();
    return kOk;
}

int X11Display::Present(const Object &device, uintptr_t window, const Object &src, const Rect &srcRect,
                        const Rect &dstRect) {
    const auto w = xcb_window_t(window);
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, screen_->root, 0, 0), nullptr));
    if (!origin) return kErrGeneric;  // the window is gone
    // From monitor to screen to window: with dstRect.left 100, a monitor at 1920 and a window at
    // 1950, x is 70. It may be negative; the server clips what falls outside the window.
    const int x = dstRect.left + device.monitorRect.left - origin->dst_x;
    const int y = dstRect.top + device.monitorRect.top - origin->dst_y;
    const int dw = Width(dstRect), dh = Height(dstRect);
    if (dw > 0x7FFF || dh > 0x7FFF) return kErrInvalid;
    const auto *shm = dynamic_cast<const Shm *>(src.backing.get());
    const LockedBits &p = src.pixels;

    // XVideo converts and scales on the server's side, so srcRect and the target size go into the
    // request without any pixel work here.
    if (p.format == PixelFormat::Yuy2) {
        if (!shm || !xvPort_) return kErrUnsupported;
        xcb_xv_shm_put_image(conn_, xvPort_, w, gc_, shm->seg, kFourccYuy2, 0, int16_t(srcRect.left),
                             int16_t(srcRect.top), uint16_t(Width(srcRect)), uint16_t(Height(srcRect)), int16_t(x),
                             int16_t(y), uint16_t(dw), uint16_t(dh), uint16_t(p.width), uint16_t(p.height), 0);
        Sync();
        return kOk;
    }
    if (shm && p.format == format_ && Width(srcRect) == dw && Height(srcRect) == dh) {
        // Same size and format: the server reads straight from the surface.
        xcb_shm_put_image(conn_, w, gc_, uint16_t(p.width), uint16_t(p.height), uint16_t(srcRect.left),
                          uint16_t(srcRect.top), uint16_t(dw), uint16_t(dh), int16_t(x), int16_t(y),
                          screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm->seg, 0);
        Sync();
        return kOk;
    }
    if (p.format == PixelFormat::Xrgb32 && format_ == PixelFormat::Xrgb32) {
        // Scaled straight into the shared segment the server reads, not through a staging copy.
        std::lock_guard lock(lock_);
        // Four bytes per pixel need no row padding, so dw * 4 serves as the stride. If no segment
        // can be had, the guard ends with this block and PutXrgb, which takes lock_ itself, does
        // the work.
        const size_t size = size_t(dw) * 4 * dh;
        if (shm_ && (!scratch_ || scratch_->size < size)) scratch_ = MakeShm(size);
        if (scratch_ && scratch_->size >= size) {
            ScaleXrgbInto(p, srcRect, scratch_->addr, dw * 4, dw, dh);
            xcb_shm_put_image(conn_, w, gc_, uint16_t(dw), uint16_t(dh), 0, 0, uint16_t(dw), uint16_t(dh), int16_t(x),
                              int16_t(y), screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, scratch_->seg, 0);
            Sync();
            return kOk;
        }
    }
    thread_local std::vector<uint8_t> scratch;
    int32_t pitch = 0;
    const uint8_t *xrgb = ScaleToXrgb(p, srcRect, dw, dh, &scratch, &pitch);
    return PutXrgb(w, xrgb, pitch, dw, dh, x, y);
}

// Waits for the next blank through the Present extension, for at most about 100 ms, so a window
// that gets no completion cannot hang the caller. Without the extension or a window it answers
// kErrUnsupported at once.
int X11Display::WaitVblank(const Object &, uintptr_t window) {
    if (!present_ || !window || !Connected()) return kErrUnsupported;
    std::unique_lock lock(lock_);
    // The first wait on a window registers a private event queue, kept until the display closes; a
    // failed registration is erased so a later call tries again.
    VblankWatch &watch = vblank_[window];
    if (!watch.events) {
        watch.eid = xcb_generate_id(conn_);
        xcb_present_select_input(conn_, watch.eid, xcb_window_t(window), XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        watch.events = xcb_register_for_special_xge(conn_, &xcb_present_id, watch.eid, nullptr);
        if (!watch.events) {
            vblank_.erase(window);
            return kErrUnsupported;
        }
    }
    const uint32_t serial = ++serial_;
    // The pointer is copied and the lock dropped before polling, so a wait does not hold up
    // drawing or monitor queries on other threads.
    xcb_special_event *events = watch.events;
    // Target 0 with divisor 1 completes at the next frame counter change: the blank.
    xcb_present_notify_msc(conn_, xcb_window_t(window), serial, 0, 1, 0);
    xcb_flush(conn_);
    lock.unlock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline && Connected()) {
        xcb_generic_event_t *e = xcb_poll_for_special_event(conn_, events);
        if (!e) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const auto *complete = reinterpret_cast<xcb_present_complete_notify_event_t *>(e);
        // The serial tells this request's completion from a late one left by an earlier wait that
        // timed out.
        const bool done = complete->event_type == XCB_PRESENT_COMPLETE_NOTIFY && complete->serial == serial;
        std::free(e);
        if (done) return kOk;
    }
    return kErrGeneric;
}

}  // namespace vireo::display

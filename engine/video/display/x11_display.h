// The X11 backend (XCB). Monitors come from RandR 1.5. YUY2 surfaces exist when an
// XVideo adaptor lists YUY2: the server scales and converts them. RGB surfaces are
// MIT-SHM images in the screen's pixel format, scaled here and put into the window.
// Vertical blank through the Present extension.
#pragma once

#include <xcb/xcb.h>

#include <map>
#include <memory>

#include "engine/video/display/soft_display.h"

struct xcb_special_event;

namespace vireo::display {

class X11Display : public SoftDisplay {
public:
    // Null when no display opens. name: as for xcb_connect (null: $DISPLAY).
    static std::shared_ptr<X11Display> Open(const char *name);
    ~X11Display() override;
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    bool HasXVideo() const { return xvPort_ != 0; }
    bool HasPresent() const { return present_; }
    bool Broken() const { return xcb_connection_has_error(conn_) != 0; }
    xcb_connection_t *Connection() const { return conn_; }

    const char *Name() const override { return "x11"; }
    int EnumerateDevices(std::vector<DeviceDesc> *out) override;
    int GetMonitorInfo(uintptr_t monitor, MonitorDesc *out) override;
    int ScreenBitsPerPixel() override { return bitsPerPixel_; }
    bool GetWindowRect(uintptr_t window, Rect *out) override;
    bool GetClientRect(uintptr_t window, Rect *out) override;
    bool ClientToScreen(uintptr_t window, int32_t *x, int32_t *y) override;
    bool ScreenToClient(uintptr_t window, int32_t *x, int32_t *y) override;
    uintptr_t MonitorFromWindow(uintptr_t window) override;

protected:
    PixelFormat DesktopFormat() override { return format_; }
    bool FindDevice(const DeviceGuid *guid, DeviceSetup *out) override;
    int AllocateSurface(Object *surface) override;
    int Present(const Object &device, uintptr_t window, const Object &src, const Rect &srcRect,
                const Rect &dstRect) override;
    int WaitVblank(const Object &device, uintptr_t window) override;
    int WriteToWindow(const Object &device, uintptr_t window, Object &primary, const Rect &dstRect, bool waitVblank,
                      WindowWriter &writer) override;
    bool Connected() override;

private:
    struct Shm;
    struct Monitor {
        Rect rect{};
        bool primary = false;
        std::string name;
    };
    explicit X11Display(xcb_connection_t *connection, int screen);
    void ReadMonitors();
    std::unique_ptr<Shm> MakeShm(size_t size);
    int PutXrgb(xcb_window_t window, const uint8_t *xrgb, int32_t pitch, int width, int height, int x, int y);
    void Sync();

    xcb_connection_t *conn_;
    xcb_screen_t *screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    int bitsPerPixel_ = 32;
    PixelFormat format_ = PixelFormat::Xrgb32;
    bool shm_ = false;
    uint32_t xvPort_ = 0;
    std::vector<uint32_t> xvFourccs_;
    bool present_ = false;
    bool randr15_ = false;

    std::mutex lock_;  // monitors, the scratch image, the Present registrations
    std::vector<Monitor> monitors_;
    std::unique_ptr<Shm> scratch_;
    struct VblankWatch {
        uint32_t eid = 0;
        xcb_special_event *events = nullptr;
    };
    std::map<uintptr_t, VblankWatch> vblank_;
    uint32_t serial_ = 0;
};

}  // namespace vireo::display

/*
 * Keeps a whole desktop in memory: monitors are rectangles in one coordinate space, windows are
 * arrays of 32-bit pixels, and showing a picture means writing into such an array. The setters
 * describe monitors, formats and windows; FindDevice copies what a new device needs, and Present
 * or WriteToWindow later turn that device's coordinates into desktop ones and fill the window. The
 * setup and the windows are shared between threads under mutex_, so a window is looked up again
 * each time the lock is retaken. Counters record devices, presents and blank waits.
 */
#include "engine/video/display/memory_display.h"

#include <cstdio>
#include <cstring>

namespace vireo::display {

namespace {

// Monitor handles are the index plus one, so that 0 stays "none".
DeviceGuid GuidOfMonitor(size_t index) {
    DeviceGuid guid{};
    // The first monitor keeps the all-zero GUID of the primary display; the second gets "mem" and
    // a last byte of 1.
    if (index > 0) {
        guid[0] = 'm';
        guid[1] = 'e';
        guid[2] = 'm';
        guid[15] = uint8_t(index);
    }
    return guid;
}

// A rectangle on a monitor, on the whole desktop.
Rect OnScreen(const Rect &m, const Rect &r) {
    // With a monitor whose left edge is 1920, a rectangle starting at 100 lands at 2020.
    return Rect{r.left + m.left, r.top + m.top, r.right + m.left, r.bottom + m.top};
}

}  // namespace

MemoryDisplay::MemoryDisplay() : monitors_{Rect{0, 0, 1920, 1080}}, fourccs_{kFourccYuy2, kFourccUyvy} {}

void MemoryDisplay::SetMonitors(std::vector<Rect> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

void MemoryDisplay::SetFourCCs(std::vector<uint32_t> codes) {
    std::lock_guard lock(mutex_);
    fourccs_ = std::move(codes);
}

void MemoryDisplay::SetBitsPerPixel(int bits) {
    std::lock_guard lock(mutex_);
    bitsPerPixel_ = bits;
}

// Adding a known handle again replaces its geometry and clears its pixels. The client size is
// given apart from windowRect, but the client area starts at that rectangle's top left corner.
void MemoryDisplay::AddWindow(uintptr_t window, const Rect &windowRect, int clientWidth, int clientHeight) {
    std::lock_guard lock(mutex_);
    Window &w = windows_[window];
    w.rect = windowRect;
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    w.pixels.assign(size_t(clientWidth) * clientHeight, 0);
}

void MemoryDisplay::MoveWindow(uintptr_t window, int32_t left, int32_t top) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    Rect &r = it->second.rect;
    // The new rectangle is built in full before the assignment, so Width and Height still measure
    // the old one; size and pixels are kept.
    r = Rect{left, top, left + Width(r), top + Height(r)};
}

void MemoryDisplay::RemoveWindow(uintptr_t window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

// Returns a copy, client-width pixels to a row, which later presents don't change; an unknown
// window gives an empty vector.
std::vector<uint32_t> MemoryDisplay::WindowPixels(uintptr_t window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? std::vector<uint32_t>{} : it->second.pixels;
}

int MemoryDisplay::EnumerateDevices(std::vector<DeviceDesc> *out) {
    if (!out) return kErrInvalid;
    std::lock_guard lock(mutex_);
    out->clear();
    for (size_t i = 0; i < monitors_.size(); ++i) {
        DeviceDesc d;
        d.guid = GuidOfMonitor(i);
        d.monitor = i + 1;
        char text[64];
        std::snprintf(text, sizeof text, "Memory display %zu", i);
        d.description = text;
        d.driver = "memory";
        out->push_back(std::move(d));
    }
    return kOk;
}

int MemoryDisplay::GetMonitorInfo(uintptr_t monitor, MonitorDesc *out) {
    std::lock_guard lock(mutex_);
    if (!out || monitor == 0 || monitor > monitors_.size()) return kErrInvalid;
    // Handles start at 1, hence the subtraction; the work area is the whole monitor, as nothing is
    // reserved on it.
    out->monitor = out->work = monitors_[monitor - 1];
    out->flags = monitor == 1 ? 1 : 0;
    return kOk;
}

int MemoryDisplay::ScreenBitsPerPixel() {
    std::lock_guard lock(mutex_);
    return bitsPerPixel_;
}

PixelFormat MemoryDisplay::DesktopFormat() {
    switch (ScreenBitsPerPixel()) {
        case 16: return PixelFormat::Rgb565;
        case 24: return PixelFormat::Rgb24;
        default: return PixelFormat::Xrgb32;
    }
}

bool MemoryDisplay::FindDevice(const DeviceGuid *guid, DeviceSetup *out) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < monitors_.size(); ++i) {
        // A null GUID skips this test and so takes the first monitor.
        if (guid && *guid != GuidOfMonitor(i)) continue;
        out->monitorIndex = int(i);
        // The default device's primary surface starts at the screen's origin.
        out->monitorRect = guid ? monitors_[i] : Rect{0, 0, monitors_[i].right, monitors_[i].bottom};
        out->fourccs = fourccs_;
        ++devicesCreated_;
        return true;
    }
    return false;
}

bool MemoryDisplay::GetWindowRect(uintptr_t window, Rect *out) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end() || !out) return false;
    *out = it->second.rect;
    return true;
}

bool MemoryDisplay::GetClientRect(uintptr_t window, Rect *out) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end() || !out) return false;
    *out = Rect{0, 0, it->second.clientWidth, it->second.clientHeight};
    return true;
}

bool MemoryDisplay::ClientToScreen(uintptr_t window, int32_t *x, int32_t *y) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    *x += it->second.rect.left;
    *y += it->second.rect.top;
    return true;
}

bool MemoryDisplay::ScreenToClient(uintptr_t window, int32_t *x, int32_t *y) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    *x -= it->second.rect.left;
    *y -= it->second.rect.top;
    return true;
}

uintptr_t MemoryDisplay::MonitorFromWindow(uintptr_t window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    uintptr_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors_.size(); ++i) {
        Rect r = Intersect(it->second.rect, monitors_[i]);
        // Both sides are checked because two negative ones would multiply to a positive area. A
        // window spanning x 1900 to 2000 over two 1920-wide monitors overlaps them by 20 and 80
        // columns, so handle 2 wins; on a tie the earlier monitor stays.
        int64_t area = Width(r) > 0 && Height(r) > 0 ? int64_t(Width(r)) * Height(r) : 0;
        if (area > bestArea) {
            bestArea = area;
            best = i + 1;
        }
    }
    return best;
}

int MemoryDisplay::Present(const Object &device, uintptr_t window, const Object &src, const Rect &srcRect,
                           const Rect &dstRect) {
    const Rect screen = OnScreen(device.monitorRect, dstRect);
    {
        // The usual case, the whole picture inside the client area, is scaled
        // straight into the window's pixels instead of through a staging copy.
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        if (it == windows_.end()) return kErrGeneric;
        Window &w = it->second;
        // Containment is tested first because the scaler writes the full rectangle without
        // clipping. If it declines, the staging path below takes over.
        if (Intersect(screen, w.Client()) == screen &&
            ScaleXrgbInto(src.pixels, srcRect, reinterpret_cast<uint8_t *>(w.At(screen.left, screen.top)),
                          w.clientWidth * 4, Width(screen), Height(screen))) {
            ++presents_;
            lastPresentMonitor_ = device.monitorIndex;
            return kOk;
        }
    }
    // One buffer per thread, reused from frame to frame, so the scaling can run without mutex_.
    thread_local std::vector<uint8_t> scratch;
    int32_t pitch = 0;
    const uint8_t *xrgb = ScaleToXrgb(src.pixels, srcRect, Width(screen), Height(screen), &scratch, &pitch);
    std::lock_guard lock(mutex_);
    // The window may have been moved or removed while the lock was released, so the earlier lookup
    // can't be reused.
    auto it = windows_.find(window);
    if (it == windows_.end()) return kErrGeneric;
    Window &w = it->second;
    const Rect visible = Intersect(screen, w.Client());
    ++presents_;
    lastPresentMonitor_ = device.monitorIndex;
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
        // Skips the part of the picture cut off at the top and left: with screen.left at -10 and
        // the visible part starting at 0, each row begins 40 bytes in.
        const uint8_t *from = xrgb + ptrdiff_t(y - screen.top) * pitch + ptrdiff_t(visible.left - screen.left) * 4;
        // A picture wholly beside the window has a zero or negative visible width, which would
        // turn into a huge size_t.
        if (Width(visible) > 0) std::memcpy(w.At(visible.left, y), from, size_t(Width(visible)) * 4);
    }
    return kOk;
}

int MemoryDisplay::WriteToWindow(const Object &device, uintptr_t window, Object &, const Rect &dstRect, bool waitVblank,
                                 WindowWriter &writer) {
    // The window keeps XRGB; a shallower desktop must show its own loss of colour.
    if (DesktopFormat() != PixelFormat::Xrgb32) return kErrUnsupported;
    // Reached only after DesktopFormat has returned, since that call takes mutex_ itself.
    const Rect screen = OnScreen(device.monitorRect, dstRect);
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        if (it == windows_.end()) return kErrGeneric;
        Window &w = it->second;
        // A picture partly outside the client area is clipped by Present.
        if (!(Intersect(screen, w.Client()) == screen)) return kErrUnsupported;
        LockedBits target;
        target.bits = reinterpret_cast<uint8_t *>(w.At(screen.left, screen.top));
        // The pitch is the window's row, not the picture's: in a 640-wide client area it is 2560
        // bytes, however narrow the target is.
        target.pitch = w.clientWidth * 4;
        target.width = Width(screen);
        target.height = Height(screen);
        target.format = PixelFormat::Xrgb32;
        // Runs with mutex_ held, which keeps the window and its pixels in place; the writer must
        // therefore not call methods here that lock it.
        writer.Write(target);
    }
    if (waitVblank) WaitVblank(device, window);
    ++presents_;
    lastPresentMonitor_ = device.monitorIndex;
    return kOk;
}

std::vector<uint32_t> MemoryDisplay::FourCCsOf(const Object &) {
    std::lock_guard lock(mutex_);
    return fourccs_;
}

int MemoryDisplay::WaitVblank(const Object &, uintptr_t) {
    // There is no real blank to wait for, so the request is counted and returns at once.
    ++vblankWaits_;
    return kOk;
}

}  // namespace vireo::display

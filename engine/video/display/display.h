// The display layer: the device, surface and window operations the renderer is
// written against. Objects (devices, clippers, surfaces) are numbered by the
// display and owned through Handle, so that a renderer never sees a backend type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vireo/vireo_video.h"

typedef struct _cairo cairo_t;

inline bool operator==(const VQ_RECT &a, const VQ_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace vireo::display {

using Rect = VQ_RECT;

inline int32_t Width(const Rect &r) {
    return r.right - r.left;
}
inline int32_t Height(const Rect &r) {
    return r.bottom - r.top;
}
inline bool IsZero(const Rect &r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}
Rect Intersect(const Rect &a, const Rect &b);  // empty result has right <= left or bottom <= top

// Result codes. The values are the ones the engine's messages have always printed.
constexpr int kOk = 0;
constexpr int kErrGeneric = static_cast<int>(0x80004005u);
constexpr int kErrUnsupported = static_cast<int>(0x80004001u);
constexpr int kErrOutOfMemory = static_cast<int>(0x8007000Eu);
constexpr int kErrInvalid = static_cast<int>(0x80070057u);
constexpr int kErrSurfaceLost = static_cast<int>(0x887601C2u);
constexpr int kErrWasStillDrawing = static_cast<int>(0x8876021Cu);
constexpr int kErrNoClipper = static_cast<int>(0x88760244u);

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourccYuy2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kFourccUyvy = MakeFourCC('U', 'Y', 'V', 'Y');

using DeviceGuid = std::array<uint8_t, 16>;  // all zero: the primary display

struct DeviceDesc {
    DeviceGuid guid{};
    uintptr_t monitor = 0;  // monitor handle, 0 = none
    std::string description;
    std::string driver;
};

struct MonitorDesc {
    Rect monitor{};
    Rect work{};
    uint32_t flags = 0;  // 1 = primary
};

enum class PixelFormat { None, Xrgb32, Rgb24, Rgb565, Yuy2 };
int BytesPerPixel(PixelFormat format);

enum class Memory { Video, Plain, System };

struct LockedBits {
    uint8_t *bits = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    PixelFormat format = PixelFormat::None;
};

using ObjectId = uint32_t;  // 0 = none

// What a renderer writes straight into the pixels a window shows (DrawToWindow).
class WindowWriter {
public:
    // target: XRGB, the destination rectangle's size; every pixel is to be written.
    virtual void Write(const LockedBits &target) = 0;

protected:
    ~WindowWriter() = default;
};

// The operations the renderer relies on. Thread-safe: every player's display
// thread calls it; one object is used by one renderer at a time.
class Display {
public:
    virtual ~Display() = default;
    virtual const char *Name() const = 0;

    // Devices: one per monitor.
    virtual int EnumerateDevices(std::vector<DeviceDesc> *out) = 0;
    virtual int GetMonitorInfo(uintptr_t monitor, MonitorDesc *out) = 0;
    virtual int CreateDevice(const DeviceGuid *guid, ObjectId *out) = 0;  // null guid: default device
    virtual int GetCaps(ObjectId device) = 0;
    // DirectDraw's convention: *count is the room on entry and the number of codes
    // on return; with codes == nullptr only the number is returned.
    virtual int GetFourCCCodes(ObjectId device, uint32_t *codes, uint32_t *count) = 0;
    virtual int ScreenBitsPerPixel() = 0;
    virtual int WaitForVerticalBlank(ObjectId device) = 0;  // returns at the start of the next blank

    // Surfaces. The primary surface is the device's monitor, origin at its corner;
    // blits to it reach only the window of its clipper.
    virtual int CreatePrimarySurface(ObjectId device, ObjectId *out) = 0;
    // fourcc 0: the desktop's RGB format.
    virtual int CreateOffscreenSurface(ObjectId device, int width, int height, uint32_t fourcc, Memory memory,
                                       ObjectId *out) = 0;
    virtual int CreateClipper(ObjectId device, ObjectId *out) = 0;
    virtual int SetClipperWindow(ObjectId clipper, uintptr_t window) = 0;
    virtual int SetClipper(ObjectId primary, ObjectId clipper) = 0;
    virtual int GetClipper(ObjectId primary, ObjectId *out) = 0;
    virtual int Lock(ObjectId surface, LockedBits *out) = 0;  // whole surface, does not wait
    virtual int Unlock(ObjectId surface) = 0;
    virtual bool IsLost(ObjectId surface) = 0;
    virtual int Restore(ObjectId surface) = 0;
    // Scaled copy (and conversion from YUY2); null rectangles mean whole surfaces.
    // Waits until the copy has been accepted.
    virtual int Blt(ObjectId dst, const Rect *dstRect, ObjectId src, const Rect *srcRect) = 0;
    // In place of a blit from an off-screen surface: the writer fills dstRect
    // (relative to the device's monitor corner, as for Blt) straight in the memory
    // the window of the primary's clipper is shown from; with waitVblank the
    // vertical blank is awaited between the write and the showing. kErrUnsupported
    // when the display cannot (the caller blits a surface instead), kErrSurfaceLost
    // when the primary needs restoring; the writer has not run then.
    virtual int DrawToWindow(ObjectId primary, const Rect &dstRect, bool waitVblank, WindowWriter &writer) {
        (void)primary, (void)dstRect, (void)waitVblank, (void)writer;
        return kErrUnsupported;
    }
    // A cairo context over the surface (CAIRO_FORMAT_RGB24); ReleaseDC writes back.
    virtual int GetDC(ObjectId surface, cairo_t **out) = 0;
    virtual int ReleaseDC(ObjectId surface, cairo_t *context) = 0;
    virtual void Release(ObjectId object) = 0;

    // Windows and monitors, in screen coordinates.
    virtual bool GetWindowRect(uintptr_t window, Rect *out) = 0;
    virtual bool GetClientRect(uintptr_t window, Rect *out) = 0;
    virtual bool ClientToScreen(uintptr_t window, int32_t *x, int32_t *y) = 0;
    virtual bool ScreenToClient(uintptr_t window, int32_t *x, int32_t *y) = 0;
    virtual uintptr_t MonitorFromWindow(uintptr_t window) = 0;  // 0: on no monitor
};

// Owns one display object; releases it on destruction.
class Handle {
public:
    Handle() = default;
    Handle(std::shared_ptr<Display> display, ObjectId id) : display_(std::move(display)), id_(id) {}
    ~Handle() { Reset(); }
    Handle(Handle &&other) noexcept : display_(std::move(other.display_)), id_(other.id_) { other.id_ = 0; }
    Handle &operator=(Handle &&other) noexcept {
        if (this != &other) {
            Reset();
            display_ = std::move(other.display_);
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    void Reset() {
        if (id_ != 0 && display_) display_->Release(id_);
        id_ = 0;
        display_.reset();
    }
    ObjectId Id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    std::shared_ptr<Display> display_;
    ObjectId id_ = 0;
};

// The process's display: VIREO_DISPLAY=x11|memory picks it; by default x11 when a
// display opens, else memory. SetDisplay replaces it (tests, headless use).
std::shared_ptr<Display> GetDisplay();
void SetDisplay(std::shared_ptr<Display> display);

}  // namespace vireo::display

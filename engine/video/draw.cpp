/*
 * Puts a decoded YUV picture into a window through a display back end. An empty offscreen surface
 * handle is the shared sign that set-up is due: size changes, monitor switches and failures just
 * drop the display objects, and the next draw rebuilds them. A draw takes the shortest route open
 * to it: straight into the window, through the window-sized buffer when a callback draws on it, or
 * through the picture-sized offscreen surface, where overlays are painted. The draw holds lock_
 * throughout and calls set-up methods that take it again, so that lock has to be recursive.
 */
#include "engine/video/draw.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine/video/monitor_list.h"
#include "platform/log.h"

namespace vireo {

using display::kOk;
using display::ObjectId;

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The display objects of a failed set-up are never kept.
void LogSetupFailure(const char *what, int result) {
    EngineLog(
        "[vireo]----------------------------------%s failed, return value is 0x%08x,errno is "
        "%d--------------------------\n",
        what, unsigned(result), errno);
}

}  // namespace

// Both hooks start with the built-in functions. SurfaceNeededBesidesCallback compares the pointers
// with these two to find out whether they have work to do, so a new default here must be matched
// there.
CLS_Draw::CLS_Draw() : overlayPainter_(PaintOverlays), afterDraw_(BlitEZooms) {
    tables_.Build();
}

CLS_Draw::~CLS_Draw() {
    ReleaseDisplayObjects();
    enabled_ = false;
}

void CLS_Draw::InitDraw(int width, int height) {
    // A size change on the display thread may meet a draw of the black picture on
    // an interface thread.
    ScopedLock lock(lock_);
    tables_.Build();
    // A display already in use is kept, even after its objects were released; SetupDevice is where
    // a new one is fetched. A pinned display takes precedence over the process's.
    if (!display_) display_ = pinned_ ? pinned_ : display::GetDisplay();
    switch (display_ ? display_->ScreenBitsPerPixel() : 0) {
        case 32: bytesPerPixel_ = 4; break;
        case 24: bytesPerPixel_ = 3; break;
        case 16: bytesPerPixel_ = 2; break;
        default: break;  // an unknown depth keeps what we had
    }
    width_ = width;
    height_ = height;
    // These objects were made for the old size. With offscreen_ empty, the next draw calls
    // SetupDevice, which reads the new width_ and height_.
    device_.Reset();
    primary_.Reset();
    clipper_.Reset();
    offscreen_.Reset();
    buffer_.Reset();
    rgbBuffer_.reset();
    rgbBufferSize_ = 0;
    if (width > 0 && height > 0) {
        const size_t size = size_t(width) * size_t(height) * size_t(bytesPerPixel_);
        // A failed allocation is not fatal: the size stays 0 and Fill skips 24 and 16 bit
        // surfaces, while YUY2 and 32 bit ones are written without this buffer. 1280x720 at 4
        // bytes takes 3,686,400 bytes.
        rgbBuffer_.reset(new (std::nothrow) uint8_t[size]);
        if (rgbBuffer_)
            rgbBufferSize_ = size;
        else
            EngineLog("[CLS_Draw::InitDraw]Malloc RGB buffer failed!\n ");
    }
    overlayTextStale = true;
}

// Drops what SetupDevice made but keeps display_, window_ and the sizes, so that a later draw can
// build it again. The device goes last, after the surfaces and the clipper created from it.
void CLS_Draw::ReleaseDisplayObjects() {
    ScopedLock lock(lock_);
    clipper_.Reset();
    if (offscreen_ && display_) display_->Unlock(offscreen_.Id());  // it may have been left locked
    offscreen_.Reset();
    primary_.Reset();
    buffer_.Reset();
    device_.Reset();
    overlayTextStale = true;
}

// Leaves the renderer without surfaces, so the caller or the next draw has to run SetupDevice. It
// writes monitorIndex_ without locking; the callers here already hold lock_.
bool CLS_Draw::SwitchMonitor(int monitorIndex) {
    ReleaseDisplayObjects();
    monitorIndex_ = monitorIndex;
    InitDraw(width_, height_);
    return true;
}

// Returns the drawing mode, or 0 on failure, so the mode values must not be 0. Each step needs the
// objects of the steps before it, and a failed step releases the whole set rather than leave half
// of it for a draw to find.
int CLS_Draw::SetupDevice(VQ_HWND window, int monitorIndex) {
    ScopedLock lock(lock_);
    // Stored before a step can fail, because DirectDrawYUV retries the set-up with this window.
    window_ = window;
    if (monitorIndex != monitorIndex_) SwitchMonitor(monitorIndex);
    // While a device is alive its display must stay, since the handles and ids belong to it.
    if (!device_) display_ = pinned_ ? pinned_ : display::GetDisplay();
    if (!display_) return 0;
    display::Display &d = *display_;

    // The monitor list is the process display's; a pinned display has its default device.
    MonitorList::Entry entry;
    const bool known = !pinned_ && MonitorList::Instance().Get(monitorIndex_, &entry);
    ObjectId id = 0;
    // A monitor that the list does not know falls back to the default device, which the null GUID
    // asks for.
    if (d.CreateDevice(known ? &entry.guid : nullptr, &id) != kOk) {
        ReleaseDisplayObjects();
        return 0;
    }
    // The id goes into its handle before the next call can fail, so that the release on the
    // failure paths covers it too.
    device_ = display::Handle(display_, id);
    if (d.GetCaps(id) != kOk) {
        ReleaseDisplayObjects();
        return 0;
    }

    int r = d.CreatePrimarySurface(device_.Id(), &id);
    if (r != kOk) {
        LogSetupFailure("CreateSurface", r);
        ReleaseDisplayObjects();
        return 0;
    }
    primary_ = display::Handle(display_, id);
    if ((r = d.CreateClipper(device_.Id(), &id)) != kOk) {
        LogSetupFailure("CreateClipper", r);
        ReleaseDisplayObjects();
        return 0;
    }
    clipper_ = display::Handle(display_, id);
    // The clipper ties the primary surface to the window. ResetPlayWnd later changes the window on
    // this same clipper instead of building a new set.
    if ((r = d.SetClipperWindow(clipper_.Id(), window)) != kOk) {
        LogSetupFailure("SetHWnd", r);
        ReleaseDisplayObjects();
        return 0;
    }
    if ((r = d.SetClipper(primary_.Id(), clipper_.Id())) != kOk) {
        LogSetupFailure("SetClipper", r);
        ReleaseDisplayObjects();
        return 0;
    }

    // YUY2 is tried first because the display then converts and scales in the blit. Otherwise the
    // surface takes the display's own RGB format, first in plain and then in system memory, and
    // Fill converts to it.
    r = d.CreateOffscreenSurface(device_.Id(), width_, height_, display::kFourccYuy2, display::Memory::Video, &id);
    if (r == kOk) {
        offscreen_ = display::Handle(display_, id);
        mode_ = kModeYuy2;
        bytesPerPixel_ = 2;
        yuy2Retry_ = false;
    } else {
        EngineLog(
            "----------------------------------create YUV failed, return value is "
            "0x%08x--------------------------\n",
            unsigned(r));
        r = d.CreateOffscreenSurface(device_.Id(), width_, height_, 0, display::Memory::Plain, &id);
        if (r != kOk) r = d.CreateOffscreenSurface(device_.Id(), width_, height_, 0, display::Memory::System, &id);
        if (r != kOk) {
            EngineLog(
                "----------------------------------create RGB failed, return value is "
                "0x%08x--------------------------\n",
                unsigned(r));
            ReleaseDisplayObjects();
            return 0;
        }
        offscreen_ = display::Handle(display_, id);
        mode_ = kModeRgb;
        // Makes later draws ask whether the device lists YUY2 by now, and rebuild if it does.
        yuy2Retry_ = true;
    }

    display::Rect client{};
    d.GetClientRect(window, &client);
    // A first guess at the size; the draws that use the buffer recreate it when their target
    // differs.
    bufferRect_ = client;
    if ((r = ReCreateBufferSurface()) != kOk) {
        EngineLog(
            "----------------------------------create BufferSurface failed, return value is "
            "0x%08x--------------------------\n",
            unsigned(r));
        ReleaseDisplayObjects();
        return 0;
    }
    return mode_;
}

// Makes the buffer at the size of bufferRect_, which the caller sets beforehand; its position does
// not matter. On failure buffer_ is left empty, so users of the buffer have to test it.
int CLS_Draw::ReCreateBufferSurface() {
    ScopedLock lock(lock_);
    buffer_.Reset();
    if (!display_) return display::kErrGeneric;
    const int w = display::Width(bufferRect_), h = display::Height(bufferRect_);
    ObjectId id = 0;
    int r = display_->CreateOffscreenSurface(device_.Id(), w, h, 0, display::Memory::Plain, &id);
    if (r != kOk) r = display_->CreateOffscreenSurface(device_.Id(), w, h, 0, display::Memory::System, &id);
    if (r != kOk) {
        EngineLog("===================== [CLS_Draw::ReCreateBufferSurface] Error - ret(%d), LastError(%d)\n", r, errno);
        return r;
    }
    buffer_ = display::Handle(display_, id);
    return kOk;
}

// Called when locking the offscreen surface has failed. It restores lost surfaces and tries the
// lock again, twice. A call that fails sleeps about 130 ms (15 + 15 + 100) with the draw's lock_
// held, and the picture is dropped.
bool CLS_Draw::RecoverLock(display::LockedBits *bits) {
    display::Display &d = *display_;
    for (int round = 0; round < 2; ++round) {
        for (const display::Handle *s : {&offscreen_, &primary_, &buffer_})
            if (*s && d.IsLost(s->Id())) d.Restore(s->Id());
        SleepMs(15);
        if (offscreen_ && d.Lock(offscreen_.Id(), bits) == kOk) {
            lockFailures_ = 0;
            return true;
        }
    }
    // The test reads the count before adding to it, so the 52nd failed call since the count was
    // last cleared is the one that gives up the objects.
    if (lockFailures_++ > 50) {
        // The device is beyond restoring: the next draw builds everything again.
        lockFailures_ = 0;
        ReleaseDisplayObjects();
        SleepMs(15);
    }
    SleepMs(100);
    return false;
}

// The planes are laid out for the full picture before the size is cut down, since the pitches and
// the start of the chroma depend on it. A 1920x1080 picture on a 1280x720 surface gives its top
// left 1280x720 part, unscaled.
void CLS_Draw::Fill(const uint8_t *picture, int width, int height, const display::LockedBits &bits) {
    // The picture may be ahead of a size change the surfaces have not seen yet.
    YuvPlanes in = PlanesOfPicture(picture, width, height);
    in.width = std::min(width, bits.width);
    in.height = std::min(height, bits.height);
    if (in.width <= 0 || in.height <= 0) return;
    switch (bits.format) {
        case display::PixelFormat::Yuy2: I420ToYuy2(in, bits.bits, bits.pitch); break;
        case display::PixelFormat::Xrgb32: I420ToRgb32(in, bits.bits, bits.pitch); break;
        case display::PixelFormat::Rgb24:
        case display::PixelFormat::Rgb565: {
            // These formats are converted into rgbBuffer_ with tightly packed rows, then copied
            // row by row to the surface's own pitch. At 1280x720 in 24 bits that is 3840 bytes a
            // row and 2,764,800 in total; if the buffer is smaller, nothing is written.
            const int bpp = display::BytesPerPixel(bits.format);
            const size_t rowBytes = size_t(in.width) * bpp;
            if (!rgbBuffer_ || rowBytes * in.height > rgbBufferSize_) return;
            if (bpp == 3)
                I420ToRgb24(tables_, in, rgbBuffer_.get(), int32_t(rowBytes));
            else
                I420ToRgb565(in, rgbBuffer_.get(), int32_t(rowBytes));
            for (int y = 0; y < in.height; ++y)
                std::memcpy(bits.bits + ptrdiff_t(y) * bits.pitch, rgbBuffer_.get() + rowBytes * y, rowBytes);
            break;
        }
        case display::PixelFormat::None: break;
    }
}

// Returns 0 when the picture could not be drawn, which costs just this picture, and 1 once it has
// been handed to the display. The steps that may replace the surfaces come first, so the drawing
// below them works on one set.
int CLS_Draw::DirectDrawYUV(const uint8_t *picture, const OverlayState *overlay, int width, int height, int slot) {
    // Held for the whole draw so that a monitor change from another thread cannot
    // release the surfaces under it.
    ScopedLock lock(lock_);
    if (!window_ || !picture) return 0;
    if (!offscreen_ && SetupDevice(window_, monitorIndex_) == 0) return 0;

    if (mode_ == kModeRgb && yuy2Retry_) {
        uint32_t codes[20];
        uint32_t count = 20;
        // The search is held to the 20 entries of the array, whatever count comes back.
        if (display_->GetFourCCCodes(device_.Id(), codes, &count) == kOk &&
            std::find(codes, codes + std::min<uint32_t>(count, 20), display::kFourccYuy2) !=
                codes + std::min<uint32_t>(count, 20)) {
            ReleaseDisplayObjects();
            if (SetupDevice(window_, monitorIndex_) == 0) return 0;
        }
    }

    MonitorList &monitors = MonitorList::Instance();
    // Follows a window that was moved to another monitor. The switch empties offscreen_, so the
    // set-up has to run again before the draw goes on; an unknown monitor leaves things as they
    // are.
    if (!pinned_ && monitors.Count() > 1) {
        const uintptr_t monitor = display_->MonitorFromWindow(window_);
        const int index = monitor ? monitors.Find(monitor) : -1;
        if (index >= 0 && index != monitorIndex_) SwitchMonitor(index);
        if (!offscreen_ && SetupDevice(window_, monitorIndex_) == 0) return 0;
    }

    VQ_RECT src = display::IsZero(srcRect_) ? VQ_RECT{0, 0, width, height} : srcRect_;
    if (height == 1088) src.bottom -= 8;  // coded height of 1080-line streams: the last rows are padding

    VQ_RECT dst{};
    if (!display_->GetWindowRect(window_, &dst)) return 0;
    // The play rectangle is kept in client coordinates and converted at each draw, so it moves
    // with the window. If a corner falls outside the window, the whole window is used instead.
    const VQ_RECT play = playRects_[0];
    if (!display::IsZero(play)) {
        VQ_RECT p = play;
        if (display_->ClientToScreen(window_, &p.left, &p.top) &&
            display_->ClientToScreen(window_, &p.right, &p.bottom) && p.left >= dst.left && p.left <= dst.right &&
            p.right >= dst.left && p.right <= dst.right && p.top >= dst.top && p.top <= dst.bottom &&
            p.bottom >= dst.top && p.bottom <= dst.bottom)
            dst = p;
    }
    // With a monitor that starts at x = 1920, a window from 2000 to 2640 becomes 80 to 720 on that
    // monitor's surface.
    display::Rect monitor{};
    if (!pinned_ && monitors.GetRect(monitorIndex_, &monitor)) {
        // Each device's primary surface starts at its monitor's corner.
        dst.left -= monitor.left;
        dst.right -= monitor.left;
        dst.top -= monitor.top;
        dst.bottom -= monitor.top;
    }

    if (!SurfaceNeededBesidesCallback(overlay, width, height, src)) {
        if (!drawFun_) {
            // The three results tested below mean that this route is closed, and the draw goes on
            // to the offscreen surface.
            const int r = DrawStraight(picture, width, height, src, dst);
            // Anything but these is a failed blit: the next picture tries again.
            if (r != display::kErrUnsupported && r != display::kErrSurfaceLost && r != display::kErrInvalid) return 1;
        } else if (drawSizeMode_ == 1 && DrawThroughBuffer(picture, width, height, src, dst, slot)) {
            // The full-sized conversion and its scaled copy are skipped: the buffer
            // the callback draws on takes the picture at the window's size.
            return 1;
        }
    }

    display::LockedBits bits;
    if (display_->Lock(offscreen_.Id(), &bits) != kOk && !RecoverLock(&bits)) return 0;
    Fill(picture, width, height, bits);
    // The painter writes into the locked pixels, so it must run before Unlock, and what it paints
    // is scaled with the picture. The afterDraw_ hook runs later, when the picture is already on
    // the primary surface.
    if (overlayPainter_) overlayPainter_(*this, overlay, bits);
    if (display_->Unlock(offscreen_.Id()) != kOk) return 0;

    Blit(src, dst, slot);
    if (afterDraw_) afterDraw_(*this, overlay, src);
    return 1;
}

// Tells whether the picture has to go through the offscreen surface. The shortcuts are for RGB
// mode with a picture of the set-up size; in YUY2 mode the display does the scaling and conversion
// itself.
bool CLS_Draw::SurfaceNeededBesidesCallback(const OverlayState *overlay, int width, int height,
                                            const VQ_RECT &src) const {
    if (mode_ != kModeRgb || width != width_ || height != height_) return true;
    // The shortcuts read the picture's memory directly at src, so a rectangle that is empty or
    // reaches outside, such as right = 2000 in a 1920 wide picture, must not get there.
    if (src.left < 0 || src.top < 0 || src.right > width || src.bottom > height || src.right <= src.left ||
        src.bottom <= src.top)
        return true;
    if (overlayPainter_) {
        // A painter other than the built-in one cannot be asked what it would paint, so it is
        // taken to need the surface.
        if (overlayPainter_ != &PaintOverlays) return true;
        OverlayText texts[3];
        if (overlay) CopyOverlayTexts(*overlay, texts);
        if (overlays_.PaintsAnything(overlay ? texts : nullptr)) return true;
    }
    if (afterDraw_ && (afterDraw_ != &BlitEZooms || overlays_.HasEZoom())) return true;
    return false;
}

namespace {

// Shown at its own size from an even corner: converted without scaling.
bool OneToOne(const VQ_RECT &src, int dw, int dh) {
    // One chroma sample covers 2x2 luma pixels, so an odd corner would start in the middle of a
    // sample and shift the colours.
    return display::Width(src) == dw && display::Height(src) == dh && !(src.left & 1) && !(src.top & 1);
}

// Writes the picture into locked target memory, by plain conversion when the scaler is null and by
// scaling otherwise. It holds pointers to the picture and the scaler, so it must not outlive them,
// and it does not look at the target's format or size.
class StraightWriter : public display::WindowWriter {
public:
    StraightWriter(const YuvPlanes &picture, const VQ_RECT &src, RgbScaler *scaler)
        : picture_(picture), src_(src), scaler_(scaler) {}
    void Write(const display::LockedBits &target) override {
        // For a source corner at (64, 32) luma starts at row 32, column 64, and both chroma planes
        // at row 16, column 32.
        if (!scaler_) {
            // Shown at its own size from an even corner: the conversion alone.
            const YuvPlanes part{picture_.y + ptrdiff_t(src_.top) * picture_.yPitch + src_.left,
                                 picture_.cb + ptrdiff_t(src_.top / 2) * picture_.cPitch + src_.left / 2,
                                 picture_.cr + ptrdiff_t(src_.top / 2) * picture_.cPitch + src_.left / 2,
                                 display::Width(src_),
                                 display::Height(src_),
                                 picture_.yPitch,
                                 picture_.cPitch};
            I420ToRgb32(part, target.bits, target.pitch);
        } else {
            scaler_->Scale(picture_, target.bits, target.pitch);
        }
    }

private:
    YuvPlanes picture_;
    VQ_RECT src_;
    RgbScaler *scaler_;
};

}  // namespace

// Draws without the offscreen surface and the buffer. An empty target or a scale that the scaler
// refuses gives an error that sends the caller to the surface route.
int CLS_Draw::DrawStraight(const uint8_t *picture, int width, int height, const VQ_RECT &src, const VQ_RECT &dst) {
    const int dw = display::Width(dst), dh = display::Height(dst);
    if (dw <= 0 || dh <= 0) return display::kErrInvalid;
    const bool oneToOne = OneToOne(src, dw, dh);
    if (!oneToOne && !scaler_.Prepare(width, height, src, dw, dh)) return display::kErrUnsupported;
    StraightWriter writer(PlanesOfPicture(picture, width, height), src, oneToOne ? nullptr : &scaler_);
    return display_->DrawToWindow(primary_.Id(), dst, verticalSync_ == 1, writer);
}

// False means that nothing was shown and the callback has not run, so the caller can take the
// surface route without calling it twice for one picture. Keep new failure exits ahead of
// CallbackThenShow.
bool CLS_Draw::DrawThroughBuffer(const uint8_t *picture, int width, int height, const VQ_RECT &src, const VQ_RECT &dst,
                                 int slot) {
    display::Display &d = *display_;
    const int dw = display::Width(dst), dh = display::Height(dst);
    if (dw <= 0 || dh <= 0 || !primary_) return false;
    const bool oneToOne = OneToOne(src, dw, dh);
    if (!oneToOne && !scaler_.Prepare(width, height, src, dw, dh)) return false;
    // Only the size counts: a 640x480 window that moves keeps its buffer.
    if (dw != display::Width(bufferRect_) || dh != display::Height(bufferRect_) || !buffer_) {
        bufferRect_ = dst;
        if (ReCreateBufferSurface() != kOk) return false;
    }
    display::LockedBits bits;
    if (d.Lock(buffer_.Id(), &bits) != kOk) return false;
    if (bits.format != display::PixelFormat::Xrgb32 || bits.width < dw || bits.height < dh) {
        // Without this the buffer would stay locked for the route that is tried next.
        d.Unlock(buffer_.Id());
        return false;
    }
    StraightWriter(PlanesOfPicture(picture, width, height), src, oneToOne ? nullptr : &scaler_).Write(bits);
    if (d.Unlock(buffer_.Id()) != kOk) return false;
    CallbackThenShow(dst, slot);
    return true;
}

// Expects the finished picture in buffer_. The callback runs with lock_ held, so a slow one holds
// up other threads that need this renderer. If no context can be had, the picture is shown without
// the callback's drawing.
void CLS_Draw::CallbackThenShow(const VQ_RECT &dst, int slot) {
    display::Display &d = *display_;
    if (drawFun_ && buffer_) {
        cairo_t *context = nullptr;
        if (d.GetDC(buffer_.Id(), &context) == kOk && context) {
            drawFun_(slot, context, drawUser_);
            d.ReleaseDC(buffer_.Id(), context);
        }
    }
    // The wait comes after the callback, so that the time the callback takes does not fall between
    // the blank and the blit.
    if (verticalSync_ == 1) d.WaitForVerticalBlank(device_.Id());
    d.Blt(primary_.Id(), &dst, buffer_.Id(), nullptr);
}

void CLS_Draw::Blit(const VQ_RECT &src, const VQ_RECT &dst, int slot) {
    ScopedLock lock(lock_);
    display::Display &d = *display_;
    // Without a callback nobody draws on the buffer surface: going through it would
    // only copy the whole picture once more before the same scaled blit.
    if (!drawFun_) {
        if (verticalSync_ == 1) d.WaitForVerticalBlank(device_.Id());
        d.Blt(primary_.Id(), &dst, offscreen_.Id(), &src);
        return;
    }
    // Decides what size the callback draws at. For a 1920x1080 source in a 640x360 target, mode 0
    // gives it a 1920x1080 buffer and its drawing is scaled down with the picture; other modes
    // give it 640x360, shown unscaled.
    const VQ_RECT &wanted = drawSizeMode_ ? dst : src;
    if (display::Width(wanted) != display::Width(bufferRect_) ||
        display::Height(wanted) != display::Height(bufferRect_)) {
        bufferRect_ = wanted;
        for (int attempt = 0; attempt < 10 && ReCreateBufferSurface() != kOk; ++attempt) {
        }
    }
    if (buffer_ && primary_) d.Blt(buffer_.Id(), nullptr, offscreen_.Id(), &src);
    CallbackThenShow(dst, slot);
}

int CLS_Draw::SetPlayRect(const VQ_RECT &rect) {
    VQ_RECT rects[VQ_PLAY_RECT_COUNT]{};
    rects[0] = rect;
    return SetPlayRectEx(rects, 1);
}

// Takes screen coordinates and stores client ones. Rectangles whose mask bit is clear are set to
// zero, not left as they were: mask 5 stores rectangles 0 and 2 and clears the others.
int CLS_Draw::SetPlayRectEx(const VQ_RECT *rects, uint32_t mask) {
    auto d = display_ ? display_ : display::GetDisplay();
    VQ_RECT kept[VQ_PLAY_RECT_COUNT]{};
    for (int i = 0; i < VQ_PLAY_RECT_COUNT; ++i) {
        if (!(mask >> i & 1)) continue;
        VQ_RECT r = rects[i];
        // A zero rectangle stands for the whole window and must stay zero; converting it would
        // turn it into a real position.
        if (!display::IsZero(r) && d) {
            d->ScreenToClient(window_, &r.left, &r.top);
            d->ScreenToClient(window_, &r.right, &r.bottom);
            // Keep the size of a rectangle that starts outside the client area.
            if (r.left < 0) {
                // The right edge is moved first because it needs the old left: -10 to 310 becomes
                // 0 to 320.
                r.right -= r.left;
                r.left = 0;
            }
            if (r.top < 0) {
                r.bottom -= r.top;
                r.top = 0;
            }
        }
        kept[i] = r;
    }
    std::memcpy(playRects_, kept, sizeof kept);
    playRectMask_ = mask;
    return 0;
}

// A zero rectangle selects the whole picture again at the next draw.
int CLS_Draw::SetSrcRect(const VQ_RECT &rect) {
    srcRect_ = rect;
    return 0;
}

void CLS_Draw::PinDisplay(std::shared_ptr<display::Display> display) {
    ScopedLock lock(lock_);
    // The old objects must go while display_ still points to the display that made them.
    ReleaseDisplayObjects();
    pinned_ = std::move(display);
    display_ = pinned_;
}

int CLS_Draw::ResetPlayWnd(VQ_HWND window) {
    if (!window) return -1;
    ScopedLock lock(lock_);
    if (pinned_) {
        // Off screen until now: the next draw sets up on the process's display.
        ReleaseDisplayObjects();
        pinned_.reset();
        // Cleared as well, because InitDraw fetches a display only when there is none.
        display_.reset();
        window_ = window;
        InitDraw(width_, height_);
        return 0;
    }
    window_ = window;
    if (!primary_) return 0;  // the next set-up clips to the new window
    ObjectId clipper = 0;
    // With surfaces in place it is enough to give the clipper the new window. If that fails,
    // window_ has already changed.
    if (display_->GetClipper(primary_.Id(), &clipper) != kOk || display_->SetClipperWindow(clipper, window) != kOk)
        return kResultFailure;
    return 0;
}

// Returns -2 for an index outside the list. The surfaces are just dropped here; the next draw sets
// up on the new monitor or, with several monitors, on the one that holds the window.
int CLS_Draw::ChangeMonitor(int monitorIndex) {
    if (monitorIndex < 0 || monitorIndex >= MonitorList::Instance().Count()) return -2;
    ScopedLock lock(lock_);
    if (monitorIndex != monitorIndex_) SwitchMonitor(monitorIndex);
    return 0;
}

// Options that are missing or not 4 bytes long give mode 1, the callback at the window's size. The
// value is copied with memcpy because the pointer need not be aligned, and it is passed on without
// a range check.
int CLS_Draw::SizeModeFromOptions(const void *options, int32_t size) {
    if (!options || size != 4) return 1;
    int32_t mode;
    std::memcpy(&mode, options, 4);
    return mode;
}

// The three values change together under lock_, so a draw cannot pair a new callback with the old
// user pointer. As draws hold the same lock, the old callback is no longer running on another
// thread when this returns.
void CLS_Draw::RegisterDrawFun(VQ_DRAW_CALLBACK callback, void *user, int sizeMode) {
    ScopedLock lock(lock_);
    drawFun_ = callback;
    drawUser_ = user;
    drawSizeMode_ = sizeMode;
}

}  // namespace vireo

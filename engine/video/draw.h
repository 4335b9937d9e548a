// The renderer of one view: converts each decoded picture into an off-screen
// surface (YUY2 when the device converts it, else the desktop's RGB format) and
// blits the wanted part onto the window, through a buffer surface while the
// application has a draw callback that draws on it. When nothing draws on the
// surface or reads it back, an RGB picture is instead converted and scaled
// straight into the memory the window is shown from. The player owns one per view.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/video/display/display.h"
#include "engine/video/overlay.h"
#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_scale.h"
#include "platform/sync.h"
#include "vireo/vireo.h"
#include "vireo/vireo_video.h"

namespace vireo {

struct OverlayState;  // the player's overlay texts and rectangles

class CLS_Draw {
public:
    enum Mode { kModeNone = 0, kModeRgb = 1, kModeYuy2 = 2 };
    static constexpr int kResultFailure = int(0x80004005u);

    // Draws the overlays into the locked off-screen surface before it is blitted.
    using OverlayPainter = void (*)(CLS_Draw &draw, const OverlayState *state, const display::LockedBits &surface);
    // Runs after each drawn picture (the electronic zoom windows blit from OffscreenSurface()).
    using AfterDrawHook = void (*)(CLS_Draw &draw, const OverlayState *state, const VQ_RECT &src);

    CLS_Draw();
    ~CLS_Draw();
    CLS_Draw(const CLS_Draw &) = delete;
    CLS_Draw &operator=(const CLS_Draw &) = delete;

    // Set-up, called by the player. The display objects have been released before InitDraw.
    void InitDraw(int width, int height);
    // Returns the mode (nonzero) or 0. Stores the window.
    int SetupDevice(VQ_HWND window, int monitorIndex);
    void ReleaseDisplayObjects();
    int ReCreateBufferSurface();
    // 1 when drawn, 0 when nothing was drawn. Runs on the player's display thread.
    int DirectDrawYUV(const uint8_t *picture, const OverlayState *overlay, int width, int height, int slot);

    // Calls of the player's interface; the results are the interface's.
    int SetPlayRect(const VQ_RECT &rect);  // rectangle 0, mask 1; 0
    // Rectangles whose mask bit is set are taken from rects (VQ_PLAY_RECT_COUNT of them); 0.
    int SetPlayRectEx(const VQ_RECT *rects, uint32_t mask);
    int SetSrcRect(const VQ_RECT &rect);  // all zero: the whole picture; 0
    int ResetPlayWnd(VQ_HWND window);     // -1 for 0, kResultFailure when the clipper refuses, else 0
    int ChangeMonitor(int monitorIndex);  // -2 for an index outside MonitorList, else 0
    void SetVerticalSync(int value) { verticalSync_ = value; }
    int GetVerticalSync() const { return verticalSync_; }
    // Under the renderer lock; a null callback removes it.
    void RegisterDrawFun(VQ_DRAW_CALLBACK callback, void *user, int sizeMode);
    // The size mode VQ_RegisterDrawFunEx asks for: the options word when it is
    // given with a size of 4, else 1.
    static int SizeModeFromOptions(const void *options, int32_t size);

    // Draws on this display instead of the process's, until ResetPlayWnd gives the
    // renderer a real window (a player made without one draws off screen).
    void PinDisplay(std::shared_ptr<display::Display> display);
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    void SetOverlayPainter(OverlayPainter painter) { overlayPainter_ = painter; }
    void SetAfterDrawHook(AfterDrawHook hook) { afterDraw_ = hook; }
    display::Display *CurrentDisplay() const { return display_.get(); }
    display::ObjectId DeviceObject() const { return device_.Id(); }
    display::ObjectId OffscreenSurface() const { return offscreen_.Id(); }
    display::ObjectId PrimarySurface() const { return primary_.Id(); }
    // Rectangles, polylines, the application text and the zoom entries of this view.
    CLS_Overlay &Overlays() { return overlays_; }
    // Set whenever the surfaces go away, so that cached overlay text pixels are redrawn.
    bool overlayTextStale = true;

    Mode GetMode() const { return mode_; }
    int MonitorIndex() const { return monitorIndex_; }
    int BytesPerPixel() const { return bytesPerPixel_; }
    VQ_HWND Window() const { return window_; }
    const VQ_RECT &PlayRect(int i) const { return playRects_[i]; }
    uint32_t PlayRectMask() const { return playRectMask_; }
    const VQ_RECT &BufferRect() const { return bufferRect_; }

private:
    bool SwitchMonitor(int monitorIndex);
    bool RecoverLock(display::LockedBits *bits);
    void Fill(const uint8_t *picture, int width, int height, const display::LockedBits &bits);
    void Blit(const VQ_RECT &src, const VQ_RECT &dst, int slot);
    // Whether this picture must go through the off-screen surface, leaving a draw
    // callback aside: something draws on it or reads it back, or the device
    // converts, or it is not the surface's size.
    bool SurfaceNeededBesidesCallback(const OverlayState *overlay, int width, int height, const VQ_RECT &src) const;
    // The draw callback on the buffer surface, then the buffer to the window at dst.
    void CallbackThenShow(const VQ_RECT &dst, int slot);
    // A callback on a window-sized buffer (size mode 1) and nothing else: the picture
    // is converted and scaled straight into the buffer, the callback draws, and the
    // buffer goes to the window. False when the surface path has to do it.
    bool DrawThroughBuffer(const uint8_t *picture, int width, int height, const VQ_RECT &src, const VQ_RECT &dst,
                           int slot);
    // Converts (and scales) the picture straight into the window; the display's
    // result, kErrUnsupported when the surface path has to do it.
    int DrawStraight(const uint8_t *picture, int width, int height, const VQ_RECT &src, const VQ_RECT &dst);

    std::atomic<bool> enabled_{false};  // set by the interface, read by every draw
    VQ_HWND window_ = 0;
    int monitorIndex_ = 0;
    int width_ = 0;
    int height_ = 0;
    Mode mode_ = kModeNone;
    int bytesPerPixel_ = 4;
    bool yuy2Retry_ = false;
    std::shared_ptr<display::Display> display_;
    std::shared_ptr<display::Display> pinned_;
    display::Handle device_;
    display::Handle primary_;
    display::Handle clipper_;
    display::Handle offscreen_;
    display::Handle buffer_;
    VQ_RECT bufferRect_{};
    std::unique_ptr<uint8_t[]> rgbBuffer_;
    size_t rgbBufferSize_ = 0;
    Rgb24Tables tables_{};
    RgbScaler scaler_;
    int lockFailures_ = 0;
    int verticalSync_ = 0;
    VQ_DRAW_CALLBACK drawFun_ = nullptr;
    void *drawUser_ = nullptr;
    int drawSizeMode_ = 1;
    VQ_RECT srcRect_{};
    uint32_t playRectMask_ = 1;
    VQ_RECT playRects_[VQ_PLAY_RECT_COUNT]{};
    CriticalSection lock_;
    OverlayPainter overlayPainter_ = nullptr;
    AfterDrawHook afterDraw_ = nullptr;
    CLS_Overlay overlays_;
};

}  // namespace vireo

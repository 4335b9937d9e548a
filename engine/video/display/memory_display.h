// A virtual screen: monitors and windows are registered by the caller, and what
// reaches each window is kept as XRGB pixels of its client area. Tests read them
// back; without a display it lets the engine draw with nothing shown.
#pragma once

#include <atomic>

#include "engine/video/display/soft_display.h"

namespace vireo::display {

class MemoryDisplay : public SoftDisplay {
public:
    // One 1920x1080 monitor at (0, 0), 32 bits per pixel, YUY2 and UYVY listed.
    MemoryDisplay();

    void SetMonitors(std::vector<Rect> monitors);
    void SetFourCCs(std::vector<uint32_t> codes);  // every device, from now on
    void SetBitsPerPixel(int bits);                // 16, 24 or 32
    // The client area starts at the window rectangle's corner; its pixels start black.
    void AddWindow(uintptr_t window, const Rect &windowRect, int clientWidth, int clientHeight);
    void MoveWindow(uintptr_t window, int32_t left, int32_t top);
    void RemoveWindow(uintptr_t window);
    std::vector<uint32_t> WindowPixels(uintptr_t window);  // client width x height, XRGB
    void LoseSurfaces() { MarkAllLost(); }

    int VblankWaits() const { return vblankWaits_; }
    int PresentCount() const { return presents_; }
    int LastPresentMonitor() const { return lastPresentMonitor_; }  // monitor index of the device
    int DevicesCreated() const { return devicesCreated_; }

    const char *Name() const override { return "memory"; }
    int EnumerateDevices(std::vector<DeviceDesc> *out) override;
    int GetMonitorInfo(uintptr_t monitor, MonitorDesc *out) override;
    int ScreenBitsPerPixel() override;
    bool GetWindowRect(uintptr_t window, Rect *out) override;
    bool GetClientRect(uintptr_t window, Rect *out) override;
    bool ClientToScreen(uintptr_t window, int32_t *x, int32_t *y) override;
    bool ScreenToClient(uintptr_t window, int32_t *x, int32_t *y) override;
    uintptr_t MonitorFromWindow(uintptr_t window) override;

protected:
    PixelFormat DesktopFormat() override;
    bool FindDevice(const DeviceGuid *guid, DeviceSetup *out) override;
    int Present(const Object &device, uintptr_t window, const Object &src, const Rect &srcRect,
                const Rect &dstRect) override;
    int WaitVblank(const Object &device, uintptr_t window) override;
    int WriteToWindow(const Object &device, uintptr_t window, Object &primary, const Rect &dstRect, bool waitVblank,
                      WindowWriter &writer) override;
    std::vector<uint32_t> FourCCsOf(const Object &device) override;

private:
    struct Window {
        Rect rect{};
        int32_t clientWidth = 0;
        int32_t clientHeight = 0;
        std::vector<uint32_t> pixels;
        // The client area on the screen, and the pixel at screen point (x, y) in it.
        Rect Client() const { return Rect{rect.left, rect.top, rect.left + clientWidth, rect.top + clientHeight}; }
        uint32_t *At(int32_t x, int32_t y) {
            return pixels.data() + size_t(y - rect.top) * size_t(clientWidth) + size_t(x - rect.left);
        }
    };
    std::mutex mutex_;
    std::vector<Rect> monitors_;
    std::vector<uint32_t> fourccs_;
    int bitsPerPixel_ = 32;
    std::map<uintptr_t, Window> windows_;
    std::atomic<int> vblankWaits_{0};
    std::atomic<int> presents_{0};
    std::atomic<int> lastPresentMonitor_{-1};
    std::atomic<int> devicesCreated_{0};
};

}  // namespace vireo::display

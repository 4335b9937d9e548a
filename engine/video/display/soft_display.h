// What both backends share: object numbering, surfaces in client memory, locks,
// scaled blits between off-screen surfaces and the cairo context. A backend adds
// its devices, where surface memory lives, and how a picture reaches a window.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/video/display/display.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vireo::display {

// Pixels of a surface region as XRGB, scaled to dstWidth x dstHeight. Returns the
// pixels (in scratch, or inside the source when nothing needs doing) and their pitch.
const uint8_t *ScaleToXrgb(const LockedBits &src, const Rect &srcRect, int dstWidth, int dstHeight,
                           std::vector<uint8_t> *scratch, int32_t *pitch);
// Scales an XRGB region straight into dst (no staging copy). False, and nothing
// written, when the source is not XRGB.
bool ScaleXrgbInto(const LockedBits &src, const Rect &srcRect, uint8_t *dst, int32_t dstPitch, int dstWidth,
                   int dstHeight);
// Writes XRGB pixels into a surface's memory in the surface's format.
void StoreXrgb(const uint8_t *src, int32_t srcPitch, int width, int height, uint8_t *dst, int32_t dstPitch,
               PixelFormat format);

class SoftDisplay : public Display {
public:
    int GetCaps(ObjectId device) override;
    int GetFourCCCodes(ObjectId device, uint32_t *codes, uint32_t *count) override;
    int WaitForVerticalBlank(ObjectId device) override;
    int CreateDevice(const DeviceGuid *guid, ObjectId *out) override;
    int CreatePrimarySurface(ObjectId device, ObjectId *out) override;
    int CreateOffscreenSurface(ObjectId device, int width, int height, uint32_t fourcc, Memory memory,
                               ObjectId *out) override;
    int CreateClipper(ObjectId device, ObjectId *out) override;
    int SetClipperWindow(ObjectId clipper, uintptr_t window) override;
    int SetClipper(ObjectId primary, ObjectId clipper) override;
    int GetClipper(ObjectId primary, ObjectId *out) override;
    int Lock(ObjectId surface, LockedBits *out) override;
    int Unlock(ObjectId surface) override;
    bool IsLost(ObjectId surface) override;
    int Restore(ObjectId surface) override;
    int Blt(ObjectId dst, const Rect *dstRect, ObjectId src, const Rect *srcRect) override;
    int GetDC(ObjectId surface, cairo_t **out) override;
    int ReleaseDC(ObjectId surface, cairo_t *context) override;
    void Release(ObjectId object) override;

protected:
    // Backend storage of a surface (e.g. a shared-memory segment); freed with it.
    struct Backing {
        virtual ~Backing() = default;
    };
    struct Object {
        enum class Kind { Device, Clipper, Surface } kind = Kind::Device;
        // Device
        int monitorIndex = -1;
        Rect monitorRect{};
        std::vector<uint32_t> fourccs;
        // Clipper
        uintptr_t window = 0;
        // Surface
        ObjectId device = 0;
        bool primary = false;
        ObjectId clipper = 0;
        LockedBits pixels;
        std::vector<uint8_t> heap;
        std::unique_ptr<Backing> backing;
        bool locked = false;
        bool lost = false;
        cairo_surface_t *dcTarget = nullptr;
        std::vector<uint8_t> dcPixels;
        Object() = default;
        ~Object();
        Object(const Object &) = delete;
        Object &operator=(const Object &) = delete;
    };
    using ObjectPtr = std::shared_ptr<Object>;

    struct DeviceSetup {
        int monitorIndex = -1;
        Rect monitorRect{};
        std::vector<uint32_t> fourccs;
    };
    virtual PixelFormat DesktopFormat() = 0;
    virtual bool FindDevice(const DeviceGuid *guid, DeviceSetup *out) = 0;
    // Sets surface.pixels.bits and pitch for its width, height and format.
    virtual int AllocateSurface(Object *surface);
    // Shows srcRect of src scaled to dstRect (relative to the device's monitor
    // corner) in the window, clipped to it.
    virtual int Present(const Object &device, uintptr_t window, const Object &src, const Rect &srcRect,
                        const Rect &dstRect) = 0;
    virtual int WaitVblank(const Object &device, uintptr_t window) = 0;
    // The formats the device converts now (a device may learn new ones).
    virtual std::vector<uint32_t> FourCCsOf(const Object &device) { return device.fourccs; }
    // False once the connection to the screen is gone: every surface is lost.
    virtual bool Connected() { return true; }
    // Every surface reports itself lost until restored (a mode change).
    void MarkAllLost();
    // A backend frees its objects before it closes what their backings live in.
    void ReleaseAllObjects();
    uintptr_t ClipWindowOfDevice(ObjectId device);

    ObjectPtr Find(ObjectId id, Object::Kind kind);
    ObjectId Add(ObjectPtr object);

private:
    std::mutex mutex_;
    std::map<ObjectId, ObjectPtr> objects_;
    ObjectId next_ = 1;
};

}  // namespace vireo::display

/*
 * Keeps numbered devices, clippers and surfaces in one map and does the pixel work between them.
 * Callers create a device first, then surfaces and clippers; Find resolves an id together with its
 * kind, so a stale or mismatched one ends as an error. A blit between off-screen surfaces is done
 * here in memory, while one to the primary surface goes to the backend's Present with the
 * clipper's window. mutex_ guards the map and the links between objects, and is not recursive.
 */
#include "engine/video/display/soft_display.h"

#include <cairo.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

namespace vireo::display {

Rect Intersect(const Rect &a, const Rect &b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Xrgb32: return 4;
        case PixelFormat::Rgb24: return 3;
        case PixelFormat::Rgb565:
        case PixelFormat::Yuy2: return 2;
        case PixelFormat::None: break;
    }
    return 0;
}

// Works in up to two stages that share scratch: the XRGB conversion at the front, the scaled
// picture right behind it. The room for both is made before any pointer is taken, because a later
// resize could move the converted pixels. srcRect must already lie inside the surface.
const uint8_t *ScaleToXrgb(const LockedBits &src, const Rect &srcRect, int dstWidth, int dstHeight,
                           std::vector<uint8_t> *scratch, int32_t *pitch) {
    int left = srcRect.left;
    // The region grows by one to the left when it starts at an odd pixel: columns 3 to 10 become 2
    // to 10, 8 wide, and a target 7 wide is then reached by scaling.
    if (src.format == PixelFormat::Yuy2) left &= ~1;  // a YUY2 pair shares its chroma
    const int w = srcRect.right - left, h = Height(srcRect);
    const uint8_t *origin = src.bits + ptrdiff_t(srcRect.top) * src.pitch + left * BytesPerPixel(src.format);
    const uint8_t *xrgb = origin;
    int32_t xrgbPitch = src.pitch;
    const bool scaled = w != dstWidth || h != dstHeight;
    size_t convertedSize = src.format == PixelFormat::Xrgb32 ? 0 : size_t(w) * h * 4;
    size_t total = convertedSize + (scaled ? size_t(dstWidth) * dstHeight * 4 : 0);
    if (scratch->size() < total) scratch->resize(total);
    if (src.format != PixelFormat::Xrgb32) {
        uint8_t *out = scratch->data();
        switch (src.format) {
            case PixelFormat::Rgb24: libyuv::RGB24ToARGB(origin, src.pitch, out, w * 4, w, h); break;
            case PixelFormat::Rgb565: libyuv::RGB565ToARGB(origin, src.pitch, out, w * 4, w, h); break;
            case PixelFormat::Yuy2: libyuv::YUY2ToARGB(origin, src.pitch, out, w * 4, w, h); break;
            default: break;
        }
        xrgb = out;
        xrgbPitch = w * 4;
    }
    if (!scaled) {
        *pitch = xrgbPitch;
        return xrgb;
    }
    uint8_t *out = scratch->data() + convertedSize;
    libyuv::ARGBScale(xrgb, xrgbPitch, w, h, out, dstWidth * 4, dstWidth, dstHeight, libyuv::kFilterBilinear);
    *pitch = dstWidth * 4;
    return out;
}

bool ScaleXrgbInto(const LockedBits &src, const Rect &srcRect, uint8_t *dst, int32_t dstPitch, int dstWidth,
                   int dstHeight) {
    if (src.format != PixelFormat::Xrgb32) return false;
    const uint8_t *from = src.bits + ptrdiff_t(srcRect.top) * src.pitch + srcRect.left * 4;
    if (Width(srcRect) == dstWidth && Height(srcRect) == dstHeight) {
        for (int y = 0; y < dstHeight; ++y)
            std::memcpy(dst + ptrdiff_t(y) * dstPitch, from + ptrdiff_t(y) * src.pitch, size_t(dstWidth) * 4);
    } else {
        libyuv::ARGBScale(from, src.pitch, Width(srcRect), Height(srcRect), dst, dstPitch, dstWidth, dstHeight,
                          libyuv::kFilterBilinear);
    }
    return true;
}

// The reverse of the conversion in ScaleToXrgb, without scaling. YUY2 falls to the default and
// leaves dst unwritten, which is why Blt and GetDC turn YUY2 targets away beforehand.
void StoreXrgb(const uint8_t *src, int32_t srcPitch, int width, int height, uint8_t *dst, int32_t dstPitch,
               PixelFormat format) {
    switch (format) {
        case PixelFormat::Xrgb32:
            for (int y = 0; y < height; ++y)
                std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, size_t(width) * 4);
            break;
        case PixelFormat::Rgb24: libyuv::ARGBToRGB24(src, srcPitch, dst, dstPitch, width, height); break;
        case PixelFormat::Rgb565: libyuv::ARGBToRGB565(src, srcPitch, dst, dstPitch, width, height); break;
        default: break;
    }
}

// dcTarget is set only between GetDC and ReleaseDC. The body runs before the members are
// destroyed, while heap, backing and dcPixels still exist.
SoftDisplay::Object::~Object() {
    if (dcTarget) cairo_surface_destroy(dcTarget);
}

// The shared pointer keeps the object alive after the lock is dropped, even if another thread
// releases its id meanwhile. Takes mutex_ itself, so callers must not hold it.
SoftDisplay::ObjectPtr SoftDisplay::Find(ObjectId id, Object::Kind kind) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end() || it->second->kind != kind) return nullptr;
    return it->second;
}

// Ids start at 1 and skip 0 when the counter wraps, because 0 stands for no object, as in
// SetClipper.
ObjectId SoftDisplay::Add(ObjectPtr object) {
    std::lock_guard lock(mutex_);
    ObjectId id = next_++;
    if (next_ == 0) next_ = 1;
    objects_[id] = std::move(object);
    return id;
}

// Unknown ids are ignored. gone is declared before the lock and so outlives it; a backing's
// destructor may wait for the display server, which would otherwise happen with mutex_ held.
// ReleaseAllObjects relies on the same order.
void SoftDisplay::Release(ObjectId object) {
    ObjectPtr gone;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    gone = std::move(it->second);
    objects_.erase(it);
}

void SoftDisplay::ReleaseAllObjects() {
    std::map<ObjectId, ObjectPtr> gone;
    std::lock_guard lock(mutex_);
    gone.swap(objects_);
}

void SoftDisplay::MarkAllLost() {
    std::lock_guard lock(mutex_);
    for (auto &[id, object] : objects_)
        if (object->kind == Object::Kind::Surface) object->lost = true;
}

// Follows the ids from the device to its primary surface to that surface's clipper. The map is
// searched directly because Find would lock mutex_ a second time. The result is 0 when no clipper
// is attached.
uintptr_t SoftDisplay::ClipWindowOfDevice(ObjectId device) {
    std::lock_guard lock(mutex_);
    for (auto &[id, object] : objects_) {
        if (object->kind != Object::Kind::Surface || !object->primary || object->device != device) continue;
        auto clipper = objects_.find(object->clipper);
        if (clipper != objects_.end()) return clipper->second->window;
    }
    return 0;
}

int SoftDisplay::CreateDevice(const DeviceGuid *guid, ObjectId *out) {
    if (!out) return kErrInvalid;
    *out = 0;
    if (!Connected()) return kErrGeneric;
    DeviceSetup setup;
    if (!FindDevice(guid, &setup)) return kErrInvalid;
    auto device = std::make_shared<Object>();
    device->kind = Object::Kind::Device;
    device->monitorIndex = setup.monitorIndex;
    device->monitorRect = setup.monitorRect;
    device->fourccs = std::move(setup.fourccs);
    *out = Add(std::move(device));
    return kOk;
}

int SoftDisplay::GetCaps(ObjectId device) {
    if (!Find(device, Object::Kind::Device)) return kErrInvalid;
    return Connected() ? kOk : kErrGeneric;
}

// Copies at most *count codes but reports the full number, so a caller can pass null codes first
// to learn the size. With 2 formats and *count 1, one code is copied and *count becomes 2.
int SoftDisplay::GetFourCCCodes(ObjectId device, uint32_t *codes, uint32_t *count) {
    auto dev = Find(device, Object::Kind::Device);
    if (!dev || !count) return kErrInvalid;
    const std::vector<uint32_t> fourccs = FourCCsOf(*dev);
    const uint32_t have = uint32_t(fourccs.size());
    if (codes) std::copy_n(fourccs.begin(), std::min(have, *count), codes);
    *count = have;
    return kOk;
}

int SoftDisplay::WaitForVerticalBlank(ObjectId device) {
    auto dev = Find(device, Object::Kind::Device);
    if (!dev) return kErrInvalid;
    return WaitVblank(*dev, ClipWindowOfDevice(device));
}

int SoftDisplay::AllocateSurface(Object *surface) {
    LockedBits &p = surface->pixels;
    // Rows are padded to 4 bytes: 5 pixels of Rgb24 take 15 bytes and get a pitch of 16. Fresh
    // memory is zeroed, and running out of it becomes an error code, not an exception.
    p.pitch = (p.width * BytesPerPixel(p.format) + 3) & ~3;
    try {
        surface->heap.assign(size_t(p.pitch) * p.height, 0);
    } catch (const std::bad_alloc &) {
        return kErrOutOfMemory;
    }
    p.bits = surface->heap.data();
    return kOk;
}

// The primary surface has a size and a format but no memory. Lock, GetDC and its use as a blit
// source are refused for that reason, and a Blt to it becomes a Present.
int SoftDisplay::CreatePrimarySurface(ObjectId device, ObjectId *out) {
    if (!out) return kErrInvalid;
    *out = 0;
    auto dev = Find(device, Object::Kind::Device);
    if (!dev) return kErrInvalid;
    if (!Connected()) return kErrGeneric;
    auto surface = std::make_shared<Object>();
    surface->kind = Object::Kind::Surface;
    surface->device = device;
    surface->primary = true;
    surface->pixels.width = Width(dev->monitorRect);
    surface->pixels.height = Height(dev->monitorRect);
    surface->pixels.format = DesktopFormat();
    *out = Add(std::move(surface));
    return kOk;
}

// A fourcc of 0 asks for the desktop format. The surface enters the map only once its memory
// exists, so a failed allocation leaves *out at 0 and no id behind.
int SoftDisplay::CreateOffscreenSurface(ObjectId device, int width, int height, uint32_t fourcc, Memory memory,
                                        ObjectId *out) {
    if (!out) return kErrInvalid;
    *out = 0;
    auto dev = Find(device, Object::Kind::Device);
    if (!dev || width <= 0 || height <= 0) return kErrInvalid;
    if (!Connected()) return kErrGeneric;
    PixelFormat format = DesktopFormat();
    if (fourcc != 0) {
        // Only YUY2 is ever asked for, and only a device that converts it has it.
        const std::vector<uint32_t> fourccs = FourCCsOf(*dev);
        if (fourcc != kFourccYuy2 || std::find(fourccs.begin(), fourccs.end(), fourcc) == fourccs.end())
            return kErrUnsupported;
        format = PixelFormat::Yuy2;
    }
    auto surface = std::make_shared<Object>();
    surface->kind = Object::Kind::Surface;
    surface->device = device;
    surface->pixels.width = width;
    surface->pixels.height = height;
    surface->pixels.format = format;
    if (int r = AllocateSurface(surface.get()); r != kOk) return r;
    *out = Add(std::move(surface));
    return kOk;
}

int SoftDisplay::CreateClipper(ObjectId device, ObjectId *out) {
    if (!out) return kErrInvalid;
    *out = 0;
    if (!Find(device, Object::Kind::Device)) return kErrInvalid;
    auto clipper = std::make_shared<Object>();
    clipper->kind = Object::Kind::Clipper;
    *out = Add(std::move(clipper));
    return kOk;
}

int SoftDisplay::SetClipperWindow(ObjectId clipper, uintptr_t window) {
    auto c = Find(clipper, Object::Kind::Clipper);
    if (!c) return kErrInvalid;
    // Find locks mutex_ and has to finish before this guard is taken; SetClipper and GetClipper
    // keep the same order.
    std::lock_guard lock(mutex_);
    c->window = window;
    return kOk;
}

// Stores the clipper's id, not a pointer, so the surface does not keep it alive: once the clipper
// is released, a Blt to the primary answers kErrNoClipper. An id of 0 detaches the clipper.
int SoftDisplay::SetClipper(ObjectId primary, ObjectId clipper) {
    auto s = Find(primary, Object::Kind::Surface);
    if (!s || !s->primary || (clipper != 0 && !Find(clipper, Object::Kind::Clipper))) return kErrInvalid;
    std::lock_guard lock(mutex_);
    s->clipper = clipper;
    return kOk;
}

int SoftDisplay::GetClipper(ObjectId primary, ObjectId *out) {
    auto s = Find(primary, Object::Kind::Surface);
    if (!out || !s) return kErrInvalid;
    std::lock_guard lock(mutex_);
    *out = s->clipper;
    return s->clipper ? kOk : kErrNoClipper;
}

// Hands out the surface's own memory, not a copy, together with its pitch. A second Lock before
// Unlock gets kErrWasStillDrawing.
int SoftDisplay::Lock(ObjectId surface, LockedBits *out) {
    auto s = Find(surface, Object::Kind::Surface);
    if (!s || !out) return kErrInvalid;
    if (s->primary) return kErrUnsupported;
    if (s->lost || !Connected()) return kErrSurfaceLost;
    if (s->locked) return kErrWasStillDrawing;
    s->locked = true;
    *out = s->pixels;
    return kOk;
}

int SoftDisplay::Unlock(ObjectId surface) {
    auto s = Find(surface, Object::Kind::Surface);
    if (!s || !s->locked) return kErrInvalid;
    s->locked = false;
    return kOk;
}

bool SoftDisplay::IsLost(ObjectId surface) {
    auto s = Find(surface, Object::Kind::Surface);
    return s && (s->lost || !Connected());
}

// Clears the flag set by MarkAllLost and leaves the pixels as they were. A lost connection cannot
// be restored.
int SoftDisplay::Restore(ObjectId surface) {
    auto s = Find(surface, Object::Kind::Surface);
    if (!s) return kErrInvalid;
    if (!Connected()) return kErrSurfaceLost;
    s->lost = false;
    return kOk;
}

// For the primary, dstRect may reach beyond the surface because Present clips to the window; for
// an off-screen target it must lie inside, since the writes below are unclipped. The source
// rectangle must lie inside its surface in both cases.
int SoftDisplay::Blt(ObjectId dst, const Rect *dstRect, ObjectId src, const Rect *srcRect) {
    auto d = Find(dst, Object::Kind::Surface);
    auto s = Find(src, Object::Kind::Surface);
    if (!d || !s || s->primary) return kErrInvalid;
    if (d->lost || s->lost || !Connected()) return kErrSurfaceLost;
    const Rect srcFull{0, 0, s->pixels.width, s->pixels.height};
    const Rect sr = srcRect ? *srcRect : srcFull;
    if (Width(sr) <= 0 || Height(sr) <= 0 || !(Intersect(sr, srcFull) == sr)) return kErrInvalid;
    const Rect dstFull{0, 0, d->pixels.width, d->pixels.height};
    const Rect dr = dstRect ? *dstRect : dstFull;
    if (Width(dr) <= 0 || Height(dr) <= 0) return kErrInvalid;
    if (d->primary) {
        auto device = Find(d->device, Object::Kind::Device);
        auto clipper = Find(d->clipper, Object::Kind::Clipper);
        if (!device) return kErrInvalid;
        if (!clipper || !clipper->window) return kErrNoClipper;
        return Present(*device, clipper->window, *s, sr, dr);
    }
    if (!(Intersect(dr, dstFull) == dr)) return kErrInvalid;
    const LockedBits &dp = d->pixels;
    uint8_t *target = dp.bits + ptrdiff_t(dr.top) * dp.pitch + dr.left * BytesPerPixel(dp.format);
    if (dp.format == PixelFormat::Xrgb32 && s->pixels.format == PixelFormat::Xrgb32 &&
        (Width(sr) != Width(dr) || Height(sr) != Height(dr))) {
        // The common case scales straight into the target.
        const uint8_t *from = s->pixels.bits + ptrdiff_t(sr.top) * s->pixels.pitch + sr.left * 4;
        libyuv::ARGBScale(from, s->pixels.pitch, Width(sr), Height(sr), target, dp.pitch, Width(dr), Height(dr),
                          libyuv::kFilterBilinear);
        return kOk;
    }
    // StoreXrgb cannot write YUY2, so such a target is refused, even for a plain copy between two
    // YUY2 surfaces.
    if (dp.format == PixelFormat::Yuy2) return kErrUnsupported;
    thread_local std::vector<uint8_t> scratch;
    int32_t pitch = 0;
    const uint8_t *xrgb = ScaleToXrgb(s->pixels, sr, Width(dr), Height(dr), &scratch, &pitch);
    StoreXrgb(xrgb, pitch, Width(dr), Height(dr), target, dp.pitch, dp.format);
    return kOk;
}

// Only one context per surface can be out, and dcTarget doubles as the mark that one is. It has to
// come back through ReleaseDC, which is also when drawing done on a copy reaches the surface.
int SoftDisplay::GetDC(ObjectId surface, cairo_t **out) {
    auto s = Find(surface, Object::Kind::Surface);
    if (!s || !out) return kErrInvalid;
    *out = nullptr;
    if (s->primary || s->pixels.format == PixelFormat::Yuy2 || s->dcTarget) return kErrUnsupported;
    if (s->lost || !Connected()) return kErrSurfaceLost;
    LockedBits &p = s->pixels;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, p.width);
    uint8_t *data = p.bits;
    // An Rgb565 surface takes this path; an Xrgb32 one is drawn in place unless its pitch differs
    // from cairo's stride.
    if (p.format != PixelFormat::Xrgb32 || p.pitch != stride) {
        // cairo draws only in its own layout: hand it a copy and write it back later.
        s->dcPixels.resize(size_t(stride) * p.height);
        thread_local std::vector<uint8_t> scratch;
        int32_t pitch = 0;
        const uint8_t *xrgb = ScaleToXrgb(p, Rect{0, 0, p.width, p.height}, p.width, p.height, &scratch, &pitch);
        StoreXrgb(xrgb, pitch, p.width, p.height, s->dcPixels.data(), stride, PixelFormat::Xrgb32);
        data = s->dcPixels.data();
    }
    cairo_surface_t *target = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, p.width, p.height, stride);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return kErrOutOfMemory;
    }
    cairo_t *context = cairo_create(target);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(target);
        return kErrOutOfMemory;
    }
    s->dcTarget = target;
    *out = context;
    return kOk;
}

int SoftDisplay::ReleaseDC(ObjectId surface, cairo_t *context) {
    auto s = Find(surface, Object::Kind::Surface);
    if (!s || !s->dcTarget || !context || cairo_get_target(context) != s->dcTarget) return kErrInvalid;
    // The reference in dcTarget keeps the cairo surface alive past the context, so its pixels can
    // still be flushed and read below.
    cairo_destroy(context);
    cairo_surface_flush(s->dcTarget);
    LockedBits &p = s->pixels;
    // A data pointer other than p.bits tells that GetDC handed out a copy, which now has to be
    // converted back to the surface's format.
    if (cairo_image_surface_get_data(s->dcTarget) != p.bits) {
        StoreXrgb(s->dcPixels.data(), cairo_image_surface_get_stride(s->dcTarget), p.width, p.height, p.bits, p.pitch,
                  p.format);
    }
    cairo_surface_destroy(s->dcTarget);
    s->dcTarget = nullptr;
    return kOk;
}

}  // namespace vireo::display

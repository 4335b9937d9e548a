/*
 * Stores what one renderer draws over its pictures, namely rectangles, polylines and an
 * application text, plus a table of zoom entries, and paints all but the zoom entries into a
 * locked surface. Setters only record data under lock_; it shows when PaintOverlays next calls
 * Paint, which holds the same lock for the whole drawing. The decoder's texts come from outside:
 * PaintOverlays copies them under their own lock and releases it before Paint takes this one. The
 * place or index a setter returns is the handle for later calls.
 */
#include "engine/video/overlay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/video/draw.h"
#include "engine/video/overlay_paint.h"
#include "platform/log.h"

namespace vireo {

namespace {

// Text and position alone form the cache key. The surface size is not in it, although the layout
// depends on it, so a new size has to reach Paint as textsStale.
bool SameText(const OverlayText &a, const OverlayText &b) {
    return a.x == b.x && a.y == b.y && std::strcmp(a.text, b.text) == 0;
}

// How many more times each edge is drawn on either side when the picture is
// shrunk to 1/1.2 of its size or less: the ratio with its fraction dropped.
int Thickening(int picture, int window) {
    // Tests picture / window < 1.2 in whole numbers, widened so the products cannot overflow. A
    // picture 1920 wide in a window of 640 gives 3, 720 in 600 is exactly at the limit and gives
    // 1, and 704 in 600 gives 0.
    if (window <= 0 || int64_t(picture) * 5 < int64_t(window) * 6) return 0;
    return picture / window;
}

}  // namespace

CLS_Overlay::CLS_Overlay() = default;
CLS_Overlay::~CLS_Overlay() = default;

int CLS_Overlay::DrawRect(const VQ_RECT *rects, int32_t count) {
    if (!rects) return -1;
    // A negative count becomes 0, so a non-null pointer with count 0 empties the list. Rectangles
    // past the limit are dropped without an error.
    count = std::clamp(count, 0, kMaxOverlayRects);
    std::lock_guard lock(lock_);
    std::copy_n(rects, count, rects_);
    rectCount_ = count;
    return 0;
}

int CLS_Overlay::SetDrawPloygon(const VQ_POINT *points, int32_t count, int32_t flags) {
    std::lock_guard lock(lock_);
    // The list is made before points is checked, so even a call with null points can return -5.
    if (!polylines_) {
        polylines_.reset(new (std::nothrow) PolylineList);
        if (!polylines_) {
            EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", 2533, "CLS_Draw::SetDrawPloygon");
            return -5;
        }
    }
    if (!points) return -1;
    PolylineList &list = *polylines_;
    // Places given up keep their records, which the next polylines reuse.
    if (flags & 4) {
        // Flag 4 gives up the polyline added last, flag 2 keeps them all, and with neither the new
        // one replaces all others. With places 0 to 2 in use and 2 added last, flags 4 frees place
        // 2 and the search below returns 2 again.
        if (list.lastAdded >= 0) list.places[list.lastAdded].inUse = false;
    } else if (!(flags & 2)) {
        for (PolylineRecord &r : list.places) r.inUse = false;
    }
    int place = 0;
    while (place < kPolylinePlaces && list.places[place].inUse) ++place;
    // Only flag 2 without flag 4 can leave all the places taken.
    if (place == kPolylinePlaces) return -1;
    PolylineRecord &r = list.places[place];
    r.inUse = true;
    // Fewer than two points still occupy a place, though Paint draws nothing for them.
    r.count = std::clamp(count, 0, kPolylinePoints);
    std::copy_n(points, r.count, r.points);
    r.arrow = flags & 1;
    list.lastAdded = place;
    return place;
}

int CLS_Overlay::ClearPoly(int32_t place) {
    std::lock_guard lock(lock_);
    // With no list yet the result is 0 even for a place out of range.
    if (!polylines_) return 0;
    if (place == -1) {
        for (PolylineRecord &r : polylines_->places) r.inUse = false;
        return 0;
    }
    if (place < 0 || place >= kPolylinePlaces) return -1;
    polylines_->places[place].inUse = false;
    return 0;
}

int CLS_Overlay::DrawText(int32_t x, int32_t y, const char *text, int32_t colour) {
    std::lock_guard lock(lock_);
    // A negative coordinate keeps the one set before, while a negative colour selects the default.
    if (x >= 0) appX_ = x;
    if (y >= 0) appY_ = y;
    appColour_ = colour < 0 ? kAppTextColour : uint32_t(colour);
    // Zeroing the whole buffer keeps the string terminated, as the copy leaves at least the last
    // byte alone. Null or empty text thus removes the text.
    std::memset(appText_, 0, sizeof appText_);
    if (text) std::memcpy(appText_, text, strnlen(text, kAppTextLength));
    return 0;
}

int CLS_Overlay::AddEZoom(VQ_HWND window, const VQ_RECT *dst) {
    if (!window || !dst) return -1;
    std::lock_guard lock(lock_);
    for (int i = 0; i < kEZoomEntries; ++i) {
        if (zoom_[i].window) continue;
        zoom_[i] = EZoomEntry{window, *dst, kEZoomAdded, VQ_RECT{}};
        return i;
    }
    // Every entry already holds a window.
    return -2;
}

int CLS_Overlay::SetEZoom(int32_t index, const VQ_RECT &src) {
    std::lock_guard lock(lock_);
    if (!ValidZoomIndex(index)) return -1;
    zoom_[index].src = src;
    zoom_[index].state = kEZoomSet;
    return 0;
}

int CLS_Overlay::ResetEZoom(int32_t index) {
    std::lock_guard lock(lock_);
    if (!ValidZoomIndex(index)) return -1;
    // The window stays, so the index remains taken and SetEZoom can use it again; the state alone
    // makes HasEZoom pass over it.
    zoom_[index].src = VQ_RECT{};
    zoom_[index].state = kEZoomReset;
    return 0;
}

int CLS_Overlay::RemoveEZoom(int32_t index) {
    std::lock_guard lock(lock_);
    if (!ValidZoomIndex(index)) return -1;
    // A default entry has window 0, which is what marks it free for AddEZoom.
    zoom_[index] = EZoomEntry{};
    return 0;
}

std::array<EZoomEntry, kEZoomEntries> CLS_Overlay::EZoomEntries() const {
    std::lock_guard lock(lock_);
    std::array<EZoomEntry, kEZoomEntries> out;
    std::copy_n(zoom_, kEZoomEntries, out.begin());
    return out;
}

int CLS_Overlay::RectCount() const {
    std::lock_guard lock(lock_);
    return rectCount_;
}

std::vector<VQ_POINT> CLS_Overlay::Polyline(int place) const {
    std::lock_guard lock(lock_);
    if (!polylines_ || place < 0 || place >= kPolylinePlaces || !polylines_->places[place].inUse) return {};
    const PolylineRecord &r = polylines_->places[place];
    return std::vector<VQ_POINT>(r.points, r.points + r.count);
}

std::string CLS_Overlay::AppText() const {
    std::lock_guard lock(lock_);
    return appText_;
}

bool CLS_Overlay::PaintsAnything(const OverlayText *texts) const {
    if (texts && (texts[0].show || texts[1].show || texts[2].show)) return true;
    std::lock_guard lock(lock_);
    if (rectCount_ > 0 || appText_[0]) return true;
    if (!polylines_) return false;
    // One point makes no segment; Paint skips such polylines by the same test.
    for (const PolylineRecord &r : polylines_->places)
        if (r.inUse && r.count >= 2) return true;
    return false;
}

bool CLS_Overlay::HasEZoom() const {
    std::lock_guard lock(lock_);
    // An entry that was added but not yet set counts as well.
    for (const EZoomEntry &e : zoom_)
        if (e.window && e.state != kEZoomReset && e.state != kEZoomRemoved) return true;
    return false;
}

void CLS_Overlay::Paint(const display::LockedBits &surface, const OverlayText *texts, int windowWidth, int windowHeight,
                        bool textsStale) {
    // Held to the end because the cached pixels and scratch_ are shared state too, not just the
    // lists.
    std::lock_guard lock(lock_);
    if (texts) {
        for (int i = 0; i < 2; ++i) {
            TextCache &cache = textCache_[i];
            if (textsStale || texts[i].changed || !cache.valid || !SameText(cache.key, texts[i])) {
                // Also when only the content differs: a change can come and go
                // between two pictures this renderer draws.
                cache.pixels.clear();
                // Laid out even when the text is hidden, so the cache always matches its key.
                LayoutText(texts[i].text, texts[i].x, texts[i].y, surface.width, surface.height, &cache.pixels);
                cache.key = texts[i];
                cache.valid = true;
            }
            if (texts[i].show) PaintFontPixels(surface, cache.pixels, kOverlayTextColour);
        }
        if (texts[2].show) {
            scratch_.clear();
            LayoutTextLines(texts[2].text, texts[2].x, texts[2].y, surface.width, surface.height, &scratch_);
            PaintFontPixels(surface, scratch_, kOverlayTextColour);
        }
    }

    const int thickX = Thickening(surface.width, windowWidth);
    const int thickY = Thickening(surface.height, windowHeight);
    for (int i = 0; i < rectCount_; ++i) PaintRectangle(surface, rects_[i], thickX, thickY);

    if (appText_[0]) {
        scratch_.clear();
        LayoutText(appText_, appX_, appY_, surface.width, surface.height, &scratch_);
        PaintFontPixels(surface, scratch_, appColour_);
    }

    if (!polylines_) return;
    for (const PolylineRecord &r : polylines_->places) {
        if (!r.inUse || r.count < 2) continue;
        for (int i = 1; i < r.count; ++i) {
            const VQ_POINT a = r.points[i - 1], b = r.points[i];
            PaintSegment(surface, a.x, a.y, b.x, b.y);
            if (r.arrow) PaintArrowHead(surface, a.x, a.y, b.x, b.y);
        }
    }
}

void PaintOverlays(CLS_Draw &draw, const OverlayState *state, const display::LockedBits &surface) {
    OverlayText texts[3];
    if (state) CopyOverlayTexts(*state, texts);
    // Stays empty when there is no display, and Thickening then adds no lines.
    display::Rect window{};
    if (display::Display *d = draw.CurrentDisplay()) d->GetWindowRect(draw.Window(), &window);
    const bool stale = draw.overlayTextStale;
    draw.overlayTextStale = false;
    draw.Overlays().Paint(surface, state ? texts : nullptr, display::Width(window), display::Height(window), stale);
}

}  // namespace vireo

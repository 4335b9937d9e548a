// What a renderer draws over every picture besides the decoder's texts: the
// rectangle list, the polylines and the application's text, with the cached
// pixels of overlay texts 1 and 2; and its electronic zoom entries. Application
// threads set them while the display thread draws, so one lock guards them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/video/display/display.h"
#include "engine/video/overlay_state.h"
#include "engine/video/text_layout.h"
#include "vireo/vireo.h"

namespace vireo {

class CLS_Draw;

constexpr int kMaxOverlayRects = 396;
constexpr int kPolylinePlaces = 25;
constexpr int kPolylinePoints = 32;
constexpr int kAppTextLength = 95;
constexpr uint32_t kAppTextColour = 0x77FFFF;
constexpr int kEZoomEntries = 10;

enum EZoomState { kEZoomAdded = 0, kEZoomSet = 1, kEZoomReset = -1, kEZoomRemoved = -2 };

struct EZoomEntry {
    VQ_HWND window = 0;  // 0: free
    VQ_RECT dst{};       // screen coordinates; all zero: the window's whole rectangle
    int state = kEZoomRemoved;
    VQ_RECT src{};  // picture pixels
};

class CLS_Overlay {
public:
    CLS_Overlay();
    ~CLS_Overlay();
    CLS_Overlay(const CLS_Overlay &) = delete;
    CLS_Overlay &operator=(const CLS_Overlay &) = delete;

    // The results are those of the VQ_ calls.
    int DrawRect(const VQ_RECT *rects, int32_t count);
    int SetDrawPloygon(const VQ_POINT *points, int32_t count, int32_t flags);
    int ClearPoly(int32_t place);
    int DrawText(int32_t x, int32_t y, const char *text, int32_t colour);
    int AddEZoom(VQ_HWND window, const VQ_RECT *dst);
    int SetEZoom(int32_t index, const VQ_RECT &src);
    int ResetEZoom(int32_t index);
    int RemoveEZoom(int32_t index);

    std::array<EZoomEntry, kEZoomEntries> EZoomEntries() const;
    int RectCount() const;
    std::vector<VQ_POINT> Polyline(int place) const;  // empty when the place is not in use
    std::string AppText() const;
    // Whether Paint would draw anything with these texts (null: none), and whether
    // a zoom entry blits from the surface: without either the renderer need not
    // keep the picture in its off-screen surface.
    bool PaintsAnything(const OverlayText *texts) const;
    bool HasEZoom() const;

    // Draws into the locked surface, in this order: overlay texts 1 and 2 (from
    // their cached pixels, rebuilt when stale or changed), text 3, the rectangles
    // thickened by the picture-to-window ratios, the application text, the polylines.
    void Paint(const display::LockedBits &surface, const OverlayText *texts, int windowWidth, int windowHeight,
               bool textsStale);

private:
    struct PolylineRecord {
        bool inUse = false;
        int32_t count = 0;
        VQ_POINT points[kPolylinePoints] = {};
        bool arrow = false;
    };
    struct PolylineList {
        PolylineRecord places[kPolylinePlaces];
        int lastAdded = -1;
    };
    struct TextCache {
        bool valid = false;  // false: stale
        OverlayText key;
        std::vector<FontPixel> pixels;
    };
    bool ValidZoomIndex(int32_t index) const { return index >= 0 && index < kEZoomEntries && zoom_[index].window; }

    mutable std::mutex lock_;
    VQ_RECT rects_[kMaxOverlayRects] = {};
    int rectCount_ = 0;
    std::unique_ptr<PolylineList> polylines_;  // made at the first polyline
    char appText_[kAppTextLength + 1] = {};
    int32_t appX_ = 0;
    int32_t appY_ = 0;
    uint32_t appColour_ = kAppTextColour;
    TextCache textCache_[2];
    std::vector<FontPixel> scratch_;
    EZoomEntry zoom_[kEZoomEntries];
};

// The renderer's hooks: overlays into the locked off-screen surface, and the
// zoom windows after each drawn picture.
void PaintOverlays(CLS_Draw &draw, const OverlayState *state, const display::LockedBits &surface);
void BlitEZooms(CLS_Draw &draw, const OverlayState *state, const VQ_RECT &src);

}  // namespace vireo

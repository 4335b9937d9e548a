// The VQ_ calls that set overlays and electronic zoom on the view an id selects.
#include "engine/core/slots.h"
#include "engine/video/draw.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

// The overlays of the view the id selects, or null when it has no renderer.
CLS_Overlay *ViewOverlays(int32_t id) {
    // An id without a player gives null too. Each call below turns null into -1, so the caller
    // cannot tell a missing renderer from a rejected argument.
    CLS_Player *p = PlayerOf(id);
    CLS_Draw *d = p ? p->m_pDraw[ViewOf(id)].get() : nullptr;
    // The overlays belong to the renderer, so the pointer must not be kept beyond its life.
    return d ? &d->Overlays() : nullptr;
}

}  // namespace

extern "C" {

VQ_API int32_t VQ_DrawRect(int32_t id, const VQ_RECT *rects, int32_t count) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->DrawRect(rects, count) : -1;
}

// A result of 0 or more is the place that VQ_ClearPolyLocalVideo takes.
VQ_API int32_t VQ_DrawPolygonOnLocalVideo(int32_t id, const VQ_POINT *points, int32_t count, int32_t flags) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->SetDrawPloygon(points, count, flags) : -1;
}

// Place -1 clears all polylines of the view.
VQ_API int32_t VQ_ClearPolyLocalVideo(int32_t id, int32_t place) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->ClearPoly(place) : -1;
}

VQ_API int32_t VQ_DrawText(int32_t id, int32_t x, int32_t y, const char *text, int32_t colour) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->DrawText(x, y, text, colour) : -1;
}

// The last argument is ignored. A result of 0 or more is the index for the three calls below.
VQ_API int32_t VQ_AddEZoom(int32_t id, VQ_HWND window, const VQ_RECT *dst, int32_t) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->AddEZoom(window, dst) : -1;
}

// The corners are stored as given, without a check of their order or range.
VQ_API int32_t VQ_SetEZoom(int32_t id, int32_t index, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->SetEZoom(index, VQ_RECT{left, top, right, bottom}) : -1;
}

VQ_API int32_t VQ_ResetEZoom(int32_t id, int32_t index) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->ResetEZoom(index) : -1;
}

VQ_API int32_t VQ_RemoveEZoom(int32_t id, int32_t index) {
    CLS_Overlay *o = ViewOverlays(id);
    return o ? o->RemoveEZoom(index) : -1;
}

}  // extern "C"

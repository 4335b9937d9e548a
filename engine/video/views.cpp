// The calls that act on a player's views: a second view in another window,
// deletion that keeps or blanks the last picture, and the renderer's settings
// (play and source rectangles, window, monitor, vertical sync, draw callback).
#include <new>

#include "engine/core/slots.h"
#include "engine/video/display_pipeline.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "vireo/vireo.h"
#include "vireo/vireo_video.h"

using namespace vireo;

namespace {

// The renderer of the view an id selects, or null.
CLS_Draw *ViewRenderer(int32_t id) {
    // Ids carry both a player and a view, so each part is looked up on its own. An unknown player
    // and a view whose renderer was never created both come out as null, which most callers turn
    // into -1.
    CLS_Player *p = PlayerOf(id);
    return p ? p->m_pDraw[ViewOf(id)].get() : nullptr;
}

}  // namespace

extern "C" {

VQ_API int32_t VQ_CreateDuplicatePlayer(int32_t id, VQ_HWND window) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    int view = -1;
    // Takes the lowest free view. A view counts as free when it has no renderer or a disabled one,
    // so a renderer left by a failed try is picked up again here.
    for (int v = 0; v < kMaxViews && view < 0; ++v)
        if (!p->m_pDraw[v] || !p->m_pDraw[v]->Enabled()) view = v;
    if (view < 0) return -1;
    ScopedLock g(p->m_csRendererReset);
    int result = 0;
    try {
        if (!p->m_pDraw[view]) p->m_pDraw[view] = std::make_unique<CLS_Draw>();
        CLS_Draw &draw = *p->m_pDraw[view];
        // The renderer may be a reused one, so its display objects go before it is initialised for
        // the player's current picture size and given the new window.
        draw.ReleaseDisplayObjects();
        draw.InitDraw(p->m_iWidth, p->m_iHeight);
        // SetupDevice reports failure as 0, the reverse of the 0 for success that this function
        // keeps in result.
        if (draw.SetupDevice(window, 0) == 0) {
            result = -1;
        } else {
            // Enabled only once the device stands: from here on the search above treats the view
            // as taken.
            draw.SetEnabled(true);
        }
    } catch (const std::bad_alloc &) {
        // Exceptions end here, since the callers use a C interface. Lack of memory has its own
        // code, -5; any other failure is -1.
        result = -5;
    } catch (...) {
        result = -1;
    }
    if (result != 0) {
        // A failed view keeps no display objects. Its renderer stays, disabled, for
        // the next try: the display thread may be looking at the pointer.
        if (p->m_pDraw[view]) p->m_pDraw[view]->ReleaseDisplayObjects();
        return result;
    }
    p->m_View[view].exists = true;
    p->m_View[view].active = true;
    p->m_View[view].window = window;
    // View 0 would give the base id itself, view 2 the base plus twice kMaxPlayers.
    return p->m_iIdBase + kMaxPlayers * view;
}

VQ_API int32_t VQ_DeletePlayerEx(int32_t id, int32_t flags) {
    CLS_Player *p = PlayerOf(id);
    if (!p || flags < 0) return -1;
    {
        // The flags must be stored before the deletion starts, and the inner block releases the
        // lock before VQ_DeletePlayer is called.
        ScopedLock g(p->m_csPlayer);
        p->m_iKeepLastPicture = flags;
    }
    return VQ_DeletePlayer(SlotOf(id));
}

VQ_API int32_t VQ_SetPlayRect(int32_t id, const VQ_RECT *rect) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d || !rect) return -1;
    return d->SetPlayRect(*rect);
}

VQ_API int32_t VQ_SetPlayRectEx(int32_t id, const VQ_RECT *rects, uint32_t mask) {
    CLS_Player *p = PlayerOf(id);
    CLS_Draw *d = ViewRenderer(id);
    if (!d || !rects) return -1;
    // All VQ_PLAY_RECT_COUNT rectangles are read whatever the mask selects, so the caller must
    // pass a full array. A non-null renderer implies a non-null player, hence no check of p.
    for (int i = 0; i < VQ_PLAY_RECT_COUNT; ++i) p->m_Overlay.playRects[i] = rects[i];
    p->m_Overlay.playRectMask = mask;
    return d->SetPlayRectEx(rects, mask);
}

VQ_API int32_t VQ_SetSrcRect(int32_t id, const VQ_RECT *rect) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d || !rect) return -1;
    return d->SetSrcRect(*rect);
}

VQ_API int32_t VQ_ResetPlayWnd(int32_t id, VQ_HWND window) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d) return -1;
    const int32_t r = d->ResetPlayWnd(window);
    // The view's record follows only a successful change; after a failure it still names the
    // previous window.
    if (r == 0) PlayerOf(id)->m_View[ViewOf(id)].window = window;
    return r;
}

VQ_API int32_t VQ_ChangeMonitor(int32_t id, int32_t monitorIndex) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d) return -1;
    return d->ChangeMonitor(monitorIndex);
}

VQ_API int32_t VQ_GetMonitorCount(void) {
    return MonitorList::Instance().Count();
}

VQ_API int32_t VQ_GetMonitorInfo(int32_t index, MonitorInfoRecord *info) {
    return MonitorList::Instance().GetInfo(index, info);
}

VQ_API int32_t VQ_UpdateMonitor(void) {
    return MonitorList::Instance().Rebuild();
}

VQ_API int32_t VQ_SetVerticalSync(int32_t id, int32_t value) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d) return -1;
    d->SetVerticalSync(value);
    return 0;
}

VQ_API int32_t VQ_GetVerticalSync(int32_t id, int32_t *value) {
    CLS_Draw *d = ViewRenderer(id);
    if (!d || !value) return -1;
    *value = d->GetVerticalSync();
    return 0;
}

// Success is 1 here, not 0 as in the calls above. It needs only a valid player: if the view has no
// renderer, nothing is registered and the result is still 1.
VQ_API int32_t VQ_RegisterDrawFun(int32_t id, VQ_DRAW_CALLBACK callback, void *user) {
    if (!PlayerOf(id)) return -1;
    if (CLS_Draw *d = ViewRenderer(id)) d->RegisterDrawFun(callback, user, 1);
    return 1;
}

VQ_API int32_t VQ_RegisterDrawFunEx(int32_t id, VQ_DRAW_CALLBACK callback, void *user, const int32_t *options,
                                    int32_t optionsSize) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    // This form addresses view 0 whichever view the id selects, and derives the size mode from the
    // options where the simpler call passes 1.
    if (CLS_Draw *d = p->m_pDraw[0].get())
        d->RegisterDrawFun(callback, user, CLS_Draw::SizeModeFromOptions(options, optionsSize));
    return 1;
}

}  // extern "C"

// Electronic zoom: after each drawn picture, each zoom entry's part of the
// off-screen surface (overlays included) is blitted, scaled, into its window.
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/overlay.h"

namespace vireo {

void BlitEZooms(CLS_Draw &draw, const OverlayState *, const VQ_RECT &) {
    display::Display *d = draw.CurrentDisplay();
    const display::ObjectId primary = draw.PrimarySurface(), offscreen = draw.OffscreenSurface();
    if (!d || !primary || !offscreen) return;
    display::ObjectId clipper = 0;
    if (d->GetClipper(primary, &clipper) != display::kOk) return;
    display::Rect monitor{};
    const bool onMonitor = MonitorList::Instance().GetRect(draw.MonitorIndex(), &monitor);

    bool drawn = false;
    for (const EZoomEntry &e : draw.Overlays().EZoomEntries()) {
        if (!e.window || e.state == kEZoomReset || e.state == kEZoomRemoved) continue;
        drawn = true;
        d->SetClipperWindow(clipper, e.window);
        VQ_RECT dst = e.dst;
        if (display::IsZero(dst) && !d->GetWindowRect(e.window, &dst)) continue;
        if (onMonitor) {
            dst.left -= monitor.left;
            dst.right -= monitor.left;
            dst.top -= monitor.top;
            dst.bottom -= monitor.top;
        }
        if (draw.GetVerticalSync() == 1) d->WaitForVerticalBlank(draw.DeviceObject());
        // An entry not set yet has an empty source: the display refuses the blit,
        // and a failed blit is simply tried again at the next picture.
        d->Blt(primary, &dst, offscreen, &e.src);
    }
    if (drawn) d->SetClipperWindow(clipper, draw.Window());
}

}  // namespace vireo

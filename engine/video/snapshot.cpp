// Snapshots of the picture on screen: packed YUY2 in the player's buffer, or a
// 24-bit BMP file.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/video/draw.h"
#include "engine/video/overlay_paint.h"
#include "engine/video/yuv_convert.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

bool HasEnabledView(const CLS_Player *p) {
    for (const auto &d : p->m_pDraw)
        if (d && d->Enabled()) return true;
    return false;
}

// Rows are doubled for pictures more than twice as wide as high (half-height recordings).
bool RowsDoubled(int w, int h) {
    return h > 0 && w > 2 * h;
}

// The snapshot of the last picture shown: its size in bytes, or -1. The picture
// size it was taken at goes to *width and *height: the player's may change at any
// moment on the play thread.
int32_t TakeSnapshot(CLS_Player *p, int *width, int *height) {
    if (!p->m_bPictureShown || !HasEnabledView(p)) return -1;
    const int w = p->m_iWidth, h = p->m_iHeight;
    *width = w;
    *height = h;
    if (w <= 0 || h <= 0) return -1;
    size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 2;
    if (w / h >= 2) size *= 2;
    try {
        if (p->m_Snapshot.size() < size) {
            std::vector<uint8_t>().swap(p->m_Snapshot);
            p->m_Snapshot.resize(size);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    uint8_t *out = p->m_Snapshot.data();
    std::memset(out, 0, size);
    {
        ScopedLock g(p->m_csDisplay);
        if (p->m_bPictureShown && p->m_pLastPicture.size() >= static_cast<size_t>(w) * h * 3 / 2) {
            I420ToYuy2(PlanesOfPicture(p->m_pLastPicture.data(), w, h), out, w * 2);
            // The decoder's texts belong to the picture; rectangles, polylines and zoom do not.
            OverlayText texts[3];
            CopyOverlayTexts(p->m_Overlay, texts);
            const display::LockedBits yuy2{out, w * 2, w, h, display::PixelFormat::Yuy2};
            PaintOverlayTexts(yuy2, texts);
        }
    }
    if (RowsDoubled(w, h)) {
        const size_t row = static_cast<size_t>(w) * 2;
        for (int n = h - 1; n >= 0; --n) {
            std::memmove(out + row * (2 * static_cast<size_t>(n) + 1), out + row * static_cast<size_t>(n), row);
            std::memmove(out + row * (2 * static_cast<size_t>(n)), out + row * static_cast<size_t>(n), row);
        }
    }
    return static_cast<int32_t>(size);
}

}  // namespace

extern "C" {

VQ_API int32_t VQ_CapturePic(int32_t id, uint8_t **picture) {
    CLS_Player *p = PlayerOf(id);
    if (!p || !picture) return -1;
    int w, h;
    const int32_t size = TakeSnapshot(p, &w, &h);
    if (size < 0) return -1;
    *picture = p->m_Snapshot.data();
    return size;
}

VQ_API int32_t VQ_CaptureBmpPic(int32_t id, const char *path) {
    CLS_Player *p = PlayerOf(id);
    if (!p || !path) return -1;
    int w, h;
    const int32_t size = TakeSnapshot(p, &w, &h);
    if (size < 0) return -1;
    const int hh = RowsDoubled(w, h) ? h * 2 : h;
    std::vector<uint8_t> planar, rgb;
    try {
        planar.resize(static_cast<size_t>(w) * hh * 3 / 2);
        rgb.resize(static_cast<size_t>(w) * hh * 3);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // YUY2 to planar 4:2:0, turned upside down: the last row first, each chroma
    // sample from the lower row of its pair.
    const uint8_t *yuy2 = p->m_Snapshot.data();
    uint8_t *py = planar.data();
    uint8_t *pu = py + static_cast<size_t>(w) * hh;
    uint8_t *pv = pu + static_cast<size_t>(w / 2) * (hh / 2);
    for (int r = 0; r < hh; ++r) {
        const uint8_t *src = yuy2 + static_cast<size_t>(hh - 1 - r) * w * 2;
        for (int x = 0; x < w; ++x) py[static_cast<size_t>(r) * w + x] = src[2 * x];
        if (r % 2 == 0) {
            for (int x = 0; x + 1 < w; x += 2) {
                pu[static_cast<size_t>(r / 2) * (w / 2) + x / 2] = src[2 * x + 1];
                pv[static_cast<size_t>(r / 2) * (w / 2) + x / 2] = src[2 * x + 3];
            }
        }
    }
    Rgb24Tables tables;
    tables.Build();
    I420ToRgb24(tables, PlanesOfPicture(planar.data(), w, hh), rgb.data(), w * 3);
    int rows = hh;
    const uint8_t *pixels = rgb.data();
    if (hh == 1088) {
        // The bottom eight rows of a 1088-row picture are coding padding.
        pixels += static_cast<size_t>(w) * 3 * 8;
        rows = 1080;
    }
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    const uint32_t imageSize = static_cast<uint32_t>(stride * rows);
    uint8_t header[54] = {'B', 'M'};
    PutLe32(header + 2, 54 + imageSize);
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(w));
    PutLe32(header + 22, static_cast<uint32_t>(rows));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, imageSize);
    FILE *f = std::fopen(path, "wb");
    if (!f) return -2;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const uint8_t pad[3] = {};
    for (int r = 0; r < rows && ok; ++r) {
        ok = std::fwrite(pixels + static_cast<size_t>(r) * w * 3, 1, static_cast<size_t>(w) * 3, f) ==
             static_cast<size_t>(w) * 3;
        const size_t extra = stride - static_cast<size_t>(w) * 3;
        if (ok && extra) ok = std::fwrite(pad, 1, extra, f) == extra;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        unlink(path);
        return -3;
    }
    return static_cast<int32_t>(54 + imageSize);
}

}  // extern "C"

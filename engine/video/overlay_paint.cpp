/*
 * Paints lines, arrow heads, rectangles and text pixels straight into the bytes of a locked
 * surface. Segments, arrow heads and rectangles all end in PaintPoint, which writes a bright point
 * with a dark shadow, so the order of points matters: a later point covers the shadow of an
 * earlier one. Text takes a separate path, where PaintFontPixels fills one block for each font
 * pixel in a colour converted once per call. Coordinates may lie far outside the surface, so they
 * are clipped in 64-bit arithmetic before an address is formed.
 */
#include "engine/video/overlay_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/video/yuv_convert.h"

namespace vireo {

namespace {

using display::LockedBits;
using display::PixelFormat;

bool Inside(const LockedBits &s, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// Does no bounds check, so callers test the position first. The offsets are widened before they
// are multiplied.
uint8_t *At(const LockedBits &s, int32_t x, int32_t y) {
    return s.bits + ptrdiff_t(y) * s.pitch + ptrdiff_t(x) * display::BytesPerPixel(s.format);
}

// One RGB pixel of the surface's format; n bytes.
struct RgbPixel {
    uint8_t bytes[4] = {};
    int n = 0;
};

void PutRgb(const LockedBits &s, int32_t x, int32_t y, const RgbPixel &p) {
    std::memcpy(At(s, x, y), p.bytes, size_t(p.n));
}

// Bytes are in memory order, blue first. A format not listed gives n = 0, and PutRgb then copies
// nothing.
RgbPixel Magenta(PixelFormat format) {
    switch (format) {
        case PixelFormat::Xrgb32: return {{255, 0, 255, 255}, 4};
        case PixelFormat::Rgb24: return {{255, 0, 255}, 3};
        case PixelFormat::Rgb565: return {{0x1F, 0xF8}, 2};  // 0xF81F, little-endian
        default: return {};
    }
}

RgbPixel Black(PixelFormat format) {
    RgbPixel p;
    p.n = display::BytesPerPixel(format);
    if (format == PixelFormat::Xrgb32) p.bytes[3] = 255;
    return p;
}

// The colour word through the same conversion the surface's pictures get.
RgbPixel RgbOfColourWord(PixelFormat format, uint32_t word) {
    // Builds the smallest 4:2:0 picture, four equal lumas sharing one Cb and one Cr, converts it
    // and keeps the first pixel. The output strides 8, 6 and 4 are two pixels of 4, 3 and 2 bytes.
    uint8_t y[4], cb = uint8_t(word >> 8), cr = uint8_t(word);
    std::memset(y, uint8_t(word >> 16), sizeof y);
    const YuvPlanes in{y, &cb, &cr, 2, 2, 2, 1};
    uint8_t out[2 * 2 * 4];
    RgbPixel p;
    p.n = display::BytesPerPixel(format);
    switch (format) {
        case PixelFormat::Xrgb32: I420ToRgb32C(in, out, 8); break;
        case PixelFormat::Rgb24: {
            // Built at the first 24-bit text and kept for later ones; initialisation of a local
            // static is thread-safe.
            static const Rgb24Tables tables = [] {
                Rgb24Tables t;
                t.Build();
                return t;
            }();
            I420ToRgb24(tables, in, out, 6);
            break;
        }
        case PixelFormat::Rgb565: I420ToRgb565(in, out, 4); break;
        default: return {};
    }
    std::memcpy(p.bytes, out, size_t(p.n));
    return p;
}

// The stepped line, in exact arithmetic (positions are fifths of a pixel), and
// only over the steps that can land on the surface, so that far-off ends cost nothing.
void StepLine(const LockedBits &s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Ties go to x. The ends must differ, which PaintSegment ensures, or the divisor d below would
    // be 0.
    const bool alongX = std::abs(int64_t(x1) - x0) >= std::abs(int64_t(y1) - y0);
    const int64_t a0 = alongX ? x0 : y0, a1 = alongX ? x1 : y1;  // the axis we step along
    const int64_t b0 = alongX ? y0 : x0, b1 = alongX ? y1 : x1;
    const int64_t lo = std::min(a0, a1), hi = std::max(a0, a1);
    const int64_t size = alongX ? s.width : s.height;
    // Step k is at lo + k / 5; truncation puts positions in (-1, size) on the surface.
    const int64_t first = std::max<int64_t>(0, -4 - 5 * lo);
    // With lo = -10 on an axis of size 704, steps run from 46, position -4/5 truncated to 0, to at
    // most 3569, position 3519/5 truncated to 703.
    const int64_t last = std::min<int64_t>(5 * (hi - lo), 5 * (size - lo) - 1);
    // With ends anywhere in the 32-bit range the products below can pass 64 bits, hence the wider
    // type.
    const __int128 d = 5 * (a1 - a0);
    int64_t prevX = INT64_MIN, prevY = INT64_MIN;
    for (int64_t k = first; k <= last; ++k) {
        const int64_t a5 = 5 * lo + k;
        const int64_t a = a5 / 5;  // truncation toward zero, as for b
        // One fraction, truncated once. From (0, 0) to (10, 5), step 7 gives a = 1 and b = 35/50 =
        // 0, and step 10 gives a = 2 and b = 50/50 = 1. With the ends swapped d turns negative and
        // the same points result.
        const int64_t b = int64_t((__int128(b0) * d + __int128(b1 - b0) * (a5 - 5 * a0)) / d);
        const int64_t x = alongX ? a : b, y = alongX ? b : a;
        if (x == prevX && y == prevY) continue;  // the same pixel again changes nothing
        prevX = x;
        prevY = y;
        if (Inside(s, x, y)) PaintPoint(s, int32_t(x), int32_t(y));
    }
}

void VerticalLine(const LockedBits &s, int32_t x, int32_t y0, int32_t y1) {
    if (x < 0 || x >= s.width) return;
    // Both ends are included. Going downwards, each point covers the shadow of the one above, and
    // a range wholly off the surface leaves the loop empty.
    const int64_t from = std::max<int64_t>(std::min(y0, y1), 0);
    const int64_t to = std::min<int64_t>(std::max(y0, y1), int64_t(s.height) - 1);
    for (int64_t y = from; y <= to; ++y) PaintPoint(s, x, int32_t(y));
}

}  // namespace

void PaintPoint(const LockedBits &s, int32_t x, int32_t y) {
    if (!Inside(s, x, y) || (x == 0 && y == 0)) return;
    if (s.format == PixelFormat::Yuy2) {
        static constexpr uint8_t kPattern[4] = {119, 255, 119, 255};
        uint8_t *p = At(s, x, y);
        // In the last column only two bytes are left, the pixel's own luma and chroma.
        const int room = std::min(4, (s.width - x) * 2);  // never past the row
        std::memcpy(p, kPattern, size_t(room));
        if (y + 1 < s.height) p[s.pitch] = 0;
        return;
    }
    PutRgb(s, x, y, Magenta(s.format));
    const RgbPixel black = Black(s.format);
    if (x + 1 < s.width) PutRgb(s, x + 1, y, black);
    if (y + 1 < s.height) PutRgb(s, x, y + 1, black);
}

void PaintSegment(const LockedBits &s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Also keeps a zero-length segment away from the division in StepLine.
    if (x0 == x1 && y0 == y1) return;
    if (x0 == x1) {
        VerticalLine(s, x0, y0, y1);
        return;
    }
    StepLine(s, x0, y0, x1, y1);
}

void PaintArrowHead(const LockedBits &s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    if (dx == 0 && dy == 0) return;
    // atan2 also gives the right direction to segments that go straight up.
    const double h = std::atan2(dy, dx);
    // Offsets lose their fraction. A segment from (0, 0) to (100, 0) has strokes of 10, whose
    // offsets 9.66 and 2.59 become 9 and 2, so they end at (91, -2) and (91, 2).
    const double length = std::hypot(dx, dy) <= 10 ? 5 : 10;
    const double spread = 15 * std::numbers::pi / 180;
    // Ends beyond the coordinate range are off the surface anyway.
    auto end = [](int32_t from, double offset) {
        return int32_t(std::clamp<int64_t>(int64_t(from) - int64_t(offset), INT32_MIN, INT32_MAX));
    };
    for (double angle : {h + spread, h - spread})
        PaintSegment(s, x1, y1, end(x1, length * std::cos(angle)), end(y1, length * std::sin(angle)));
}

// A thickX of 3 draws a left edge at 100 as the columns 97 to 103. The loops count in 64 bits
// because an edge near the coordinate limit would overflow when widened.
void PaintRectangle(const LockedBits &s, const VQ_RECT &r, int thickX, int thickY) {
    // Drawn from the outermost line inwards and on: each line covers the shadow
    // of the one before, so a thick edge is solid.
    for (int32_t edge : {r.left, r.right})
        for (int64_t x = int64_t(edge) - thickX; x <= int64_t(edge) + thickX; ++x)
            if (x >= 0 && x < s.width) PaintSegment(s, int32_t(x), r.top, int32_t(x), r.bottom);
    // Drawn after the vertical edges, so these lines lie on top at the corners.
    for (int32_t edge : {r.top, r.bottom})
        for (int64_t y = int64_t(edge) - thickY; y <= int64_t(edge) + thickY; ++y)
            if (y >= 0 && y < s.height) PaintSegment(s, r.left, int32_t(y), r.right, int32_t(y));
}

void PaintFontPixels(const LockedBits &s, const std::vector<FontPixel> &pixels, uint32_t colourWord) {
    if (pixels.empty() || s.format == PixelFormat::None) return;
    // Derived from the surface size, so the pixels must have been laid out for a surface of that
    // same size.
    const TextScale scale = TextScaleOf(s.width, s.height);
    const bool yuy2 = s.format == PixelFormat::Yuy2;
    const RgbPixel rgb = yuy2 ? RgbPixel{} : RgbOfColourWord(s.format, colourWord);
    const uint8_t luma = uint8_t(colourWord >> 16), cb = uint8_t(colourWord >> 8), cr = uint8_t(colourWord);
    for (const FontPixel &f : pixels) {
        // Clips the block to the surface; the sum is widened because f.x may be close to the
        // 32-bit limit.
        const int32_t x0 = std::max(f.x, 0), x1 = int32_t(std::min<int64_t>(int64_t(f.x) + scale.x, s.width));
        const int32_t y0 = std::max(f.y, 0), y1 = int32_t(std::min<int64_t>(int64_t(f.y) + scale.y, s.height));
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                if (!yuy2) {
                    PutRgb(s, x, y, rgb);
                    continue;
                }
                uint8_t *row = s.bits + ptrdiff_t(y) * s.pitch;
                row[2 * x] = luma;
                // Two neighbouring pixels share one Cb and one Cr. For x = 5 the pair starts at 4,
                // so luma goes to byte 10 and chroma to bytes 9 and 11.
                const int32_t pair = x & ~1;
                // In an odd width the last pixel has no partner and its Cr byte would lie past the
                // row, so only its luma is set.
                if (pair + 1 < s.width) {
                    row[2 * pair + 1] = cb;
                    row[2 * pair + 3] = cr;
                }
            }
        }
    }
}

void PaintOverlayTexts(const LockedBits &s, const OverlayText texts[3]) {
    std::vector<FontPixel> pixels;
    for (int i = 0; i < 3; ++i) {
        if (!texts[i].show) continue;
        // One buffer serves all three texts, so the pixels of the text before must go first.
        pixels.clear();
        if (i < 2)
            LayoutText(texts[i].text, texts[i].x, texts[i].y, s.width, s.height, &pixels);
        else
            LayoutTextLines(texts[i].text, texts[i].x, texts[i].y, s.width, s.height, &pixels);
        PaintFontPixels(s, pixels, kOverlayTextColour);
    }
}

}  // namespace vireo

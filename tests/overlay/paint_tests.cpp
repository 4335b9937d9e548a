// Points, segments and arrow heads in every surface format, on plain memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/video/overlay_paint.h"

namespace vireo {
namespace {

using display::LockedBits;
using display::PixelFormat;

// A surface of its own memory, exactly as large as its rows: running off the
// end of it is caught by the sanitizer build.
struct Surface {
    Surface(int w, int h, PixelFormat f) : memory(size_t(w) * h * display::BytesPerPixel(f), 0x80) {
        bits = LockedBits{memory.data(), w * display::BytesPerPixel(f), w, h, f};
    }
    const uint8_t *At(int x, int y) const {
        return memory.data() + size_t(y) * bits.pitch + size_t(x) * display::BytesPerPixel(bits.format);
    }
    std::vector<uint8_t> Bytes(int x, int y) const {
        const int n = display::BytesPerPixel(bits.format);
        return std::vector<uint8_t>(At(x, y), At(x, y) + n);
    }
    bool IsMagenta(int x, int y) const { return Bytes(x, y) == Bytes(magentaX, magentaY); }
    std::vector<uint8_t> memory;
    LockedBits bits;
    int magentaX = 0, magentaY = 0;
};

using Bytes = std::vector<uint8_t>;

TEST(OverlayPaint, PointsAreMagentaWithABlackShadowInEveryFormat) {
    const struct {
        PixelFormat format;
        Bytes point, right, below;
    } cases[] = {
        // YUY2: the four bytes from the point's pixel, and only the luma below.
        {PixelFormat::Yuy2, {119, 255}, {119, 255}, {0, 0x80}},
        {PixelFormat::Xrgb32, {255, 0, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {PixelFormat::Rgb24, {255, 0, 255}, {0, 0, 0}, {0, 0, 0}},
        {PixelFormat::Rgb565, {0x1F, 0xF8}, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(display::BytesPerPixel(c.format));
        Surface s(8, 6, c.format);
        PaintPoint(s.bits, 2, 3);
        EXPECT_EQ(s.Bytes(2, 3), c.point);
        EXPECT_EQ(s.Bytes(3, 3), c.right);
        EXPECT_EQ(s.Bytes(2, 4), c.below);
        EXPECT_EQ(s.Bytes(1, 3), Bytes(display::BytesPerPixel(c.format), 0x80)) << "left of it untouched";

        // (0, 0) and points outside are not drawn; at the last column and row
        // nothing lands outside the surface.
        Surface edge(8, 6, c.format);
        for (auto [x, y] : {std::pair{0, 0}, {-1, 2}, {8, 2}, {2, 6}, {2, -1}}) PaintPoint(edge.bits, x, y);
        EXPECT_EQ(edge.memory, std::vector<uint8_t>(edge.memory.size(), 0x80));
        PaintPoint(edge.bits, 7, 5);
        EXPECT_EQ(edge.Bytes(7, 5), c.point);
    }
}

// The pixels a line through the given points should turn magenta: every 0.2
// step along the longer axis, truncated.
std::set<std::pair<int, int>> SteppedPoints(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> out;
    const bool alongX = std::abs(x1 - x0) >= std::abs(y1 - y0);
    const int n = 5 * (alongX ? std::abs(x1 - x0) : std::abs(y1 - y0));
    for (int k = 0; k <= n; ++k) out.insert({(x0 * n + (x1 - x0) * k) / n, (y0 * n + (y1 - y0) * k) / n});
    return out;
}

std::set<std::pair<int, int>> MagentaPixels(const Surface &s) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.bits.height; ++y)
        for (int x = 0; x < s.bits.width; ++x)
            if (s.Bytes(x, y) == Bytes{255, 0, 255, 255}) out.insert({x, y});
    return out;
}

TEST(OverlayPaint, SegmentsStepAlongTheLongerAxis) {
    // Drawn going right or down, so that no point's shadow falls on an earlier point.
    const int cases[][4] = {{2, 3, 30, 17}, {30, 17, 2, 3}, {5, 2, 11, 28}, {20, 4, 20, 25}, {3, 9, 31, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " to " << c[2] << "," << c[3]);
        Surface s(40, 32, PixelFormat::Xrgb32);
        PaintSegment(s.bits, c[0], c[1], c[2], c[3]);
        EXPECT_EQ(MagentaPixels(s), SteppedPoints(c[0], c[1], c[2], c[3]));
    }
    Surface s(40, 32, PixelFormat::Xrgb32);
    PaintSegment(s.bits, 7, 7, 7, 7);
    EXPECT_TRUE(MagentaPixels(s).empty()) << "equal ends draw nothing";
    // Far-off ends: only what falls on the surface is drawn, and quickly.
    PaintSegment(s.bits, -2000000000, 10, 2000000000, 10);
    PaintSegment(s.bits, 12, -2000000000, 13, 2000000000);
    EXPECT_TRUE(MagentaPixels(s).count({39, 10}) && MagentaPixels(s).count({12, 31}));
}

TEST(OverlayPaint, ArrowHeadsPointAlongTheSegment) {
    const struct {
        int x0, y0, x1, y1;
        std::pair<int, int> wing1, wing2;
    } cases[] = {
        // 30 long: strokes of 10 at 15 degrees, (9.66, 2.59) back, truncated. The
        // lower stroke's last pixel (31, 32) lies under the shadow of the step after it.
        {10, 30, 40, 30, {31, 28}, {31, 31}},
        // Straight up: the strokes trail below the tip.
        {50, 40, 50, 10, {48, 19}, {52, 19}},
        // 8 long: strokes of 5, (4.83, 1.29) back.
        {20, 50, 28, 50, {24, 49}, {24, 50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1);
        Surface s(64, 64, PixelFormat::Xrgb32);
        PaintArrowHead(s.bits, c.x0, c.y0, c.x1, c.y1);
        const auto px = MagentaPixels(s);
        EXPECT_TRUE(px.count(c.wing1)) << c.wing1.first << "," << c.wing1.second;
        EXPECT_TRUE(px.count(c.wing2)) << c.wing2.first << "," << c.wing2.second;
        EXPECT_TRUE(px.count({c.x1, c.y1}) || px.count({c.x1, c.y1 + 1}));
        for (auto [x, y] : px) EXPECT_LE(std::hypot(x - c.x1, y - c.y1), 10.5) << "nothing beyond the stroke length";
    }
}

}  // namespace
}  // namespace vireo

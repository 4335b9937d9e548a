// Feeds arbitrary bytes to the overlay drawing: the decoder's texts (outside
// input carried in the stream) at any position, and lines, arrow heads and
// rectangles with any coordinates, on small surfaces of every format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/video/overlay_paint.h"
#include "vireo/h264module.h"

using namespace vireo;

namespace {

int32_t Word(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 28) return 0;
    static const display::PixelFormat kFormats[] = {display::PixelFormat::Yuy2, display::PixelFormat::Xrgb32,
                                                    display::PixelFormat::Rgb24, display::PixelFormat::Rgb565};
    const display::PixelFormat format = kFormats[data[0] % 4];
    // Up to 1024 x 511: large enough for text scales above 1.
    const int width = 1 + (data[1] | (data[2] & 3) << 8), height = 1 + data[3] * 2;
    const int bpp = display::BytesPerPixel(format);
    std::vector<uint8_t> memory(size_t(width) * bpp * height);
    const display::LockedBits surface{memory.data(), width * bpp, width, height, format};

    const int32_t x0 = Word(data + 4), y0 = Word(data + 8), x1 = Word(data + 12), y1 = Word(data + 16);
    // Large coordinates must cost nothing: keep the ones that do work near the surface.
    auto near = [&](int32_t v) { return int32_t(int8_t(v)) * 8; };
    PaintSegment(surface, near(x0), near(y0), near(x1), near(y1));
    PaintSegment(surface, x0, y0, x1, y1);
    PaintArrowHead(surface, x0, y0, x1, y1);
    PaintRectangle(surface, VQ_RECT{near(x0), near(y0), near(x1), near(y1)}, data[20] % 4, data[21] % 4);

    DecOut out{};
    const size_t textBytes = std::min(size - 28, sizeof out.text1);
    std::memcpy(out.text1, data + 28, textBytes);
    std::memcpy(out.text3, data + 28, textBytes);
    out.text1X = Word(data + 20);
    out.text1Y = Word(data + 24);
    out.text3X = out.text1X % 1024;
    out.text3Y = out.text1Y % 512;
    OverlayState state;
    TakeOverlayTexts(&state, out);
    OverlayText texts[3];
    CopyOverlayTexts(state, texts);
    PaintOverlayTexts(surface, texts);
    return 0;
}

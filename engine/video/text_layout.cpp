#include "engine/video/text_layout.h"

#include <algorithm>

#include "engine/video/font_tables.h"

namespace vireo {

namespace {

struct Glyph {
    const uint8_t *rows = nullptr;  // null: a blank character
    int width = 8;                  // font pixels: 8 or 16
    int bytes = 1;                  // text bytes it takes
};

// The character at p (not at its end).
Glyph GlyphAt(const unsigned char *p) {
    Glyph g;
    if (p[0] >= 0xA0 && p[1] >= 0xA0) {
        g.width = 16;
        g.bytes = 2;
        // 0xA0 and 0xFF lie outside the 94 x 94 table: such a pair is drawn blank.
        if (p[0] >= 0xA1 && p[0] <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE)
            g.rows = &kDoubleByteFont[(size_t(p[0] - 0xA1) * 94 + size_t(p[1] - 0xA1)) * 32];
        return g;
    }
    g.rows = &kSingleByteFont[size_t(p[0]) * 16];
    return g;
}

struct Pen {
    int64_t x;
    int64_t y;
    TextScale scale;
    int width;
    int height;
};

void EmitGlyph(const Glyph &g, const Pen &pen, std::vector<FontPixel> *out) {
    if (!g.rows) return;
    const int bytesPerRow = g.width / 8;
    for (int row = 0; row < 16; ++row) {
        const int64_t y = pen.y + int64_t(row) * pen.scale.y;
        if (y + pen.scale.y <= 0 || y >= pen.height) continue;
        for (int col = 0; col < g.width; ++col) {
            if (!(g.rows[row * bytesPerRow + col / 8] & (0x80 >> (col % 8)))) continue;
            const int64_t x = pen.x + int64_t(col) * pen.scale.x;
            if (x + pen.scale.x <= 0 || x >= pen.width) continue;
            out->push_back(FontPixel{int32_t(x), int32_t(y)});
        }
    }
}

// Lays out characters from p until the end of the text, a line feed (when
// stopAtLineFeed) or the budget runs out. With cutAtRight, the first character
// that would pass the right edge ends the line. Returns where it stopped.
const unsigned char *LayoutLine(const unsigned char *p, Pen pen, bool stopAtLineFeed, bool cutAtRight, int *budget,
                                std::vector<FontPixel> *out) {
    while (*p && *budget > 0) {
        if (stopAtLineFeed && *p == '\n') break;
        const Glyph g = GlyphAt(p);
        const int64_t advance = int64_t(g.width) * pen.scale.x;
        if (cutAtRight && pen.x + advance > pen.width) break;
        EmitGlyph(g, pen, out);
        pen.x += advance;
        p += g.bytes;
        --*budget;
    }
    return p;
}

}  // namespace

TextScale TextScaleOf(int width, int height) {
    return TextScale{std::max(1, width / 320), std::max(1, height / 240)};
}

void LayoutText(const char *text, int32_t x, int32_t y, int width, int height, std::vector<FontPixel> *out) {
    int budget = kMaxTextCharacters;
    LayoutLine(reinterpret_cast<const unsigned char *>(text), Pen{x, y, TextScaleOf(width, height), width, height},
               false, false, &budget, out);
}

void LayoutTextLines(const char *text, int32_t x, int32_t y, int width, int height, std::vector<FontPixel> *out) {
    const TextScale scale = TextScaleOf(width, height);
    int budget = kMaxTextCharacters;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (int64_t lineY = y; *p && budget > 0; lineY += int64_t(kTextLineHeight) * scale.y) {
        if (lineY + 16 * int64_t(scale.y) > height) break;
        p = LayoutLine(p, Pen{x, lineY, scale, width, height}, true, true, &budget, out);
        while (*p && *p != '\n') ++p;  // the part of the line beyond the right edge
        if (*p == '\n') ++p;
    }
}

}  // namespace vireo

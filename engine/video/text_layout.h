// Where the font pixels of an overlay text land on a picture. Texts are 8-bit:
// a pair of bytes of 0xA0 or above is one GB2312 character of 16 x 16, any other
// byte one character of 8 x 16. Each font pixel becomes a block of
// (width / 320) x (height / 240) picture pixels, so that texts keep their size
// relative to the picture.
#pragma once

#include <cstdint>
#include <vector>

namespace vireo {

constexpr int kMaxTextCharacters = 64;  // drawn per text; the rest is kept but not drawn
constexpr int kTextLineHeight = 18;     // font rows from one line of text 3 to the next

struct TextScale {
    int x = 1;
    int y = 1;
};
TextScale TextScaleOf(int width, int height);

// Top-left corner of one scaled font pixel, in picture pixels.
struct FontPixel {
    int32_t x;
    int32_t y;
};

// One line from (x, y). Only blocks that touch the width x height picture are listed.
void LayoutText(const char *text, int32_t x, int32_t y, int width, int height, std::vector<FontPixel> *out);
// Lines split at line feeds, kTextLineHeight font rows apart. A line that would
// pass the picture's bottom ends the text, and each line keeps only the
// characters that fit between x and the right edge.
void LayoutTextLines(const char *text, int32_t x, int32_t y, int width, int height, std::vector<FontPixel> *out);

}  // namespace vireo

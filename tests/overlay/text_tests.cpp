// The generated fonts and where a text's font pixels land.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/video/font_tables.h"
#include "engine/video/text_layout.h"
#include "tests/overlay/unifont_glyphs.h"

namespace vireo {
namespace {

using namespace vireo::test;

std::vector<uint8_t> SingleByteGlyph(uint8_t b) {
    return std::vector<uint8_t>(kSingleByteFont + b * 16, kSingleByteFont + b * 16 + 16);
}
std::vector<uint8_t> DoubleByteGlyph(uint8_t first, uint8_t second) {
    const uint8_t *g = kDoubleByteFont + ((first - 0xA1) * 94 + (second - 0xA1)) * 32;
    return std::vector<uint8_t>(g, g + 32);
}

TEST(OverlayFonts, TablesHoldUnifontGlyphsInTheRendererLayout) {
    EXPECT_EQ(SingleByteGlyph('A'), FromHex(kGlyphA));
    EXPECT_EQ(SingleByteGlyph(0xE9), FromHex(kGlyphEAcute)) << "the upper half is Windows-1252";
    EXPECT_EQ(SingleByteGlyph(0x07), std::vector<uint8_t>(16, 0)) << "control bytes are blank";
    EXPECT_EQ(DoubleByteGlyph(0xD6, 0xD0), FromHex(kGlyphZhong)) << "GB2312 D6D0 is U+4E2D";
    EXPECT_EQ(DoubleByteGlyph(0xCE, 0xC4), FromHex(kGlyphWen)) << "GB2312 CEC4 is U+6587";
    EXPECT_EQ(DoubleByteGlyph(0xB0, 0xA1), FromHex(kGlyphA1)) << "the first hanzi of GB2312";
    EXPECT_EQ(DoubleByteGlyph(0xAA, 0xA1), std::vector<uint8_t>(32, 0)) << "row 10 of GB2312 is empty";
}

// The picture pixels the laid-out font pixels cover.
PixelSet Covered(const std::vector<FontPixel> &font, int width, int height) {
    const TextScale s = TextScaleOf(width, height);
    PixelSet out;
    for (const FontPixel &p : font)
        for (int j = 0; j < s.y; ++j)
            for (int i = 0; i < s.x; ++i) out.insert({p.x + i, p.y + j});
    return out;
}

TEST(OverlayText, FontPixelsAreBlocksScaledByThePictureSize) {
    const struct {
        int width, height, sx, sy;
    } scales[] = {{352, 288, 1, 1}, {640, 480, 2, 2}, {1920, 1080, 6, 4}, {100, 50, 1, 1}};
    for (const auto &c : scales) {
        const TextScale s = TextScaleOf(c.width, c.height);
        EXPECT_EQ(s.x, c.sx) << c.width;
        EXPECT_EQ(s.y, c.sy) << c.height;
    }

    // Latin, then a GB2312 pair: 8 and 16 font pixels wide.
    std::vector<FontPixel> got;
    LayoutText(
        "A\xD6\xD0"
        "A",
        40, 60, 640, 480, &got);
    PixelSet want;
    AddGlyph(&want, kGlyphA, 40, 60, 2, 2);
    AddGlyph(&want, kGlyphZhong, 56, 60, 2, 2);
    AddGlyph(&want, kGlyphA, 88, 60, 2, 2);
    EXPECT_EQ(Covered(got, 640, 480), want);

    // A pair outside the 94 x 94 table is a blank full-width character.
    got.clear();
    LayoutText(
        "\xA0\xA1"
        "A\xFF\xFE"
        "A",
        0, 0, 352, 288, &got);
    want.clear();
    AddGlyph(&want, kGlyphA, 16, 0, 1, 1);
    AddGlyph(&want, kGlyphA, 40, 0, 1, 1);
    EXPECT_EQ(Covered(got, 352, 288), want);
}

TEST(OverlayText, AtMost64CharactersAndOnlyBlocksOnThePicture) {
    std::vector<FontPixel> got;
    LayoutText(std::string(70, '#').c_str(), 0, 0, 600, 240, &got);
    int right = 0;
    for (const FontPixel &p : got) right = std::max(right, p.x);
    EXPECT_GE(right, 63 * 8);
    EXPECT_LT(right, 64 * 8) << "the 65th character is not drawn";

    got.clear();
    LayoutText("AAAA", 340, 280, 352, 288, &got);  // runs off the right and bottom
    for (const FontPixel &p : got) EXPECT_TRUE(p.x < 352 && p.y < 288);
    got.clear();
    LayoutText("A", 2000000000, -2000000000, 352, 288, &got);
    EXPECT_TRUE(got.empty());
}

TEST(OverlayText, TextThreeIsSplitIntoLinesCutAtTheEdges) {
    // Lines 18 rows apart; the third would pass the bottom of a 40-row picture.
    std::vector<FontPixel> got;
    LayoutTextLines("A\nAA\nA", 10, 2, 352, 40, &got);
    PixelSet want;
    AddGlyph(&want, kGlyphA, 10, 2, 1, 1);
    AddGlyph(&want, kGlyphA, 10, 20, 1, 1);
    AddGlyph(&want, kGlyphA, 18, 20, 1, 1);
    EXPECT_EQ(Covered(got, 352, 40), want);

    // Only whole characters between x and the right edge; the next line goes on.
    got.clear();
    LayoutTextLines("AAAAAAAA\nA", 330, 0, 352, 288, &got);
    want.clear();
    AddGlyph(&want, kGlyphA, 330, 0, 1, 1);
    AddGlyph(&want, kGlyphA, 338, 0, 1, 1);
    AddGlyph(&want, kGlyphA, 330, 18, 1, 1);
    EXPECT_EQ(Covered(got, 352, 288), want);

    // The scale stretches the line height too: 18 x 2 rows on a 640 x 480 picture.
    got.clear();
    LayoutTextLines("\nA", 0, 0, 640, 480, &got);
    want.clear();
    AddGlyph(&want, kGlyphA, 0, 36, 2, 2);
    EXPECT_EQ(Covered(got, 640, 480), want);
}

}  // namespace
}  // namespace vireo

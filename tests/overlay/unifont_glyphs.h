// A few glyphs as GNU Unifont writes them (unifont.hex), and where their font
// pixels land: what the overlay tests expect to see.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireo::test {

constexpr char kGlyphA[] = "0000000018242442427E424242420000";                                      // U+0041
constexpr char kGlyphEAcute[] = "00000C3000003C42427E4040423C0000";                                 // U+00E9
constexpr char kGlyphZhong[] = "01000100010001003FF8210821082108210821083FF821080100010001000100";  // U+4E2D
constexpr char kGlyphWen[] = "020001000100FFFE10101010082008200440028001000280044008203018C006";    // U+6587
constexpr char kGlyphA1[] = "00000EFCEA08AA08AAE8AAA8ACA8AAA8AAA8AAA8EAE8AAA80C08080808280810";     // U+554A

inline std::vector<uint8_t> FromHex(const char *hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

using PixelSet = std::set<std::pair<int, int>>;

// Every picture pixel a glyph covers at (x, y), each font pixel a block of sx x sy.
inline void AddGlyph(PixelSet *out, const char *hex, int x, int y, int sx, int sy) {
    const std::vector<uint8_t> rows = FromHex(hex);
    const int width = int(rows.size()) / 2, bytesPerRow = width / 8;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < width; ++col)
            if (rows[size_t(row * bytesPerRow + col / 8)] & (0x80 >> (col % 8)))
                for (int j = 0; j < sy; ++j)
                    for (int i = 0; i < sx; ++i) out->insert({x + col * sx + i, y + row * sy + j});
}

}  // namespace vireo::test

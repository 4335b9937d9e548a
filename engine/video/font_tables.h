// The bitmap fonts of the overlay texts. Generated at build time from GNU
// Unifont (fontgen/make_font_tables.cpp); the tables live in the build folder.
#pragma once

#include <cstdint>

namespace vireo {

// 256 glyphs of 8 x 16 pixels: 16 bytes each, one byte per row, the most
// significant bit leftmost. The upper half follows Windows-1252; control bytes are blank.
extern const uint8_t kSingleByteFont[256 * 16];
// The 94 x 94 cells of GB2312 in row order (first byte 0xA1 + row, second 0xA1 +
// cell), 16 x 16 pixels: 32 bytes each, two bytes per row. Empty cells are blank.
extern const uint8_t kDoubleByteFont[94 * 94 * 32];

}  // namespace vireo

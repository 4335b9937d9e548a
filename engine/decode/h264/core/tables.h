// Constant tables of the decoder, transcribed from the H.264 text.
#pragma once

#include <cstdint>

namespace vireo::h264 {

// Frame zig-zag scans: scan index -> raster position (y * N + x).
extern const uint8_t kZigzag4x4[16];
extern const uint8_t kZigzag8x8[64];
// Tables 8-13 and 8-14, field scans (raster positions by scanning position).
extern const uint8_t kFieldScan4x4[16];
extern const uint8_t kFieldScan8x8[64];
// normAdjust values v[qp % 6][class] for the 4x4 (3 classes) and 8x8 (6 classes) transforms.
extern const uint8_t kNormAdjust4x4[6][3];
extern const uint8_t kNormAdjust8x8[6][6];
// QPc for qPI 0..51.
extern const uint8_t kChromaQp[52];
// Deblocking thresholds indexed by indexA / indexB 0..51; tc0 by [bS-1][indexA].
extern const uint8_t kAlpha[52];
extern const uint8_t kBeta[52];
extern const int8_t kTc0[3][52];
// Default scaling lists, in zig-zag order.
extern const uint8_t kDefault4x4Intra[16];
extern const uint8_t kDefault4x4Inter[16];
extern const uint8_t kDefault8x8Intra[64];
extern const uint8_t kDefault8x8Inter[64];
// coded_block_pattern from codeNum, [codeNum][0 intra, 1 inter], 4:2:0.
extern const uint8_t kCbpFromCode[48][2];

// CAVLC codewords as bit strings ("" where a column has no entry).
struct CoeffTokenRow {
    uint8_t trailingOnes;
    uint8_t totalCoeff;
    const char *code[6];  // nC 0..1, 2..3, 4..7, >= 8, -1 (chroma DC 4:2:0), -2 (chroma DC 4:2:2)
};
extern const CoeffTokenRow kCoeffTokenRows[62];
extern const char *const kTotalZeros4x4[15][16];
extern const char *const kTotalZeros2x2[3][4];
extern const char *const kRunBefore[7][15];

// MaxDpbMbs for level_idc (0 when the level is unknown).
int MaxDpbMbsForLevel(int levelIdc, bool constraintSet3);

}  // namespace vireo::h264

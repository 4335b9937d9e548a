// CAVLC residual block parsing.
#pragma once

#include <cstdint>

#include "bitreader.h"
#include "scale.h"

namespace vireo::h264 {

// Builds the code lookup tables once (thread-safe static init).
void CavlcInit();

// The coeff_token table of a block by its nC: 0 to 1, 2 to 3, 4 to 7, 8 on, and
// -1 (4:2:0 chroma DC).
inline int CoeffTokenTable(int nC) {
    return nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
}

// An empty block (coeff_token of no coefficients; nC >= 0) is read here, inline:
// four blocks in ten carry nothing. True: it was one, and it is read.
inline bool ReadEmptyBlock(BitReader &br, int nC) {
    // 1, 11, 1111 and 000011 for nC 0 to 1, 2 to 3, 4 to 7 and 8 on.
    const int col = CoeffTokenTable(nC);
    constexpr uint8_t kLen[4] = {1, 2, 4, 6}, kCode[4] = {1, 3, 15, 3};
    if ((br.Peek32() >> (32 - kLen[col])) != kCode[col]) return false;
    br.Skip(kLen[col]);
    return true;
}

// Parses one residual_block_cavlc. nC: -1 for 4:2:0 chroma DC, otherwise the
// neighbour-derived value. On return levels[i] / runPos[i] (i < result) hold each
// non-zero level and its coefficient index (0..maxNumCoeff-1). Returns TotalCoeff,
// or -1 when the data is invalid.
int ReadResidualBlock(BitReader &br, int nC, int maxNumCoeff, int32_t levels[16], uint8_t pos[16]);

// The same, scaling each level straight into the block's raster coefficients
// (coeffs, which must hold zeros); first: the index of the block's first
// coefficient (1 for the AC blocks). dcOnly: the one coefficient is the DC one.
int ReadScaledBlock(BitReader &br, int nC, int maxNumCoeff, int first, const BlockScale &bs, int16_t coeffs[16],
                    bool *dcOnly);

}  // namespace vireo::h264

// CAVLC residual block parsing.
#pragma once

#include <cstdint>

#include "bitreader.h"
#include "scale.h"

namespace vireo::h264 {

// Builds the code lookup tables once (thread-safe static init).
void CavlcInit();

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

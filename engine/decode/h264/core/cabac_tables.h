// Constant tables of the CABAC engine, generated from the standard's text by
// gen/cabac_tables.py (cabac_tables.cpp is its output).
#pragma once

#include <cstdint>

namespace vireo::h264 {

inline constexpr int kCabacContexts = 1024;

// {m, n} per context: [0] I slices, [1 + cabac_init_idc] P and B slices.
extern const int8_t kCabacInitMN[4][kCabacContexts][2];
extern const uint8_t kRangeTabLps[64][4];
extern const uint8_t kTransIdxLps[64];
extern const uint8_t kTransIdxMps[64];
// Context increments of significant_coeff_flag ([0] frame, [1] field macroblocks)
// and last_significant_coeff_flag in 8x8 blocks, by scanning position.
extern const uint8_t kSigCoeffInc8x8[2][63];
extern const uint8_t kLastCoeffInc8x8[63];

}  // namespace vireo::h264

// Scaling of one transform coefficient level, shared by the residual readers
// that scale as they read and by the macroblock dequantisation.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vireo::h264 {

// The qp / 6 scaling of a coefficient times its LevelScale, as one multiply, add
// and shift: a left shift for the higher QPs, a rounded right shift for the lower.
struct Scaler {
    int64_t mul, add;
    int shift;
    Scaler(int qp6, int base) {  // base: 4 for the 4x4 blocks, 6 for the 8x8 ones and the DCs
        mul = qp6 >= base ? int64_t(1) << (qp6 - base) : 1;
        add = qp6 >= base ? 0 : int64_t(1) << (base - 1 - qp6);
        shift = qp6 >= base ? 0 : base - qp6;
    }
    // 64-bit throughout, so that the oversized levels of damaged streams cannot overflow.
    int64_t operator()(int64_t levelTimesScale) const { return (levelTimesScale * mul + add) >> shift; }
};

inline int16_t Sat16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// Where the levels of one 4x4 block go once scaled: the block's raster
// coefficients, through the scan, each times its LevelScale.
struct BlockScale {
    const uint8_t *scan;
    const int32_t *ls;
    Scaler scale;
};

}  // namespace vireo::h264

// The 32-bit conversion of single pixels, shared by the plain version and the
// tails of the SIMD rows.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/video/yuv_convert.h"

namespace vireo {

inline uint8_t Clamp255(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// A 16-bit multiply-high of (x << 3) by c is (x * c) >> 13, rounded down.
inline int MulQ13(int x, int c) {
    return (x * c) >> 13;
}

// YUY2 pixel pairs [fromPair, width / 2) of rows y and y + 1.
void I420ToYuy2RowPairC(const YuvPlanes &in, int y, int fromPair, uint8_t *dst, int32_t pitch);

// Converts pixels [from, width) of one row.
inline void Rgb32RowC(const YuvPlanes &in, int row, int from, uint8_t *dstRow) {
    const uint8_t *ys = in.y + ptrdiff_t(row) * in.yPitch;
    const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
    const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
    for (int x = from; x < in.width; ++x) {
        const int l = MulQ13(std::max<int>(ys[x], 16) - 16, 9539);
        const int u = cb[x / 2] - 128, v = cr[x / 2] - 128;
        uint8_t *d = dstRow + 4 * x;
        d[0] = Clamp255(l + MulQ13(u, 16525));
        d[1] = Clamp255(l - MulQ13(u, 3209) - MulQ13(v, 6660));
        d[2] = Clamp255(l + MulQ13(v, 13075));
        d[3] = 255;
    }
}

}  // namespace vireo

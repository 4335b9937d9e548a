/*
 * Converts planar pictures to packed surface formats in portable code and picks, by processor
 * support, the version to run for YUY2 and 32-bit output. A caller describes its picture with
 * PlanesOfPicture and hands the planes to a converter, directly or through the pointer a Best
 * function returns. The row helpers also finish the columns that SIMD steps leave over. The 24-bit
 * path needs its tables built beforehand.
 */
#include "engine/video/yuv_convert.h"

#include <algorithm>
#include <cstring>

#include "engine/video/yuv_convert_pixel.h"

namespace vireo {

// The result only points into the picture, which must outlive it. For 352 x 288, Cb starts at byte
// 101376 and Cr 25344 bytes later, at 126720.
YuvPlanes PlanesOfPicture(const uint8_t *picture, int32_t width, int32_t height) {
    const size_t lumaSize = size_t(width) * height;
    const size_t chromaSize = size_t(width / 2) * (height / 2);
    return YuvPlanes{picture, picture + lumaSize, picture + lumaSize + chromaSize, width, height, width, width / 2};
}

void I420ToYuy2C(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    if (in.height <= 1) return;
    for (int y = 0; y + 1 < in.height; y += 2) I420ToYuy2RowPairC(in, y, 0, dst, pitch);
}

// y must be even, because y / 2 selects the chroma row both luma rows share. fromPair counts pixel
// pairs, four output bytes each; an odd last column is not written.
void I420ToYuy2RowPairC(const YuvPlanes &in, int y, int fromPair, uint8_t *dst, int32_t pitch) {
    const int pairs = in.width / 2;
    const uint8_t *y0 = in.y + ptrdiff_t(y) * in.yPitch;
    const uint8_t *y1 = y0 + in.yPitch;
    const uint8_t *cb = in.cb + ptrdiff_t(y / 2) * in.cPitch;
    const uint8_t *cr = in.cr + ptrdiff_t(y / 2) * in.cPitch;
    uint8_t *d0 = dst + ptrdiff_t(y) * pitch;
    uint8_t *d1 = d0 + pitch;
    for (int x = fromPair; x < pairs; ++x) {
        d0[4 * x] = y0[2 * x];
        d0[4 * x + 1] = cb[x];
        d0[4 * x + 2] = y0[2 * x + 1];
        d0[4 * x + 3] = cr[x];
        d1[4 * x] = y1[2 * x];
        d1[4 * x + 1] = cb[x];
        d1[4 * x + 2] = y1[2 * x + 1];
        d1[4 * x + 3] = cr[x];
    }
}

void I420ToRgb32C(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    for (int y = 0; y < in.height; ++y) Rgb32RowC(in, y, 0, dst + ptrdiff_t(y) * pitch);
}

// Must run before I420ToRgb24 reads the tables, which have no initial values. Entries hold the
// offset-corrected products with 8 fraction bits.
void Rgb24Tables::Build() {
    for (int i = 0; i < 256; ++i) {
        this->y[i] = 298 * (i - 16);
        crToR[i] = 408 * (i - 128);
        crToG[i] = 208 * (i - 128);
        cbToG[i] = 100 * (i - 128);
        cbToB[i] = 517 * (i - 128);
    }
}

void I420ToRgb24(const Rgb24Tables &t, const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    auto limit = [](int v) { return std::clamp(v, 16, 240); };
    for (int row = 0; row < in.height; ++row) {
        const uint8_t *ys = in.y + ptrdiff_t(row) * in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d = dst + ptrdiff_t(row) * pitch;
        for (int x = 0; x < in.width; ++x) {
            // Limiting keeps the luma term from going negative. With neutral chroma, luma 235
            // gives 298 * 219 = 65262, shifted to 254; 240 gives 260, which the clamp cuts to 255.
            const int l = t.y[limit(ys[x])];
            const int u = limit(cb[x / 2]), v = limit(cr[x / 2]);
            d[3 * x] = Clamp255((l + t.cbToB[u]) >> 8);
            d[3 * x + 1] = Clamp255((l - t.cbToG[u] - t.crToG[v]) >> 8);
            d[3 * x + 2] = Clamp255((l + t.crToR[v]) >> 8);
        }
    }
}

void I420ToRgb565(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    for (int row = 0; row < in.height; ++row) {
        const uint8_t *ys = in.y + ptrdiff_t(row) * in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d = dst + ptrdiff_t(row) * pitch;
        for (int x = 0; x < in.width; ++x) {
            const int l = 9576 * (ys[x] - 16), u = cb[x / 2] - 128, v = cr[x / 2] - 128;
            const int r = Clamp255((l + 13123 * v) / 8192);
            const int g = Clamp255((l - 3218 * u - 6686 * v) / 8192);
            const int b = Clamp255((l + 16591 * u) / 8192);
            // Green keeps five bits, shifted by 6 so that bit 5 stays 0. White (luma 235, chroma
            // 128) gives 255 in each channel and the word 0xFFDF.
            const uint16_t word = uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
            // Copying the bytes avoids any alignment demand on dst.
            std::memcpy(d + 2 * x, &word, 2);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
bool CpuHasSse2() {
    return __builtin_cpu_supports("sse2");
}
bool CpuHasSsse3() {
    return __builtin_cpu_supports("ssse3");
}
bool CpuHasAvx2() {
    return __builtin_cpu_supports("avx2");
}
#else
// On other processors the answers are all false, so both selections below end at the plain
// versions.
bool CpuHasSse2() {
    return false;
}
bool CpuHasSsse3() {
    return false;
}
bool CpuHasAvx2() {
    return false;
}
#endif

// The choice is made on the first call and kept in a static, whose initialisation is thread-safe.
I420ToYuy2Fn I420ToYuy2Best() {
    static const I420ToYuy2Fn best = CpuHasSse2() ? &I420ToYuy2Sse2 : &I420ToYuy2C;
    return best;
}

I420ToRgb32Fn I420ToRgb32Best() {
    static const I420ToRgb32Fn best = [] {
        // Widest first: a processor with AVX2 also passes the later tests, so the order decides
        // which version wins.
        if (CpuHasAvx2()) return &I420ToRgb32Avx2;
        if (CpuHasSsse3()) return &I420ToRgb32Ssse3;
        if (CpuHasSse2()) return &I420ToRgb32Sse2;
        return &I420ToRgb32C;
    }();
    return best;
}

}  // namespace vireo

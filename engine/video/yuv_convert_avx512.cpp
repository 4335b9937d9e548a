// 32-bit conversion, AVX-512 (BW): as the AVX2 version, sixty-four pixels of each
// row of a row pair per step. Where the processor runs 512-bit operations at full
// width this nearly halves the work per pixel.
#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_convert_pixel.h"

#if defined(__AVX512BW__)
#include <immintrin.h>

namespace vireo {

namespace {

// Thirty-two chroma samples less 128, ready for the multiply-high: lane k holds
// samples 8k to 8k + 7.
inline __m512i Chroma32(const uint8_t *p) {
    const __m256i c =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), _mm256_set1_epi8(-128));
    return _mm512_slli_epi16(_mm512_cvtepi8_epi16(c), 3);
}

// A chroma term per pixel: lo for pixels 16k to 16k + 7 of each lane k, hi for
// 16k + 8 to 16k + 15, the order in which the luma bytes unpack.
struct Doubled {
    __m512i lo, hi;
};
inline Doubled Double(__m512i t) {
    return Doubled{_mm512_unpacklo_epi16(t, t), _mm512_unpackhi_epi16(t, t)};
}

inline void Row64(const uint8_t *ys, const Doubled &cr, const Doubled &cg, const Doubled &cb, uint8_t *d) {
    const __m512i cy = _mm512_set1_epi16(9539), zero = _mm512_setzero_si512(), alpha = _mm512_set1_epi8(-1);
    const __m512i luma = _mm512_subs_epu8(_mm512_loadu_si512(ys), _mm512_set1_epi8(16));
    const __m512i lLo = _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_unpacklo_epi8(luma, zero), 3), cy);
    const __m512i lHi = _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_unpackhi_epi8(luma, zero), 3), cy);
    const __m512i b = _mm512_packus_epi16(_mm512_add_epi16(lLo, cb.lo), _mm512_add_epi16(lHi, cb.hi));
    const __m512i g = _mm512_packus_epi16(_mm512_sub_epi16(lLo, cg.lo), _mm512_sub_epi16(lHi, cg.hi));
    const __m512i r = _mm512_packus_epi16(_mm512_add_epi16(lLo, cr.lo), _mm512_add_epi16(lHi, cr.hi));
    const __m512i bg0 = _mm512_unpacklo_epi8(b, g), bg1 = _mm512_unpackhi_epi8(b, g);
    const __m512i ra0 = _mm512_unpacklo_epi8(r, alpha), ra1 = _mm512_unpackhi_epi8(r, alpha);
    // Lane k of o0..o3: pixels 16k to 16k + 3, + 4 to + 7, + 8 to + 11, + 12 to + 15.
    const __m512i o0 = _mm512_unpacklo_epi16(bg0, ra0), o1 = _mm512_unpackhi_epi16(bg0, ra0);
    const __m512i o2 = _mm512_unpacklo_epi16(bg1, ra1), o3 = _mm512_unpackhi_epi16(bg1, ra1);
    // A 4 x 4 transpose of the lanes puts sixteen pixels in order in each register.
    const __m512i t0 = _mm512_shuffle_i64x2(o0, o1, 0x44), t1 = _mm512_shuffle_i64x2(o0, o1, 0xEE);
    const __m512i t2 = _mm512_shuffle_i64x2(o2, o3, 0x44), t3 = _mm512_shuffle_i64x2(o2, o3, 0xEE);
    _mm512_storeu_si512(d, _mm512_shuffle_i64x2(t0, t2, 0x88));
    _mm512_storeu_si512(d + 64, _mm512_shuffle_i64x2(t0, t2, 0xDD));
    _mm512_storeu_si512(d + 128, _mm512_shuffle_i64x2(t1, t3, 0x88));
    _mm512_storeu_si512(d + 192, _mm512_shuffle_i64x2(t1, t3, 0xDD));
}

}  // namespace

void I420ToRgb32Avx512(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m512i crr = _mm512_set1_epi16(13075), cbg = _mm512_set1_epi16(3209), crg = _mm512_set1_epi16(6660),
                  cbb = _mm512_set1_epi16(16525);
    const int steps = in.width / 64;
    int row = 0;
    for (; row + 1 < in.height; row += 2) {
        const uint8_t *y0 = in.y + ptrdiff_t(row) * in.yPitch, *y1 = y0 + in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d0 = dst + ptrdiff_t(row) * pitch, *d1 = d0 + pitch;
        for (int s = 0; s < steps; ++s) {
            const __m512i u = Chroma32(cb + 32 * s), v = Chroma32(cr + 32 * s);
            const Doubled r = Double(_mm512_mulhi_epi16(v, crr));
            const Doubled g = Double(_mm512_add_epi16(_mm512_mulhi_epi16(u, cbg), _mm512_mulhi_epi16(v, crg)));
            const Doubled b = Double(_mm512_mulhi_epi16(u, cbb));
            Row64(y0 + 64 * s, r, g, b, d0 + 256 * s);
            Row64(y1 + 64 * s, r, g, b, d1 + 256 * s);
        }
    }
    // The last columns (and an odd last row) by the AVX2 version.
    const int done = steps * 64;
    if (done < in.width) {
        const YuvPlanes rest{in.y + done, in.cb + done / 2, in.cr + done / 2, in.width - done,
                             row,         in.yPitch,        in.cPitch};
        I420ToRgb32Avx2(rest, dst + ptrdiff_t(done) * 4, pitch);
    }
    if (row < in.height) Rgb32RowC(in, row, 0, dst + ptrdiff_t(row) * pitch);
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Avx512(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32Avx2(in, dst, pitch);
}
}  // namespace vireo
#endif

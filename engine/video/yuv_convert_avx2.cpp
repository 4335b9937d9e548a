// 32-bit conversion, AVX2: eight pixels of each of the two rows that share a
// chroma row per step, in 16-bit lanes, so the chroma terms are worked out once.
#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_convert_pixel.h"

#if defined(__AVX2__)
#include <immintrin.h>
#include <cstring>

namespace vireo {

namespace {

inline __m256i Chroma(const uint8_t *p, __m256i k128) {
    int32_t four;
    std::memcpy(&four, p, 4);
    const __m128i c = _mm_cvtsi32_si128(four);
    const __m256i both = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(c, c)));
    return _mm256_slli_epi16(_mm256_sub_epi16(both, k128), 3);
}

inline void Store(uint8_t *d, __m256i v, bool aligned) {
    if (aligned)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(d), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), v);
}

}  // namespace

void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m256i k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128), alpha = _mm256_set1_epi8(-1);
    const __m256i cy = _mm256_set1_epi16(9539), crr = _mm256_set1_epi16(13075), cbg = _mm256_set1_epi16(3209),
                  crg = _mm256_set1_epi16(6660), cbb = _mm256_set1_epi16(16525);
    const int steps = in.width / 8;
    int row = 0;
    for (; row + 1 < in.height; row += 2) {
        const uint8_t *y0 = in.y + ptrdiff_t(row) * in.yPitch, *y1 = y0 + in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d0 = dst + ptrdiff_t(row) * pitch, *d1 = d0 + pitch;
        const bool aligned = ((reinterpret_cast<uintptr_t>(d0) | reinterpret_cast<uintptr_t>(d1)) & 31) == 0;
        for (int s = 0; s < steps; ++s) {
            // Lanes 0-7: the upper row, lanes 8-15: the lower row.
            const __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y0 + 8 * s)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(y1 + 8 * s)));
            __m256i y = _mm256_cvtepu8_epi16(pair);
            y = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_max_epi16(y, k16), k16), 3);
            const __m256i l = _mm256_mulhi_epi16(y, cy);
            const __m256i u = Chroma(cb + 4 * s, k128), v = Chroma(cr + 4 * s, k128);
            const __m256i r = _mm256_adds_epi16(l, _mm256_mulhi_epi16(v, crr));
            const __m256i g =
                _mm256_subs_epi16(_mm256_subs_epi16(l, _mm256_mulhi_epi16(u, cbg)), _mm256_mulhi_epi16(v, crg));
            const __m256i b = _mm256_adds_epi16(l, _mm256_mulhi_epi16(u, cbb));
            // Per 128-bit half: B G pairs and R A pairs, then four pixels per unpack.
            const __m256i bg = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
            const __m256i ra = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), alpha);
            const __m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
            Store(d0 + 32 * s, _mm256_permute2x128_si256(lo, hi, 0x20), aligned);
            Store(d1 + 32 * s, _mm256_permute2x128_si256(lo, hi, 0x31), aligned);
        }
        Rgb32RowC(in, row, steps * 8, d0);
        Rgb32RowC(in, row + 1, steps * 8, d1);
    }
    if (row < in.height) Rgb32RowC(in, row, 0, dst + ptrdiff_t(row) * pitch);
    _mm_sfence();
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32C(in, dst, pitch);
}
}  // namespace vireo
#endif

// 32-bit conversion, AVX2: sixteen pixels of each of the two rows that share a
// chroma row per step, in 16-bit lanes, so the chroma terms are worked out once
// for both rows. Plain stores: the renderer's next step (overlays, the scaled
// blit) reads the surface again at once, so it had better stay in the cache.
#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_convert_pixel.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace vireo {

namespace {

// Eight chroma samples, each doubled, less 128 (flipping the top bit makes the
// byte signed) and ready for the multiply-high.
inline __m256i Chroma(const uint8_t *p) {
    const __m128i c = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi8(-128));
    return _mm256_slli_epi16(_mm256_cvtepi8_epi16(_mm_unpacklo_epi8(c, c)), 3);
}

struct ChromaTerms {
    __m256i r, g, b;
};

inline void Row16(const uint8_t *ys, const ChromaTerms &c, uint8_t *d) {
    const __m256i cy = _mm256_set1_epi16(9539), alpha = _mm256_set1_epi16(255);
    // Luma below 16 counts as 16: a saturating byte subtract does both steps.
    const __m128i luma = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ys)), _mm_set1_epi8(16));
    const __m256i y = _mm256_slli_epi16(_mm256_cvtepu8_epi16(luma), 3);
    const __m256i l = _mm256_mulhi_epi16(y, cy);
    // No sum leaves the 16-bit range (l < 300, each chroma term within 260 of 0), so plain
    // adds give what the plain version's separate terms give.
    const __m256i r = _mm256_add_epi16(l, c.r), g = _mm256_sub_epi16(l, c.g), b = _mm256_add_epi16(l, c.b);
    // Per 128-bit half (pixels 0-7, then 8-15): B..R.. and G..A.. bytes.
    const __m256i br = _mm256_packus_epi16(b, r), ga = _mm256_packus_epi16(g, alpha);
    const __m256i bg = _mm256_unpacklo_epi8(br, ga), ra = _mm256_unpackhi_epi8(br, ga);
    const __m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

}  // namespace

void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m256i crr = _mm256_set1_epi16(13075), cbg = _mm256_set1_epi16(3209), crg = _mm256_set1_epi16(6660),
                  cbb = _mm256_set1_epi16(16525);
    const int steps = in.width / 16;
    int row = 0;
    for (; row + 1 < in.height; row += 2) {
        const uint8_t *y0 = in.y + ptrdiff_t(row) * in.yPitch, *y1 = y0 + in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d0 = dst + ptrdiff_t(row) * pitch, *d1 = d0 + pitch;
        for (int s = 0; s < steps; ++s) {
            const __m256i u = Chroma(cb + 8 * s), v = Chroma(cr + 8 * s);
            const ChromaTerms c{_mm256_mulhi_epi16(v, crr),
                                _mm256_add_epi16(_mm256_mulhi_epi16(u, cbg), _mm256_mulhi_epi16(v, crg)),
                                _mm256_mulhi_epi16(u, cbb)};
            Row16(y0 + 16 * s, c, d0 + 64 * s);
            Row16(y1 + 16 * s, c, d1 + 64 * s);
        }
        Rgb32RowC(in, row, steps * 16, d0);
        Rgb32RowC(in, row + 1, steps * 16, d1);
    }
    if (row < in.height) Rgb32RowC(in, row, 0, dst + ptrdiff_t(row) * pitch);
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32C(in, dst, pitch);
}
}  // namespace vireo
#endif

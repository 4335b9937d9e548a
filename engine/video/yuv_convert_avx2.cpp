// 32-bit conversion, AVX2: eight pixels a step in 32-bit lanes, so that one
// 256-bit store takes a whole step.
#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_convert_pixel.h"

#if defined(__AVX2__)
#include <immintrin.h>
#include <cstring>

namespace vireo {

namespace {

inline __m256i MulQ13(__m256i x, __m256i c) { return _mm256_srai_epi32(_mm256_mullo_epi32(x, c), 13); }

inline __m256i Chroma(const uint8_t *p) {
    int32_t four;
    std::memcpy(&four, p, 4);
    const __m128i c = _mm_cvtsi32_si128(four);
    return _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi8(c, c)), _mm256_set1_epi32(128));
}

}  // namespace

void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m256i k16 = _mm256_set1_epi32(16), zero = _mm256_setzero_si256(), k255 = _mm256_set1_epi32(255);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i cy = _mm256_set1_epi32(9539), crr = _mm256_set1_epi32(13075), cbg = _mm256_set1_epi32(3209),
                  crg = _mm256_set1_epi32(6660), cbb = _mm256_set1_epi32(16525);
    const int steps = in.width / 8;
    for (int row = 0; row < in.height; ++row) {
        const uint8_t *ys = in.y + ptrdiff_t(row) * in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d = dst + ptrdiff_t(row) * pitch;
        const bool aligned = (reinterpret_cast<uintptr_t>(d) & 31) == 0;
        for (int s = 0; s < steps; ++s) {
            __m256i y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ys + 8 * s)));
            const __m256i l = MulQ13(_mm256_sub_epi32(_mm256_max_epi32(y, k16), k16), cy);
            const __m256i u = Chroma(cb + 4 * s), v = Chroma(cr + 4 * s);
            auto clamp = [&](__m256i x) { return _mm256_min_epi32(_mm256_max_epi32(x, zero), k255); };
            const __m256i r = clamp(_mm256_add_epi32(l, MulQ13(v, crr)));
            const __m256i g = clamp(_mm256_sub_epi32(_mm256_sub_epi32(l, MulQ13(u, cbg)), MulQ13(v, crg)));
            const __m256i b = clamp(_mm256_add_epi32(l, MulQ13(u, cbb)));
            const __m256i px = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                               _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
            __m256i *out = reinterpret_cast<__m256i *>(d + 32 * s);
            if (aligned)
                _mm256_stream_si256(out, px);
            else
                _mm256_storeu_si256(out, px);
        }
        Rgb32RowC(in, row, steps * 8, d);
    }
    _mm_sfence();
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) { I420ToRgb32C(in, dst, pitch); }
}  // namespace vireo
#endif

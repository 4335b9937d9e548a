// The scaler's row kernels, AVX2: rows weighted sixteen bytes a step in 16-bit
// lanes; columns eight output pixels a step, each pixel's two source pixels
// fetched as one 16-byte load and weighted by one multiply-add.
#include "engine/video/yuv_scale.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace vireo {

void BlendRowsAvx2(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v) {
    const __m256i weight = _mm256_set1_epi16(int16_t(f));
    const int bytes = 4 * pixels;
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m256i a =
            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r0 + i))), 7);
        const __m256i b =
            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r1 + i))), 7);
        const __m256i out = _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), weight));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(v + i), out);
    }
    BlendRowsC(r0 + i, r1 + i, f, (bytes - i) / 4, v + i);
}

void FilterColumnsAvx2(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst) {
    // Per lane: B0 G0 R0 A0 B1 G1 R1 A1 (16-bit) into B0 B1 G0 G1 R0 R1 A0 A1.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i round = _mm256_set1_epi32(1 << 20);
    // Register k holds output pixels k (low lane) and k + 4 (high lane), so that
    // the packs below leave the eight pixels in order.
    auto source = [&](int i) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + 4 * x[i]));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + 4 * x[i + 4]));
        return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), pairs);
    };
    auto filter = [&](__m256i s, __m256i weights) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(s, weights), round), 21);
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256i a =
            filter(source(i), _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4)));
        const __m256i b =
            filter(source(i + 1), _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5)));
        const __m256i c =
            filter(source(i + 2), _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6)));
        const __m256i d =
            filter(source(i + 3), _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7)));
        const __m256i out = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * i), out);
    }
    FilterColumnsC(v, x + i, w + i, count - i, dst + 4 * i);
}

}  // namespace vireo
#else
namespace vireo {
void BlendRowsAvx2(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v) {
    BlendRowsC(r0, r1, f, pixels, v);
}
void FilterColumnsAvx2(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst) {
    FilterColumnsC(v, x, w, count, dst);
}
}  // namespace vireo
#endif

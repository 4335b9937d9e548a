// The 32-bit conversion loop the SSE2 and SSSE3 versions share: eight pixels a
// step in 16-bit lanes. Plain stores: the renderer reads the surface again at once
// (overlays, the scaled blit), so it had better stay in the cache. Included by each SIMD file, so that every copy is
// compiled with that file's instruction set; hence the unnamed namespace.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "engine/video/yuv_convert.h"
#include "engine/video/yuv_convert_pixel.h"

namespace vireo {
namespace {

// loadChroma(cb, cr, &u, &v) gives a step's four Cb and four Cr samples, each
// doubled, as eight zero-extended 16-bit lanes.
template <typename LoadChroma>
void I420ToRgb32SseRows(const YuvPlanes &in, uint8_t *dst, int32_t pitch, LoadChroma loadChroma) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128), alpha = _mm_set1_epi8(-1);
    const __m128i cy = _mm_set1_epi16(9539), crr = _mm_set1_epi16(13075), cbg = _mm_set1_epi16(3209),
                  crg = _mm_set1_epi16(6660), cbb = _mm_set1_epi16(16525);
    const int steps = in.width / 8;
    for (int row = 0; row < in.height; ++row) {
        const uint8_t *ys = in.y + ptrdiff_t(row) * in.yPitch;
        const uint8_t *cb = in.cb + ptrdiff_t(row / 2) * in.cPitch;
        const uint8_t *cr = in.cr + ptrdiff_t(row / 2) * in.cPitch;
        uint8_t *d = dst + ptrdiff_t(row) * pitch;
        for (int s = 0; s < steps; ++s) {
            __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ys + 8 * s)), zero);
            y = _mm_slli_epi16(_mm_sub_epi16(_mm_max_epi16(y, k16), k16), 3);
            const __m128i l = _mm_mulhi_epi16(y, cy);
            __m128i u, v;
            loadChroma(cb + 4 * s, cr + 4 * s, &u, &v);
            u = _mm_slli_epi16(_mm_sub_epi16(u, k128), 3);
            v = _mm_slli_epi16(_mm_sub_epi16(v, k128), 3);
            const __m128i r = _mm_adds_epi16(l, _mm_mulhi_epi16(v, crr));
            const __m128i g = _mm_subs_epi16(_mm_subs_epi16(l, _mm_mulhi_epi16(u, cbg)), _mm_mulhi_epi16(v, crg));
            const __m128i b = _mm_adds_epi16(l, _mm_mulhi_epi16(u, cbb));
            const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
            const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
            __m128i *out = reinterpret_cast<__m128i *>(d + 32 * s);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(bg, ra));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg, ra));
        }
        Rgb32RowC(in, row, steps * 8, d);
    }
}

}  // namespace
}  // namespace vireo

// 32-bit conversion, SSSE3: as the SSE2 version, but the chroma samples are
// doubled and widened by one shuffle each.
#include "engine/video/yuv_convert.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>

#include <cstring>

#include "engine/video/yuv_convert_sse_rows.h"

namespace vireo {

void I420ToRgb32Ssse3(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    // Bytes 0..3 (Cb) and 4..7 (Cr) each become two zero-extended 16-bit lanes.
    const __m128i dupU = _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1);
    const __m128i dupV = _mm_setr_epi8(4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
    I420ToRgb32SseRows(in, dst, pitch, [dupU, dupV](const uint8_t *cb, const uint8_t *cr, __m128i *u, __m128i *v) {
        int32_t u4, v4;
        std::memcpy(&u4, cb, 4);
        std::memcpy(&v4, cr, 4);
        const __m128i uv = _mm_unpacklo_epi32(_mm_cvtsi32_si128(u4), _mm_cvtsi32_si128(v4));
        *u = _mm_shuffle_epi8(uv, dupU);
        *v = _mm_shuffle_epi8(uv, dupV);
    });
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Ssse3(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32C(in, dst, pitch);
}
}  // namespace vireo
#endif

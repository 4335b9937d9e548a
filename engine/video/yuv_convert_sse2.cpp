// 32-bit conversion, SSE2: the chroma samples are doubled by unpacking.
#include "engine/video/yuv_convert.h"

#if defined(__SSE2__)
#include <cstring>

#include "engine/video/yuv_convert_sse_rows.h"

namespace vireo {

void I420ToRgb32Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m128i zero = _mm_setzero_si128();
    I420ToRgb32SseRows(in, dst, pitch, [zero](const uint8_t *cb, const uint8_t *cr, __m128i *u, __m128i *v) {
        int32_t u4, v4;
        std::memcpy(&u4, cb, 4);
        std::memcpy(&v4, cr, 4);
        const __m128i u8 = _mm_cvtsi32_si128(u4), v8 = _mm_cvtsi32_si128(v4);
        *u = _mm_unpacklo_epi8(_mm_unpacklo_epi8(u8, u8), zero);
        *v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v8, v8), zero);
    });
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32C(in, dst, pitch);
}
}  // namespace vireo
#endif

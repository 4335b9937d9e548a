// SSE2: the 32-bit conversion (the chroma samples doubled by unpacking), and
// YUY2, sixteen pixels of a row pair per step, a plain interleave.
#include "engine/video/yuv_convert.h"

#if defined(__SSE2__)
#include <cstring>

#include "engine/video/yuv_convert_sse_rows.h"

namespace vireo {

void I420ToRgb32Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    const __m128i zero = _mm_setzero_si128();
    // The shared loop calls this once per eight pixels and itself subtracts the 128 offset, so the
    // lanes must leave here as plain 0 to 255 values.
    I420ToRgb32SseRows(in, dst, pitch, [zero](const uint8_t *cb, const uint8_t *cr, __m128i *u, __m128i *v) {
        int32_t u4, v4;
        // Exactly four bytes are read per plane, so the last step does not run past the row's
        // samples. Unpacking a register with itself turns a b c d into a a b b c c d d.
        std::memcpy(&u4, cb, 4);
        std::memcpy(&v4, cr, 4);
        const __m128i u8 = _mm_cvtsi32_si128(u4), v8 = _mm_cvtsi32_si128(v4);
        *u = _mm_unpacklo_epi8(_mm_unpacklo_epi8(u8, u8), zero);
        *v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v8, v8), zero);
    });
}

void I420ToYuy2Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    if (in.height <= 1) return;
    const int steps = in.width / 16;
    for (int y = 0; y + 1 < in.height; y += 2) {
        const uint8_t *cb = in.cb + ptrdiff_t(y / 2) * in.cPitch, *cr = in.cr + ptrdiff_t(y / 2) * in.cPitch;
        for (int s = 0; s < steps; ++s) {
            // Eight Cb and eight Cr samples become Cb0 Cr0 Cb1 Cr1 and so on, enough for sixteen
            // pixels and used for both rows.
            const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb + 8 * s)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr + 8 * s)));
            for (int r = 0; r < 2; ++r) {
                const __m128i luma =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(in.y + ptrdiff_t(y + r) * in.yPitch + 16 * s));
                auto *out = reinterpret_cast<__m128i *>(dst + ptrdiff_t(y + r) * pitch + 32 * s);
                // The low half gives pixels 0 to 7, the high half 8 to 15.
                _mm_storeu_si128(out, _mm_unpacklo_epi8(luma, uv));
                _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(luma, uv));
            }
        }
        // At width 40, two steps cover 32 pixels and this converts pairs 16 to 19.
        I420ToYuy2RowPairC(in, y, steps * 8, dst, pitch);
    }
}

}  // namespace vireo
#else
namespace vireo {
void I420ToRgb32Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32C(in, dst, pitch);
}
void I420ToYuy2Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToYuy2C(in, dst, pitch);
}
}  // namespace vireo
#endif

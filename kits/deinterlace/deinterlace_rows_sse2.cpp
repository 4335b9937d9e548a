// SSE2 version of RowPlain: sixteen samples at a time, the edge columns by the
// plain code (their directions reach past the row).
#include "deinterlace_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace vireo::deinterlace {

namespace {

inline __m128i AbsDiff(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// 0xff where a > b (unsigned).
inline __m128i Greater(__m128i a, __m128i b) {
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128()), _mm_set1_epi8(-1));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

}  // namespace

void RowSse2(const RowInput &in, uint8_t *out, int width) {
    if (width < 18) {
        RowPlain(in, out, width);
        return;
    }
    const bool history = in.prevAbove != nullptr;
    const __m128i combLimit = _mm_set1_epi8(static_cast<char>(history ? kCombThreshold : kCombThresholdFirst));
    const __m128i tLimit = _mm_set1_epi8(static_cast<char>(kTemporalThreshold));
    int x = 1;
    for (; x + 16 <= width - 1; x += 16) {
        const __m128i a = Load(in.above + x), b = Load(in.below + x), o = Load(in.own + x);
        const __m128i hi = _mm_max_epu8(a, b), lo = _mm_min_epu8(a, b);
        const __m128i comb = _mm_or_si128(_mm_subs_epu8(o, hi), _mm_subs_epu8(lo, o));
        __m128i moving = Greater(comb, combLimit);
        if (history) {
            __m128i t = _mm_max_epu8(AbsDiff(a, Load(in.prevAbove + x)), AbsDiff(b, Load(in.prevBelow + x)));
            t = _mm_max_epu8(t, AbsDiff(o, Load(in.prevOwn + x)));
            moving = _mm_or_si128(moving, Greater(t, tLimit));
        }
        const __m128i al = Load(in.above + x - 1), ar = Load(in.above + x + 1);
        const __m128i bl = Load(in.below + x - 1), br = Load(in.below + x + 1);
        const __m128i c0 = AbsDiff(a, b), cl = AbsDiff(al, br), cr = AbsDiff(ar, bl);
        // Ties keep the earlier direction: vertical, then upper left, then upper right.
        const __m128i useL = Greater(c0, cl);
        __m128i best = _mm_min_epu8(c0, cl);
        __m128i pa = Select(useL, al, a), pb = Select(useL, br, b);
        const __m128i useR = Greater(best, cr);
        pa = Select(useR, ar, pa);
        pb = Select(useR, bl, pb);
        const __m128i directed = _mm_avg_epu8(pa, pb);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), Select(moving, directed, o));
    }
    // The first column and the tail by the plain code.
    RowRange(in, out, width, 0, 1);
    RowRange(in, out, width, x, width);
}

}  // namespace vireo::deinterlace
#endif

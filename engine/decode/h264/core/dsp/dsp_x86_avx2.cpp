// AVX2 kernels: 16-wide luma interpolation, luma deblocking and the deblocking of
// both chroma planes together, where the 16 samples of a row (or the 16 lines of
// an edge) fit one register as 16-bit lanes.
#include "dsp_x86.h"

#ifdef VIREO_H264_DSP_X86
#include <immintrin.h>

#include "dsp_x86_common.h"

namespace vireo::h264 {
namespace {

inline __m256i Wide16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(Load16(p));
}

// 16 lanes back to 16 bytes (packus works within 128-bit halves, hence the permute).
inline __m128i Narrow16(__m256i v) {
    // Packing v with itself leaves the quadwords as lanes 0..7, 0..7, 8..15, 8..15; 0xD8 picks
    // them in the order 0, 2, 1, 3, so the low half holds all 16 lanes in order. The unsigned
    // saturation is also the clip to 0..255 that the filters rely on: -7 becomes 0 and 300 becomes
    // 255.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8));
}

// ---------------------------------------------------------------------------------------------------------------
// Luma motion compensation of 16-wide blocks; reads stay within columns -2..18
// and rows -2..h+2.

inline __m256i Tap6(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
    // Computes a - 5b + 20c + 20d - 5e + f without a multiply: t = 4(c + d) - (b + e), and adding
    // t + 4t gives the factors 20 and -5. For byte inputs the result lies in -2550..10710, so
    // 16-bit lanes cannot overflow.
    __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(c, d), 2), _mm256_add_epi16(b, e));
    return _mm256_add_epi16(_mm256_add_epi16(a, f), _mm256_add_epi16(t, _mm256_slli_epi16(t, 2)));
}

// The six taps sum to 32, so a flat area of 100 gives 3200, and (3200 + 16) >> 5 is 100 again. The
// result can still be negative or above 255 until Narrow16 saturates it.
inline __m256i Round5(__m256i v) {
    return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5);
}

// Returns the unrounded sums, because HalfHV must run its vertical pass on full precision; HalfH
// rounds them at once.
inline __m256i RowB1(const uint8_t *s) {
    return Tap6(Wide16(s - 2), Wide16(s - 1), Wide16(s), Wide16(s + 1), Wide16(s + 2), Wide16(s + 3));
}

void HalfH(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    for (int y = 0; y < h; y++) Store16(dst + y * ds, Narrow16(Round5(RowB1(src + y * ss))));
}

// Keeps a window of six widened rows, so each output row costs one new load. The rows -2..2 are
// loaded up front and row y + 3 inside the loop.
void HalfV(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    __m256i r0 = Wide16(src - 2 * ss), r1 = Wide16(src - ss), r2 = Wide16(src), r3 = Wide16(src + ss);
    __m256i r4 = Wide16(src + 2 * ss);
    for (int y = 0; y < h; y++) {
        __m256i r5 = Wide16(src + (y + 3) * ss);
        Store16(dst + y * ds, Narrow16(Round5(Tap6(r0, r1, r2, r3, r4, r5))));
        // The order matters: each register takes its neighbour's value before that neighbour is
        // overwritten.
        r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
    }
}

// j, optionally averaged with b of the same row (AvgRow 0) or the row below (1).
template <int AvgRow>
void HalfHV(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    // Entry y holds the horizontal sums of source row y - 2. The 21 entries are 16 + 5, so h must
    // not exceed 16.
    __m256i b1[21];
    for (int y = 0; y < h + 5; y++) b1[y] = RowB1(src + (y - 2) * ss);
    // madd multiplies neighbouring 16-bit lanes and adds the products in 32 bits. The low half of
    // each constant applies to the first operand of the unpack, the high half to the second: s0 *
    // 1 + s1 * -5 here, s2 * 20 + rnd * 1 below.
    const __m256i k15 = _mm256_set1_epi32(0xFFFB0001);  // pairs (1, -5)
    const __m256i k20 = _mm256_set1_epi32(0x00010014);  // pairs (20, 1)
    // Half of the final divisor 1024, fed through madd as the partner of s2 so that rounding needs
    // no extra addition.
    const __m256i rnd = _mm256_set1_epi16(512);
    for (int y = 0; y < h; y++) {
        // The sum of two rows reaches at most 21420 and still fits 16 bits, but 20 times that does
        // not, hence the 32-bit products.
        __m256i s0 = _mm256_add_epi16(b1[y], b1[y + 5]);
        __m256i s1 = _mm256_add_epi16(b1[y + 1], b1[y + 4]);
        __m256i s2 = _mm256_add_epi16(b1[y + 2], b1[y + 3]);
        __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), k15),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(s2, rnd), k20));
        __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), k15),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(s2, rnd), k20));
        // The unpacks interleave within 128-bit halves and packs_epi32 joins within the same
        // halves, so the lanes are back in order. A flat 100 gives sums s0 = s1 = s2 = 6400, then
        // 6400 - 32000 + 128000 = 102400, and (102400 + 512) >> 10 = 100.
        __m128i j = Narrow16(_mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
        // b1[y + 2] is source row y, so the horizontal half samples come from sums already
        // computed and need no second filter pass. With AvgRow -1 the averaging is skipped.
        if (AvgRow >= 0) j = _mm_avg_epu8(j, Narrow16(Round5(b1[y + 2 + AvgRow])));
        Store16(dst + y * ds, j);
    }
}

// The byte average rounds up, (a + b + 1) >> 1, so 10 and 13 give 12.
void AvgTwo(uint8_t *dst, int ds, const uint8_t *a, int as, const uint8_t *b, int bs, int h) {
    for (int y = 0; y < h; y++) Store16(dst + y * ds, _mm_avg_epu8(Load16(a + y * as), Load16(b + y * bs)));
}

// dx and dy are quarter-sample offsets in 0..3, and dy * 4 + dx selects the case. Half positions
// are filtered straight into dst; most quarter positions average two neighbouring predictions
// built in t0 and t1.
void LumaMcAvx2(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int dx, int dy) {
    if (w != 16) {
        LumaMcSse2(dst, ds, src, ss, w, h, dx, dy);
        return;
    }
    // Both buffers use stride 16 and hold 16 rows, which again limits h to 16.
    alignas(32) uint8_t t0[16 * 16], t1[16 * 16];
    switch (dy * 4 + dx) {
        case 0:
            for (int y = 0; y < h; y++) Store16(dst + y * ds, Load16(src + y * ss));
            return;
        case 2: HalfH(dst, ds, src, ss, h); return;
        case 8: HalfV(dst, ds, src, ss, h); return;
        case 10: HalfHV<-1>(dst, ds, src, ss, h); return;
        case 6: HalfHV<0>(dst, ds, src, ss, h); return;   // f
        case 14: HalfHV<1>(dst, ds, src, ss, h); return;  // q
        case 1:                                           // a, c
        case 3:
            HalfH(t0, 16, src, ss, h);
            // dx >> 1 is 0 for dx 1 and 1 for dx 3, choosing the whole sample to the left or right
            // of the half sample. The vertical case below does the same with rows.
            AvgTwo(dst, ds, t0, 16, src + (dx >> 1), ss, h);
            return;
        case 4:  // d, n
        case 12:
            HalfV(t0, 16, src, ss, h);
            AvgTwo(dst, ds, t0, 16, src + (dy >> 1) * ss, ss, h);
            return;
        case 9:  // i, k
        case 11:
            // The vertical half samples are not a by-product of HalfHV, which filters horizontally
            // first, so they need their own pass here, unlike f and q.
            HalfV(t0, 16, src + (dx >> 1), ss, h);
            HalfHV<-1>(t1, 16, src, ss, h);
            AvgTwo(dst, ds, t0, 16, t1, 16, h);
            return;
        default:  // e, g, p, r
            // The diagonal positions average the nearest horizontal and vertical half samples. For
            // dx 3, dy 1 (case 7) the horizontal one comes from row 0 and the vertical one from
            // column 1.
            HalfH(t0, 16, src + (dy >> 1) * ss, ss, h);
            HalfV(t1, 16, src + (dx >> 1), ss, h);
            AvgTwo(dst, ds, t0, 16, t1, 16, h);
            return;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Luma deblocking: the 16 lines of an edge in one register.

struct Avx2Ops {
    using T = __m256i;
    static T Set1(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    static T Add(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T AndNot(T m, T a) { return _mm256_andnot_si256(m, a); }
    // Comparisons yield -1 or 0 per lane. FilterLumaLanes uses the masks both for selection and as
    // numbers, subtracting them to add 1.
    static T Lt(T a, T b) { return _mm256_cmpgt_epi16(b, a); }
    static T Shl1(T a) { return _mm256_slli_epi16(a, 1); }
    static T Shl2(T a) { return _mm256_slli_epi16(a, 2); }
    static T Sar1(T a) { return _mm256_srai_epi16(a, 1); }
    static T Sar2(T a) { return _mm256_srai_epi16(a, 2); }
    static T Sar3(T a) { return _mm256_srai_epi16(a, 3); }
    static T AbsDiff(T a, T b) { return _mm256_max_epi16(_mm256_sub_epi16(a, b), _mm256_sub_epi16(b, a)); }
    static T Clamp(T v, T lim) {
        return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_sub_epi16(_mm256_setzero_si256(), lim)), lim);
    }
    // blendv takes its second operand where the mask is set, hence the swapped order. It works per
    // byte, so a mask lane must be all ones or all zeros.
    static T Select(T m, T a, T b) { return _mm256_blendv_epi8(b, a, m); }
    static bool Any(T m) { return !_mm256_testz_si256(m, m); }
};

// Filters 16 lines given as 8 byte vectors (p3..q3, one byte per line).
void FilterLuma16(__m128i *rows, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i b = _mm_unpacklo_epi8(Load4(bS), zero);
    __m128i t = Load4(reinterpret_cast<const uint8_t *>(tc0));
    // Sign-extends tc0 by using the comparison 0 > t as the high byte, so a negative entry stays
    // negative; bS is zero-extended instead.
    t = _mm_unpacklo_epi8(t, _mm_cmpgt_epi8(zero, t));
    b = _mm_unpacklo_epi16(b, b);
    t = _mm_unpacklo_epi16(t, t);
    // Each quarter four times: lanes 4q..4q+3.
    __m256i b16 =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(b, b)), _mm_unpackhi_epi32(b, b), 1);
    __m256i t16 =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(t, t)), _mm_unpackhi_epi32(t, t), 1);
    LumaEdgeLanes<Avx2Ops> e;
    e.alpha = _mm256_set1_epi16(static_cast<int16_t>(alpha));
    e.beta = _mm256_set1_epi16(static_cast<int16_t>(beta));
    e.tc0 = t16;
    e.bs4 = _mm256_cmpgt_epi16(b16, _mm256_set1_epi16(3));
    e.bsnz = _mm256_cmpgt_epi16(b16, _mm256_setzero_si256());
    __m256i v[8];
    for (int i = 0; i < 8; i++) v[i] = _mm256_cvtepu8_epi16(rows[i]);
    FilterLumaLanes<Avx2Ops>(v, e);
    // p3 and q3 are inputs only, so the outer rows are left alone. Narrowing also clips p0 + delta
    // and q0 - delta to the sample range.
    for (int i = 1; i < 7; i++) rows[i] = Narrow16(v[i]);
}

// Leaving early on alpha or beta 0 changes no result, since an absolute difference is never below
// 0 and the lane masks would be empty.
inline bool NoFiltering(const uint8_t bS[4], int alpha, int beta) {
    return (bS[0] | bS[1] | bS[2] | bS[3]) == 0 || alpha == 0 || beta == 0;
}

// pix points at the first row below the edge (q0), so rows[0] is p3 at pix - 4 * stride.
void DeblockLumaHAvx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    __m128i rows[8];
    for (int i = 0; i < 8; i++) rows[i] = Load16(pix + (i - 4) * stride);
    FilterLuma16(rows, alpha, beta, tc0, bS);
    for (int i = 1; i < 7; i++) Store16(pix + (i - 4) * stride, rows[i]);
}

void DeblockLumaVAvx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    __m128i cols[8];
    LoadLumaColumns(pix - 4, stride, cols);
    FilterLuma16(cols, alpha, beta, tc0, bS);
    StoreLumaColumns(pix - 4, stride, cols);
}

// ---------------------------------------------------------------------------------------------------------------
// Chroma deblocking of both planes at once: lanes 0..7 are the 8 lines of Cb,
// lanes 8..15 those of Cr.

// v[0..3] = p1 p0 q0 q1; v[1], v[2] are updated.
void FilterChroma16(__m256i *v, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    using V = Avx2Ops;
    const __m128i zero = _mm_setzero_si128();
    __m128i b = _mm_unpacklo_epi8(Load4(bS), zero);
    __m128i t = Load4(reinterpret_cast<const uint8_t *>(tc0));
    t = _mm_unpacklo_epi8(t, _mm_cmpgt_epi8(zero, t));
    // Each quarter twice (two lines), the same for both planes.
    const __m256i b16 = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(b, b));
    const __m256i t16 = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(t, t));
    const __m256i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    const __m256i bs4 = _mm256_cmpgt_epi16(b16, V::Set1(3));
    const __m256i mask =
        V::And(V::And(_mm256_cmpgt_epi16(b16, _mm256_setzero_si256()), V::Lt(V::AbsDiff(p0, q0), V::Set1(alpha))),
               V::And(V::Lt(V::AbsDiff(p1, p0), V::Set1(beta)), V::Lt(V::AbsDiff(q1, q0), V::Set1(beta))));
    if (!V::Any(mask)) return;
    const __m256i two = V::Set1(2), four = V::Set1(4);
    // Chroma widens the limit by a fixed 1, where luma adds up to 2 depending on p2 and q2.
    const __m256i tc = V::Add(t16, V::Set1(1));
    __m256i delta = V::Add(V::Shl2(V::Sub(q0, p0)), V::Sub(p1, q1));
    // With p1 = p0 = 60, q0 = q1 = 70 and tc0 = 2: delta is (40 - 10 + 4) >> 3 = 4, clamped to 3,
    // giving p0 = 63 and q0 = 67.
    delta = V::Clamp(V::Sar3(V::Add(delta, four)), tc);
    const __m256i sp0 = V::Sar2(V::Add(V::Add(V::Shl1(p1), p0), V::Add(q1, two)));
    const __m256i sq0 = V::Sar2(V::Add(V::Add(V::Shl1(q1), q0), V::Add(p1, two)));
    // Both variants are computed for all lanes and chosen per lane, as bS can differ between
    // quarters. The sums may leave 0..255; the callers' packus clips them.
    v[1] = V::Select(mask, V::Select(bs4, sp0, V::Add(p0, delta)), p0);
    v[2] = V::Select(mask, V::Select(bs4, sq0, V::Sub(q0, delta)), q0);
}

inline bool NoChromaFiltering(const uint8_t bS[4], int alpha, int beta) {
    return (bS[0] | bS[1] | bS[2] | bS[3]) == 0 || alpha == 0 || beta == 0;
}

void DeblockChroma2HAvx2(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                         const uint8_t bS[4]) {
    if (NoChromaFiltering(bS, alpha, beta)) return;
    __m256i v[4];
    for (int i = 0; i < 4; i++)
        v[i] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(cb + (i - 2) * stride), Load8(cr + (i - 2) * stride)));
    FilterChroma16(v, alpha, beta, tc0, bS);
    for (int i = 1; i < 3; i++) {
        // Packing the two halves as separate operands keeps lane order without a permute: Cb lands
        // in the low 8 bytes, Cr in the high 8.
        __m128i r = _mm_packus_epi16(_mm256_castsi256_si128(v[i]), _mm256_extracti128_si256(v[i], 1));
        Store8(cb + (i - 2) * stride, r);
        Store8(cr + (i - 2) * stride, _mm_srli_si128(r, 8));
    }
}

// The columns p1 p0 (c01) and q0 q1 (c23) of 8 rows starting at base = pix - 2,
// 8 bytes per column.
inline void LoadChromaColumns(const uint8_t *base, int stride, __m128i *c01, __m128i *c23) {
    __m128i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm_unpacklo_epi8(Load4(base + 2 * i * stride), Load4(base + (2 * i + 1) * stride));
    __m128i lo = _mm_unpacklo_epi16(a[0], a[1]);  // rows 0..3 by column
    __m128i hi = _mm_unpacklo_epi16(a[2], a[3]);  // rows 4..7 by column
    *c01 = _mm_unpacklo_epi32(lo, hi);
    *c23 = _mm_unpackhi_epi32(lo, hi);
}

void DeblockChroma2VAvx2(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                         const uint8_t bS[4]) {
    if (NoChromaFiltering(bS, alpha, beta)) return;
    __m128i b01, b23, r01, r23;
    LoadChromaColumns(cb - 2, stride, &b01, &b23);
    LoadChromaColumns(cr - 2, stride, &r01, &r23);
    __m256i v[4] = {
        _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(b01, r01)), _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(b01, r01)),
        _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(b23, r23)), _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(b23, r23))};
    FilterChroma16(v, alpha, beta, tc0, bS);
    const __m128i p0 = _mm_packus_epi16(_mm256_castsi256_si128(v[1]), _mm256_extracti128_si256(v[1], 1));
    const __m128i q0 = _mm_packus_epi16(_mm256_castsi256_si128(v[2]), _mm256_extracti128_si256(v[2], 1));
    alignas(16) uint16_t out[16];
    // Interleaving makes each 16-bit element the p0, q0 byte pair of one line, Cb in out[0..7] and
    // Cr in out[8..15]. The loop then writes just the two changed bytes per row, at pix - 1 and
    // pix.
    _mm_store_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(p0, q0));
    _mm_store_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(p0, q0));
    for (int i = 0; i < 8; i++) {
        std::memcpy(cb - 1 + i * stride, &out[i], 2);
        std::memcpy(cr - 1 + i * stride, &out[8 + i], 2);
    }
}

}  // namespace

// Must run after the lower levels, or their fillers could overwrite these entries. Table entries
// not assigned here keep what was set before.
void DspInitAvx2(Dsp *dsp) {
    dsp->luma_mc = LumaMcAvx2;
    dsp->deblock_luma_v = DeblockLumaVAvx2;
    dsp->deblock_luma_h = DeblockLumaHAvx2;
    dsp->deblock_chroma2_v = DeblockChroma2VAvx2;
    dsp->deblock_chroma2_h = DeblockChroma2HAvx2;
}

}  // namespace vireo::h264
#endif

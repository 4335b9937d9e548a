// SSE2 kernels: residual, luma motion compensation, averaging and deblocking.
// Everything here has internal linkage, and the pieces shared with the other x86
// files are compiled into each of them from dsp_x86_common.h: the files are built
// with different instruction sets, and for an inline function with external
// linkage the linker would keep one copy for all of them, possibly an AVX2 one.
#include "dsp_x86.h"

#ifdef VIREO_H264_DSP_X86
#include <emmintrin.h>

#include <cstring>

#include "dsp_x86_common.h"

namespace vireo::h264 {
namespace {

// Loads Four ? 4 : 8 bytes widened to 16-bit lanes.
template <bool Four>
inline __m128i LoadWide(const uint8_t *p) {
    // Interleaving with zero puts each byte in the low half of a 16-bit lane, so samples become
    // 0..255 and signed lane arithmetic on them is exact.
    return _mm_unpacklo_epi8(Four ? Load4(p) : Load8(p), _mm_setzero_si128());
}
template <bool Four>
inline void StoreNarrow(uint8_t *p, __m128i v16) {
    // The pack clamps each signed lane to 0..255, which is where filter overshoot is removed. Both
    // halves of b hold the same bytes, and only the low 4 or 8 are stored.
    __m128i b = _mm_packus_epi16(v16, v16);
    if (Four)
        Store4(p, b);
    else
        Store8(p, b);
}

// ---------------------------------------------------------------------------------------------------------------
// Residual

inline void Transpose4x4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
    // Only the low four lanes of each input count. The upper halves of the results carry
    // leftovers: a, for instance, has the second output row in its top half. That is harmless
    // because the next transpose and the 4-byte store in AddRow read low halves only.
    __m128i ab = _mm_unpacklo_epi16(a, b);
    __m128i cd = _mm_unpacklo_epi16(c, d);
    __m128i lo = _mm_unpacklo_epi32(ab, cd);
    __m128i hi = _mm_unpackhi_epi32(ab, cd);
    a = lo;
    b = _mm_unpackhi_epi64(lo, lo);
    c = hi;
    d = _mm_unpackhi_epi64(hi, hi);
}

// One-dimensional 4-point inverse transform, run on every lane at once. e0 and e1 combine the even
// inputs, e2 and e3 the odd ones, and the last four lines mirror them into outputs 0/3 and 1/2.
// With only x0 = 64 set, all four outputs are 64. The e values must all be taken before x0..x3 are
// overwritten.
inline void Idct4Pass(__m128i &x0, __m128i &x1, __m128i &x2, __m128i &x3) {
    __m128i e0 = _mm_add_epi16(x0, x2);
    __m128i e1 = _mm_sub_epi16(x0, x2);
    __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(x1, 1), x3);
    __m128i e3 = _mm_add_epi16(x1, _mm_srai_epi16(x3, 1));
    x0 = _mm_add_epi16(e0, e3);
    x1 = _mm_add_epi16(e1, e2);
    x2 = _mm_sub_epi16(e1, e2);
    x3 = _mm_sub_epi16(e0, e3);
}

// Adds one row of signed residual to the samples in dst. The sum is formed in 16 bits and clamped
// by the pack, so 250 + 10 gives 255 and 3 - 8 gives 0.
inline void AddRow(uint8_t *dst, __m128i r, bool four) {
    __m128i zero = _mm_setzero_si128();
    __m128i px = four ? Load4(dst) : Load8(dst);
    __m128i sum = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(px, zero), r), zero);
    if (four)
        Store4(dst, sum);
    else
        Store8(dst, sum);
}

// Adds the inverse transform of 16 coefficients to a 4x4 block and clears them, so the same buffer
// can take the next block without a separate reset.
void Idct4x4AddSse2(uint8_t *dst, int stride, int16_t *coef) {
    __m128i *c = reinterpret_cast<__m128i *>(coef);
    __m128i r0 = Load8(reinterpret_cast<uint8_t *>(coef));
    __m128i r1 = Load8(reinterpret_cast<uint8_t *>(coef + 4));
    __m128i r2 = Load8(reinterpret_cast<uint8_t *>(coef + 8));
    __m128i r3 = Load8(reinterpret_cast<uint8_t *>(coef + 12));
    // Rows first: transpose so that each register holds one coefficient column.
    Transpose4x4(r0, r1, r2, r3);
    Idct4Pass(r0, r1, r2, r3);
    // The second transpose undoes the first, so the next pass runs down the columns and r0..r3 end
    // up as picture rows, ready for AddRow.
    Transpose4x4(r0, r1, r2, r3);
    Idct4Pass(r0, r1, r2, r3);
    // The two passes leave the residual scaled by 64. Adding 32 before the arithmetic shift by 6
    // rounds to nearest: a lone first coefficient of 64 gives (64 + 32) >> 6 = 1 for every sample,
    // and -32 gives 0 while -33 gives -1.
    __m128i rnd = _mm_set1_epi16(32);
    AddRow(dst, _mm_srai_epi16(_mm_add_epi16(r0, rnd), 6), true);
    AddRow(dst + stride, _mm_srai_epi16(_mm_add_epi16(r1, rnd), 6), true);
    AddRow(dst + 2 * stride, _mm_srai_epi16(_mm_add_epi16(r2, rnd), 6), true);
    AddRow(dst + 3 * stride, _mm_srai_epi16(_mm_add_epi16(r3, rnd), 6), true);
    _mm_storeu_si128(c, _mm_setzero_si128());
    _mm_storeu_si128(c + 1, _mm_setzero_si128());
}

// Transposes in place in three interleaving stages of 16, 32 and 64 bits. After the first two, b0
// holds columns 0 and 1 of rows 0..3 and b4 the same columns of rows 4..7, so joining their low
// halves yields column 0 and their high halves column 1.
inline void Transpose8x8(__m128i *r) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One-dimensional 8-point inverse transform on every lane. The even inputs feed e0, e2, e4, e6 and
// then the even f values; the odd inputs feed the odd ones. Outputs k and 7 - k are the sum and
// the difference of one even and one odd term, for example f0 + f7 and f0 - f7. The array is
// overwritten only after all its inputs have been used.
inline void Idct8Pass(__m128i *d) {
    __m128i e0 = _mm_add_epi16(d[0], d[4]);
    __m128i e1 = _mm_sub_epi16(_mm_sub_epi16(d[5], d[3]), _mm_add_epi16(d[7], _mm_srai_epi16(d[7], 1)));
    __m128i e2 = _mm_sub_epi16(d[0], d[4]);
    __m128i e3 = _mm_sub_epi16(_mm_add_epi16(d[1], d[7]), _mm_add_epi16(d[3], _mm_srai_epi16(d[3], 1)));
    __m128i e4 = _mm_sub_epi16(_mm_srai_epi16(d[2], 1), d[6]);
    __m128i e5 = _mm_add_epi16(_mm_sub_epi16(d[7], d[1]), _mm_add_epi16(d[5], _mm_srai_epi16(d[5], 1)));
    __m128i e6 = _mm_add_epi16(d[2], _mm_srai_epi16(d[6], 1));
    __m128i e7 = _mm_add_epi16(_mm_add_epi16(d[3], d[5]), _mm_add_epi16(d[1], _mm_srai_epi16(d[1], 1)));
    __m128i f0 = _mm_add_epi16(e0, e6);
    __m128i f1 = _mm_add_epi16(e1, _mm_srai_epi16(e7, 2));
    __m128i f2 = _mm_add_epi16(e2, e4);
    __m128i f3 = _mm_add_epi16(e3, _mm_srai_epi16(e5, 2));
    __m128i f4 = _mm_sub_epi16(e2, e4);
    __m128i f5 = _mm_sub_epi16(_mm_srai_epi16(e3, 2), e5);
    __m128i f6 = _mm_sub_epi16(e0, e6);
    __m128i f7 = _mm_sub_epi16(e7, _mm_srai_epi16(e1, 2));
    d[0] = _mm_add_epi16(f0, f7);
    d[1] = _mm_add_epi16(f2, f5);
    d[2] = _mm_add_epi16(f4, f3);
    d[3] = _mm_add_epi16(f6, f1);
    d[4] = _mm_sub_epi16(f6, f1);
    d[5] = _mm_sub_epi16(f4, f3);
    d[6] = _mm_sub_epi16(f2, f5);
    d[7] = _mm_sub_epi16(f0, f7);
}

void Idct8x8AddSse2(uint8_t *dst, int stride, int16_t *coef) {
    __m128i *c = reinterpret_cast<__m128i *>(coef);
    __m128i r[8];
    for (int i = 0; i < 8; i++) r[i] = _mm_loadu_si128(c + i);
    // Same order as in the 4x4 case: the first transpose makes the pass work along rows, the
    // second turns the block back so that r[i] is picture row i.
    Transpose8x8(r);
    Idct8Pass(r);
    Transpose8x8(r);
    Idct8Pass(r);
    __m128i rnd = _mm_set1_epi16(32);
    for (int i = 0; i < 8; i++) {
        AddRow(dst + i * stride, _mm_srai_epi16(_mm_add_epi16(r[i], rnd), 6), false);
        // Clears the coefficients row by row; all of them were copied to r beforehand, so this
        // cannot disturb the result.
        _mm_storeu_si128(c + i, _mm_setzero_si128());
    }
}

// Shortcut for a block whose only nonzero coefficient is the first: both transform passes would
// then spread that value unchanged over the whole block. Only coef[0] is read and cleared, so the
// caller must be sure that the others are already zero.
template <int N>
void IdctDcAddSse2(uint8_t *dst, int stride, int16_t *coef) {
    int dc = (coef[0] + 32) >> 6;
    coef[0] = 0;
    // The signed offset is split into two unsigned bytes, at least one of them zero, so that
    // saturating byte arithmetic does the clamping without widening. Limiting to 255 loses
    // nothing, since 255 already drives any sample to the end of its range. For coef[0] = -100, dc
    // is -68 >> 6 = -2, add is 0 and sub is 2, and a sample of 1 becomes 0.
    __m128i add = _mm_set1_epi8(static_cast<char>(dc > 0 ? (dc > 255 ? 255 : dc) : 0));
    __m128i sub = _mm_set1_epi8(static_cast<char>(dc < 0 ? (dc < -255 ? 255 : -dc) : 0));
    for (int y = 0; y < N; y++) {
        uint8_t *p = dst + y * stride;
        __m128i v = _mm_subs_epu8(_mm_adds_epu8(N == 4 ? Load4(p) : Load8(p), add), sub);
        if (N == 4)
            Store4(p, v);
        else
            Store8(p, v);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Luma motion compensation. Blocks 16 wide are done as two 8-wide halves; reads
// stay within columns -2..w+2 and rows -2..h+2 of the block.

// (a + f) - 5 (b + e) + 20 (c + d) on 16-bit lanes (fits: -2550..10710).
inline __m128i Tap6(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
    // t is 4 (c + d) - (b + e), and t + 4t supplies the factors 20 and -5 with shifts and adds
    // alone. For six samples of 100, t = 800 - 200 = 600 and the result is 200 + 3000 = 3200,
    // which is 32 times the input.
    __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(c, d), 2), _mm_add_epi16(b, e));
    return _mm_add_epi16(_mm_add_epi16(a, f), _mm_add_epi16(t, _mm_slli_epi16(t, 2)));
}

// Removes the filter's gain of 32 with rounding: 3200 + 16 >> 5 is 100 again. The value can still
// lie outside 0..255, so a saturating pack has to follow.
inline __m128i Round5(__m128i v) {
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
}

// Horizontal half samples b of one row, 16-bit unrounded (b1).
template <bool Four>
inline __m128i RowB1(const uint8_t *s) {
    // The half sample lies between s[0] and s[1]. The six loads are the same row shifted by one
    // sample each, so lane i sees s[i - 2] to s[i + 3].
    return Tap6(LoadWide<Four>(s - 2), LoadWide<Four>(s - 1), LoadWide<Four>(s), LoadWide<Four>(s + 1),
                LoadWide<Four>(s + 2), LoadWide<Four>(s + 3));
}

template <bool Four>
void HalfH(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    for (int y = 0; y < h; y++) StoreNarrow<Four>(dst + y * ds, Round5(RowB1<Four>(src + y * ss)));
}

// Vertical half samples, between each row and the one below. Six rows slide through r0..r5, so
// each output row costs one new load instead of six.
template <bool Four>
void HalfV(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    __m128i r0 = LoadWide<Four>(src - 2 * ss), r1 = LoadWide<Four>(src - ss), r2 = LoadWide<Four>(src);
    __m128i r3 = LoadWide<Four>(src + ss), r4 = LoadWide<Four>(src + 2 * ss);
    for (int y = 0; y < h; y++) {
        __m128i r5 = LoadWide<Four>(src + (y + 3) * ss);
        StoreNarrow<Four>(dst + y * ds, Round5(Tap6(r0, r1, r2, r3, r4, r5)));
        // Moves the window down one row. The assignments must run in this order, or a row would be
        // overwritten before it is passed on.
        r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
    }
}

// Centre half samples j; with AvgRow 0 or 1 the result is averaged with b of the
// same row (f) or of the row below (q), which are at hand here.
template <bool Four, int AvgRow>
void HalfHV(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    // Holds h + 5 rows of intermediate values, so h must not exceed 16.
    __m128i b1[21];
    // Entry y is source row y - 2. The values stay unrounded because j is rounded only once, after
    // both filters; rounding here as well would change the result.
    for (int y = 0; y < h + 5; y++) b1[y] = RowB1<Four>(src + (y - 2) * ss);
    const __m128i k15 = _mm_set1_epi32(0xFFFB0001);  // pairs (1, -5)
    const __m128i k20 = _mm_set1_epi32(0x00010014);  // pairs (20, 1)
    // The rounding term travels as the second member of each (s2, 512) pair, so the multiply-add
    // that scales s2 by 20 also adds 512.
    const __m128i rnd = _mm_set1_epi16(512);
    for (int y = 0; y < h; y++) {
        // Entries y..y + 5 are source rows y - 2..y + 3. The pair sums still fit 16 bits, but
        // their weighted total does not, hence the 32-bit multiply-adds. On a flat area of 100
        // each sum is 6400, and (6400 - 32000 + 128000 + 512) >> 10 = 100.
        __m128i s0 = _mm_add_epi16(b1[y], b1[y + 5]);
        __m128i s1 = _mm_add_epi16(b1[y + 1], b1[y + 4]);
        __m128i s2 = _mm_add_epi16(b1[y + 2], b1[y + 3]);
        __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), k15),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(s2, rnd), k20));
        __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), k15),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(s2, rnd), k20));
        __m128i j = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
        __m128i jb = _mm_packus_epi16(j, j);
        // AvgRow is a template argument, so for -1 this test is settled at compile time. Otherwise
        // entry y + 2 is the current row, and b gets its own rounding and clamping before the byte
        // average.
        if (AvgRow >= 0) {
            __m128i b = Round5(b1[y + 2 + AvgRow]);
            jb = _mm_avg_epu8(jb, _mm_packus_epi16(b, b));
        }
        if (Four)
            Store4(dst + y * ds, jb);
        else
            Store8(dst + y * ds, jb);
    }
}

// dst = rounded average of a and b, w in {4, 8, 16}.
void AvgTwo(uint8_t *dst, int ds, const uint8_t *a, int as, const uint8_t *b, int bs, int w, int h) {
    // The byte average rounds up, (a + b + 1) >> 1, so 3 and 4 give 4.
    for (int y = 0; y < h; y++) {
        const uint8_t *pa = a + y * as, *pb = b + y * bs;
        uint8_t *d = dst + y * ds;
        if (w == 16)
            Store16(d, _mm_avg_epu8(Load16(pa), Load16(pb)));
        else if (w == 8)
            Store8(d, _mm_avg_epu8(Load8(pa), Load8(pb)));
        else
            Store4(d, _mm_avg_epu8(Load4(pa), Load4(pb)));
    }
}

// Predicts one column of blocks n samples wide at quarter-sample offset (dx, dy), each 0..3;
// LumaMcSse2 steps across wider blocks. Whole and half positions are written straight to dst,
// while most quarter positions average two neighbouring whole or half samples prepared in t0 and
// t1.
template <bool Four>
void LumaMcBlock(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int dx, int dy) {
    alignas(16) uint8_t t0[16 * 16], t1[16 * 16];
    const int n = Four ? 4 : 8;
    // The key numbers the 16 positions row by row: dx = 2, dy = 1 gives 6, the centre half sample
    // averaged with the horizontal one above it.
    switch (dy * 4 + dx) {
        case 0:
            for (int y = 0; y < h; y++) std::memcpy(dst + y * ds, src + y * ss, n);
            return;
        case 2: HalfH<Four>(dst, ds, src, ss, h); return;
        case 8: HalfV<Four>(dst, ds, src, ss, h); return;
        case 10: HalfHV<Four, -1>(dst, ds, src, ss, h); return;
        case 6: HalfHV<Four, 0>(dst, ds, src, ss, h); return;   // f
        case 14: HalfHV<Four, 1>(dst, ds, src, ss, h); return;  // q
        case 1:                                                 // a, c
        case 3:
            HalfH<Four>(t0, 16, src, ss, h);
            // dx >> 1 is 0 for 1 and 1 for 3, which selects the whole sample to the left or to the
            // right of the half sample.
            AvgTwo(dst, ds, t0, 16, src + (dx >> 1), ss, n, h);
            return;
        case 4:  // d, n
        case 12:
            HalfV<Four>(t0, 16, src, ss, h);
            // The same choice vertically: dy = 3 averages with the row below.
            AvgTwo(dst, ds, t0, 16, src + (dy >> 1) * ss, ss, n, h);
            return;
        case 9:  // i, k
        case 11:
            // The vertical half sample comes from the nearer column, so dx = 3 filters one column
            // further right before averaging with the centre.
            HalfV<Four>(t0, 16, src + (dx >> 1), ss, h);
            HalfHV<Four, -1>(t1, 16, src, ss, h);
            AvgTwo(dst, ds, t0, 16, t1, 16, n, h);
            return;
        default:  // e, g, p, r: b or s with h or m
            // Diagonal positions take the nearer horizontal and vertical half samples. For dx = 3,
            // dy = 1 these are the horizontal one of the current row and the vertical one of the
            // column to the right.
            HalfH<Four>(t0, 16, src + (dy >> 1) * ss, ss, h);
            HalfV<Four>(t1, 16, src + (dx >> 1), ss, h);
            AvgTwo(dst, ds, t0, 16, t1, 16, n, h);
            return;
    }
}

// dst is an input as well as the output: it must already hold one prediction, and src is averaged
// into it with halves rounded up. Any width other than 16, 8 or 4 is treated as 2.
void AvgSse2(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h) {
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * ds;
        const uint8_t *s = src + y * ss;
        switch (w) {
            case 16: Store16(d, _mm_avg_epu8(Load16(d), Load16(s))); break;
            case 8: Store8(d, _mm_avg_epu8(Load8(d), Load8(s))); break;
            case 4: Store4(d, _mm_avg_epu8(Load4(d), Load4(s))); break;
            default: Store2(d, _mm_avg_epu8(Load2(d), Load2(s))); break;
        }
    }
}

// Up to 8 samples of a row widened to 16-bit lanes, and back with saturation.
inline __m128i LoadRow(const uint8_t *p, int w) {
    __m128i v = w >= 8 ? Load8(p) : w == 4 ? Load4(p) : Load2(p);
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
// Must get the same w as LoadRow. Narrow blocks are written with 4- or 2-byte stores, so samples
// to the right of the block stay untouched.
inline void StoreRow(uint8_t *p, int w, __m128i v16) {
    __m128i b = _mm_packus_epi16(v16, v16);
    if (w >= 8)
        Store8(p, b);
    else if (w == 4)
        Store4(p, b);
    else
        Store2(p, b);
}

// Products fit 16 bits: |sample * weight| <= 255 * 128, and the rounding and
// offset stay inside before the saturating pack.
void WeightSse2(uint8_t *dst, int stride, int w, int h, int logWD, int weight, int offset) {
    // Computes ((sample * weight + rnd) >> logWD) + offset in place. With weight 48, logWD 5 and
    // offset 3, a sample of 100 gives 4816 >> 5 = 150, then 153.
    const __m128i mul = _mm_set1_epi16(int16_t(weight));
    // With logWD 0 there is nothing to round, and the test also avoids a shift by -1.
    const __m128i rnd = _mm_set1_epi16(int16_t(logWD >= 1 ? 1 << (logWD - 1) : 0));
    const __m128i off = _mm_set1_epi16(int16_t(offset));
    const __m128i shift = _mm_cvtsi32_si128(logWD);
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * stride;
        // A 16-wide row takes two steps; narrower rows take one, with w telling the row helpers
        // how many bytes to touch.
        for (int x = 0; x < w; x += 8) {
            __m128i v = _mm_mullo_epi16(LoadRow(d + x, w), mul);
            v = _mm_add_epi16(_mm_sra_epi16(_mm_add_epi16(v, rnd), shift), off);
            StoreRow(d + x, w, v);
        }
    }
}

// The two weighted samples are summed in 32 bits (pmaddwd): two weights of up to
// 128 in magnitude can take the sum past 16 bits.
void BiweightSse2(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int logWD, int w0, int w1,
                  int offset) {
    // Each 32-bit lane holds w0 in its low half and w1 in its high half, matching the (dst, src)
    // sample pairs below. The cast to uint16_t keeps the sign bits of a negative w0 from spilling
    // into w1.
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(uint16_t(w0)) | uint32_t(uint16_t(w1)) << 16));
    // Half of the divisor 1 << (logWD + 1). With both weights 32 and logWD 5, samples 100 and 103
    // give (3200 + 3296 + 32) >> 6 = 102.
    const __m128i rnd = _mm_set1_epi32(1 << logWD);
    const __m128i off = _mm_set1_epi16(int16_t(offset));
    const __m128i shift = _mm_cvtsi32_si128(logWD + 1);
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * ds;
        const uint8_t *s = src + y * ss;
        for (int x = 0; x < w; x += 8) {
            __m128i a = LoadRow(d + x, w), b = LoadRow(s + x, w);
            __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
            __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights);
            lo = _mm_sra_epi32(_mm_add_epi32(lo, rnd), shift);
            hi = _mm_sra_epi32(_mm_add_epi32(hi, rnd), shift);
            // Both the pack to 16 bits and the addition of the offset saturate, so a large sum
            // ends at 0 or 255 instead of wrapping round.
            StoreRow(d + x, w, _mm_adds_epi16(_mm_packs_epi32(lo, hi), off));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Deblocking, on 16-bit lanes, one lane per line of samples across the edge.

inline __m128i AbsDiff(__m128i a, __m128i b) {
    // SSE2 has no 16-bit absolute value, so the larger of the two differences is taken. Widened
    // samples cannot overflow the subtraction.
    return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}
// Takes a where the mask is set and b elsewhere. Lanes of m must be all ones or all zeros, as the
// compare instructions leave them.
inline __m128i Select(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
// Limits v to -lim..lim per lane; lim must not be negative.
inline __m128i Clamp(__m128i v, __m128i lim) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), lim)), lim);
}

// The operations that the shared luma filter templates need, given for 128-bit registers of eight
// 16-bit lanes. Lt returns a lane mask, which And, AndNot, Select and Any then consume.
struct Sse2Ops {
    using T = __m128i;
    static T Set1(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static T Add(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub(T a, T b) { return _mm_sub_epi16(a, b); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    // The mask is the inverted operand: the result keeps a where m is clear.
    static T AndNot(T m, T a) { return _mm_andnot_si128(m, a); }
    static T Lt(T a, T b) { return _mm_cmplt_epi16(a, b); }
    static T Shl1(T a) { return _mm_slli_epi16(a, 1); }
    static T Shl2(T a) { return _mm_slli_epi16(a, 2); }
    static T Sar1(T a) { return _mm_srai_epi16(a, 1); }
    static T Sar2(T a) { return _mm_srai_epi16(a, 2); }
    static T Sar3(T a) { return _mm_srai_epi16(a, 3); }
    // The qualified name is needed here and in the next two functions: inside the struct a plain
    // AbsDiff would find this member and call itself.
    static T AbsDiff(T a, T b) { return vireo::h264::AbsDiff(a, b); }
    static T Clamp(T v, T lim) { return vireo::h264::Clamp(v, lim); }
    static T Select(T m, T a, T b) { return vireo::h264::Select(m, a, b); }
    static bool Any(T m) { return _mm_movemask_epi8(m) != 0; }
};

using EdgeParams = LumaEdgeLanes<Sse2Ops>;

inline void FilterLuma8(__m128i *v, const EdgeParams &e) {
    FilterLumaLanes<Sse2Ops>(v, e);
}

// Per-lane parameters of an edge: for luma (span 4) lanes 0..7 of half 0 or 1
// cover quarters 2*half and 2*half+1; for chroma (span 2) the 8 lanes cover all four.
EdgeParams MakeParams(int alpha, int beta, const int8_t *tc0, const uint8_t *bS, int span, int half) {
    const __m128i zero = _mm_setzero_si128();
    __m128i b = _mm_unpacklo_epi8(Load4(bS), zero);
    __m128i t = Load4(reinterpret_cast<const uint8_t *>(tc0));
    // Widens tc0 with its sign, since the entries are signed: the compare yields 0xFF above each
    // negative byte, so -1 stays -1. bS is unsigned and is widened with zeros.
    t = _mm_unpacklo_epi8(t, _mm_cmpgt_epi8(zero, t));
    b = _mm_unpacklo_epi16(b, b);  // each quarter twice
    t = _mm_unpacklo_epi16(t, t);
    // Doubles the entries once more and keeps half of the edge. For bS = {1, 2, 3, 4} the chroma
    // lanes are 1 1 2 2 3 3 4 4, while luma half 1 gets 3 3 3 3 4 4 4 4.
    if (span == 4) {
        b = half ? _mm_unpackhi_epi32(b, b) : _mm_unpacklo_epi32(b, b);
        t = half ? _mm_unpackhi_epi32(t, t) : _mm_unpacklo_epi32(t, t);
    }
    EdgeParams p;
    p.alpha = _mm_set1_epi16(static_cast<int16_t>(alpha));
    p.beta = _mm_set1_epi16(static_cast<int16_t>(beta));
    p.tc0 = t;
    // bs4 marks the lanes that take the strong filter, bsnz those that are filtered at all; both
    // are full-lane masks ready for Select.
    p.bs4 = _mm_cmpgt_epi16(b, _mm_set1_epi16(3));
    p.bsnz = _mm_cmpgt_epi16(b, zero);
    return p;
}

// Filters 16 lines given as 8 byte vectors (p3..q3, one byte per line).
void FilterLuma16(__m128i *rows, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[8], hi[8];
    for (int i = 0; i < 8; i++) {
        lo[i] = _mm_unpacklo_epi8(rows[i], zero);
        hi[i] = _mm_unpackhi_epi8(rows[i], zero);
    }
    FilterLuma8(lo, MakeParams(alpha, beta, tc0, bS, 4, 0));
    FilterLuma8(hi, MakeParams(alpha, beta, tc0, bS, 4, 1));
    // The outermost vectors, p3 and q3, only serve as filter input, so just the six inner ones are
    // packed back.
    for (int i = 1; i < 7; i++) rows[i] = _mm_packus_epi16(lo[i], hi[i]);
}

// Early exit for an edge that cannot change. The filters require absolute differences strictly
// below alpha and beta, which nothing satisfies when either is zero.
inline bool NoFiltering(const uint8_t bS[4], int alpha, int beta) {
    return (bS[0] | bS[1] | bS[2] | bS[3]) == 0 || alpha == 0 || beta == 0;
}

void DeblockLumaHSse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    __m128i rows[8];
    // pix points at the first row below the edge (q0), so rows -4..-1 are p3..p0 and rows 0..3 are
    // q0..q3.
    for (int i = 0; i < 8; i++) rows[i] = Load16(pix + (i - 4) * stride);
    FilterLuma16(rows, alpha, beta, tc0, bS);
    for (int i = 1; i < 7; i++) Store16(pix + (i - 4) * stride, rows[i]);
}

void DeblockLumaVSse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    // For a vertical edge pix is the first sample to its right. Starting 4 to the left makes
    // column 0 p3, and once the columns are transposed into registers the same filter serves both
    // directions.
    uint8_t *base = pix - 4;
    __m128i cols[8];
    LoadLumaColumns(base, stride, cols);
    FilterLuma16(cols, alpha, beta, tc0, bS);
    StoreLumaColumns(base, stride, cols);
}

// v[0..3] = p1 p0 q0 q1 (8 lanes); v[1], v[2] are updated.
void FilterChroma8(__m128i *v, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    EdgeParams e = MakeParams(alpha, beta, tc0, bS, 2, 0);
    // Copies of the inputs, so that both new samples are computed from unfiltered values even
    // though v is updated in place.
    const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    // A lane is filtered only if its bS is nonzero and the steps across the edge and on either
    // side of it are small; larger steps are taken as picture content and kept.
    __m128i mask = _mm_and_si128(
        _mm_and_si128(e.bsnz, _mm_cmplt_epi16(AbsDiff(p0, q0), e.alpha)),
        _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p1, p0), e.beta), _mm_cmplt_epi16(AbsDiff(q1, q0), e.beta)));
    // For chroma the limit is always tc0 + 1. With p1 = p0 = 60, q0 = q1 = 70 and tc0 = 1, delta
    // is (40 - 10 + 4) >> 3 = 4, clamped to 2, and the samples become 62 and 68.
    __m128i tc = _mm_add_epi16(e.tc0, _mm_set1_epi16(1));
    __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    delta = Clamp(_mm_srai_epi16(_mm_add_epi16(delta, four), 3), tc);
    // The strong variant for bS 4 ignores tc0. The same samples give (120 + 60 + 70 + 2) >> 2 = 63
    // and (140 + 70 + 60 + 2) >> 2 = 68.
    __m128i sp0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    __m128i sq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    // Both variants are computed for every lane and chosen by mask, since lanes of one register
    // may differ in bS. p0 + delta can leave 0..255 here; the callers clamp it when packing.
    v[1] = Select(mask, Select(e.bs4, sp0, _mm_add_epi16(p0, delta)), p0);
    v[2] = Select(mask, Select(e.bs4, sq0, _mm_sub_epi16(q0, delta)), q0);
}

void DeblockChromaHSse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    __m128i v[4];
    // Rows -2..1 are p1, p0, q0, q1; only the two next to the edge are written back.
    for (int i = 0; i < 4; i++) v[i] = LoadWide<false>(pix + (i - 2) * stride);
    FilterChroma8(v, alpha, beta, tc0, bS);
    StoreNarrow<false>(pix - stride, v[1]);
    StoreNarrow<false>(pix, v[2]);
}

void DeblockChromaVSse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    if (NoFiltering(bS, alpha, beta)) return;
    uint8_t *base = pix - 2;
    __m128i a[4];
    // Transposes 8 rows of 4 samples: each a[i] interleaves two rows, and two more interleaving
    // steps gather the columns p1, p0, q0, q1.
    for (int i = 0; i < 4; i++)
        a[i] = _mm_unpacklo_epi8(Load4(base + 2 * i * stride), Load4(base + (2 * i + 1) * stride));
    __m128i lo = _mm_unpacklo_epi16(a[0], a[1]);  // rows 0..3 by column
    __m128i hi = _mm_unpacklo_epi16(a[2], a[3]);  // rows 4..7 by column
    __m128i c01 = _mm_unpacklo_epi32(lo, hi);     // column 0 (rows 0..7), column 1
    __m128i c23 = _mm_unpackhi_epi32(lo, hi);
    const __m128i zero = _mm_setzero_si128();
    __m128i v[4] = {_mm_unpacklo_epi8(c01, zero), _mm_unpackhi_epi8(c01, zero), _mm_unpacklo_epi8(c23, zero),
                    _mm_unpackhi_epi8(c23, zero)};
    FilterChroma8(v, alpha, beta, tc0, bS);
    // Pairs each row's new p0 and q0 in one 16-bit unit, p0 in the low byte, so on little-endian
    // x86 a 2-byte copy to pix - 1 places both and leaves p1 and q1 unwritten.
    __m128i pq = _mm_unpacklo_epi8(_mm_packus_epi16(v[1], v[1]), _mm_packus_epi16(v[2], v[2]));
    alignas(16) uint16_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), pq);
    for (int i = 0; i < 8; i++) std::memcpy(pix - 1 + i * stride, &out[i], 2);
}

// Both planes through the one-plane kernels: the AVX2 level takes them together.
void DeblockChroma2VSse2(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                         const uint8_t bS[4]) {
    DeblockChromaVSse2(cb, stride, alpha, beta, tc0, bS);
    DeblockChromaVSse2(cr, stride, alpha, beta, tc0, bS);
}
void DeblockChroma2HSse2(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                         const uint8_t bS[4]) {
    DeblockChromaHSse2(cb, stride, alpha, beta, tc0, bS);
    DeblockChromaHSse2(cr, stride, alpha, beta, tc0, bS);
}

}  // namespace

void LumaMcSse2(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int dx, int dy) {
    if (w == 4) {
        LumaMcBlock<true>(dst, ds, src, ss, w, h, dx, dy);
    } else if (w >= 8) {
        // Each 8-wide strip is predicted on its own from the same source offset, so w has to be a
        // multiple of 8 here.
        for (int x = 0; x < w; x += 8) LumaMcBlock<false>(dst + x, ds, src + x, ss, w, h, dx, dy);
    } else {
        // Luma partitions are never 2 wide; keep the plain result for completeness.
        static const Dsp plain = [] {
            // The table is built once, on the first call that gets here, and reused afterwards.
            Dsp d{};
            DspInitC(&d);
            return d;
        }();
        plain.luma_mc(dst, ds, src, ss, w, h, dx, dy);
    }
}

// Replaces only the entries that have an SSE2 kernel. Others, such as chroma_mc and pred4x4, keep
// what they held, so the table has to be filled with the plain versions first and any higher
// instruction set applied afterwards.
void DspInitSse2(Dsp *dsp) {
    dsp->idct4x4_add = Idct4x4AddSse2;
    dsp->idct8x8_add = Idct8x8AddSse2;
    dsp->idct4x4_dc_add = IdctDcAddSse2<4>;
    dsp->idct8x8_dc_add = IdctDcAddSse2<8>;
    dsp->luma_mc = LumaMcSse2;
    dsp->avg = AvgSse2;
    dsp->weight = WeightSse2;
    dsp->biweight = BiweightSse2;
    dsp->deblock_luma_v = DeblockLumaVSse2;
    dsp->deblock_luma_h = DeblockLumaHSse2;
    dsp->deblock_chroma_v = DeblockChromaVSse2;
    dsp->deblock_chroma_h = DeblockChromaHSse2;
    dsp->deblock_chroma2_v = DeblockChroma2VSse2;
    dsp->deblock_chroma2_h = DeblockChroma2HSse2;
}

}  // namespace vireo::h264
#endif

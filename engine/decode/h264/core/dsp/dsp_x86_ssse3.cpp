// SSSE3 kernels: chroma motion compensation, where pmaddubsw applies the two
// horizontal weights of a row in one step, and intra 4x4 prediction, where pshufb
// places the filtered neighbours.
#include "dsp_x86.h"

#ifdef VIREO_H264_DSP_X86
#include <tmmintrin.h>

#include <cstring>

#include "dsp_x86_common.h"

namespace vireo::h264 {
namespace {

// Samples x and x + 1 of a row interleaved for 8 positions, or for 4 with
// 4-byte loads, which keeps 2- and 4-wide blocks within columns 0..w+2.
template <int W>
inline __m128i Pairs(const uint8_t *p) {
    if (W >= 8) return _mm_unpacklo_epi8(Load8(p), Load8(p + 1));
    return _mm_unpacklo_epi8(Load4(p), Load4(p + 1));
}

template <int W>
void ChromaBlock(uint8_t *dst, int ds, const uint8_t *src, int ss, int h, __m128i wab, __m128i wcd) {
    const __m128i rnd = _mm_set1_epi16(32);
    __m128i r0 = Pairs<W>(src);
    for (int y = 0; y < h; y++) {
        __m128i r1 = Pairs<W>(src + (y + 1) * ss);
        __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(r0, wab), _mm_maddubs_epi16(r1, wcd));
        __m128i out = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sum, rnd), 6), _mm_setzero_si128());
        uint8_t *d = dst + y * ds;
        if (W >= 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d), out);
        } else {
            int32_t v = _mm_cvtsi128_si32(out);
            std::memcpy(d, &v, W);
        }
        r0 = r1;
    }
}

// A whole-sample vector (most blocks of a still camera picture): the weights are
// 64, 0, 0, 0 and the prediction is the reference block itself.
template <int W>
void ChromaCopy(uint8_t *dst, int ds, const uint8_t *src, int ss, int h) {
    for (int y = 0; y < h; y++) std::memcpy(dst + y * ds, src + y * ss, W);
}

void ChromaMcSsse3(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int dx, int dy) {
    if ((dx | dy) == 0) {
        switch (w) {
            case 16: ChromaCopy<16>(dst, ds, src, ss, h); return;
            case 8: ChromaCopy<8>(dst, ds, src, ss, h); return;
            case 4: ChromaCopy<4>(dst, ds, src, ss, h); return;
            default: ChromaCopy<2>(dst, ds, src, ss, h); return;
        }
    }
    // Byte pairs (A, B) and (C, D) of the bilinear weights; at most 64 each, so
    // they fit the signed operand of pmaddubsw and the sums fit 16 bits.
    const int a = (8 - dx) * (8 - dy), b = dx * (8 - dy), c = (8 - dx) * dy, d = dx * dy;
    const __m128i wab = _mm_set1_epi16(static_cast<int16_t>(a | (b << 8)));
    const __m128i wcd = _mm_set1_epi16(static_cast<int16_t>(c | (d << 8)));
    switch (w) {
        case 16:
            ChromaBlock<8>(dst, ds, src, ss, h, wab, wcd);
            ChromaBlock<8>(dst + 8, ds, src + 8, ss, h, wab, wcd);
            break;
        case 8: ChromaBlock<8>(dst, ds, src, ss, h, wab, wcd); break;
        case 4: ChromaBlock<4>(dst, ds, src, ss, h, wab, wcd); break;
        default: ChromaBlock<2>(dst, ds, src, ss, h, wab, wcd); break;
    }
}

// Both planes at once. Up to 4 wide, Cb's pairs fill the low half of a register
// and Cr's the high half, so one pmaddubsw weighs a row of both; wider blocks run
// the two planes side by side in one loop.
template <int W>
void Chroma2Narrow(uint8_t *cb, uint8_t *cr, int ds, const uint8_t *sb, const uint8_t *sr, int ss, int h, __m128i wab,
                   __m128i wcd) {
    const __m128i rnd = _mm_set1_epi16(32);
    __m128i r0 = _mm_unpacklo_epi64(Pairs<W>(sb), Pairs<W>(sr));
    for (int y = 0; y < h; y++) {
        __m128i r1 = _mm_unpacklo_epi64(Pairs<W>(sb + (y + 1) * ss), Pairs<W>(sr + (y + 1) * ss));
        __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(r0, wab), _mm_maddubs_epi16(r1, wcd));
        // Bytes 0..3 are Cb's, 4..7 Cr's.
        __m128i out = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sum, rnd), 6), _mm_setzero_si128());
        const uint64_t both = uint64_t(_mm_cvtsi128_si64(out));
        const uint32_t lo = uint32_t(both), hi = uint32_t(both >> 32);
        std::memcpy(cb + y * ds, &lo, W);
        std::memcpy(cr + y * ds, &hi, W);
        r0 = r1;
    }
}

void Chroma2Wide(uint8_t *cb, uint8_t *cr, int ds, const uint8_t *sb, const uint8_t *sr, int ss, int h, __m128i wab,
                 __m128i wcd) {
    const __m128i rnd = _mm_set1_epi16(32);
    __m128i b0 = Pairs<8>(sb), r0 = Pairs<8>(sr);
    for (int y = 0; y < h; y++) {
        __m128i b1 = Pairs<8>(sb + (y + 1) * ss), r1 = Pairs<8>(sr + (y + 1) * ss);
        __m128i sb16 = _mm_add_epi16(_mm_maddubs_epi16(b0, wab), _mm_maddubs_epi16(b1, wcd));
        __m128i sr16 = _mm_add_epi16(_mm_maddubs_epi16(r0, wab), _mm_maddubs_epi16(r1, wcd));
        __m128i out =
            _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sb16, rnd), 6), _mm_srli_epi16(_mm_add_epi16(sr16, rnd), 6));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cb + y * ds), out);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cr + y * ds), _mm_unpackhi_epi64(out, out));
        b0 = b1;
        r0 = r1;
    }
}

template <int W>
void Chroma2Copy(uint8_t *cb, uint8_t *cr, int ds, const uint8_t *sb, const uint8_t *sr, int ss, int h) {
    for (int y = 0; y < h; y++) {
        std::memcpy(cb + y * ds, sb + y * ss, W);
        std::memcpy(cr + y * ds, sr + y * ss, W);
    }
}

void Chroma2McSsse3(uint8_t *cb, uint8_t *cr, int ds, const uint8_t *sb, const uint8_t *sr, int ss, int w, int h,
                    int dx, int dy) {
    if ((dx | dy) == 0) {
        switch (w) {
            case 16: Chroma2Copy<16>(cb, cr, ds, sb, sr, ss, h); return;
            case 8: Chroma2Copy<8>(cb, cr, ds, sb, sr, ss, h); return;
            case 4: Chroma2Copy<4>(cb, cr, ds, sb, sr, ss, h); return;
            default: Chroma2Copy<2>(cb, cr, ds, sb, sr, ss, h); return;
        }
    }
    const int a = (8 - dx) * (8 - dy), b = dx * (8 - dy), c = (8 - dx) * dy, d = dx * dy;
    const __m128i wab = _mm_set1_epi16(static_cast<int16_t>(a | (b << 8)));
    const __m128i wcd = _mm_set1_epi16(static_cast<int16_t>(c | (d << 8)));
    switch (w) {
        case 16:
            Chroma2Wide(cb, cr, ds, sb, sr, ss, h, wab, wcd);
            Chroma2Wide(cb + 8, cr + 8, ds, sb + 8, sr + 8, ss, h, wab, wcd);
            break;
        case 8: Chroma2Wide(cb, cr, ds, sb, sr, ss, h, wab, wcd); break;
        case 4: Chroma2Narrow<4>(cb, cr, ds, sb, sr, ss, h, wab, wcd); break;
        default: Chroma2Narrow<2>(cb, cr, ds, sb, sr, ss, h, wab, wcd); break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Intra 4x4 prediction. The neighbours in one line, E = p[-1,3] p[-1,2] p[-1,1]
// p[-1,0] p[-1,-1] p[0,-1] .. p[7,-1], give every directional mode: each
// predicted sample is either the three-tap filter of E around a position (F3) or
// the average of two neighbouring positions (F2). One table per mode says which,
// and a byte shuffle of each picks the 16 samples.

// Where predicted sample (x, y) of an NxN block comes from in a directional mode
// (3..8): the three-tap filter around position at of E, or (two) the average of
// positions at and at + 1. E holds p[-1,-1] at position 0, p[x,-1] at 1 + x and
// p[-1,y] at -1 - y; each size places E in its registers.
struct DirectionalPick {
    bool two;
    int at;
};

template <int N>
constexpr DirectionalPick PickDirectional(int mode, int x, int y) {
    switch (mode) {
        case 3: return {false, 2 + x + y};  // the last sample: p[2N-1,-1] repeated past the end
        case 4: return {false, x - y};
        case 5: {
            const int z = 2 * x - y;
            if (z >= 0) return {(z & 1) == 0, x - (y >> 1)};
            return {false, 1 - y + 2 * x};
        }
        case 6: {
            const int z = 2 * y - x;
            if (z < 0) return {false, x - 2 * y - 1};
            if ((z & 1) == 0) return {true, (x >> 1) - y - 1};
            return {false, (x >> 1) - y};
        }
        case 7:
            if ((y & 1) == 0) return {true, 1 + x + (y >> 1)};
            return {false, 2 + x + (y >> 1)};
        default: {
            const int z = x + 2 * y;
            if (z < 2 * N - 3) return {(z & 1) == 0, -2 - y - (x >> 1)};
            // p[-1,N-1] filtered against itself, then p[-1,N-1] as it is.
            if (z == 2 * N - 3) return {false, -N};
            return {true, -N - 1};
        }
    }
}

// (a + 2b + c + 2) >> 2 as avg(floor((a + c) / 2), b), exact in bytes.
inline __m128i Filter3(__m128i a, __m128i b, __m128i c) {
    const __m128i ac = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
    return _mm_avg_epu8(ac, b);
}

struct Pred4x4Shuffles {
    alignas(16) uint8_t f3[9][16];
    alignas(16) uint8_t f2[9][16];
};

// The 4x4 E starts at p[-1,3], so its positions are 4 further on. Lane 15 of F2
// holds p[-1,3] itself, which horizontal-up repeats below its last filtered
// sample (position -1, which wraps to 15).
constexpr Pred4x4Shuffles MakePred4x4Shuffles() {
    Pred4x4Shuffles t{};
    for (int mode = 3; mode < 9; mode++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const DirectionalPick p = PickDirectional<4>(mode, x, y);
                const uint8_t lane = uint8_t((p.at + 4) & 15);
                t.f3[mode][y * 4 + x] = p.two ? 0x80 : lane;
                t.f2[mode][y * 4 + x] = p.two ? lane : 0x80;
            }
    return t;
}
constexpr Pred4x4Shuffles kPred4x4 = MakePred4x4Shuffles();

inline uint32_t Read32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreRows4(uint8_t *dst, int stride, __m128i v) {
    for (int y = 0; y < 4; y++) {
        const int32_t row = _mm_cvtsi128_si32(v);
        std::memcpy(dst + y * stride, &row, 4);
        v = _mm_srli_si128(v, 4);
    }
}

void Pred4x4Ssse3(uint8_t *dst, int stride, int mode, int avail) {
    // Missing neighbours read as 128, a missing top-right as the last top sample,
    // as in the plain version.
    const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
    const uint32_t top = hasTop ? Read32(dst - stride) : 0x80808080u;
    uint32_t left = 0x80808080u;  // p[-1,0] in the low byte
    if (hasLeft)
        left = uint32_t(dst[-1]) | uint32_t(dst[stride - 1]) << 8 | uint32_t(dst[2 * stride - 1]) << 16 |
               uint32_t(dst[3 * stride - 1]) << 24;
    switch (mode) {
        case 0: StoreRows4(dst, stride, _mm_set1_epi32(int32_t(top))); return;
        case 1: {
            __m128i l = _mm_cvtsi32_si128(int32_t(left));
            l = _mm_unpacklo_epi8(l, l);
            StoreRows4(dst, stride, _mm_unpacklo_epi16(l, l));
            return;
        }
        case 2: {
            auto sum = [](uint32_t v) { return int(v & 255) + int(v >> 8 & 255) + int(v >> 16 & 255) + int(v >> 24); };
            const int dc = hasTop && hasLeft ? (sum(top) + sum(left) + 4) >> 3
                           : hasTop          ? (sum(top) + 2) >> 2
                           : hasLeft         ? (sum(left) + 2) >> 2
                                             : 128;
            StoreRows4(dst, stride, _mm_set1_epi8(char(dc)));
            return;
        }
        default: break;
    }
    const uint32_t topLeft = avail & kAvailTopLeft ? dst[-stride - 1] : 128;
    uint32_t topRight = (top >> 24) * 0x01010101u;
    if (hasTop && (avail & kAvailTopRight)) topRight = Read32(dst - stride + 4);
    const uint32_t leftUp = __builtin_bswap32(left);  // p[-1,3] .. p[-1,0]
    // E in lanes 0..12, p[7,-1] again in lane 13 (the filter's right neighbour of lane 12).
    const uint64_t lo = uint64_t(leftUp) | uint64_t(topLeft) << 32 | uint64_t(top & 0xffffff) << 40;
    const uint64_t hi = uint64_t(top >> 24) | uint64_t(topRight) << 8 | uint64_t(topRight >> 24) << 40;
    const __m128i e = _mm_set_epi64x(int64_t(hi), int64_t(lo));
    // Left neighbour of lane 0: p[-1,3] again.
    const __m128i a = _mm_or_si128(_mm_slli_si128(e, 1), _mm_cvtsi32_si128(int32_t(leftUp & 255)));
    const __m128i c = _mm_srli_si128(e, 1);
    const __m128i f2 = _mm_or_si128(_mm_and_si128(_mm_avg_epu8(e, c), _mm_srli_si128(_mm_set1_epi8(-1), 1)),
                                    _mm_slli_si128(_mm_cvtsi32_si128(int32_t(leftUp & 255)), 15));
    const __m128i f3 = Filter3(a, e, c);
    const __m128i out =
        _mm_or_si128(_mm_shuffle_epi8(f3, _mm_load_si128(reinterpret_cast<const __m128i *>(kPred4x4.f3[mode]))),
                     _mm_shuffle_epi8(f2, _mm_load_si128(reinterpret_cast<const __m128i *>(kPred4x4.f2[mode]))));
    StoreRows4(dst, stride, out);
}

// ---------------------------------------------------------------------------------------------------------------
// Intra 8x8 prediction of a block with its top, left and top-left neighbours (the
// others, at the picture's edges, take the plain version). The neighbours in one
// line, with the reference filter applied, E = p[-1,7] p[-1,7] p[-1,6] .. p[-1,0]
// p[-1,-1] p[0,-1] .. p[15,-1] p[15,-1] (p[-1,y] at 8 - y, p[x,-1] at 10 + x, each
// end repeated for the filter of the last sample), give every directional mode as
// they do for 4x4; the samples each mode reads lie in one 16-wide window of E,
// and a shuffle pair makes two rows of the block.

struct Pred8x8Shuffles {
    alignas(16) uint8_t f3[9][4][16];
    alignas(16) uint8_t f2[9][4][16];
};

// First position of the 8x8 E (which starts at p[-1,7] repeated, 9 before
// p[-1,-1]) in the window of each directional mode.
constexpr int kPred8x8Window[9] = {0, 0, 0, 10, 1, 1, 1, 10, 0};

constexpr Pred8x8Shuffles MakePred8x8Shuffles() {
    Pred8x8Shuffles t{};
    for (int mode = 3; mode < 9; mode++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const DirectionalPick p = PickDirectional<8>(mode, x, y);
                const uint8_t lane = uint8_t(p.at + 9 - kPred8x8Window[mode]);
                t.f3[mode][y >> 1][(y & 1) * 8 + x] = p.two ? 0x80 : lane;
                t.f2[mode][y >> 1][(y & 1) * 8 + x] = p.two ? lane : 0x80;
            }
    return t;
}
constexpr Pred8x8Shuffles kPred8x8 = MakePred8x8Shuffles();

inline void StoreRows8(uint8_t *dst, int stride, int row, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + row * stride), v);
    _mm_storeh_pi(reinterpret_cast<__m64 *>(dst + (row + 1) * stride), _mm_castsi128_ps(v));
}

// The directional modes from E (lanes 0..15 in lo, 16..31 in hi), window at W.
template <int W>
void Directional8x8(uint8_t *dst, int stride, int mode, __m128i lo, __m128i hi) {
    const __m128i prev = W == 0 ? _mm_slli_si128(lo, 1) : _mm_alignr_epi8(hi, lo, W - 1);
    const __m128i cur = W == 0 ? lo : _mm_alignr_epi8(hi, lo, W);
    const __m128i next = _mm_alignr_epi8(hi, lo, W + 1);
    const __m128i f3 = Filter3(prev, cur, next);
    const __m128i f2 = _mm_avg_epu8(cur, next);
    for (int k = 0; k < 4; k++) {
        const __m128i m3 = _mm_load_si128(reinterpret_cast<const __m128i *>(kPred8x8.f3[mode][k]));
        const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i *>(kPred8x8.f2[mode][k]));
        StoreRows8(dst, stride, 2 * k, _mm_or_si128(_mm_shuffle_epi8(f3, m3), _mm_shuffle_epi8(f2, m2)));
    }
}

void Pred8x8lSsse3(uint8_t *dst, int stride, int mode, int avail) {
    constexpr int kAround = kAvailTop | kAvailLeft | kAvailTopLeft;
    if ((avail & kAround) != kAround) {
        Pred8x8lC(dst, stride, mode, avail);
        return;
    }
    // The unfiltered line, the same layout as E.
    const uint8_t *above = dst - stride;
    uint64_t top;
    std::memcpy(&top, above, 8);
    uint64_t right = (top >> 56) * 0x0101010101010101u;  // a missing top-right repeats p[7,-1]
    if (avail & kAvailTopRight) std::memcpy(&right, above + 8, 8);
    uint64_t left = dst[7 * stride - 1];  // p[-1,7] twice, then p[-1,6] .. p[-1,1]
    for (int y = 7; y >= 1; y--) left |= uint64_t(dst[y * stride - 1]) << (8 * (8 - y));
    const uint64_t mid = uint64_t(dst[-1]) | uint64_t(above[-1]) << 8 | top << 16;
    const uint64_t last = (right >> 56) * 0x0101010101010100u;
    const __m128i rlo = _mm_set_epi64x(int64_t(mid), int64_t(left));
    const __m128i rhi = _mm_set_epi64x(int64_t((right >> 48) | last), int64_t((top >> 48) | right << 16));
    // The reference filter; its first and last samples are repeated past the ends.
    const __m128i flo = Filter3(_mm_slli_si128(rlo, 1), rlo, _mm_alignr_epi8(rhi, rlo, 1));
    const __m128i fhi = Filter3(_mm_alignr_epi8(rhi, rlo, 15), rhi, _mm_srli_si128(rhi, 1));
    const __m128i lo = _mm_shuffle_epi8(flo, _mm_setr_epi8(1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m128i hi = _mm_shuffle_epi8(fhi, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9));
    switch (mode) {
        case 0: {  // vertical: p[0..7,-1]
            const __m128i row = _mm_unpacklo_epi64(_mm_alignr_epi8(hi, lo, 10), _mm_alignr_epi8(hi, lo, 10));
            for (int k = 0; k < 4; k++) StoreRows8(dst, stride, 2 * k, row);
            return;
        }
        case 1:  // horizontal: row y repeats p[-1,y], at 8 - y
            for (int k = 0; k < 4; k++) {
                const __m128i pick = _mm_unpacklo_epi64(_mm_set1_epi8(char(8 - 2 * k)), _mm_set1_epi8(char(7 - 2 * k)));
                StoreRows8(dst, stride, 2 * k, _mm_shuffle_epi8(lo, pick));
            }
            return;
        case 2: {  // DC of p[-1,0..7] (E 1..8) and p[0..7,-1] (E 10..17)
            const __m128i lefts = _mm_srli_si128(_mm_slli_si128(lo, 7), 8);
            const __m128i tops = _mm_slli_si128(_mm_alignr_epi8(hi, lo, 10), 8);
            const __m128i sums =
                _mm_add_epi64(_mm_sad_epu8(lefts, _mm_setzero_si128()), _mm_sad_epu8(tops, _mm_setzero_si128()));
            const int dc = (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) + 8) >> 4;
            const __m128i row = _mm_set1_epi8(char(dc));
            for (int k = 0; k < 4; k++) StoreRows8(dst, stride, 2 * k, row);
            return;
        }
        case 3:
        case 7: Directional8x8<10>(dst, stride, mode, lo, hi); return;
        case 8: Directional8x8<0>(dst, stride, mode, lo, hi); return;
        default: Directional8x8<1>(dst, stride, mode, lo, hi); return;
    }
}

}  // namespace

void DspInitSsse3(Dsp *dsp) {
    dsp->chroma_mc = ChromaMcSsse3;
    dsp->chroma2_mc = Chroma2McSsse3;
    dsp->pred4x4 = Pred4x4Ssse3;
    dsp->pred8x8l = Pred8x8lSsse3;
}

}  // namespace vireo::h264
#endif

// SSSE3 kernels: chroma motion compensation, where pmaddubsw applies the two
// horizontal weights of a row in one step.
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

}  // namespace

void DspInitSsse3(Dsp *dsp) {
    dsp->chroma_mc = ChromaMcSsse3;
}

}  // namespace vireo::h264
#endif

// Pixel kernels of the H.264 core. Every routine has a plain C++ version
// (dsp_c.cpp); SIMD versions replace entries of the table at start-up when the
// processor supports them, and are tested against the plain ones.
#pragma once

#include <cstdint>

namespace vireo::h264 {

// Intra 4x4 / 8x8 neighbour availability bits.
enum : int {
    kAvailLeft = 1,
    kAvailTop = 2,
    kAvailTopRight = 4,
    kAvailTopLeft = 8,
};

struct Dsp {
    // Residual: coef holds dequantised coefficients in raster order (coef[y*4+x]);
    // the inverse transform result is added to dst with clipping to 0..255, and
    // coef is cleared to zero afterwards.
    void (*idct4x4_add)(uint8_t *dst, int stride, int16_t *coef);
    void (*idct8x8_add)(uint8_t *dst, int stride, int16_t *coef);  // coef[y*8+x]

    // Intra prediction into dst (the block itself; neighbours are read from the
    // picture around dst, never outside what avail allows).
    // 4x4 modes 0..8 as the standard numbers them (0 vertical, 1 horizontal, 2 DC,
    // 3 diagonal down left, ... 8 horizontal up). Without kAvailTopRight the
    // top-right samples are replaced by the last top sample, as the standard says.
    void (*pred4x4)(uint8_t *dst, int stride, int mode, int avail);
    // 8x8 luma (High profile): reference sample filtering included.
    void (*pred8x8l)(uint8_t *dst, int stride, int mode, int avail);
    // 16x16 modes 0 vertical, 1 horizontal, 2 DC, 3 plane; avail uses kAvailLeft,
    // kAvailTop, kAvailTopLeft.
    void (*pred16x16)(uint8_t *dst, int stride, int mode, int avail);
    // Chroma 8x8 modes 0 DC, 1 horizontal, 2 vertical, 3 plane (4:2:0).
    void (*pred_chroma8x8)(uint8_t *dst, int stride, int mode, int avail);

    // Motion compensation. src points at the integer sample position in a
    // reference picture padded so that reads up to 3 samples left/above and
    // w+3 / h+3 right/below are valid. Luma: dx, dy quarter-sample fractions 0..3.
    // Chroma: dx, dy eighth-sample fractions 0..7. w, h in {2,4,8,16}.
    void (*luma_mc)(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int dx, int dy);
    void (*chroma_mc)(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int dx, int dy);
    // Both chroma planes of one block, which share the vector: the result of
    // chroma_mc on cb and then on cr, in one pass.
    void (*chroma2_mc)(uint8_t *cb, uint8_t *cr, int dstStride, const uint8_t *srcCb, const uint8_t *srcCr,
                       int srcStride, int w, int h, int dx, int dy);
    // Bi-prediction default average: dst = (dst + src + 1) >> 1.
    void (*avg)(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h);
    // Explicit weighting of a one-list prediction, in place (logWD 0..7):
    // dst = Clip1(((dst * w + 2^(logWD - 1)) >> logWD) + offset), without rounding for logWD 0.
    void (*weight)(uint8_t *dst, int stride, int w, int h, int logWD, int weight, int offset);
    // Weighted bi-prediction: dst holds the list 0 prediction, src the list 1 one;
    // dst = Clip1(((dst * w0 + src * w1 + 2^logWD) >> (logWD + 1)) + offset).
    void (*biweight)(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int logWD, int w0,
                     int w1, int offset);

    // Deblocking of one edge 16 samples long (luma) or 8 long (chroma).
    // pix points at the first sample q0 of the edge; for a vertical edge p0 is
    // pix[-1] and the edge runs down the rows; for a horizontal edge p0 is
    // pix[-stride] and the edge runs along the row. bS[4] is the boundary strength of
    // each quarter of the edge (for chroma, each quarter is two samples).
    // Strong filtering (bS 4) and normal filtering (bS 1..3, tc0[i] from the table
    // for that quarter) are both handled here; alpha and beta are already looked up.
    void (*deblock_luma_v)(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]);
    void (*deblock_luma_h)(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]);
    void (*deblock_chroma_v)(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]);
    void (*deblock_chroma_h)(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]);
    // The same edge of both chroma planes with the same parameters (Cb and Cr share
    // their QP unless their offsets differ): the result of deblock_chroma_v/h on cb
    // and then on cr, in one pass.
    void (*deblock_chroma2_v)(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                              const uint8_t bS[4]);
    void (*deblock_chroma2_h)(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                              const uint8_t bS[4]);

    // Fast paths for a block whose only nonzero coefficient is coef[0]: same result
    // as idct4x4_add / idct8x8_add on that block, and coef[0] is cleared afterwards.
    void (*idct4x4_dc_add)(uint8_t *dst, int stride, int16_t *coef);
    void (*idct8x8_dc_add)(uint8_t *dst, int stride, int16_t *coef);
};

// The plain C++ kernels.
void DspInitC(Dsp *dsp);
// The plain 8x8 intra prediction, which the SIMD one leaves the blocks at the
// picture's edges to.
void Pred8x8lC(uint8_t *dst, int stride, int mode, int avail);
// The best kernels for this processor (plain ones where no SIMD version exists).
void DspInit(Dsp *dsp);

}  // namespace vireo::h264

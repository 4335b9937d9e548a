// Intra prediction and residual assembly of one macroblock, written straight into the picture.
#include <algorithm>
#include <cstring>

#include "mb.h"

namespace vireo::h264 {

namespace {

// Turns a block's column and row into its place in coding order, the inverse of the bx and by
// steps in ReconIntra: x = 2, y = 1 gives 4 + 2 = 6.
constexpr int BlkIdx(int x, int y) {
    return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

struct IntraAvail {
    bool a, b, c, d;
    bool aRow[4];  // the left samples of each row of 4x4 blocks (a: all of them)
};

IntraAvail GetIntraAvail(const DecodeContext &ctx, const MbState &mb) {
    bool constrained = ctx.pps.constrainedIntraPred;
    // A negative address means no neighbour. Under constrained intra prediction an inter neighbour
    // counts as missing too.
    auto ok = [&](int addr) { return addr >= 0 && (!constrained || ctx.mbs[size_t(addr)].intra); };
    IntraAvail av{ok(mb.nb.a), ok(mb.nb.b), ok(mb.nb.c), ok(mb.nb.d), {}};
    if (mb.mbaff && constrained && mb.pairA >= 0) {
        // Constrained intra prediction in an MBAFF frame: the left samples may come from
        // both macroblocks of the left pair, an intra and an inter one. A frame
        // macroblock beside a field pair has both in every row.
        const bool mixed = (ctx.mbs[size_t(mb.pairA)].field != 0) != mb.field;
        const bool both = ok(mb.pairA) && ok(mb.pairA + ctx.widthMbs);
        av.a = true;
        for (int r = 0; r < 4; ++r) {
            // Elsewhere each row asks the one macroblock that lies beside it. a holds only if all
            // four rows do, because 16x16 and chroma prediction use the entire left edge.
            av.aRow[r] = mixed && !mb.field ? both : ok(mb.aAddr[r]);
            av.a &= av.aRow[r];
        }
        return av;
    }
    for (bool &r : av.aRow) r = av.a;
    return av;
}

}  // namespace

void AddChromaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = mb.pix;
    int stride = pic->strideC;
    for (int c = 0; c < 2; ++c) {
        uint32_t mask = res.chromaMask[c];
        if (!mask) continue;
        uint8_t *base = pic->plane[1 + c] + (mb.pixY * 8) * stride + mb.mbx * 8;
        for (int b = 0; b < 4; ++b) {
            if (!(mask & (1u << b))) continue;
            uint8_t *d = base + (b >> 1) * 4 * stride + (b & 1) * 4;
            // A block with nothing but a DC level takes the shorter transform. Blocks are numbered
            // in raster order, so b = 3 lies 4 rows down and 4 columns right.
            if (res.chromaDcOnly[c] & (1u << b))
                ctx.dsp.idct4x4_dc_add(d, stride, res.chroma[c][b]);
            else
                ctx.dsp.idct4x4_add(d, stride, res.chroma[c][b]);
        }
    }
}

// The meaning of lumaMask depends on the transform: with t8x8 its low four bits stand for 8x8
// blocks, otherwise its 16 bits stand for 4x4 blocks in raster order. Bit 6 is then row 1, column
// 2, at dst + 4 * stride + 8.
void AddLumaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res, uint8_t *dst, int stride) {
    uint32_t mask = res.lumaMask;
    if (!mask) return;
    if (mb.info->t8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
            if (mask & (1u << b8)) AddLuma8x8(ctx.dsp, res, b8, dst + (b8 >> 1) * 8 * stride + (b8 & 1) * 8, stride);
        return;
    }
    for (int blk = 0; blk < 16; ++blk)
        if (mask & (1u << blk)) AddLuma4x4(ctx.dsp, res, blk, dst + (blk >> 2) * 4 * stride + (blk & 3) * 4, stride);
}

// Predicts and then adds the residual. For 16x16 that is one step each, but the smaller sizes must
// finish each block before predicting the next, which reads the reconstructed samples of its
// neighbours.
void ReconIntra(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = mb.pix;
    int stride = pic->strideY;
    uint8_t *dst = pic->plane[0] + (mb.pixY * 16) * stride + mb.mbx * 16;
    IntraAvail av = GetIntraAvail(ctx, mb);
    const MbInfo *info = mb.info;
    if (info->kind == kMbI16x16) {
        int avail = (av.a ? kAvailLeft : 0) | (av.b ? kAvailTop : 0) | (av.d ? kAvailTopLeft : 0);
        ctx.dsp.pred16x16(dst, stride, mb.i16Mode, avail);
        AddLumaResidual(ctx, mb, res, dst, stride);
    } else if (info->kind == kMbI8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
            int bx = (b8 & 1), by = (b8 >> 1);
            // An 8x8 block spans two rows of 4x4 blocks, so the lower left one needs rows 2 and 3
            // of the left edge.
            bool left = bx > 0 || (av.aRow[2 * by] && av.aRow[2 * by + 1]);
            bool top = by > 0 || av.b;
            // For the lower left block the corner sample lies at the bottom of left row 1.
            bool topLeft = (bx > 0 && by > 0) ? true : (bx == 0 && by == 0) ? av.d : (bx == 0 ? av.aRow[1] : av.b);
            // The lower left block finds its top right in block 1, which is already done; the
            // lower right block has none.
            bool topRight = by == 0 ? (bx == 0 ? av.b : av.c) : (bx == 0);
            int avail = (left ? kAvailLeft : 0) | (top ? kAvailTop : 0) | (topRight ? kAvailTopRight : 0) |
                        (topLeft ? kAvailTopLeft : 0);
            uint8_t *p = dst + by * 8 * stride + bx * 8;
            ctx.dsp.pred8x8l(p, stride, info->ipred[by * 8 + bx * 2], avail);
            if (res.lumaMask & (1u << b8)) AddLuma8x8(ctx.dsp, res, b8, p, stride);
        }
    } else {
        // k runs in coding order while masks and modes are indexed in raster order: k = 4 gives bx
        // = 2, by = 0 and blk = 2.
        for (int k = 0; k < 16; ++k) {
            int bx = (k & 4 ? 2 : 0) + (k & 1);
            int by = (k & 8 ? 2 : 0) + ((k >> 1) & 1);
            bool left = bx > 0 || av.aRow[by];
            bool top = by > 0 || av.b;
            bool topLeft = (bx > 0 && by > 0) ? true : (bx == 0 && by == 0) ? av.d : (bx == 0 ? av.aRow[by - 1] : av.b);
            // Inside the macroblock the top right block counts only if it was decoded earlier. For
            // k = 6 it is block 5, which is done; for k = 3 it would be block 4, which is not.
            bool topRight;
            if (by == 0)
                topRight = bx < 3 ? av.b : av.c;
            else
                topRight = bx < 3 && BlkIdx(bx + 1, by - 1) < k;
            int avail = (left ? kAvailLeft : 0) | (top ? kAvailTop : 0) | (topRight ? kAvailTopRight : 0) |
                        (topLeft ? kAvailTopLeft : 0);
            uint8_t *p = dst + by * 4 * stride + bx * 4;
            int blk = by * 4 + bx;
            ctx.dsp.pred4x4(p, stride, info->ipred[blk], avail);
            if (res.lumaMask & (1u << blk)) AddLuma4x4(ctx.dsp, res, blk, p, stride);
        }
    }
    int availC = (av.a ? kAvailLeft : 0) | (av.b ? kAvailTop : 0) | (av.d ? kAvailTopLeft : 0);
    int strideC = pic->strideC;
    for (int c = 0; c < 2; ++c)
        ctx.dsp.pred_chroma8x8(pic->plane[1 + c] + mb.pixY * 8 * strideC + mb.mbx * 8, strideC, mb.chromaMode, availC);
    AddChromaResidual(ctx, mb, res);
}

// Copies raw samples without prediction or residual. The source holds 256 luma bytes, then 64 for
// each chroma plane, each in rows without gaps.
void ReconPcm(DecodeContext &ctx, const MbState &mb, const uint8_t *samples) {
    Picture *pic = mb.pix;
    int stride = pic->strideY;
    uint8_t *dst = pic->plane[0] + (mb.pixY * 16) * stride + mb.mbx * 16;
    for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, samples + y * 16, 16);
    int strideC = pic->strideC;
    for (int c = 0; c < 2; ++c) {
        uint8_t *d = pic->plane[1 + c] + mb.pixY * 8 * strideC + mb.mbx * 8;
        for (int y = 0; y < 8; ++y) std::memcpy(d + y * strideC, samples + 256 + c * 64 + y * 8, 8);
    }
}

}  // namespace vireo::h264

// Prediction and residual assembly of one macroblock, written straight into the picture.
#include <algorithm>
#include <cstring>

#include "mb.h"

namespace vireo::h264 {

namespace {

constexpr int BlkIdx(int x, int y) {
    return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

struct IntraAvail {
    bool a, b, c, d;
};

IntraAvail GetIntraAvail(const DecodeContext &ctx, const MbState &mb) {
    bool constrained = ctx.pps.constrainedIntraPred;
    auto ok = [&](int addr) { return addr >= 0 && (!constrained || ctx.mbs[size_t(addr)].intra); };
    return {ok(mb.nb.a), ok(mb.nb.b), ok(mb.nb.c), ok(mb.nb.d)};
}

void ReconChromaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = ctx.cur;
    int stride = pic->strideC;
    for (int c = 0; c < 2; ++c) {
        uint32_t mask = res.chromaMask[c];
        if (!mask) continue;
        uint8_t *base = pic->plane[1 + c] + (mb.mby * 8) * stride + mb.mbx * 8;
        for (int b = 0; b < 4; ++b) {
            if (mask & (1u << b))
                ctx.dsp.idct4x4_add(base + (b >> 1) * 4 * stride + (b & 1) * 4, stride, res.chroma[c][b]);
        }
    }
}

void ReconLumaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res, uint8_t *dst, int stride) {
    uint32_t mask = res.lumaMask;
    if (!mask) return;
    if (mb.info->t8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
            if (mask & (1u << b8))
                ctx.dsp.idct8x8_add(dst + (b8 >> 1) * 8 * stride + (b8 & 1) * 8, stride, res.luma8[b8]);
        return;
    }
    for (int blk = 0; blk < 16; ++blk)
        if (mask & (1u << blk))
            ctx.dsp.idct4x4_add(dst + (blk >> 2) * 4 * stride + (blk & 3) * 4, stride, res.luma[blk]);
}

}  // namespace

void ReconIntra(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = ctx.cur;
    int stride = pic->strideY;
    uint8_t *dst = pic->plane[0] + (mb.mby * 16) * stride + mb.mbx * 16;
    IntraAvail av = GetIntraAvail(ctx, mb);
    const MbInfo *info = mb.info;
    if (info->kind == kMbI16x16) {
        int avail = (av.a ? kAvailLeft : 0) | (av.b ? kAvailTop : 0) | (av.d ? kAvailTopLeft : 0);
        ctx.dsp.pred16x16(dst, stride, mb.i16Mode, avail);
        ReconLumaResidual(ctx, mb, res, dst, stride);
    } else if (info->kind == kMbI8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
            int bx = (b8 & 1), by = (b8 >> 1);
            bool left = bx > 0 || av.a;
            bool top = by > 0 || av.b;
            bool topLeft = (bx > 0 && by > 0) ? true : (bx == 0 && by == 0) ? av.d : (bx == 0 ? av.a : av.b);
            bool topRight = by == 0 ? (bx == 0 ? av.b : av.c) : (bx == 0);
            int avail = (left ? kAvailLeft : 0) | (top ? kAvailTop : 0) | (topRight ? kAvailTopRight : 0) |
                        (topLeft ? kAvailTopLeft : 0);
            uint8_t *p = dst + by * 8 * stride + bx * 8;
            ctx.dsp.pred8x8l(p, stride, info->ipred[by * 8 + bx * 2], avail);
            if (res.lumaMask & (1u << b8)) ctx.dsp.idct8x8_add(p, stride, res.luma8[b8]);
        }
    } else {
        for (int k = 0; k < 16; ++k) {
            int bx = (k & 4 ? 2 : 0) + (k & 1);
            int by = (k & 8 ? 2 : 0) + ((k >> 1) & 1);
            bool left = bx > 0 || av.a;
            bool top = by > 0 || av.b;
            bool topLeft = (bx > 0 && by > 0) ? true : (bx == 0 && by == 0) ? av.d : (bx == 0 ? av.a : av.b);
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
            if (res.lumaMask & (1u << blk)) ctx.dsp.idct4x4_add(p, stride, res.luma[blk]);
        }
    }
    int availC = (av.a ? kAvailLeft : 0) | (av.b ? kAvailTop : 0) | (av.d ? kAvailTopLeft : 0);
    int strideC = pic->strideC;
    for (int c = 0; c < 2; ++c)
        ctx.dsp.pred_chroma8x8(pic->plane[1 + c] + mb.mby * 8 * strideC + mb.mbx * 8, strideC, mb.chromaMode, availC);
    ReconChromaResidual(ctx, mb, res);
}

void ReconPcm(DecodeContext &ctx, const MbState &mb, const uint8_t *samples) {
    Picture *pic = ctx.cur;
    int stride = pic->strideY;
    uint8_t *dst = pic->plane[0] + (mb.mby * 16) * stride + mb.mbx * 16;
    for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, samples + y * 16, 16);
    int strideC = pic->strideC;
    for (int c = 0; c < 2; ++c) {
        uint8_t *d = pic->plane[1 + c] + mb.mby * 8 * strideC + mb.mbx * 8;
        for (int y = 0; y < 8; ++y) std::memcpy(d + y * strideC, samples + 256 + c * 64 + y * 8, 8);
    }
}

namespace {

void McBlock(DecodeContext &ctx, const MbState &mb, const Picture *ref, int x4, int y4, int w4, int h4,
             const int16_t mv[2]) {
    Picture *pic = ctx.cur;
    int W = ctx.widthMbs * 16, H = ctx.heightMbs * 16;
    int w = w4 * 4, h = h4 * 4;
    int px = mb.mbx * 16 + x4 * 4, py = mb.mby * 16 + y4 * 4;
    int x = px + (mv[0] >> 2), y = py + (mv[1] >> 2);
    x = std::clamp(x, -w - 3, W + 2);
    y = std::clamp(y, -h - 3, H + 2);
    int sY = ref->strideY;
    ctx.dsp.luma_mc(pic->plane[0] + py * pic->strideY + px, pic->strideY, ref->plane[0] + y * sY + x, sY, w, h,
                    mv[0] & 3, mv[1] & 3);
    int Wc = W / 2, Hc = H / 2;
    int wc = w / 2, hc = h / 2;
    int pcx = px / 2, pcy = py / 2;
    int cx = pcx + (mv[0] >> 3), cy = pcy + (mv[1] >> 3);
    cx = std::clamp(cx, -wc - 1, Wc);
    cy = std::clamp(cy, -hc - 1, Hc);
    int sC = ref->strideC;
    for (int c = 1; c < 3; ++c) {
        ctx.dsp.chroma_mc(pic->plane[c] + pcy * pic->strideC + pcx, pic->strideC, ref->plane[c] + cy * sC + cx, sC, wc,
                          hc, mv[0] & 7, mv[1] & 7);
    }
}

}  // namespace

void ReconInter(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = ctx.cur;
    const MbMotion &m = pic->motion[size_t(mb.addr)];
    const MbInfo *info = mb.info;
    auto refOf = [&](int b8) -> const Picture * {
        int r = m.ref[0][b8];
        const Picture *p = (r >= 0 && r < kMaxRefs) ? ctx.refList[0][r] : nullptr;
        if (!p) {
            ctx.cur->error = 1;
            p = ctx.refList[0][0] ? ctx.refList[0][0] : ctx.cur;
        }
        // Predicting from a damaged picture carries the damage along.
        ctx.cur->error |= p->error;
        return p;
    };
    switch (info->kind) {
        case kMbP16x16:
        case kMbPSkip: McBlock(ctx, mb, refOf(0), 0, 0, 4, 4, m.mv[0][0]); break;
        case kMbP16x8:
            McBlock(ctx, mb, refOf(0), 0, 0, 4, 2, m.mv[0][0]);
            McBlock(ctx, mb, refOf(2), 0, 2, 4, 2, m.mv[0][8]);
            break;
        case kMbP8x16:
            McBlock(ctx, mb, refOf(0), 0, 0, 2, 4, m.mv[0][0]);
            McBlock(ctx, mb, refOf(1), 2, 0, 2, 4, m.mv[0][2]);
            break;
        default:
            for (int b8 = 0; b8 < 4; ++b8) {
                int x0 = (b8 & 1) * 2, y0 = (b8 >> 1) * 2;
                const Picture *ref = refOf(b8);
                switch (mb.subType[b8]) {
                    case 0: McBlock(ctx, mb, ref, x0, y0, 2, 2, m.mv[0][y0 * 4 + x0]); break;
                    case 1:
                        McBlock(ctx, mb, ref, x0, y0, 2, 1, m.mv[0][y0 * 4 + x0]);
                        McBlock(ctx, mb, ref, x0, y0 + 1, 2, 1, m.mv[0][(y0 + 1) * 4 + x0]);
                        break;
                    case 2:
                        McBlock(ctx, mb, ref, x0, y0, 1, 2, m.mv[0][y0 * 4 + x0]);
                        McBlock(ctx, mb, ref, x0 + 1, y0, 1, 2, m.mv[0][y0 * 4 + x0 + 1]);
                        break;
                    default:
                        for (int s = 0; s < 4; ++s) {
                            int x = x0 + (s & 1), y = y0 + (s >> 1);
                            McBlock(ctx, mb, ref, x, y, 1, 1, m.mv[0][y * 4 + x]);
                        }
                        break;
                }
            }
            break;
    }
    int stride = pic->strideY;
    ReconLumaResidual(ctx, mb, res, pic->plane[0] + (mb.mby * 16) * stride + mb.mbx * 16, stride);
    ReconChromaResidual(ctx, mb, res);
}

}  // namespace vireo::h264

// Inter prediction of one macroblock (8.4.2): motion compensation from one or
// two reference pictures, default, explicit or implicit weighting, then the residual.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mb.h"

namespace vireo::h264 {

namespace {

// Where one block's prediction goes: the picture itself or a scratch block.
struct McDst {
    uint8_t *y, *cb, *cr;
    int strideY, strideC;
};

class InterPredictor {
public:
    InterPredictor(DecodeContext &ctx, const MbState &mb)
        : ctx_(ctx), mb_(mb), m_(ctx.cur->motion[size_t(mb.addr)]), fieldOfFrame_(ctx.mbaff && mb.field ? 1 : 0) {}

    // Predicts the w4 x h4 block of 4x4 blocks at (x4, y4), whose motion is uniform.
    void Block(int x4, int y4, int w4, int h4);
    // A direct-predicted 8x8 block: one block where its 4x4 blocks agree.
    void Direct8x8(int b8);

private:
    const Picture *Ref(int list, int idx);
    void Mc(const Picture *ref, int x4, int y4, int w4, int h4, const int16_t mv[2], const McDst &d);
    static constexpr int kEdgeStride = 48;
    const uint8_t *Rows(const uint8_t *plane, int stride, int x, int y, int rows, int height, uint8_t *buf);

    DecodeContext &ctx_;
    const MbState &mb_;
    const MbMotion &m_;
    const int fieldOfFrame_;  // 1: a field macroblock of an MBAFF frame (indexes count fields)
    alignas(32) uint8_t tmp_[2][16 * 16 + 2 * 8 * 8];
    alignas(32) uint8_t edge_[(16 + 5) * kEdgeStride + 64];
    alignas(32) uint8_t edgeCr_[(8 + 1) * kEdgeStride + 64];
};

const Picture *InterPredictor::Ref(int list, int idx) {
    const int frameIdx = idx >> fieldOfFrame_;
    const Picture *p = (idx >= 0 && frameIdx < kMaxRefs) ? ctx_.refList[list][frameIdx] : nullptr;
    if (p && fieldOfFrame_) p = p->field[(mb_.top ? 0 : 1) ^ (idx & 1)].get();
    if (!p) {
        ctx_.cur->error = 1;
        p = ctx_.refList[list][0] ? ctx_.refList[list][0] : ctx_.refList[0][0] ? ctx_.refList[0][0] : ctx_.cur;
    }
    // Predicting from a damaged picture carries the damage along.
    ctx_.cur->error |= p->error;
    return p;
}

// Rows outside the reference repeat its first or last row. The frame's padding
// cannot serve both ways a picture is referenced (its frame rows and its field
// rows repeat different edge rows), so blocks reaching past the top or bottom
// read a copy of their rows instead.
const uint8_t *InterPredictor::Rows(const uint8_t *plane, int stride, int x, int y, int rows, int height,
                                    uint8_t *buf) {
    if (y >= 0 && y + rows <= height) return plane + y * stride + x;
    for (int r = 0; r < rows; ++r) {
        const int src = std::clamp(y + r, 0, height - 1);
        std::memcpy(buf + r * kEdgeStride, plane + src * stride + x, kEdgeStride);
    }
    return buf;
}

void InterPredictor::Mc(const Picture *ref, int x4, int y4, int w4, int h4, const int16_t mv[2], const McDst &d) {
    // A field macroblock of an MBAFF frame predicts from fields of half its height.
    int W = ctx_.widthMbs * 16, H = (ctx_.heightMbs * 16) >> fieldOfFrame_;
    int w = w4 * 4, h = h4 * 4;
    int px = mb_.mbx * 16 + x4 * 4, py = mb_.pixY * 16 + y4 * 4;
    // Vectors far outside the picture read the padding, which repeats the edge.
    int x = std::clamp(px + (mv[0] >> 2), -w - 3, W + 2);
    int y = std::clamp(py + (mv[1] >> 2), -h - 3, H + 2);
    int sY = ref->strideY;
    // The 6-tap filter reads two rows above and three below the block.
    const uint8_t *src = Rows(ref->plane[0], sY, x - 2, y - 2, h + 5, H, edge_);
    int srcStride = src == edge_ ? kEdgeStride : sY;
    ctx_.dsp.luma_mc(d.y, d.strideY, src + 2 * srcStride + 2, srcStride, w, h, mv[0] & 3, mv[1] & 3);
    int wc = w / 2, hc = h / 2;
    int cx = std::clamp(px / 2 + (mv[0] >> 3), -wc - 1, W / 2);
    // Between fields of opposite parity the chroma rows sit a quarter row apart.
    int mvcy = mv[1];
    if (ref->parity >= 0 && mb_.pix->parity >= 0) mvcy += 2 * (mb_.pix->parity - ref->parity);
    int cy = std::clamp(py / 2 + (mvcy >> 3), -hc - 1, H / 2);
    int sC = ref->strideC;
    // Both planes need their own copy of the rows or neither does.
    const uint8_t *sb = Rows(ref->plane[1], sC, cx, cy, hc + 1, H / 2, edge_);
    const uint8_t *sr = Rows(ref->plane[2], sC, cx, cy, hc + 1, H / 2, edgeCr_);
    int ss = sb == edge_ ? kEdgeStride : sC;
    ctx_.dsp.chroma2_mc(d.cb, d.cr, d.strideC, sb, sr, ss, wc, hc, mv[0] & 7, mvcy & 7);
}

void InterPredictor::Block(int x4, int y4, int w4, int h4) {
    Picture *pic = mb_.pix;
    int b8 = (y4 >> 1) * 2 + (x4 >> 1), blk = y4 * 4 + x4;
    int r0 = m_.ref[0][b8], r1 = m_.ref[1][b8];
    int sY = pic->strideY, sC = pic->strideC;
    McDst out{pic->plane[0] + (mb_.pixY * 16 + y4 * 4) * sY + mb_.mbx * 16 + x4 * 4,
              pic->plane[1] + (mb_.pixY * 8 + y4 * 2) * sC + mb_.mbx * 8 + x4 * 2,
              pic->plane[2] + (mb_.pixY * 8 + y4 * 2) * sC + mb_.mbx * 8 + x4 * 2, sY, sC};
    int w = w4 * 4, h = h4 * 4, wc = w / 2, hc = h / 2;
    const SliceHeader &sh = ctx_.sh;
    const Pps &pps = ctx_.pps;
    bool b = sh.sliceType == kSliceB;
    if (r0 >= 0 && r1 >= 0) {
        McDst t{tmp_[0], tmp_[0] + 256, tmp_[0] + 320, 16, 8};
        Mc(Ref(0, r0), x4, y4, w4, h4, m_.mv[0][blk], out);
        Mc(Ref(1, r1), x4, y4, w4, h4, m_.mv[1][blk], t);
        int idc = pps.weightedBipredIdc;
        int iw1 = idc != 2        ? 32
                  : fieldOfFrame_ ? ctx_.implicitW1Fld[mb_.top ? 0 : 1][r0 & 63][r1 & 63]
                                  : ctx_.implicitW1[r0 & 31][r1 & 31];
        // Explicit weights of field macroblocks of MBAFF frames are those of the frame index.
        r0 >>= fieldOfFrame_;
        r1 >>= fieldOfFrame_;
        if (idc == 0 || (idc == 2 && iw1 == 32) ||
            (idc == 1 && !sh.weights[0][r0].luma && !sh.weights[1][r1].luma && !sh.weights[0][r0].chroma &&
             !sh.weights[1][r1].chroma)) {
            ctx_.dsp.avg(out.y, sY, t.y, 16, w, h);
            ctx_.dsp.avg(out.cb, sC, t.cb, 8, wc, hc);
            ctx_.dsp.avg(out.cr, sC, t.cr, 8, wc, hc);
        } else if (idc == 2) {
            ctx_.dsp.biweight(out.y, sY, t.y, 16, w, h, 5, 64 - iw1, iw1, 0);
            ctx_.dsp.biweight(out.cb, sC, t.cb, 8, wc, hc, 5, 64 - iw1, iw1, 0);
            ctx_.dsp.biweight(out.cr, sC, t.cr, 8, wc, hc, 5, 64 - iw1, iw1, 0);
        } else {
            const PredWeight &p0 = sh.weights[0][r0], &p1 = sh.weights[1][r1];
            ctx_.dsp.biweight(out.y, sY, t.y, 16, w, h, sh.lumaLog2Wd, p0.lumaW, p1.lumaW,
                              (p0.lumaO + p1.lumaO + 1) >> 1);
            ctx_.dsp.biweight(out.cb, sC, t.cb, 8, wc, hc, sh.chromaLog2Wd, p0.chromaW[0], p1.chromaW[0],
                              (p0.chromaO[0] + p1.chromaO[0] + 1) >> 1);
            ctx_.dsp.biweight(out.cr, sC, t.cr, 8, wc, hc, sh.chromaLog2Wd, p0.chromaW[1], p1.chromaW[1],
                              (p0.chromaO[1] + p1.chromaO[1] + 1) >> 1);
        }
        return;
    }
    int list = r0 >= 0 ? 0 : 1;
    int r = r0 >= 0 ? r0 : r1;
    Mc(Ref(list, r), x4, y4, w4, h4, m_.mv[list][blk], out);
    r >>= fieldOfFrame_;
    bool explicitW = b ? pps.weightedBipredIdc == 1 : pps.weightedPred;
    if (!explicitW || r < 0 || r >= kMaxRefs) return;
    const PredWeight &p = sh.weights[list][r];
    if (p.luma) ctx_.dsp.weight(out.y, sY, w, h, sh.lumaLog2Wd, p.lumaW, p.lumaO);
    if (p.chroma) {
        ctx_.dsp.weight(out.cb, sC, wc, hc, sh.chromaLog2Wd, p.chromaW[0], p.chromaO[0]);
        ctx_.dsp.weight(out.cr, sC, wc, hc, sh.chromaLog2Wd, p.chromaW[1], p.chromaO[1]);
    }
}

void InterPredictor::Direct8x8(int b8) {
    int x4 = (b8 & 1) * 2, y4 = (b8 >> 1) * 2, first = y4 * 4 + x4;
    bool same = true;
    for (int l = 0; l < 2; ++l)
        for (int blk : {first + 1, first + 4, first + 5})
            same &= m_.mv[l][blk][0] == m_.mv[l][first][0] && m_.mv[l][blk][1] == m_.mv[l][first][1];
    if (same) {
        Block(x4, y4, 2, 2);
        return;
    }
    for (int k = 0; k < 4; ++k) Block(x4 + (k & 1), y4 + (k >> 1), 1, 1);
}

}  // namespace

void PrefetchSamplesAhead(const DecodeContext &ctx, const MbState &mb) {
    const Picture *ref = ctx.refList[0][0];
    if (!ref || ctx.mbaff) return;
    // Once per cache line: luma lines cover 4 macroblocks, chroma lines 8.
    constexpr int kAhead = 4;
    const int mbx = mb.mbx + kAhead;
    if (mbx >= ctx.widthMbs || (mbx & 3)) return;
    const int y = mb.pixY * 16;
    const uint8_t *l = ref->plane[0] + mbx * 16;
    // The planes need not start on a line: the 64 bytes can straddle two.
    for (int r = y - 2; r < y + 19; ++r) {
        __builtin_prefetch(l + r * ref->strideY);
        __builtin_prefetch(l + r * ref->strideY + 63);
    }
    // The rows this picture's macroblocks will be written into, likewise.
    const uint8_t *d = mb.pix->plane[0] + mbx * 16;
    for (int r = y; r < y + 16; ++r) {
        __builtin_prefetch(d + r * mb.pix->strideY, 1);
        __builtin_prefetch(d + r * mb.pix->strideY + 63, 1);
    }
    if (mbx & 7) return;
    const int yc = mb.pixY * 8;
    for (int c = 1; c <= 2; ++c) {
        const uint8_t *p = ref->plane[c] + mbx * 8;
        for (int r = yc - 1; r < yc + 9; ++r) {
            __builtin_prefetch(p + r * ref->strideC);
            __builtin_prefetch(p + r * ref->strideC + 63);
        }
        const uint8_t *dc = mb.pix->plane[c] + mbx * 8;
        for (int r = yc; r < yc + 8; ++r) {
            __builtin_prefetch(dc + r * mb.pix->strideC, 1);
            __builtin_prefetch(dc + r * mb.pix->strideC + 63, 1);
        }
    }
}

void ReconInter(DecodeContext &ctx, const MbState &mb, MbResidual &res) {
    Picture *pic = ctx.cur;
    Picture *pix = mb.pix;
    const MbMotion &m = pic->motion[size_t(mb.addr)];
    const MbInfo *info = mb.info;
    InterPredictor p(ctx, mb);
    switch (info->kind) {
        case kMbP16x16:
        case kMbPSkip:
        case kMbB16x16: p.Block(0, 0, 4, 4); break;
        case kMbP16x8:
        case kMbB16x8:
            p.Block(0, 0, 4, 2);
            p.Block(0, 2, 4, 2);
            break;
        case kMbP8x16:
        case kMbB8x16:
            p.Block(0, 0, 2, 4);
            p.Block(2, 0, 2, 4);
            break;
        case kMbBSkip:
        case kMbBDirect16x16: {
            bool same = true;
            for (int l = 0; l < 2 && same; ++l)
                for (int k = 1; k < 4; ++k) same &= m.ref[l][k] == m.ref[l][0];
            if (same) {
                for (int l = 0; l < 2 && same; ++l)
                    for (int blk = 1; blk < 16 && same; ++blk)
                        same = m.mv[l][blk][0] == m.mv[l][0][0] && m.mv[l][blk][1] == m.mv[l][0][1];
            }
            if (same) {
                p.Block(0, 0, 4, 4);
            } else {
                for (int b8 = 0; b8 < 4; ++b8) p.Direct8x8(b8);
            }
            break;
        }
        default:
            for (int b8 = 0; b8 < 4; ++b8) {
                int x0 = (b8 & 1) * 2, y0 = (b8 >> 1) * 2;
                if (info->kind == kMbB8x8 && mb.subPred[b8] == kPredDirect) {
                    p.Direct8x8(b8);
                    continue;
                }
                switch (mb.subType[b8]) {
                    case kSub8x8: p.Block(x0, y0, 2, 2); break;
                    case kSub8x4:
                        p.Block(x0, y0, 2, 1);
                        p.Block(x0, y0 + 1, 2, 1);
                        break;
                    case kSub4x8:
                        p.Block(x0, y0, 1, 2);
                        p.Block(x0 + 1, y0, 1, 2);
                        break;
                    default:
                        for (int s = 0; s < 4; ++s) p.Block(x0 + (s & 1), y0 + (s >> 1), 1, 1);
                        break;
                }
            }
            break;
    }
    int stride = pix->strideY;
    AddLumaResidual(ctx, mb, res, pix->plane[0] + (mb.pixY * 16) * stride + mb.mbx * 16, stride);
    AddChromaResidual(ctx, mb, res);
}

void PrepareImplicitWeights(DecodeContext &ctx) {
    const Picture *cur = ctx.cur;
    for (int i = 0; i < ctx.sh.numRefIdxActive[0]; ++i) {
        const Picture *pic0 = ctx.refList[0][i];
        for (int j = 0; j < ctx.sh.numRefIdxActive[1]; ++j) {
            const Picture *pic1 = ctx.refList[1][j];
            int w1 = 32;
            if (pic0 && pic1 && !pic0->longRef && !pic1->longRef && pic1->poc != pic0->poc) {
                int tb = std::clamp(cur->poc - pic0->poc, -128, 127);
                int td = std::clamp(pic1->poc - pic0->poc, -128, 127);
                int tx = (16384 + std::abs(td / 2)) / td;
                int scale = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
                if ((scale >> 2) >= -64 && (scale >> 2) <= 128) w1 = scale >> 2;
            }
            ctx.implicitW1[i][j] = int8_t(w1);
        }
    }
    if (!ctx.mbaff) return;
    // Field macroblocks of MBAFF frames weigh by the POCs of fields (8.4.2.3.1).
    for (int par = 0; par < 2; ++par) {
        const int curPoc = par ? cur->bottomPoc : cur->topPoc;
        for (int i = 0; i < 2 * ctx.sh.numRefIdxActive[0]; ++i) {
            const Picture *pic0 = ctx.refList[0][i >> 1];
            for (int j = 0; j < 2 * ctx.sh.numRefIdxActive[1]; ++j) {
                const Picture *pic1 = ctx.refList[1][j >> 1];
                int w1 = 32;
                if (pic0 && pic1 && !pic0->longRef && !pic1->longRef) {
                    const int poc0 = (par ^ (i & 1)) ? pic0->bottomPoc : pic0->topPoc;
                    const int poc1 = (par ^ (j & 1)) ? pic1->bottomPoc : pic1->topPoc;
                    if (poc1 != poc0) {
                        int tb = std::clamp(curPoc - poc0, -128, 127);
                        int td = std::clamp(poc1 - poc0, -128, 127);
                        int tx = (16384 + std::abs(td / 2)) / td;
                        int scale = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
                        if ((scale >> 2) >= -64 && (scale >> 2) <= 128) w1 = scale >> 2;
                    }
                }
                ctx.implicitW1Fld[par][i][j] = int16_t(w1);
            }
        }
    }
}

}  // namespace vireo::h264

// Loop filter over a complete picture, macroblock by macroblock in raster order.
#include <algorithm>
#include <cstdlib>

#include "deblock_strength.h"
#include "decoder.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

// alpha, beta and tc0 by indexA / indexB (8.7.2.2), kept by index plus the largest
// offset so that an edge needs no clamping of the usual range; tc0 by bS 0..4 (0
// where the filter does not use it).
constexpr int kIndexBias = 12;
constexpr int kIndexCount = 52 + 2 * kIndexBias;
struct EdgeTables {
    uint8_t alpha[kIndexCount];
    uint8_t beta[kIndexCount];
    int8_t tc0[kIndexCount][8];
    EdgeTables() : alpha{}, beta{}, tc0{} {
        for (int i = 0; i < kIndexCount; ++i) {
            int index = std::clamp(i - kIndexBias, 0, 51);
            alpha[i] = kAlpha[index];
            beta[i] = kBeta[index];
            for (int b = 1; b <= 3; ++b) tc0[i][b] = kTc0[b - 1][index];
        }
    }
};
const EdgeTables kEdge;

struct EdgeParams {
    int alpha, beta;
    int8_t tc0[4];
};

// False when alpha or beta is 0: nothing on the edge changes.
inline bool Params(int qpAv, int alphaOffset, int betaOffset, const uint8_t bS[4], EdgeParams *e) {
    // Out of the usual range only with damaged values: clamped the same way.
    int a = std::clamp(qpAv + alphaOffset + kIndexBias, 0, kIndexCount - 1);
    int b = std::clamp(qpAv + betaOffset + kIndexBias, 0, kIndexCount - 1);
    e->alpha = kEdge.alpha[a];
    e->beta = kEdge.beta[b];
    const int8_t *tc0 = kEdge.tc0[a];
    for (int i = 0; i < 4; ++i) e->tc0[i] = tc0[bS[i] & 7];
    return (e->alpha != 0) & (e->beta != 0);
}

void FilterMb(DecodeContext &ctx, int addr) {
    const MbInfo &q = ctx.mbs[size_t(addr)];
    if (!ctx.Decoded(q) || q.filterIdc == 1) return;
    const int w = ctx.widthMbs;
    const int mbx = addr % w, mby = addr / w;
    auto usable = [&](int n) {
        const MbInfo &m = ctx.mbs[size_t(n)];
        return ctx.Decoded(m) && (q.filterIdc != 2 || m.slice == q.slice);
    };
    const int leftAddr = mbx > 0 && usable(addr - 1) ? addr - 1 : -1;
    const int topAddr = mby > 0 && usable(addr - w) ? addr - w : -1;
    MbStrengths st;
    unsigned mask = ComputeMbStrengths(ctx, addr, leftAddr, topAddr, &st);
    // Most macroblocks of P pictures end here: no edge has a strength.
    if (!mask) return;
    Picture *pic = ctx.cur;
    const int sY = pic->strideY, sC = pic->strideC;
    uint8_t *y0 = pic->plane[0] + mby * 16 * sY + mbx * 16;
    uint8_t *cb0 = pic->plane[1] + mby * 8 * sC + mbx * 8;
    uint8_t *cr0 = pic->plane[2] + mby * 8 * sC + mbx * 8;
    const bool chromaShared = q.qpc[1] == q.qpc[0];
    while (mask) {
        const int k = __builtin_ctz(mask);
        mask &= mask - 1;
        const int dir = k >> 2, e = k & 3;
        const uint8_t *bS = st.bs[dir][e];
        const MbInfo &p = e ? q : ctx.mbs[size_t(dir == 0 ? leftAddr : topAddr)];
        EdgeParams ep;
        if (Params((p.qp + q.qp + 1) >> 1, q.alphaOffset, q.betaOffset, bS, &ep)) {
            if (dir == 0)
                ctx.dsp.deblock_luma_v(y0 + e * 4, sY, ep.alpha, ep.beta, ep.tc0, bS);
            else
                ctx.dsp.deblock_luma_h(y0 + e * 4 * sY, sY, ep.alpha, ep.beta, ep.tc0, bS);
        }
        if (e & 1) continue;
        // Cb and Cr share their parameters unless their QP offsets differ.
        if (chromaShared && p.qpc[1] == p.qpc[0]) {
            if (!Params((p.qpc[0] + q.qpc[0] + 1) >> 1, q.alphaOffset, q.betaOffset, bS, &ep)) continue;
            if (dir == 0)
                ctx.dsp.deblock_chroma2_v(cb0 + e * 2, cr0 + e * 2, sC, ep.alpha, ep.beta, ep.tc0, bS);
            else
                ctx.dsp.deblock_chroma2_h(cb0 + e * 2 * sC, cr0 + e * 2 * sC, sC, ep.alpha, ep.beta, ep.tc0, bS);
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            if (!Params((p.qpc[c] + q.qpc[c] + 1) >> 1, q.alphaOffset, q.betaOffset, bS, &ep)) continue;
            uint8_t *base = c == 0 ? cb0 : cr0;
            if (dir == 0)
                ctx.dsp.deblock_chroma_v(base + e * 2, sC, ep.alpha, ep.beta, ep.tc0, bS);
            else
                ctx.dsp.deblock_chroma_h(base + e * 2 * sC, sC, ep.alpha, ep.beta, ep.tc0, bS);
        }
    }
}

}  // namespace

namespace {

void DeblockRows(DecodeContext &ctx, int endRow) {
    const int w = ctx.widthMbs;
    for (int addr = ctx.deblockedRows * w; addr < endRow * w; ++addr) FilterMb(ctx, addr);
    ctx.deblockedRows = std::max(ctx.deblockedRows, endRow);
}

}  // namespace

void DeblockPicture(DecodeContext &ctx) {
    if (ctx.mbaff) {
        DeblockMbaffPicture(ctx);
        return;
    }
    DeblockRows(ctx, ctx.heightMbs);
}

void DeblockReadyRows(DecodeContext &ctx) {
    const int w = ctx.widthMbs;
    while (ctx.completeRows < ctx.heightMbs) {
        const MbInfo *row = &ctx.mbs[size_t(ctx.completeRows * w)];
        if (!std::all_of(row, row + w, [&](const MbInfo &m) { return ctx.Decoded(m); })) break;
        ++ctx.completeRows;
    }
    if (ctx.completeRows - 1 > ctx.deblockedRows) DeblockRows(ctx, ctx.completeRows - 1);
}

}  // namespace vireo::h264

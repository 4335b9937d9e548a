// Loop filter over a complete picture, macroblock by macroblock in raster order.
#include <algorithm>
#include <cstdlib>

#include "deblock_strength.h"
#include "decoder.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

int BoundaryStrength(const DecodeContext &ctx, const MbInfo &p, int pAddr, int pBlk, const MbInfo &q, int qAddr,
                     int qBlk, bool mbEdge, bool verticalEdge) {
    // In a field picture horizontal macroblock edges take 3 (vertical ones still 4).
    if (p.intra || q.intra) return mbEdge && (verticalEdge || ctx.cur->parity < 0) ? 4 : 3;
    if (((p.cbfMask >> pBlk) & 1) || ((q.cbfMask >> qBlk) & 1)) return 2;
    return MotionStrength(ctx, p, pAddr, pBlk, q, qAddr, qBlk, ctx.cur->parity >= 0 ? 2 : 4);
}

// One motion for the whole macroblock: its inner edges depend on coefficients only.
bool UniformMotion(const MbInfo &q, const MbMotion &m) {
    switch (q.kind) {
        case kMbP16x16:
        case kMbPSkip:
        case kMbB16x16: return true;
        case kMbBSkip:
        case kMbBDirect16x16:
            for (int l = 0; l < 2; ++l) {
                if (m.ref[l][1] != m.ref[l][0] || m.ref[l][2] != m.ref[l][0] || m.ref[l][3] != m.ref[l][0])
                    return false;
                for (int b = 1; b < 16; ++b)
                    if (m.mv[l][b][0] != m.mv[l][0][0] || m.mv[l][b][1] != m.mv[l][0][1]) return false;
            }
            return true;
        default: return false;
    }
}

struct EdgeParams {
    int alpha, beta;
    int8_t tc0[4];
};

// tc0 by bS 0..4 (0 where the filter does not use it).
struct Tc0ByStrength {
    int8_t v[5][52];
    Tc0ByStrength() : v{} {
        for (int b = 1; b <= 3; ++b)
            for (int i = 0; i < 52; ++i) v[b][i] = kTc0[b - 1][i];
    }
};
const Tc0ByStrength kTc0Table;

bool Params(int qpAv, int alphaOffset, int betaOffset, const uint8_t bS[4], EdgeParams *e) {
    int indexA = std::clamp(qpAv + alphaOffset, 0, 51);
    int indexB = std::clamp(qpAv + betaOffset, 0, 51);
    e->alpha = kAlpha[indexA];
    e->beta = kBeta[indexB];
    for (int i = 0; i < 4; ++i) e->tc0[i] = kTc0Table.v[bS[i]][indexA];
    return e->alpha != 0 && e->beta != 0;
}

void FilterMb(DecodeContext &ctx, int addr) {
    const MbInfo &q = ctx.mbs[size_t(addr)];
    if (q.slice < 0 || q.filterIdc == 1) return;
    int w = ctx.widthMbs;
    int mbx = addr % w, mby = addr / w;
    Picture *pic = ctx.cur;
    int sY = pic->strideY, sC = pic->strideC;
    uint8_t *y0 = pic->plane[0] + mby * 16 * sY + mbx * 16;
    uint8_t *cb0 = pic->plane[1] + mby * 8 * sC + mbx * 8;
    uint8_t *cr0 = pic->plane[2] + mby * 8 * sC + mbx * 8;
    auto usable = [&](int n) {
        const MbInfo &m = ctx.mbs[size_t(n)];
        return m.slice >= 0 && (q.filterIdc != 2 || m.slice == q.slice);
    };
    bool left = mbx > 0 && usable(addr - 1);
    bool top = mby > 0 && usable(addr - w);
    bool uniform = !q.intra && UniformMotion(q, ctx.cur->motion[size_t(addr)]);
    if (uniform && !q.cbfMask) {
        // No inner edge can have a strength: only the macroblock edges remain.
        if (!left && !top) return;
    }
    for (int dir = 0; dir < 2; ++dir) {
        for (int e = 0; e < 4; ++e) {
            if (e == 0 && !(dir == 0 ? left : top)) continue;
            if ((e & 1) && q.t8x8) continue;
            int pAddr = addr;
            if (e == 0) pAddr = dir == 0 ? addr - 1 : addr - w;
            const MbInfo &p = ctx.mbs[size_t(pAddr)];
            uint8_t bS[4];
            bool any = false;
            if (e > 0 && !q.intra && uniform) {
                // Inside a macroblock of one motion only coefficients make an edge: a
                // block with coefficients on either side of it.
                uint32_t cbf = q.cbfMask;
                uint32_t side = dir == 0 ? ((cbf | cbf << 1) >> e) & 0x1111 : ((cbf | cbf << 4) >> (4 * e)) & 0xf;
                if (!side) continue;
                for (int i = 0; i < 4; ++i) bS[i] = (side >> (dir == 0 ? 4 * i : i)) & 1 ? 2 : 0;
                any = true;
            } else {
                for (int i = 0; i < 4; ++i) {
                    int qBlk = dir == 0 ? i * 4 + e : e * 4 + i;
                    int pBlk = dir == 0 ? (e == 0 ? i * 4 + 3 : qBlk - 1) : (e == 0 ? 12 + i : qBlk - 4);
                    bS[i] = uint8_t(BoundaryStrength(ctx, p, pAddr, pBlk, q, addr, qBlk, e == 0, dir == 0));
                    any |= bS[i] != 0;
                }
            }
            if (!any) continue;
            EdgeParams ep;
            int qpAv = (p.qp + q.qp + 1) >> 1;
            if (Params(qpAv, q.alphaOffset, q.betaOffset, bS, &ep)) {
                if (dir == 0)
                    ctx.dsp.deblock_luma_v(y0 + e * 4, sY, ep.alpha, ep.beta, ep.tc0, bS);
                else
                    ctx.dsp.deblock_luma_h(y0 + e * 4 * sY, sY, ep.alpha, ep.beta, ep.tc0, bS);
            }
            if (e & 1) continue;
            EdgeParams epc;
            bool chromaOn = false;
            for (int c = 0; c < 2; ++c) {
                // Cb and Cr share their parameters unless their QP offsets differ.
                if (c == 0 || p.qpc[1] != p.qpc[0] || q.qpc[1] != q.qpc[0]) {
                    int qpcAv = (p.qpc[c] + q.qpc[c] + 1) >> 1;
                    chromaOn = Params(qpcAv, q.alphaOffset, q.betaOffset, bS, &epc);
                }
                if (!chromaOn) continue;
                uint8_t *base = c == 0 ? cb0 : cr0;
                if (dir == 0)
                    ctx.dsp.deblock_chroma_v(base + e * 2, sC, epc.alpha, epc.beta, epc.tc0, bS);
                else
                    ctx.dsp.deblock_chroma_h(base + e * 2 * sC, sC, epc.alpha, epc.beta, epc.tc0, bS);
            }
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
        if (!std::all_of(row, row + w, [](const MbInfo &m) { return m.slice >= 0; })) break;
        ++ctx.completeRows;
    }
    if (ctx.completeRows - 1 > ctx.deblockedRows) DeblockRows(ctx, ctx.completeRows - 1);
}

}  // namespace vireo::h264

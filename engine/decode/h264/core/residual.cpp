// Scaling of transform coefficient levels (with the luma and chroma DC
// transforms), from the macroblock record into the residual buffers.
#include <algorithm>

#include "mb.h"
#include "scale.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

void LumaDc(const DecodeContext &ctx, const CoeffList &dc, int qp, const uint8_t *scan, MbResidual &res) {
    // Blocks whose AC levels were scaled in already keep their full transform.
    const uint32_t ac = res.lumaMask;
    int c[16] = {};
    for (int i = 0; i < dc.n; ++i) c[scan[dc.pos[i]]] = dc.level[i];
    // Inverse Hadamard over the 4x4 DC matrix.
    int t[16];
    for (int i = 0; i < 4; ++i) {
        int a0 = c[i * 4 + 0], a1 = c[i * 4 + 1], a2 = c[i * 4 + 2], a3 = c[i * 4 + 3];
        t[i * 4 + 0] = a0 + a1 + a2 + a3;
        t[i * 4 + 1] = a0 + a1 - a2 - a3;
        t[i * 4 + 2] = a0 - a1 - a2 + a3;
        t[i * 4 + 3] = a0 - a1 + a2 - a3;
    }
    const int ls = ctx.dq.ls4[0][qp % 6][0];
    const Scaler scale(qp / 6, 6);
    for (int j = 0; j < 4; ++j) {
        int a0 = t[0 * 4 + j], a1 = t[1 * 4 + j], a2 = t[2 * 4 + j], a3 = t[3 * 4 + j];
        int f[4] = {a0 + a1 + a2 + a3, a0 + a1 - a2 - a3, a0 - a1 - a2 + a3, a0 - a1 + a2 - a3};
        for (int i = 0; i < 4; ++i) {
            int64_t v = scale(int64_t(f[i]) * ls);
            int blk = i * 4 + j;
            res.luma[blk][0] = Sat16(v);
            if (v) {
                res.lumaMask |= 1u << blk;
                if (!(ac & (1u << blk))) res.lumaDcOnly |= 1u << blk;
            }
        }
    }
}

}  // namespace

void Dequantise(const DecodeContext &ctx, const MbState &mb, const MbSyntax &rec, MbResidual &res) {
    const MbCoeffs &co = rec.coeffs;
    const MbInfo *info = mb.info;
    int qp = info->qp;
    bool intra = info->intra;
    // Both readers scale the 4x4 blocks' levels (luma without the 8x8 transform,
    // chroma AC) into res as they read them, and CABAC the 8x8 blocks' too; coeffs
    // keeps their counts. What is left here: the DC transforms, and CAVLC's 8x8
    // blocks, whose levels arrive interleaved over four 4x4 blocks.
    if (rec.kind == kMbI16x16 && co.lumaDc.n) LumaDc(ctx, co.lumaDc, qp, mb.field ? kFieldScan4x4 : kZigzag4x4, res);
    if (rec.t8x8 && !ctx.pps.entropyCodingMode) {
        const BlockScale s = Luma8x8Scale(ctx, mb.field, intra, qp);
        for (int b8 = 0; b8 < 4; ++b8) {
            int n = co.n8[b8];
            if (!n) continue;
            for (int i = 0; i < n; ++i) {
                int r = s.scan[co.pos8[b8][i]];
                res.luma8[b8][r] = Sat16(s.scale(int64_t(co.level8[b8][i]) * s.ls[r]));
            }
            res.lumaMask |= 1u << b8;
            if (n == 1 && co.pos8[b8][0] == 0) res.lumaDcOnly |= 1u << b8;
        }
    }
    int cbpC = rec.cbp >> 4;
    if (!cbpC) return;
    for (int c = 0; c < 2; ++c) {
        int qpc = info->qpc[c];
        int list = (intra ? 1 : 4) + c;
        const CoeffList &dcl = co.chromaDc[c];
        if (dcl.n) {
            const uint32_t ac = res.chromaMask[c];
            int dc[4] = {};
            for (int i = 0; i < dcl.n; ++i) dc[dcl.pos[i]] = dcl.level[i];
            int ls = ctx.dq.ls4[list][qpc % 6][0];
            int f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3], dc[0] + dc[1] - dc[2] - dc[3],
                        dc[0] - dc[1] - dc[2] + dc[3]};
            for (int b = 0; b < 4; ++b) {
                int64_t v = (int64_t(f[b]) * ls * (int64_t(1) << (qpc / 6))) >> 5;
                res.chroma[c][b][0] = Sat16(v);
                if (v) {
                    res.chromaMask[c] |= 1u << b;
                    if (!(ac & (1u << b))) res.chromaDcOnly[c] |= 1u << b;
                }
            }
        }
    }
}

}  // namespace vireo::h264

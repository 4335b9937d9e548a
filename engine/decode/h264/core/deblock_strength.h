// Boundary strengths: the inter part of one block pair, shared by the picture
// filter and the MBAFF one, and the strengths of a whole macroblock at once for
// the picture filter.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "decoder.h"

namespace vireo::h264 {

// Vertical components of field motion count in field rows: a limit of 4 quarter
// frame rows is 2 of them.
// Without branches: vector differences are noise to the branch predictor.
inline bool MvApart(const int16_t *a, const int16_t *b, int limitY) {
    return (std::abs(a[0] - b[0]) >= 4) | (std::abs(a[1] - b[1]) >= limitY);
}

// bS of an inter edge (8.7.2.1): 1 when the two sides use different reference
// pictures, a different number of vectors, or vectors limitY quarter rows (or a
// sample across) or more apart.
inline int MotionStrength(const DecodeContext &ctx, const MbInfo &p, int pAddr, int pBlk, const MbInfo &q, int qAddr,
                          int qBlk, int limitY) {
    int p8 = ((pBlk >> 3) << 1) | ((pBlk & 3) >> 1);
    int q8 = ((qBlk >> 3) << 1) | ((qBlk & 3) >> 1);
    int pr0 = p.refPic[0][p8], pr1 = p.refPic[1][p8];
    int qr0 = q.refPic[0][q8], qr1 = q.refPic[1][q8];
    const MbMotion &mp = ctx.cur->motion[size_t(pAddr)];
    const MbMotion &mq = ctx.cur->motion[size_t(qAddr)];
    auto MvFar = [limitY](const int16_t *a, const int16_t *b) { return MvApart(a, b, limitY); };
    if (pr1 < 0 && qr1 < 0) {
        if (pr0 != qr0) return 1;
        return MvFar(mp.mv[0][pBlk], mq.mv[0][qBlk]) ? 1 : 0;
    }
    int pc = (pr0 >= 0) + (pr1 >= 0), qc = (qr0 >= 0) + (qr1 >= 0);
    if (pc != qc) return 1;
    if (pc == 1) {
        int pl = pr0 >= 0 ? 0 : 1, ql = qr0 >= 0 ? 0 : 1;
        if ((pl ? pr1 : pr0) != (ql ? qr1 : qr0)) return 1;
        return MvFar(mp.mv[pl][pBlk], mq.mv[ql][qBlk]) ? 1 : 0;
    }
    if (!((pr0 == qr0 && pr1 == qr1) || (pr0 == qr1 && pr1 == qr0))) return 1;
    const int16_t *p0 = mp.mv[0][pBlk], *p1 = mp.mv[1][pBlk], *q0 = mq.mv[0][qBlk], *q1 = mq.mv[1][qBlk];
    if (pr0 != pr1) {
        if (pr0 == qr0) return (MvFar(p0, q0) || MvFar(p1, q1)) ? 1 : 0;
        return (MvFar(p0, q1) || MvFar(p1, q0)) ? 1 : 0;
    }
    // Both vectors of each side point into the same picture: either pairing may match.
    return ((MvFar(p0, q0) || MvFar(p1, q1)) && (MvFar(p0, q1) || MvFar(p1, q0))) ? 1 : 0;
}

// The strengths of every edge of one macroblock of a frame or field picture (not
// MBAFF): bs[dir][edge][quarter], dir 0 the vertical edges from the left one,
// dir 1 the horizontal ones from the top; edge 0 is the macroblock edge.
struct MbStrengths {
    alignas(16) uint8_t bs[2][4][4];
};

// Fills s for macroblock addr against its left (leftAddr) and upper (topAddr)
// neighbours, -1 for an edge that is not filtered. Edges that are not filtered
// (odd edges of an 8x8 transform, absent neighbours) get 0. Returns a mask with
// bit dir * 4 + edge set for every edge with a nonzero strength.
// The plain version takes each block pair on its own; the SSE2 one compares the
// coefficient bits, references and vectors of all 16 blocks together and gives
// the same strengths.
unsigned MbStrengthsPlain(const DecodeContext &ctx, int addr, int leftAddr, int topAddr, MbStrengths *s);
unsigned MbStrengthsSse2(const DecodeContext &ctx, int addr, int leftAddr, int topAddr, MbStrengths *s);

inline unsigned ComputeMbStrengths(const DecodeContext &ctx, int addr, int leftAddr, int topAddr, MbStrengths *s) {
#if defined(__SSE2__)
    return MbStrengthsSse2(ctx, addr, leftAddr, topAddr, s);
#else
    return MbStrengthsPlain(ctx, addr, leftAddr, topAddr, s);
#endif
}

// Transposes a 4x4 matrix of bits (bit r * 4 + c to bit c * 4 + r).
inline unsigned TransposeBits4x4(unsigned m) {
    unsigned t = (m ^ (m >> 3)) & 0x0a0a;
    m ^= t ^ (t << 3);
    t = (m ^ (m >> 6)) & 0x00cc;
    m ^= t ^ (t << 6);
    return m & 0xffff;
}

}  // namespace vireo::h264

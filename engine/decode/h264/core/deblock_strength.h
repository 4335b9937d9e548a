// The inter part of the boundary strength, shared by the picture filter and the
// MBAFF one.
#pragma once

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

}  // namespace vireo::h264

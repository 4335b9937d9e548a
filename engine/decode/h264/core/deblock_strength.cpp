// Boundary strengths of a whole macroblock (8.7.2.1) for the picture filter.
#include "deblock_strength.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vireo::h264 {

namespace {

int PairStrength(const DecodeContext &ctx, const MbInfo &p, int pAddr, int pBlk, const MbInfo &q, int qAddr, int qBlk,
                 bool mbEdge, bool verticalEdge) {
    // In a field picture horizontal macroblock edges take 3 (vertical ones still 4).
    if (p.intra || q.intra) return mbEdge && (verticalEdge || ctx.cur->parity < 0) ? 4 : 3;
    if (((p.cbfMask >> pBlk) & 1) || ((q.cbfMask >> qBlk) & 1)) return 2;
    return MotionStrength(ctx, p, pAddr, pBlk, q, qAddr, qBlk, ctx.cur->parity >= 0 ? 2 : 4);
}

// Block indexes on either side of quarter i of an edge.
inline int QBlock(int dir, int e, int i) {
    return dir == 0 ? i * 4 + e : e * 4 + i;
}
inline int PBlock(int dir, int e, int i) {
    if (e == 0) return dir == 0 ? i * 4 + 3 : 12 + i;
    return dir == 0 ? QBlock(dir, e, i) - 1 : QBlock(dir, e, i) - 4;
}

}  // namespace

unsigned MbStrengthsPlain(const DecodeContext &ctx, int addr, int leftAddr, int topAddr, MbStrengths *s) {
    const MbInfo &q = ctx.mbs[size_t(addr)];
    std::memset(s->bs, 0, sizeof s->bs);
    unsigned mask = 0;
    for (int dir = 0; dir < 2; ++dir) {
        for (int e = 0; e < 4; ++e) {
            int pAddr = addr;
            if (e == 0) {
                pAddr = dir == 0 ? leftAddr : topAddr;
                if (pAddr < 0) continue;
            } else if ((e & 1) && q.t8x8) {
                continue;
            }
            const MbInfo &p = ctx.mbs[size_t(pAddr)];
            for (int i = 0; i < 4; ++i) {
                int v = PairStrength(ctx, p, pAddr, PBlock(dir, e, i), q, addr, QBlock(dir, e, i), e == 0, dir == 0);
                s->bs[dir][e][i] = uint8_t(v);
                if (v) mask |= 1u << (dir * 4 + e);
            }
        }
    }
    return mask;
}

#if defined(__SSE2__)

namespace {

// Byte i of entry n is bit i of n.
constexpr uint32_t kNibbleBytes[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                       0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                       0x01010000, 0x01010001, 0x01010100, 0x01010101};

// Every 8x8 block uses list 0 only: the common case of P pictures, where the
// vectors of all blocks can be compared at once.
inline bool ListZeroOnly(const MbInfo &m) {
    uint32_t r1;
    std::memcpy(&r1, m.refPic[1], 4);
    return (r1 & 0x80808080u) == 0x80808080u;
}

inline __m128i LoadMvRow(const MbMotion &m, int row) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.mv[0][row * 4]));
}

// One vector and one reference for the whole macroblock and no coefficients
// (P_Skip, most of a still camera picture): its inner edges are all 0 and every
// block carries the vector of block 0.
inline bool Uniform(const MbInfo &m) {
    return (m.kind == kMbPSkip || m.kind == kMbP16x16) && m.cbfMask == 0 && ListZeroOnly(m);
}

inline __m128i MvOfBlock0(const MbMotion &m) {
    int32_t v;
    std::memcpy(&v, m.mv[0][0], 4);
    return _mm_set1_epi32(v);
}

inline __m128i LoadMvColumn(const MbMotion &m, int col) {
    int32_t v[4];
    for (int r = 0; r < 4; ++r) std::memcpy(&v[r], m.mv[0][r * 4 + col], 4);
    return _mm_setr_epi32(v[0], v[1], v[2], v[3]);
}

// Bit k set where the vectors of block k of a and b (x, y pairs in 32-bit lanes)
// are a sample across or limitY quarter rows apart. Saturating differences keep
// the comparison right for vectors of any value.
inline unsigned FarVectors(__m128i a, __m128i b, __m128i limits) {
    __m128i d = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
    __m128i far = _mm_cmpgt_epi16(d, limits);
    far = _mm_or_si128(far, _mm_slli_epi32(far, 16));
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(far)));
}

// Bits 0, 4, 8, 12 to bits 0..3.
inline unsigned Gather4(unsigned v) {
    return (v & 1) | ((v >> 3) & 2) | ((v >> 6) & 4) | ((v >> 9) & 8);
}

// Motion bits (1: bS 1 unless coefficients make it 2) of an edge, block pair by
// block pair, for macroblocks with two lists.
unsigned MotionBitsScalar(const DecodeContext &ctx, const MbInfo &p, int pAddr, const MbInfo &q, int qAddr, int dir,
                          int e, int limitY, unsigned skip) {
    unsigned bits = 0;
    for (int i = 0; i < 4; ++i)
        if (!((skip >> i) & 1) && MotionStrength(ctx, p, pAddr, PBlock(dir, e, i), q, qAddr, QBlock(dir, e, i), limitY))
            bits |= 1u << i;
    return bits;
}

}  // namespace

unsigned MbStrengthsSse2(const DecodeContext &ctx, int addr, int leftAddr, int topAddr, MbStrengths *s) {
    const MbInfo &q = ctx.mbs[size_t(addr)];
    const bool fieldPic = ctx.cur->parity >= 0;
    const unsigned innerEdges = q.t8x8 ? 0x44u : 0xeeu;  // bit dir * 4 + edge
    unsigned edges = innerEdges | (leftAddr >= 0 ? 0x01u : 0u) | (topAddr >= 0 ? 0x10u : 0u);
    if (q.intra) {
        uint32_t three = 0x03030303u, four = 0x04040404u;
        for (int k = 0; k < 8; ++k) {
            uint32_t v = (edges >> k) & 1 ? (k == 0 || (k == 4 && !fieldPic) ? four : three) : 0;
            std::memcpy(s->bs[k >> 2][k & 3], &v, 4);
        }
        return edges;
    }
    const int limitY = fieldPic ? 2 : 4;
    const __m128i limits = _mm_set1_epi32(((limitY - 1) << 16) | 3);
    const MbMotion &mq = ctx.cur->motion[size_t(addr)];
    const bool qOne = ListZeroOnly(q);
    const bool qUniform = Uniform(q);

    // 16-bit masks by edge (bit edge * 4 + quarter) of each direction: blocks
    // with coefficients on either side, and sides apart in motion.
    unsigned coef[2], motion[2] = {0, 0};
    const unsigned cbf = q.cbfMask;
    coef[0] = TransposeBits4x4((cbf | cbf << 1) & 0xeeee);
    coef[1] = (cbf | cbf << 4) & 0xfff0;

    __m128i rows[4];
    if (qUniform) {
        rows[0] = MvOfBlock0(mq);
    } else if (qOne) {
        for (int r = 0; r < 4; ++r) rows[r] = LoadMvRow(mq, r);
        unsigned v = 0, h = 0;
        for (int r = 0; r < 4; ++r) v |= (FarVectors(rows[r], _mm_slli_si128(rows[r], 4), limits) & 0xe) << (4 * r);
        for (int r = 1; r < 4; ++r) h |= FarVectors(rows[r], rows[r - 1], limits) << (4 * r);
        // References change only across the middle edges (8x8 blocks).
        const int8_t *ref = q.refPic[0];
        v |= (ref[0] != ref[1] ? 0x0044u : 0u) | (ref[2] != ref[3] ? 0x4400u : 0u);
        h |= (ref[0] != ref[2] ? 0x0300u : 0u) | (ref[1] != ref[3] ? 0x0c00u : 0u);
        motion[0] = TransposeBits4x4(v);
        motion[1] = h;
    } else {
        for (int dir = 0; dir < 2; ++dir)
            for (int e = 1; e < 4; ++e)
                if ((innerEdges >> (dir * 4 + e)) & 1) {
                    unsigned c = (coef[dir] >> (4 * e)) & 0xf;
                    if (c != 0xf) motion[dir] |= MotionBitsScalar(ctx, q, addr, q, addr, dir, e, limitY, c) << (4 * e);
                }
    }

    // The macroblock edges: intra on the other side, else coefficients and motion.
    bool edgeIntra[2] = {false, false};
    for (int dir = 0; dir < 2; ++dir) {
        int pAddr = dir == 0 ? leftAddr : topAddr;
        if (pAddr < 0) continue;
        const MbInfo &p = ctx.mbs[size_t(pAddr)];
        if (p.intra) {
            edgeIntra[dir] = true;
            continue;
        }
        unsigned c = dir == 0 ? Gather4((cbf | (p.cbfMask >> 3)) & 0x1111) : (cbf | (p.cbfMask >> 12)) & 0xf;
        unsigned m;
        if (qOne && ListZeroOnly(p)) {
            const MbMotion &mp = ctx.cur->motion[size_t(pAddr)];
            const int8_t *qr = q.refPic[0], *pr = p.refPic[0];
            if (dir == 0) {
                m = FarVectors(qUniform ? rows[0] : LoadMvColumn(mq, 0),
                               Uniform(p) ? MvOfBlock0(mp) : LoadMvColumn(mp, 3), limits);
                m |= (qr[0] != pr[1] ? 0x3u : 0u) | (qr[2] != pr[3] ? 0xcu : 0u);
            } else {
                m = FarVectors(rows[0], LoadMvRow(mp, 3), limits);
                m |= (qr[0] != pr[2] ? 0x3u : 0u) | (qr[1] != pr[3] ? 0xcu : 0u);
            }
        } else {
            m = c == 0xf ? 0 : MotionBitsScalar(ctx, p, pAddr, q, addr, dir, 0, limitY, c);
        }
        coef[dir] |= c;
        motion[dir] |= m;
    }

    unsigned mask = 0;
    for (int dir = 0; dir < 2; ++dir) {
        for (int e = 0; e < 4; ++e) {
            const int k = dir * 4 + e;
            uint32_t v = 0;
            if ((edges >> k) & 1) {
                if (e == 0 && edgeIntra[dir]) {
                    v = dir == 0 || !fieldPic ? 0x04040404u : 0x03030303u;
                } else {
                    uint32_t c = kNibbleBytes[(coef[dir] >> (4 * e)) & 0xf];
                    uint32_t m = kNibbleBytes[(motion[dir] >> (4 * e)) & 0xf];
                    v = (c << 1) | (m & ~c);
                }
            }
            std::memcpy(s->bs[dir][e], &v, 4);
            if (v) mask |= 1u << k;
        }
    }
    return mask;
}

#endif

}  // namespace vireo::h264

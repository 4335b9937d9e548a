// Boundary strengths of a whole macroblock: the SSE2 version against the plain
// one, block pair by block pair, on random neighbourhoods and on chosen ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "deblock_strength.h"

namespace vireo::h264::test {
namespace {

// Three by three macroblocks; the one in the middle (4) is filtered against 3 and 1.
struct Neighbourhood {
    DecodeContext ctx;
    Picture pic;
    MbMotion motion[9] = {};
    Neighbourhood() {
        ctx.widthMbs = 3;
        ctx.heightMbs = 3;
        ctx.mbs.assign(9, MbInfo{});
        pic.motion = motion;
        ctx.cur = &pic;
    }
};

void RandomMb(std::mt19937 &rng, MbInfo *m, MbMotion *mv) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    *m = MbInfo{};
    m->slice = 0;
    m->intra = pick(10) == 0;
    m->t8x8 = pick(4) == 0;
    // Sparse coefficients, so that motion decides most edges.
    m->cbfMask = uint16_t(rng() & rng() & rng());
    const bool twoLists = pick(3) == 0;
    const bool oneRef = pick(2) == 0;
    for (int b = 0; b < 4; ++b) {
        m->refPic[0][b] = int8_t(oneRef ? 1 : pick(3));
        m->refPic[1][b] = int8_t(twoLists ? pick(3) - 1 : -1);
        if (twoLists && m->refPic[1][b] < 0 && m->refPic[0][b] < 0) m->refPic[0][b] = 0;
        if (twoLists && pick(4) == 0) m->refPic[0][b] = -1;
        if (m->refPic[0][b] < 0 && m->refPic[1][b] < 0) m->refPic[1][b] = 2;
    }
    const int base = pick(9) - 4;
    if (pick(4) == 0) {
        // P_Skip or P 16x16 without coefficients: one vector and reference throughout.
        m->intra = 0;
        m->kind = pick(2) ? kMbPSkip : kMbP16x16;
        m->cbfMask = 0;
        std::memset(m->refPic[0], pick(2), 4);
        std::memset(m->refPic[1], -1, 4);
        const int16_t x = int16_t(base + pick(9) - 4), y = int16_t(pick(40) == 0 ? 32767 : base + pick(9) - 4);
        for (int b = 0; b < 16; ++b) {
            mv->mv[0][b][0] = x;
            mv->mv[0][b][1] = y;
        }
        return;
    }
    for (int l = 0; l < 2; ++l)
        for (int b = 0; b < 16; ++b)
            for (int c = 0; c < 2; ++c) {
                int v = base + pick(9) - 4;
                // Vectors far apart test the saturating differences.
                if (pick(40) == 0) v = pick(2) ? 32767 : -32768;
                mv->mv[l][b][c] = int16_t(v);
            }
}

std::string Dump(const MbStrengths &s) {
    std::string out;
    for (int d = 0; d < 2; ++d)
        for (int e = 0; e < 4; ++e) {
            for (int i = 0; i < 4; ++i) out += char('0' + s.bs[d][e][i]);
            out += ' ';
        }
    return out;
}

void ExpectSame(Neighbourhood &n, int left, int top, const char *what) {
    MbStrengths a, b;
    std::memset(&b, 0x55, sizeof b);
    unsigned ma = MbStrengthsPlain(n.ctx, 4, left, top, &a);
    unsigned mb = MbStrengthsSse2(n.ctx, 4, left, top, &b);
    ASSERT_EQ(Dump(a), Dump(b)) << what;
    ASSERT_EQ(ma, mb) << what;
}

TEST(H264DeblockStrength, Sse2MatchesPlainOnRandomNeighbourhoods) {
    std::mt19937 rng(20);
    Neighbourhood n;
    for (int iter = 0; iter < 20000; ++iter) {
        for (int k : {1, 3, 4}) RandomMb(rng, &n.ctx.mbs[size_t(k)], &n.motion[k]);
        n.pic.parity = int(rng() % 3) - 1;
        const int left = rng() % 4 ? 3 : -1, top = rng() % 4 ? 1 : -1;
        ExpectSame(n, left, top, ("iteration " + std::to_string(iter)).c_str());
    }
}

TEST(H264DeblockStrength, ChosenNeighbourhoods) {
    Neighbourhood n;
    for (int k : {1, 3, 4}) {
        n.ctx.mbs[size_t(k)].slice = 0;
        std::memset(n.ctx.mbs[size_t(k)].refPic[1], -1, 4);
    }
    MbInfo &q = n.ctx.mbs[4];
    // One motion and no coefficients anywhere: nothing to filter.
    MbStrengths s;
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0u);
    ExpectSame(n, 3, 1, "still");

    struct Case {
        const char *what;
        int16_t dx, dy;  // vector of block 5 (row 1, column 1) against zero elsewhere
        int parity;
        unsigned mask;  // edges with a strength
    };
    // A vertical difference of 4 quarter rows is a sample in frames; fields need 2.
    const Case cases[] = {
        {"x 3", 3, 0, -1, 0x00},       {"x 4", 4, 0, -1, 0x66},       {"x -4", -4, 0, -1, 0x66},
        {"y 3 frame", 0, 3, -1, 0x00}, {"y 4 frame", 0, 4, -1, 0x66}, {"y 1 field", 0, 1, 0, 0x00},
        {"y 2 field", 0, 2, 1, 0x66},
    };
    for (const Case &c : cases) {
        std::memset(&n.motion[4], 0, sizeof n.motion[4]);
        n.motion[4].mv[0][5][0] = c.dx;
        n.motion[4].mv[0][5][1] = c.dy;
        n.pic.parity = c.parity;
        EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), c.mask) << c.what;
        ExpectSame(n, 3, 1, c.what);
    }
    std::memset(&n.motion[4], 0, sizeof n.motion[4]);
    n.pic.parity = -1;

    // Coefficients in block 0 make bS 2 on the macroblock edges and the inner edges next to it.
    q.cbfMask = 1;
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0x33u);
    EXPECT_EQ(s.bs[0][0][0], 2);
    EXPECT_EQ(s.bs[0][0][1], 0);
    EXPECT_EQ(s.bs[1][1][0], 2);
    ExpectSame(n, 3, 1, "coefficients");
    q.cbfMask = 0;

    // Another reference in the lower right 8x8 block: its two inner edges only.
    q.refPic[0][3] = 1;
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0x44u);
    EXPECT_EQ(Dump(s), "0000 0000 0011 0000 0000 0000 0011 0000 ");
    ExpectSame(n, 3, 1, "reference");
    q.refPic[0][3] = 0;

    // An intra neighbour above: 4 in frames, 3 in fields; on the left always 4.
    n.ctx.mbs[1].intra = 1;
    for (int parity : {-1, 0}) {
        n.pic.parity = parity;
        EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0x10u);
        EXPECT_EQ(s.bs[1][0][0], parity < 0 ? 4 : 3);
        ExpectSame(n, 3, 1, "intra above");
    }
    n.ctx.mbs[1].intra = 0;
    n.ctx.mbs[3].intra = 1;
    n.pic.parity = 0;
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0x01u);
    EXPECT_EQ(s.bs[0][0][3], 4);
    // Without the left neighbour (picture or slice edge) its edge is not filtered.
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, -1, 1, &s), 0u);
    ExpectSame(n, -1, 1, "no left");
    n.ctx.mbs[3].intra = 0;

    // An intra macroblock with the 8x8 transform: no odd inner edges.
    q.intra = 1;
    q.t8x8 = 1;
    n.pic.parity = -1;
    EXPECT_EQ(MbStrengthsSse2(n.ctx, 4, 3, 1, &s), 0x55u);
    EXPECT_EQ(Dump(s), "4444 0000 3333 0000 4444 0000 3333 0000 ");
    ExpectSame(n, 3, 1, "intra 8x8");
}

TEST(H264DeblockStrength, TransposeBits) {
    for (unsigned m = 0; m < 0x10000; ++m) {
        unsigned want = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if ((m >> (r * 4 + c)) & 1) want |= 1u << (c * 4 + r);
        ASSERT_EQ(TransposeBits4x4(m), want) << m;
    }
}

}  // namespace
}  // namespace vireo::h264::test

// The plain kernels against values worked out by hand from the formulas of the
// standard, and the intra contract that samples avail excludes are never used.
#include <array>
#include <vector>

#include "dsp_check.h"

namespace vireo::h264::test {
namespace {

// Feeds small known inputs to the kernels of the plain table and compares the samples they write
// with expected ones. Most tests walk a table of cases: each case gets a fresh buffer, its inputs
// are written around or into the block, the kernel is called through its pointer in Dsp, and the
// result is read back. Intra prediction, transforms, deblocking and weighting write over their own
// buffer, so expectations come from the case and never from that buffer afterwards. Two tests need
// no worked numbers: one compares two runs of a predictor, the other recomputes luma interpolation
// from its formulas.
constexpr int kAll = kAvailLeft | kAvailTop | kAvailTopRight | kAvailTopLeft;

// Neighbours written around an NxN block: top holds p[x,-1] for x = 0..2N-1
// (top-right included), left p[-1,y], topLeft p[-1,-1].
struct Neighbours {
    std::vector<int> top, left;
    int topLeft;
};

// Writes the neighbours whatever the case's avail says, so a kernel that reads an excluded one
// gets a plausible but wrong value. The buffer must have a row above and a column to the left. The
// casts to int keep the negative offsets signed; mixing in size_t would wrap them.
void WriteNeighbours(uint8_t *o, int stride, const Neighbours &n) {
    for (size_t x = 0; x < n.top.size(); x++) o[-stride + static_cast<int>(x)] = static_cast<uint8_t>(n.top[x]);
    for (size_t y = 0; y < n.left.size(); y++) o[static_cast<int>(y) * stride - 1] = static_cast<uint8_t>(n.left[y]);
    o[-stride - 1] = static_cast<uint8_t>(n.topLeft);
}

// The top sums to 150 over the block and the left to 300, so the three DC forms differ: (150 + 300
// + 4) >> 3 = 56, (150 + 2) >> 2 = 38 and (300 + 2) >> 2 = 75.
const Neighbours kN4{{10, 20, 40, 80, 120, 160, 200, 240}, {30, 60, 90, 120}, 50};
// The corner of 100 stands far from its neighbours 10 and 5, so its part in the filtering shows:
// the first left sample becomes (100 + 2*5 + 13 + 2) >> 2 = 31. After filtering the top sums to
// 385 and the left to 288, giving DC (385 + 288 + 8) >> 4 = 42.
const Neighbours kN8{
    {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, {5, 13, 21, 29, 37, 45, 53, 61}, 100};
// Even ramps, 7 per column and 11 per row, with a corner that is off both. For the plane mode this
// gives H = 2840 and V = 4360, hence b = 222, c = 341 and a = 5120. The sample at (0,0) is (5120 -
// 7*222 - 7*341 + 16) >> 5 = 37, while (15,15) comes to 301 and must clip to 255.
const Neighbours kN16{{30, 37, 44, 51, 58, 65, 72, 79, 86, 93, 100, 107, 114, 121, 128, 135},
                      {20, 31, 42, 53, 64, 75, 86, 97, 108, 119, 130, 141, 152, 163, 174, 185},
                      25};
// Each side jumps halfway, with sums of 100 and 460 on top and 260 and 860 on the left, so the
// four 4x4 DC blocks differ: (100 + 260 + 4) >> 3 = 45, (460 + 2) >> 2 = 115, (860 + 2) >> 2 = 215
// and (460 + 860 + 4) >> 3 = 165.
const Neighbours kNC{{10, 20, 30, 40, 100, 110, 120, 130}, {50, 60, 70, 80, 200, 210, 220, 230}, 5};

enum Kernel { kPred4x4, kPred8x8l, kPred16x16, kPredChroma };

// A case fills either grid or points; the empty one simply adds no checks. A grid has 16 values
// because only the 4x4 cases list the whole block.
struct IntraCase {
    const char *what;
    Kernel kernel;
    int mode, avail;
    std::vector<int> grid;                   // whole 4x4 block, row by row, or empty
    std::vector<std::array<int, 3>> points;  // (x, y, value) checks
};

// In the 4x4 diagonal down left case, (0,0) is (10 + 2*20 + 40 + 2) >> 2 = 23. Without top-right,
// p[3,-1] = 80 is repeated, so (2,0) becomes (40 + 2*80 + 80 + 2) >> 2 = 70 instead of 80, even
// though the real top-right samples are still in the buffer.
const IntraCase kIntraCases[] = {
    {"4x4 vertical", kPred4x4, 0, kAll, {10, 20, 40, 80, 10, 20, 40, 80, 10, 20, 40, 80, 10, 20, 40, 80}, {}},
    {"4x4 horizontal", kPred4x4, 1, kAll, {30, 30, 30, 30, 60, 60, 60, 60, 90, 90, 90, 90, 120, 120, 120, 120}, {}},
    {"4x4 DC", kPred4x4, 2, kAll, std::vector<int>(16, 56), {}},
    {"4x4 DC top only", kPred4x4, 2, kAvailTop | kAvailTopRight, std::vector<int>(16, 38), {}},
    {"4x4 DC left only", kPred4x4, 2, kAvailLeft, std::vector<int>(16, 75), {}},
    {"4x4 DC none", kPred4x4, 2, 0, std::vector<int>(16, 128), {}},
    {"4x4 diagonal down left",
     kPred4x4,
     3,
     kAll,
     {23, 45, 80, 120, 45, 80, 120, 160, 80, 120, 160, 200, 120, 160, 200, 230},
     {}},
    {"4x4 diagonal down left, no top-right",
     kPred4x4,
     3,
     kAll & ~kAvailTopRight,
     {23, 45, 70, 80, 45, 70, 80, 80, 70, 80, 80, 80, 80, 80, 80, 80},
     {}},
    {"4x4 diagonal down right",
     kPred4x4,
     4,
     kAll,
     {35, 23, 23, 45, 43, 35, 23, 23, 60, 43, 35, 23, 90, 60, 43, 35},
     {}},
    {"4x4 vertical right", kPred4x4, 5, kAll, {30, 15, 30, 60, 35, 23, 23, 45, 43, 30, 15, 30, 60, 35, 23, 23}, {}},
    {"4x4 horizontal down", kPred4x4, 6, kAll, {40, 35, 23, 23, 45, 43, 40, 35, 75, 60, 45, 43, 105, 90, 75, 60}, {}},
    {"4x4 vertical left",
     kPred4x4,
     7,
     kAll,
     {15, 30, 60, 100, 23, 45, 80, 120, 30, 60, 100, 140, 45, 80, 120, 160},
     {}},
    {"4x4 vertical left, no top-right",
     kPred4x4,
     7,
     kAll & ~kAvailTopRight,
     {15, 30, 60, 80, 23, 45, 70, 80, 30, 60, 80, 80, 45, 70, 80, 80},
     {}},
    {"4x4 horizontal up",
     kPred4x4,
     8,
     kAll,
     {45, 60, 75, 90, 75, 90, 105, 113, 105, 113, 120, 120, 120, 120, 120, 120},
     {}},
    // 8x8: filtered top without top-left and top-right (p[7,-1] stands in for 8..15).
    {"8x8 vertical, filtered top, no corners",
     kPred8x8l,
     0,
     kAvailTop | kAvailLeft,
     {},
     {{0, 0, 13}, {1, 3, 20}, {6, 5, 70}, {7, 7, 78}}},
    {"8x8 horizontal, filtered left with top-left",
     kPred8x8l,
     1,
     kAll,
     {},
     {{0, 0, 31}, {5, 1, 13}, {3, 6, 53}, {7, 7, 59}}},
    {"8x8 DC on filtered samples", kPred8x8l, 2, kAll, {}, {{0, 0, 42}, {7, 7, 42}}},
    {"8x8 diagonal down left", kPred8x8l, 3, kAll, {}, {{0, 0, 26}, {7, 7, 156}, {3, 4, 90}}},
    // One point per branch of each directional mode (all neighbours, filtered).
    {"8x8 diagonal down right", kPred8x8l, 4, kAll, {}, {{5, 1, 40}, {1, 6, 37}, {3, 3, 44}}},
    {"8x8 vertical right", kPred8x8l, 5, kAll, {}, {{4, 2, 35}, {3, 1, 30}, {0, 1, 44}, {0, 5, 29}}},
    {"8x8 horizontal down", kPred8x8l, 6, kAll, {}, {{2, 4, 25}, {1, 3, 21}, {1, 0, 44}, {6, 1, 30}}},
    {"8x8 vertical left", kPred8x8l, 7, kAll, {}, {{2, 0, 35}, {3, 5, 70}, {7, 7, 120}}},
    {"8x8 horizontal up", kPred8x8l, 8, kAll, {}, {{0, 1, 17}, {3, 1, 29}, {1, 6, 58}, {7, 7, 59}}},
    {"16x16 DC", kPred16x16, 2, kAvailTop | kAvailLeft | kAvailTopLeft, {}, {{0, 0, 93}, {15, 15, 93}}},
    {"16x16 DC top only", kPred16x16, 2, kAvailTop, {}, {{3, 9, 83}}},
    {"16x16 DC left only", kPred16x16, 2, kAvailLeft, {}, {{3, 9, 103}}},
    {"16x16 plane, clipped corner",
     kPred16x16,
     3,
     kAvailTop | kAvailLeft | kAvailTopLeft,
     {},
     {{0, 0, 37}, {15, 0, 141}, {0, 15, 197}, {15, 15, 255}, {7, 7, 160}, {10, 3, 138}}},
    // Chroma DC: (0,0) and (4,4) use both sides, (4,0) prefers the top, (0,4) the left.
    {"chroma DC",
     kPredChroma,
     0,
     kAvailTop | kAvailLeft | kAvailTopLeft,
     {},
     {{0, 0, 45}, {7, 0, 115}, {0, 7, 215}, {7, 7, 165}}},
    {"chroma DC top only", kPredChroma, 0, kAvailTop, {}, {{0, 0, 25}, {7, 0, 115}, {0, 7, 25}, {7, 7, 115}}},
    {"chroma DC left only", kPredChroma, 0, kAvailLeft, {}, {{0, 0, 65}, {7, 0, 65}, {0, 7, 215}, {7, 7, 215}}},
    {"chroma DC none", kPredChroma, 0, 0, {}, {{0, 0, 128}, {7, 7, 128}}},
    {"chroma horizontal", kPredChroma, 1, kAvailLeft, {}, {{7, 0, 50}, {0, 5, 210}}},
    {"chroma vertical", kPredChroma, 2, kAvailTop, {}, {{0, 7, 10}, {5, 0, 110}}},
    {"chroma plane",
     kPredChroma,
     3,
     kAvailTop | kAvailLeft | kAvailTopLeft,
     {},
     {{0, 0, 35}, {7, 0, 160}, {0, 7, 248}, {7, 7, 255}}},
};

int BlockSize(Kernel k) {
    return k == kPred4x4 ? 4 : k == kPred16x16 ? 16 : 8;
}

// The block is predicted in place at o from the samples around it, so the neighbours must be
// written before this call.
void Predict(const Dsp &d, Kernel k, uint8_t *o, int stride, int mode, int avail) {
    switch (k) {
        case kPred4x4: d.pred4x4(o, stride, mode, avail); break;
        case kPred8x8l: d.pred8x8l(o, stride, mode, avail); break;
        case kPred16x16: d.pred16x16(o, stride, mode, avail); break;
        case kPredChroma: d.pred_chroma8x8(o, stride, mode, avail); break;
    }
}

TEST(H264DspPlain, IntraPredictionMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    for (const IntraCase &c : kIntraCases) {
        SCOPED_TRACE(c.what);
        const int n = BlockSize(c.kernel);
        // One column on the left, one row above and n more columns on the right for top-right;
        // nothing is readable below the block. With AddressSanitizer a predictor that reads past
        // these margins faults.
        Plane pic(n, n, 1, 1, n, 0);
        const Neighbours &nb = c.kernel == kPred4x4     ? kN4
                               : c.kernel == kPred8x8l  ? kN8
                               : c.kernel == kPred16x16 ? kN16
                                                        : kNC;
        WriteNeighbours(pic.origin(), pic.stride(), nb);
        Predict(d, c.kernel, pic.origin(), pic.stride(), c.mode, c.avail);
        for (size_t i = 0; i < c.grid.size(); i++)
            EXPECT_EQ(pic.origin()[(i / 4) * pic.stride() + i % 4], c.grid[i]) << "at " << i % 4 << "," << i / 4;
        for (const auto &pt : c.points)
            EXPECT_EQ(pic.origin()[pt[1] * pic.stride() + pt[0]], pt[2]) << "at " << pt[0] << "," << pt[1];
    }
}

// Whatever the mode, samples that avail marks missing must not change the result.
TEST(H264DspPlain, IntraPredictionIgnoresUnavailableNeighbours) {
    const Dsp d = PlainDsp();
    std::mt19937 rng(7);
    // Number of modes per kernel: nine directional or DC modes for 4x4 and 8x8 luma, four for
    // 16x16 and chroma.
    const struct {
        Kernel k;
        int modes;
    } kernels[] = {{kPred4x4, 9}, {kPred8x8l, 9}, {kPred16x16, 4}, {kPredChroma, 4}};
    for (const auto &kc : kernels) {
        const int n = BlockSize(kc.k);
        for (int mode = 0; mode < kc.modes; mode++) {
            // Modes are also run without the neighbours they are built on, such as vertical with
            // no top. No particular value is expected then, only that the result does not depend
            // on the missing samples. The sixteen values cover all combinations as long as the
            // four flags take the low four bits.
            for (int avail = 0; avail < 16; avail++) {
                uint8_t out[2][16 * 16];
                for (int run = 0; run < 2; run++) {
                    Plane pic(n, n, 1, 1, n, 0);
                    // The seed depends only on mode and avail, so both runs start from the same
                    // samples, including those inside the block. What differs between them
                    // afterwards is just what scramble changes.
                    std::mt19937 same(static_cast<unsigned>(mode * 16 + avail));
                    pic.Randomise(same);  // identical in both runs
                    uint8_t *o = pic.origin();
                    const int s = pic.stride();
                    std::uniform_int_distribution<int> px(0, 255);
                    // Draws from the outer rng, which keeps advancing, so the second run puts
                    // other values into the missing positions than the first.
                    auto scramble = [&](uint8_t *p) { *p = static_cast<uint8_t>(px(rng)); };
                    if (!(avail & kAvailTopLeft)) scramble(o - s - 1);
                    for (int x = 0; x < n; x++) {
                        if (!(avail & kAvailTop)) scramble(o - s + x);
                        // Top-right samples count as missing when the top itself is missing, even
                        // if their own flag is set, so a kernel may not use them on the strength
                        // of that flag alone.
                        if (!(avail & kAvailTop) || !(avail & kAvailTopRight)) scramble(o - s + n + x);
                    }
                    for (int y = 0; y < n; y++)
                        if (!(avail & kAvailLeft)) scramble(o + y * s - 1);
                    Predict(d, kc.k, o, s, mode, avail);
                    // Rows are packed n apart because the Plane, with its own stride, is gone when
                    // the two runs are compared.
                    for (int y = 0; y < n; y++) std::memcpy(out[run] + y * n, o + y * s, n);
                }
                EXPECT_TRUE(SameBlock(out[0], n, out[1], n, n, n))
                    << "kernel " << kc.k << " mode " << mode << " avail " << avail;
            }
        }
    }
}

// With byRow the change is the same along a row and add is indexed by y; otherwise it is the same
// down a column and indexed by x. Expected changes are given before clipping to 0..255.
struct IdctCase {
    const char *what;
    int size;
    std::vector<std::array<int, 2>> coefs;  // (raster index, value)
    int base;                               // prediction sample everywhere
    std::array<int, 8> add;                 // expected change by column (by row if byRow)
    bool byRow;
    bool dcOnly;
};

// A lone DC adds (100 + 32) >> 6 = 2 everywhere, and -1000 gives -968 >> 6 = -16, as the shift
// rounds down. Coefficient 1 of the 4x4 block, at 64, yields 64, 32, -32, -64 along the row, which
// round to 1, 1, 0, -1. The 8x8 one yields 96, 80, 48, 24 and their negatives in reverse order.
// Index 4, or 8 for 8x8, is the first coefficient of the second row, so there the change runs by
// row.
const IdctCase kIdctCases[] = {
    {"4x4 DC", 4, {{0, 100}}, 50, {2, 2, 2, 2}, false, true},
    {"4x4 DC clipped low", 4, {{0, -1000}}, 10, {-16, -16, -16, -16}, false, true},
    {"4x4 DC clipped high", 4, {{0, 19200}}, 0, {300, 300, 300, 300}, false, true},
    {"4x4 first row AC", 4, {{1, 64}}, 100, {1, 1, 0, -1}, false, false},
    {"4x4 first column AC", 4, {{4, 64}}, 100, {1, 1, 0, -1}, true, false},
    {"8x8 DC", 8, {{0, 100}}, 50, {2, 2, 2, 2, 2, 2, 2, 2}, false, true},
    {"8x8 first row AC", 8, {{1, 64}}, 100, {2, 1, 1, 0, 0, -1, -1, -1}, false, false},
    {"8x8 first column AC", 8, {{8, 64}}, 100, {2, 1, 1, 0, 0, -1, -1, -1}, true, false},
};

TEST(H264DspPlain, InverseTransformMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    for (const IdctCase &c : kIdctCases) {
        // Cases with nothing but a DC run twice, through the full transform and through the DC
        // shortcut, which must agree to the sample.
        for (int dcPath = 0; dcPath < (c.dcOnly ? 2 : 1); dcPath++) {
            SCOPED_TRACE(std::string(c.what) + (dcPath ? " (DC path)" : ""));
            alignas(16) int16_t coef[64] = {};
            for (const auto &cv : c.coefs) coef[cv[0]] = static_cast<int16_t>(cv[1]);
            uint8_t px[8 * 8];
            std::memset(px, c.base, sizeof px);
            auto fn =
                c.size == 4 ? (dcPath ? d.idct4x4_dc_add : d.idct4x4_add) : (dcPath ? d.idct8x8_dc_add : d.idct8x8_add);
            fn(px, 8, coef);
            for (int y = 0; y < c.size; y++)
                for (int x = 0; x < c.size; x++) {
                    // The expectation is clipped like a sample: base 10 with -16 gives 0, and base
                    // 0 with 300 gives 255.
                    int expect = c.base + c.add[c.byRow ? y : x];
                    expect = expect < 0 ? 0 : expect > 255 ? 255 : expect;
                    EXPECT_EQ(px[y * 8 + x], expect) << "at " << x << "," << y;
                }
            // Clearing the coefficients is part of what the kernel has to do. On the DC path the
            // rest of the block was zero from the start, so there this mainly checks coefficient
            // 0.
            for (int i = 0; i < c.size * c.size; i++) EXPECT_EQ(coef[i], 0) << "coefficient " << i << " not cleared";
        }
    }
}

// Sample rows for the luma filter: columns -3..6 of every row of a 4x4 block
// (or, vertical, rows -3..6 of every column).
struct LumaMcCase {
    const char *what;
    std::array<int, 10> pattern;
    bool vertical;
    int dx, dy;
    std::array<int, 4> expect;  // row 0 (column 0 when vertical)
};

// For b at x = 0 the six taps see 0, 0, 100, 100, 0, 0, so b1 = 20*100 + 20*100 = 4000 and b =
// (4000 + 16) >> 5 = 125. Quarter a averages that with the full sample on its left, (100 + 125 +
// 1) >> 1 = 113; quarter c uses the one on its right, so at x = 1 it is (0 + 47 + 1) >> 1 = 24.
const LumaMcCase kLumaMcCases[] = {
    // b1 at x = 0..3: 4000, 1500, -400, 100.
    {"full sample", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 0, 0, {100, 100, 0, 0}},
    {"half b", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 2, 0, {125, 47, 0, 3}},
    {"quarter a", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 1, 0, {113, 74, 0, 2}},
    {"quarter c", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 3, 0, {113, 24, 0, 2}},
    {"half h across constant columns", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 0, 2, {100, 100, 0, 0}},
    {"centre j", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 2, 2, {125, 47, 0, 3}},
    {"quarter e", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, false, 1, 1, {113, 74, 0, 2}},
    // b1 = -2295, 4080, 10200, 4080: clipped at both ends.
    {"half b clipped", {0, 0, 255, 0, 0, 255, 255, 0, 0, 255}, false, 2, 0, {0, 128, 255, 128}},
    {"half h", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, true, 0, 2, {125, 47, 0, 3}},
    {"quarter d", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, true, 0, 1, {113, 74, 0, 2}},
    {"quarter n", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, true, 0, 3, {113, 24, 0, 2}},
};

TEST(H264DspPlain, LumaInterpolationMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    for (const LumaMcCase &c : kLumaMcCases) {
        SCOPED_TRACE(c.what);
        Plane pic(4, 4, 3, 3, 3, 3);
        // a runs along the pattern and b across it, so the picture is constant in the b direction.
        // The taps add up to 32, so filtering across leaves a value unchanged after rounding,
        // which is why "centre j" expects the same numbers as "half b".
        for (int a = -3; a < 7; a++)
            for (int b = -3; b < 7; b++) {
                int x = c.vertical ? b : a, y = c.vertical ? a : b;
                pic.origin()[y * pic.stride() + x] = static_cast<uint8_t>(c.pattern[a + 3]);
            }
        uint8_t out[4 * 4];
        d.luma_mc(out, 4, pic.origin(), pic.stride(), 4, 4, c.dx, c.dy);
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.vertical ? out[i * 4] : out[i], c.expect[i]) << "at " << i;
    }
}

// Every position of Table 8-12 sample by sample on random pictures, with j taken
// from the vertical intermediates (8-245), the other of the two equal ways.
TEST(H264DspPlain, LumaInterpolationMatchesSampleBySampleDerivation) {
    const Dsp d = PlainDsp();
    std::mt19937 rng(11);
    // The taps reach two samples back and three ahead. For an 8x8 block the furthest sample read
    // is therefore at 10, the last one that a margin of 3 provides.
    Plane pic(8, 8, 3, 3, 3, 3);
    pic.Randomise(rng);
    const uint8_t *o = pic.origin();
    const int s = pic.stride();
    auto S = [&](int x, int y) -> int { return o[y * s + x]; };
    auto clip = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    auto tap = [](int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; };
    // b1 and h1 stay unrounded and unclipped because j filters them a second time; rounding them
    // first would give other results.
    auto b1 = [&](int x, int y) {
        return tap(S(x - 2, y), S(x - 1, y), S(x, y), S(x + 1, y), S(x + 2, y), S(x + 3, y));
    };
    auto h1 = [&](int x, int y) {
        return tap(S(x, y - 2), S(x, y - 1), S(x, y), S(x, y + 1), S(x, y + 2), S(x, y + 3));
    };
    for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 4; dx++) {
            uint8_t out[8 * 8];
            d.luma_mc(out, 8, o, s, 8, 8, dx, dy);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) {
                    const int G = S(x, y), H = S(x + 1, y), M = S(x, y + 1);
                    // Half samples around G: b to its right, h below it, m is h one column further
                    // on and sv is b one row further down.
                    const int b = clip((b1(x, y) + 16) >> 5), h = clip((h1(x, y) + 16) >> 5);
                    const int m = clip((h1(x + 1, y) + 16) >> 5), sv = clip((b1(x, y + 1) + 16) >> 5);
                    // Two passes of taps that each sum to 32 scale by 1024, hence the single
                    // rounding of 512 and the shift by 10.
                    const int j = clip(
                        (tap(h1(x - 2, y), h1(x - 1, y), h1(x, y), h1(x + 1, y), h1(x + 2, y), h1(x + 3, y)) + 512) >>
                        10);
                    // The first index is dx and the second dy, so each row of the table is one
                    // horizontal position with dy running from 0 to 3.
                    const int table[4][4] = {
                        {G, (G + h + 1) >> 1, h, (M + h + 1) >> 1},
                        {(G + b + 1) >> 1, (b + h + 1) >> 1, (h + j + 1) >> 1, (h + sv + 1) >> 1},
                        {b, (b + j + 1) >> 1, j, (j + sv + 1) >> 1},
                        {(H + b + 1) >> 1, (b + m + 1) >> 1, (j + m + 1) >> 1, (m + sv + 1) >> 1},
                    };
                    ASSERT_EQ(out[y * 8 + x], table[dx][dy]) << "dx " << dx << " dy " << dy << " at " << x << "," << y;
                }
        }
}

TEST(H264DspPlain, ChromaInterpolationMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    // The four samples are weighted by distance in eighths. At (3,5) that is (5*3*10 + 3*3*20 +
    // 5*5*30 + 3*5*40 + 32) >> 6 = 1712 >> 6 = 26.
    const struct { int dx, dy, expect; } cases[] = {{0, 0, 10}, {3, 5, 26}, {4, 0, 15}, {7, 7, 36}};
    for (const auto &c : cases) {
        Plane pic(2, 2, 3, 3, 3, 3);
        uint8_t *o = pic.origin();
        o[0] = 10, o[1] = 20, o[pic.stride()] = 30, o[pic.stride() + 1] = 40;  // A B / C D
        uint8_t out[2 * 2];
        d.chroma_mc(out, 2, o, pic.stride(), 2, 2, c.dx, c.dy);
        // Only the first sample depends on A to D alone; the others also take in the zeros around
        // them.
        EXPECT_EQ(out[0], c.expect) << c.dx << "," << c.dy;
    }
}

struct DeblockCase {
    const char *what;
    bool chroma;
    int bS, tc0, alpha, beta;
    std::array<int, 8> in, out;  // p3 p2 p1 p0 q0 q1 q2 q3 (chroma uses p1..q1)
};

// At bS 4 the strong filter needs a step below (alpha >> 2) + 2: alpha 40 gives 12, so the step of
// 10 passes and p0 = (70 + 140 + 140 + 160 + 80 + 4) >> 3 = 74. Alpha 20 gives 7, so p0 is only
// (140 + 70 + 80 + 2) >> 2 = 73. At bS 1 the change of 34 >> 3 = 4 is limited to tc0 plus one for
// each smooth side, 3 here, hence 73 and 77; chroma limits it to tc0 + 1.
const DeblockCase kDeblockCases[] = {
    {"luma bS 4 strong", false, 4, 0, 40, 5, {70, 70, 70, 70, 80, 80, 80, 80}, {70, 71, 73, 74, 76, 78, 79, 80}},
    {"luma bS 4, step too big for strong",
     false,
     4,
     0,
     20,
     5,
     {70, 70, 70, 70, 80, 80, 80, 80},
     {70, 70, 70, 73, 78, 80, 80, 80}},
    {"luma bS 1", false, 1, 1, 20, 5, {70, 70, 70, 70, 80, 80, 80, 80}, {70, 70, 71, 73, 77, 79, 80, 80}},
    {"luma bS 2, p side not smooth",
     false,
     2,
     1,
     20,
     5,
     {70, 60, 70, 70, 80, 80, 80, 80},
     {70, 60, 70, 72, 78, 79, 80, 80}},
    {"luma bS 0", false, 0, 1, 40, 5, {70, 70, 70, 70, 80, 80, 80, 80}, {70, 70, 70, 70, 80, 80, 80, 80}},
    {"luma step not below alpha",
     false,
     4,
     0,
     10,
     5,
     {70, 70, 70, 70, 80, 80, 80, 80},
     {70, 70, 70, 70, 80, 80, 80, 80}},
    {"luma p1-p0 not below beta",
     false,
     1,
     1,
     20,
     5,
     {70, 70, 76, 70, 80, 80, 80, 80},
     {70, 70, 76, 70, 80, 80, 80, 80}},
    {"chroma bS 1", true, 1, 1, 20, 5, {0, 0, 70, 70, 80, 80, 0, 0}, {0, 0, 70, 72, 78, 80, 0, 0}},
    {"chroma bS 2, tc0 0", true, 2, 0, 20, 5, {0, 0, 70, 70, 80, 80, 0, 0}, {0, 0, 70, 71, 79, 80, 0, 0}},
    {"chroma bS 4", true, 4, 0, 40, 5, {0, 0, 70, 70, 80, 80, 0, 0}, {0, 0, 70, 73, 78, 80, 0, 0}},
    {"chroma bS 0", true, 0, 0, 40, 5, {0, 0, 70, 70, 80, 80, 0, 0}, {0, 0, 70, 70, 80, 80, 0, 0}},
};

// Each case is run on one quarter of the edge at a time (the others have bS 0
// and must stay as they are), across vertical and horizontal edges.
TEST(H264DspPlain, DeblockingMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    for (const DeblockCase &c : kDeblockCases) {
        // Luma lines use all eight listed samples and chroma only k = 2..5, so first skips the
        // placeholder zeros at both ends.
        const int len = c.chroma ? 8 : 16, reach = c.chroma ? 2 : 4, first = 4 - reach;
        for (int vertical = 0; vertical < 2; vertical++) {
            for (int q = 0; q < 4; q++) {
                SCOPED_TRACE(std::string(c.what) + (vertical ? " vertical" : " horizontal") + " quarter " +
                             std::to_string(q));
                // origin() is q0 of the first line, with the p side in the left or top margin. The
                // area holds exactly reach samples on each side of the edge.
                Plane pic(vertical ? reach : len, vertical ? len : reach, vertical ? reach : 0, vertical ? 0 : reach, 0,
                          0);
                // xs steps across the edge and ys along it, which lets the same loops fill and
                // check both directions.
                const int s = pic.stride(), xs = vertical ? 1 : s, ys = vertical ? s : 1;
                uint8_t *o = pic.origin();
                for (int i = 0; i < len; i++)
                    for (int k = first; k < 8 - first; k++) o[i * ys + (k - 4) * xs] = static_cast<uint8_t>(c.in[k]);
                uint8_t bS[4] = {0, 0, 0, 0};
                int8_t tc0[4] = {0, 0, 0, 0};
                bS[q] = static_cast<uint8_t>(c.bS);
                tc0[q] = static_cast<int8_t>(c.tc0);
                auto fn = c.chroma ? (vertical ? d.deblock_chroma_v : d.deblock_chroma_h)
                                   : (vertical ? d.deblock_luma_v : d.deblock_luma_h);
                fn(o, s, c.alpha, c.beta, tc0, bS);
                for (int i = 0; i < len; i++)
                    for (int k = first; k < 8 - first; k++) {
                        int expect = (i * 4 / len == q) ? c.out[k] : c.in[k];
                        ASSERT_EQ(o[i * ys + (k - 4) * xs], expect) << "line " << i << " sample " << k;
                    }
            }
        }
    }
}

// Explicit weighting rounds at logWD - 1 and only from logWD 1 on; bi-prediction
// rounds at logWD and halves; both clip to 0..255.
TEST(H264DspPlain, WeightedPredictionMatchesHandComputedValues) {
    const Dsp d = PlainDsp();
    // The third row gives (200*127 + 32) >> 6 = 397, plus 100, which clips to 255. The last gives
    // (-800 + 4) >> 3 = -100, plus 10, which clips to 0.
    struct Case {
        int logWD, w, o, in, out;
    } const uni[] = {
        {1, 3, -5, 100, 145},  // (300 + 1) >> 1 = 150, then -5
        {0, 2, 7, 100, 207},   // no rounding at logWD 0
        {6, 127, 100, 200, 255},
        {3, -20, 10, 40, 0},
    };
    for (const Case &c : uni) {
        uint8_t px[4] = {uint8_t(c.in), uint8_t(c.in), uint8_t(c.in), uint8_t(c.in)};
        d.weight(px, 2, 2, 2, c.logWD, c.w, c.o);
        for (uint8_t v : px) EXPECT_EQ(v, c.out) << c.logWD << " " << c.w << " " << c.o;
    }
    uint8_t a[4] = {100, 100, 100, 100};
    const uint8_t b[4] = {50, 50, 50, 50};
    // The first block is both an input and the destination, so the result is read from a. The
    // weights 20 and 44 add up to 64, which the final shift by logWD + 1 = 6 takes out again.
    d.biweight(a, 2, b, 2, 2, 2, 5, 20, 44, 3);  // (2000 + 2200 + 32) >> 6 = 66, then +3
    for (uint8_t v : a) EXPECT_EQ(v, 69);
    uint8_t c[4] = {255, 255, 255, 255};
    const uint8_t z[4] = {0, 0, 0, 0};
    d.biweight(c, 2, z, 2, 2, 2, 0, -128, 127, -1);  // -32640 >> 1 clips to 0
    for (uint8_t v : c) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace vireo::h264::test

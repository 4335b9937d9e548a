// Every SIMD kernel against the plain one on random input, over all sizes,
// positions and modes, at every instruction set level this processor runs.
// Sources are Planes whose readable area is what the interface promises, so
// with AddressSanitizer a read beyond it fails too.
#include <iostream>

#include "dsp_check.h"

namespace vireo::h264::test {
namespace {

// Runs each kernel beside its plain counterpart on the same random input and requires the same
// output, sample for sample. A test names one Dsp entry to ForEachLevel, which passes on the
// tables of the levels that replace it; the test then gives one Plane to plain_ and a second to
// the level's kernel, and compares the two with Same. Where a kernel works in place, the second
// Plane must be copied from the first before either runs. Random values come from rng_, whose
// fixed seed starts afresh with each test, because gtest builds a new fixture for each.
class H264DspSimd : public ::testing::Test {
protected:
    const Dsp plain_ = PlainDsp();
    const std::vector<SimdLevel> levels_ = SimdLevels();
    // The levels of a test share this one generator, so the input a level sees depends on how much
    // the levels before it have drawn.
    std::mt19937 rng_{20261215};

    // Both ends are included, so Rand(0, 3) == 0 holds one time in four. The distribution requires
    // lo <= hi, which callers must keep when they build a range from other random values.
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Calls check(level) for each level with its own version of the entry.
    template <typename Get, typename Check>
    void ForEachLevel(const char *name, Get get, Check check) {
        // A failed ASSERT inside check returns from that lambda only, so the remaining levels are
        // still run and reported.
        for (const SimdLevel &l : levels_) {
            // Function pointers are compared here: a level that has the plain function in this
            // entry would only be compared with itself.
            if (get(l.dsp) == get(plain_)) continue;
            std::cout << "[ checked  ] " << name << " at " << l.name << "\n";
            SCOPED_TRACE(std::string(name) + " at " + l.name);
            check(l.dsp);
        }
    }

    // Random samples; now and then only 0 and 255 to reach the clipping paths.
    void Fill(Plane &p) {
        // One block in four takes the extremes, where sums overshoot 0 or 255 far more often than
        // with evenly spread samples.
        if (Rand(0, 3) == 0)
            p.ForEach([&](uint8_t *s) { *s = Rand(0, 1) ? 255 : 0; });
        else
            p.Randomise(rng_);
    }
};

TEST_F(H264DspSimd, InverseTransforms) {
    // fn points to a member of Dsp that is itself a function pointer, so d.*e.fn fetches the same
    // entry from whichever table is at hand and one loop body serves all four kernels.
    struct Entry {
        const char *name;
        int n;
        bool dcOnly;
        void (*Dsp::*fn)(uint8_t *, int, int16_t *);
    } const entries[] = {
        {"idct4x4_add", 4, false, &Dsp::idct4x4_add},
        {"idct8x8_add", 8, false, &Dsp::idct8x8_add},
        {"idct4x4_dc_add", 4, true, &Dsp::idct4x4_dc_add},
        {"idct8x8_dc_add", 8, true, &Dsp::idct8x8_dc_add},
    };
    for (const Entry &e : entries) {
        ForEachLevel(
            e.name, [&](const Dsp &d) { return d.*e.fn; },
            [&](const Dsp &d) {
                for (int trial = 0; trial < 400; trial++) {
                    // Coefficients the stream may carry keep every intermediate within 16 bits:
                    // dense blocks of moderate values, a few large ones, or a lone DC.
                    alignas(16) int16_t c0[64] = {}, c1[64];
                    // The DC-only kernels are given nothing but a DC, so kind is fixed at 2 for
                    // them; the full transforms get all three kinds, the lone DC included.
                    const int kind = e.dcOnly ? 2 : Rand(0, 2);
                    if (kind == 0) {
                        // An 8x8 block sums 64 terms against 16 for a 4x4 block, so its dense
                        // coefficients get the smaller limit. Two in three are drawn from the
                        // range and the rest stay 0.
                        const int lim = e.n == 4 ? 2000 : 400;
                        for (int i = 0; i < e.n * e.n; i++)
                            c0[i] = static_cast<int16_t>(Rand(0, 2) ? Rand(-lim, lim) : 0);
                    } else if (kind == 1) {
                        // One to four coefficients are set. The positions may coincide, in which
                        // case the later value replaces the earlier one.
                        for (int k = Rand(1, 4); k > 0; k--)
                            c0[Rand(0, e.n * e.n - 1)] = static_cast<int16_t>(Rand(-2000, 2000));
                    } else {
                        // The range stops at 32735 so that adding the rounding term 32 gives at
                        // most 32767 and still fits 16 bits.
                        c0[0] = static_cast<int16_t>(Rand(-32768, 32767 - 32));
                    }
                    // The copy must be made before the first call, because the kernels zero the
                    // coefficients they are given.
                    std::memcpy(c1, c0, sizeof c0);
                    Plane a(e.n, e.n, 0, 0, 0, 0), b(e.n, e.n, 0, 0, 0, 0);
                    Fill(a);
                    // The transforms add to what the block already holds, so both sides must start
                    // from the same samples.
                    b.CopyFrom(a);
                    (plain_.*e.fn)(a.origin(), a.stride(), c0);
                    (d.*e.fn)(b.origin(), b.stride(), c1);
                    ASSERT_TRUE(a.Same(b)) << "trial " << trial;
                    // A kernel has to leave its coefficients at zero. All 64 are looked at even
                    // for a 4x4 block: entries 16 to 63 were zero to begin with, so a stray write
                    // past the block shows up here.
                    for (int i = 0; i < 64; i++) ASSERT_EQ(c1[i], 0) << "coefficient " << i << " left, trial " << trial;
                }
            });
    }
}

// Width, then height. Each side is 2, 4, 8 or 16 and neither is more than twice the other. The
// motion compensation, average and weighting tests all walk this table.
const int kSizes[][2] = {{2, 2}, {2, 4}, {4, 2}, {4, 4}, {4, 8}, {8, 4}, {8, 8}, {8, 16}, {16, 8}, {16, 16}};

TEST_F(H264DspSimd, LumaMotionCompensation) {
    ForEachLevel(
        "luma_mc", [](const Dsp &d) { return d.luma_mc; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                // The low two bits of pos are dx and the next two dy, in quarter samples: pos 6 is
                // dx 2, dy 1. Sixteen values thus cover each pair once.
                for (int pos = 0; pos < 16; pos++) {
                    for (int trial = 0; trial < 4; trial++) {
                        // The source has 3 extra samples on each side, while the destinations have
                        // none.
                        Plane src(w, h, 3, 3, 3, 3), a(w, h, 0, 0, 0, 0), b(w, h, 0, 0, 0, 0);
                        Fill(src);
                        plain_.luma_mc(a.origin(), a.stride(), src.origin(), src.stride(), w, h, pos & 3, pos >> 2);
                        d.luma_mc(b.origin(), b.stride(), src.origin(), src.stride(), w, h, pos & 3, pos >> 2);
                        ASSERT_TRUE(a.Same(b)) << w << "x" << h << " dx " << (pos & 3) << " dy " << (pos >> 2);
                    }
                }
            }
        });
}

TEST_F(H264DspSimd, ChromaMotionCompensation) {
    ForEachLevel(
        "chroma_mc", [](const Dsp &d) { return d.chroma_mc; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                // Chroma positions are in eighths, so pos holds two 3-bit fields: pos 19 is dx 3,
                // dy 2.
                for (int pos = 0; pos < 64; pos++) {
                    Plane src(w, h, 3, 3, 3, 3), a(w, h, 0, 0, 0, 0), b(w, h, 0, 0, 0, 0);
                    Fill(src);
                    plain_.chroma_mc(a.origin(), a.stride(), src.origin(), src.stride(), w, h, pos & 7, pos >> 3);
                    d.chroma_mc(b.origin(), b.stride(), src.origin(), src.stride(), w, h, pos & 7, pos >> 3);
                    ASSERT_TRUE(a.Same(b)) << w << "x" << h << " dx " << (pos & 7) << " dy " << (pos >> 3);
                }
            }
        });
}

// Both planes of a block in one call: each equals the plain one-plane result.
TEST_F(H264DspSimd, ChromaMotionCompensationOfBothPlanes) {
    // The plain chroma2_mc serves only to tell which levels have their own version; the expected
    // samples come from two calls of the plain chroma_mc.
    ForEachLevel(
        "chroma2_mc", [](const Dsp &d) { return d.chroma2_mc; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                for (int pos = 0; pos < 64; pos++) {
                    Plane cb(w, h, 3, 3, 3, 3), cr(w, h, 3, 3, 3, 3);
                    Fill(cb);
                    Fill(cr);
                    Plane a0(w, h, 0, 0, 0, 0), a1(w, h, 0, 0, 0, 0), b0(w, h, 0, 0, 0, 0), b1(w, h, 0, 0, 0, 0);
                    plain_.chroma_mc(a0.origin(), a0.stride(), cb.origin(), cb.stride(), w, h, pos & 7, pos >> 3);
                    plain_.chroma_mc(a1.origin(), a1.stride(), cr.origin(), cr.stride(), w, h, pos & 7, pos >> 3);
                    // The call takes one stride for both destinations and one for both sources, so
                    // the Planes of each pair must share their stride. They do as long as they are
                    // built with the same dimensions.
                    d.chroma2_mc(b0.origin(), b1.origin(), b0.stride(), cb.origin(), cr.origin(), cb.stride(), w, h,
                                 pos & 7, pos >> 3);
                    ASSERT_TRUE(a0.Same(b0)) << "Cb " << w << "x" << h << " dx " << (pos & 7) << " dy " << (pos >> 3);
                    ASSERT_TRUE(a1.Same(b1)) << "Cr " << w << "x" << h << " dx " << (pos & 7) << " dy " << (pos >> 3);
                }
            }
        });
}

TEST_F(H264DspSimd, IntraPrediction) {
    struct Entry {
        const char *name;
        int n;
        void (*Dsp::*fn)(uint8_t *, int, int, int);
    } const entries[] = {{"pred4x4", 4, &Dsp::pred4x4}, {"pred8x8l", 8, &Dsp::pred8x8l}};
    for (const Entry &e : entries) {
        ForEachLevel(
            e.name, [&](const Dsp &d) { return d.*e.fn; },
            [&](const Dsp &d) {
                // Every mode with every set of neighbours; the missing ones hold random
                // samples, which must not show in the prediction.
                for (int mode = 0; mode < 9; mode++)
                    for (int avail = 0; avail < 16; avail++)
                        for (int trial = 0; trial < 20; trial++) {
                            // The margins are one sample to the left, one row above and n more
                            // samples to the right, which gives the row above its above-right
                            // part. Nothing below the block belongs to the input.
                            Plane a(e.n, e.n, 1, 1, e.n, 0), b(e.n, e.n, 1, 1, e.n, 0);
                            Fill(a);
                            b.CopyFrom(a);
                            (plain_.*e.fn)(a.origin(), a.stride(), mode, avail);
                            (d.*e.fn)(b.origin(), b.stride(), mode, avail);
                            ASSERT_TRUE(a.Same(b)) << "mode " << mode << " avail " << avail;
                        }
            });
    }
}

TEST_F(H264DspSimd, BiPredictionAverage) {
    ForEachLevel(
        "avg", [](const Dsp &d) { return d.avg; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                Plane src(w, h, 0, 0, 0, 0), a(w, h, 0, 0, 0, 0), b(w, h, 0, 0, 0, 0);
                Fill(src);
                Fill(a);
                // avg reads its destination as the second prediction and writes the result over
                // it, so b needs the contents of a before either call.
                b.CopyFrom(a);
                plain_.avg(a.origin(), a.stride(), src.origin(), src.stride(), w, h);
                d.avg(b.origin(), b.stride(), src.origin(), src.stride(), w, h);
                ASSERT_TRUE(a.Same(b)) << w << "x" << h;
            }
        });
}

TEST_F(H264DspSimd, WeightedPrediction) {
    ForEachLevel(
        "weight", [](const Dsp &d) { return d.weight; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                for (int trial = 0; trial < 64; trial++) {
                    // logWD 0 is part of the range and means no shift at all, which a kernel with
                    // a fixed rounding step could get wrong.
                    const int logWD = Rand(0, 7), weight = Rand(-128, 127), offset = Rand(-128, 127);
                    Plane a(w, h, 0, 0, 0, 0), b(w, h, 0, 0, 0, 0);
                    Fill(a);
                    b.CopyFrom(a);
                    plain_.weight(a.origin(), a.stride(), w, h, logWD, weight, offset);
                    d.weight(b.origin(), b.stride(), w, h, logWD, weight, offset);
                    ASSERT_TRUE(a.Same(b)) << w << "x" << h << " logWD " << logWD << " w " << weight << " o " << offset;
                }
            }
        });
    ForEachLevel(
        "biweight", [](const Dsp &d) { return d.biweight; },
        [&](const Dsp &d) {
            for (const auto &sz : kSizes) {
                const int w = sz[0], h = sz[1];
                for (int trial = 0; trial < 64; trial++) {
                    // Implicit weights (logWD 5, w0 + w1 = 64) and explicit ones of any value.
                    const bool implicit = Rand(0, 1);
                    const int logWD = implicit ? 5 : Rand(0, 7);
                    // With implicit weights one of the pair can reach 128: w1 = -64 gives w0 =
                    // 128, and w1 = 128 gives w0 = -64. That is one more than a signed byte holds,
                    // so a kernel cannot simply pack the weights into bytes.
                    const int w1 = implicit ? Rand(-64, 128) : Rand(-128, 127);
                    const int w0 = implicit ? 64 - w1 : Rand(-128, 127);
                    const int offset = implicit ? 0 : Rand(-128, 127);
                    Plane src(w, h, 0, 0, 0, 0), a(w, h, 0, 0, 0, 0), b(w, h, 0, 0, 0, 0);
                    Fill(src);
                    Fill(a);
                    b.CopyFrom(a);
                    plain_.biweight(a.origin(), a.stride(), src.origin(), src.stride(), w, h, logWD, w0, w1, offset);
                    d.biweight(b.origin(), b.stride(), src.origin(), src.stride(), w, h, logWD, w0, w1, offset);
                    ASSERT_TRUE(a.Same(b))
                        << w << "x" << h << " logWD " << logWD << " w " << w0 << "," << w1 << " o " << offset;
                }
            }
        });
}

TEST_F(H264DspSimd, Deblocking) {
    using Fn = void (*)(uint8_t *, int, int, int, const int8_t *, const uint8_t *);
    struct Entry {
        const char *name;
        bool chroma, vertical;
        Fn Dsp::*fn;
    } const entries[] = {
        {"deblock_luma_v", false, true, &Dsp::deblock_luma_v},
        {"deblock_luma_h", false, false, &Dsp::deblock_luma_h},
        {"deblock_chroma_v", true, true, &Dsp::deblock_chroma_v},
        {"deblock_chroma_h", true, false, &Dsp::deblock_chroma_h},
    };
    for (const Entry &e : entries) {
        ForEachLevel(
            e.name, [&](const Dsp &d) { return d.*e.fn; },
            [&](const Dsp &d) {
                // The edge is len samples long, and the filter may look at reach samples on either
                // side of it.
                const int len = e.chroma ? 8 : 16, reach = e.chroma ? 2 : 4;
                for (int trial = 0; trial < 2000; trial++) {
                    const int w = e.vertical ? reach : len, h = e.vertical ? len : reach;
                    // The origin is the first sample after the edge. The side before it lies in
                    // the left margin for a vertical edge and in the top margin for a horizontal
                    // one.
                    Plane a(w, h, e.vertical ? reach : 0, e.vertical ? 0 : reach, 0, 0);
                    Plane b(w, h, e.vertical ? reach : 0, e.vertical ? 0 : reach, 0, 0);
                    // Mostly smooth sides with a step across the edge, so that every
                    // branch of the filter is taken; sometimes plain noise.
                    const int alpha = Rand(0, 3) ? Rand(4, 255) : Rand(0, 20);
                    const int beta = Rand(0, 3) ? Rand(2, 18) : Rand(0, 30);
                    // The noise is tied to beta so that neighbours differ by amounts on both sides
                    // of it: with beta 10, noise 12 moves each sample by up to 6 either way, and
                    // two neighbours can be 12 apart.
                    const int noise = Rand(0, 3) ? Rand(0, beta + 2) : 255;
                    // The step likewise runs just past alpha in both directions, so some edges are
                    // filtered and some are left as a real contour.
                    const int step = Rand(-alpha - 4, alpha + 4);
                    // xs moves across the edge and ys along it, so one fill loop serves both
                    // directions.
                    const int s = a.stride(), xs = e.vertical ? 1 : s, ys = e.vertical ? s : 1;
                    for (int i = 0; i < len; i++) {
                        const int base = Rand(0, 255);
                        for (int k = -reach; k < reach; k++) {
                            int v = base + (k >= 0 ? step : 0) + Rand(-noise / 2, noise / 2);
                            // The value is clamped before the cast, or 260 would wrap to 4 and
                            // turn a smooth side into a jump.
                            a.origin()[i * ys + k * xs] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                        }
                    }
                    b.CopyFrom(a);
                    uint8_t bS[4];
                    int8_t tc0[4];
                    const bool uniform = Rand(0, 2) == 0;  // whole edge one strength, as inside a macroblock
                    for (int q = 0; q < 4; q++) {
                        // The first quarter is drawn in either case; on a uniform edge the other
                        // three repeat it. Otherwise strength 4 can stand next to lower ones, and
                        // the kernel has to choose its filter per quarter.
                        bS[q] = static_cast<uint8_t>(uniform && q ? bS[0] : Rand(0, 4));
                        tc0[q] = static_cast<int8_t>(uniform && q ? tc0[0] : Rand(0, 25));
                    }
                    (plain_.*e.fn)(a.origin(), s, alpha, beta, tc0, bS);
                    (d.*e.fn)(b.origin(), s, alpha, beta, tc0, bS);
                    ASSERT_TRUE(a.Same(b)) << "trial " << trial << " alpha " << alpha << " beta " << beta << " bS "
                                           << int(bS[0]) << int(bS[1]) << int(bS[2]) << int(bS[3]);
                }
            });
    }
}

// Both chroma planes in one call: Cb and Cr are two blocks of one plane (same stride), Cr below Cb.
TEST_F(H264DspSimd, DeblockingBothChromaPlanes) {
    using Fn = void (*)(uint8_t *, uint8_t *, int, int, int, const int8_t *, const uint8_t *);
    struct Entry {
        const char *name;
        bool vertical;
        Fn Dsp::*fn;
    } const entries[] = {
        {"deblock_chroma2_v", true, &Dsp::deblock_chroma2_v},
        {"deblock_chroma2_h", false, &Dsp::deblock_chroma2_h},
    };
    for (const Entry &e : entries) {
        ForEachLevel(
            e.name, [&](const Dsp &d) { return d.*e.fn; },
            [&](const Dsp &d) {
                // Vertical edges: 8 rows of each plane; horizontal: 2 rows either side of each.
                const int w = e.vertical ? 2 : 8, h = e.vertical ? 16 : 6, crRow = e.vertical ? 8 : 4;
                // For horizontal edges the 2 rows of margin and 6 of block make 8: Cb uses rows -2
                // to 1 around its edge at row 0, and Cr rows 2 to 5 around its edge at row 4.
                Plane a(w, h, e.vertical ? 2 : 0, e.vertical ? 0 : 2, 0, 0);
                Plane b(w, h, e.vertical ? 2 : 0, e.vertical ? 0 : 2, 0, 0);
                const int s = a.stride(), xs = e.vertical ? 1 : s, ys = e.vertical ? s : 1;
                // The Planes are kept from trial to trial. The fill below writes 2 x 8 x 4 = 64
                // samples, which is the whole area, so no filtered sample from the last trial
                // remains.
                for (int trial = 0; trial < 2000; trial++) {
                    const int alpha = Rand(0, 3) ? Rand(4, 255) : Rand(0, 20);
                    const int beta = Rand(0, 3) ? Rand(2, 18) : Rand(0, 30);
                    for (int plane = 0; plane < 2; plane++) {
                        // Smooth sides with a step across the edge, or noise.
                        const int noise = Rand(0, 3) ? Rand(0, beta + 2) : 255;
                        // Noise and step are drawn per plane while alpha, beta, bS and tc0 are
                        // shared, so the filter may act on one plane and leave the other alone.
                        const int step = Rand(-alpha - 4, alpha + 4);
                        uint8_t *o = a.origin() + plane * crRow * s;
                        for (int i = 0; i < 8; i++) {
                            const int base = Rand(0, 255);
                            for (int k = -2; k < 2; k++) {
                                int v = base + (k >= 0 ? step : 0) + Rand(-noise / 2, noise / 2);
                                o[i * ys + k * xs] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                            }
                        }
                    }
                    b.CopyFrom(a);
                    uint8_t bS[4];
                    int8_t tc0[4];
                    for (int q = 0; q < 4; q++) {
                        // One draw in three gives 4 in the first place and a repeat of bS[0] in
                        // the others, so strength 4 and runs of equal strengths come up often.
                        bS[q] = static_cast<uint8_t>(Rand(0, 2) ? Rand(0, 4) : (q ? bS[0] : 4));
                        tc0[q] = static_cast<int8_t>(Rand(0, 25));
                    }
                    (plain_.*e.fn)(a.origin(), a.origin() + crRow * s, s, alpha, beta, tc0, bS);
                    (d.*e.fn)(b.origin(), b.origin() + crRow * s, s, alpha, beta, tc0, bS);
                    // Both blocks lie in the one Plane, so this also catches a filter for Cb that
                    // writes into the rows of Cr.
                    ASSERT_TRUE(a.Same(b)) << "trial " << trial << " alpha " << alpha << " beta " << beta << " bS "
                                           << int(bS[0]) << int(bS[1]) << int(bS[2]) << int(bS[3]);
                }
            });
    }
}

}  // namespace
}  // namespace vireo::h264::test

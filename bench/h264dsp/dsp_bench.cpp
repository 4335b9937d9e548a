// Plain against best kernels on typical block sizes. Each benchmark name ends in
// /plain or /simd; the ratio of the two is the speed-up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp.h"

namespace {

using vireo::h264::Dsp;

// Samples are one byte each, so this is both the picture width and the byte step from one row to
// the next. An offset of 16 * kStride + 16 is therefore row 16, column 16.
constexpr int kStride = 64;

struct Tables {
    Dsp plain{}, simd{};
    Tables() {
        vireo::h264::DspInitC(&plain);
        vireo::h264::DspInit(&simd);
    }
};
// The tables are filled on the first call and live until the program ends. Registered benchmarks
// keep pointers into them and run long after Register has returned, so they must not become locals
// there.
const Tables &Kernels() {
    static const Tables t;
    return t;
}

// A 64x64 picture of random samples with the block in the middle.
std::vector<uint8_t> Picture(unsigned seed) {
    std::vector<uint8_t> pic(kStride * 64);
    // The same seed gives the same samples every time, so the plain and SIMD runs of one benchmark
    // work on identical input.
    std::mt19937 rng(seed);
    for (auto &p : pic) p = static_cast<uint8_t>(rng() & 255);
    return pic;
}

// dx and dy are in quarter samples. The block starts at row and column 16, so the six-tap luma
// filter, which needs two samples before the block and three after it, stays inside the 64x64
// picture.
void LumaMc(benchmark::State &st, const Dsp *d, int size, int dx, int dy) {
    std::vector<uint8_t> src = Picture(1), dst(kStride * 16);
    for (auto _ : st) {
        // dst holds 16 rows, so 16 is the largest size that fits.
        d->luma_mc(dst.data(), kStride, src.data() + 16 * kStride + 16, kStride, size, size, dx, dy);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// Chroma positions are in eighths of a sample, so dx 3, dy 5 blends in both directions and also
// reads one column and one row beyond the 8x8 block.
void ChromaMc(benchmark::State &st, const Dsp *d, int dx, int dy) {
    std::vector<uint8_t> src = Picture(2), dst(kStride * 8);
    for (auto _ : st) {
        d->chroma_mc(dst.data(), kStride, src.data() + 16 * kStride + 16, kStride, 8, 8, dx, dy);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// Coefficients are cleared by the kernel, so each iteration copies them back in.
void Idct(benchmark::State &st, const Dsp *d, int n) {
    std::vector<uint8_t> pic = Picture(3);
    std::mt19937 rng(4);
    alignas(16) int16_t ref[64] = {}, coef[64];
    // The remainder is 0 to 400, so coefficients run from -200 to 200. With n = 4 just the first
    // 16 are set and the other 48 stay zero.
    for (int i = 0; i < n * n; i++) ref[i] = static_cast<int16_t>(static_cast<int>(rng() % 401) - 200);
    auto fn = n == 4 ? d->idct4x4_add : d->idct8x8_add;
    for (auto _ : st) {
        // This copy is timed too. It is 128 bytes for either transform size and costs both kernel
        // tables the same.
        std::memcpy(coef, ref, sizeof coef);
        fn(pic.data() + 16 * kStride + 16, kStride, coef);
        benchmark::ClobberMemory();
    }
}

// A soft step across the edge so that the filter does work; restored each time.
void Deblock(benchmark::State &st, const Dsp *d, bool chroma, bool vertical, int bs) {
    std::vector<uint8_t> ref(kStride * 32), pic;
    std::mt19937 rng(5);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < kStride; x++) {
            int across = vertical ? x : y;
            // One side of the edge gets 100 to 102 and the other 110 to 112: the step is 8 to 12,
            // while neighbours on the same side differ by at most 2.
            ref[y * kStride + x] = static_cast<uint8_t>((across < 16 ? 100 : 110) + static_cast<int>(rng() % 3));
        }
    const uint8_t bS[4] = {static_cast<uint8_t>(bs), static_cast<uint8_t>(bs), static_cast<uint8_t>(bs),
                           static_cast<uint8_t>(bs)};
    const int8_t tc0[4] = {2, 2, 2, 2};
    // The flag names the direction of the edge, not of the filtering: a vertical edge is filtered
    // across columns.
    auto fn = chroma ? (vertical ? d->deblock_chroma_v : d->deblock_chroma_h)
                     : (vertical ? d->deblock_luma_v : d->deblock_luma_h);
    pic = ref;
    // The pointer is to the first sample past the step: row 8, column 16 for a vertical edge, row
    // 16, column 8 for a horizontal one.
    uint8_t *edge = vertical ? pic.data() + 8 * kStride + 16 : pic.data() + 16 * kStride + 8;
    const int off = static_cast<int>(edge - pic.data());
    for (auto _ : st) {
        // Restore just the samples the filter may change.
        for (int i = 0; i < 16; i++) {
            int at = vertical ? off + i * kStride - 4 : off + (i - 8) * kStride;
            if (vertical || i < 8) std::memcpy(pic.data() + at, ref.data() + at, vertical ? 8 : 16);
        }
        fn(edge, kStride, 40, 6, tc0, bS);
        benchmark::ClobberMemory();
    }
}

// The arguments after f are passed on behind the state and the table, so they must match the tail
// of its parameter list: Idct with 4 runs as Idct(st, &k.plain, 4) and again with &k.simd.
template <typename F, typename... A>
void Register(const std::string &name, F f, A... args) {
    const Tables &k = Kernels();
    benchmark::RegisterBenchmark((name + "/plain").c_str(), f, &k.plain, args...);
    benchmark::RegisterBenchmark((name + "/simd").c_str(), f, &k.simd, args...);
}

}  // namespace

int main(int argc, char **argv) {
    // Quarter-sample positions take different paths in H.264: {0, 0} is a plain copy, {2, 0} and
    // {0, 2} filter in one direction, {2, 2} in both, and those with an odd coordinate average two
    // intermediate results.
    const int pos[][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 1}, {2, 1}, {3, 2}, {1, 3}};
    for (const auto &p : pos)
        Register("luma_mc_16x16/dx" + std::to_string(p[0]) + "dy" + std::to_string(p[1]), LumaMc, 16, p[0], p[1]);
    Register("luma_mc_8x8/dx2dy2", LumaMc, 8, 2, 2);
    Register("luma_mc_8x8/dx1dy1", LumaMc, 8, 1, 1);
    Register("luma_mc_4x4/dx3dy1", LumaMc, 4, 3, 1);
    Register("chroma_mc_8x8/dx3dy5", ChromaMc, 3, 5);
    Register("idct4x4_add", Idct, 4);
    Register("idct8x8_add", Idct, 8);
    // bS 0 returns at once: what is left is the cost of restoring the samples.
    Register("deblock_luma_v/bS0", Deblock, false, true, 0);
    Register("deblock_luma_h/bS0", Deblock, false, false, 0);
    // Strength 4 selects the strong filter, which does not use tc0; strength 2 below takes the
    // normal filter, whose change is clipped by it.
    Register("deblock_luma_v/bS4", Deblock, false, true, 4);
    Register("deblock_luma_h/bS4", Deblock, false, false, 4);
    Register("deblock_luma_v/bS2", Deblock, false, true, 2);
    Register("deblock_luma_h/bS2", Deblock, false, false, 2);
    Register("deblock_chroma_v/bS2", Deblock, true, true, 2);
    Register("deblock_chroma_h/bS2", Deblock, true, false, 2);
    benchmark::Initialize(&argc, argv);
    // A mistyped flag ends the program here, before any benchmark has run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

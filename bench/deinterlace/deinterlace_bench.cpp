// deinterlace_bench IN.yuv WIDTH HEIGHT OUT.yuv [RUNS]
// IN holds I420 frames, each a field pair woven (top field on the even rows). Each
// pair goes through the kit as the module hands it over (top field, then bottom
// field, strides of two rows); OUT receives the frames. Prints the best time per
// frame over RUNS passes (VIREO_DEINTERLACE_SIMD=c: the plain code).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vireo/deinterlace.h"

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: deinterlace_bench IN.yuv WIDTH HEIGHT OUT.yuv [RUNS]\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), runs = argc > 5 ? std::atoi(argv[5]) : 5;
    if (w <= 0 || h <= 0 || (w & 1) || (h & 3)) {
        std::fprintf(stderr, "deinterlace_bench: bad size\n");
        return 2;
    }
    const size_t frameSize = size_t(w) * h * 3 / 2;
    std::vector<uint8_t> in;
    if (FILE *f = std::fopen(argv[1], "rb")) {
        std::vector<uint8_t> buf(1 << 20);
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) in.insert(in.end(), buf.begin(), buf.begin() + n);
        std::fclose(f);
    }
    const size_t frames = in.size() / frameSize;
    if (frames == 0) {
        std::fprintf(stderr, "deinterlace_bench: no frames in %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> out(frames * frameSize);
    double best = 1e30;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        HI_DEINTERLACE_HANDLE kit = nullptr;
        if (HI_InitDeinterlace(&kit, HI_DEINTERLACE_PARAM{w, h / 2, 2 * w, w, w, w / 2}) != HI_DEINTERLACE_OK) return 1;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t *src = &in[i * frameSize];
            uint8_t *dst = &out[i * frameSize];
            const uint8_t *y = src, *u = src + size_t(w) * h, *v = u + size_t(w) * h / 4;
            HI_DEINTERLACE_PLANES planes{dst, dst + size_t(w) * h, dst + size_t(w) * h * 5 / 4};
            HI_Deinterlace(kit, planes, y, u, v, 1);
            HI_Deinterlace(kit, planes, y + w, u + w / 2, v + w / 2, 2);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        HI_ReleaseDeinterlace(kit);
    }
    if (FILE *f = std::fopen(argv[4], "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
    std::printf("frames %zu best %.3f ms total %.4f ms/frame\n", frames, best * 1e3, best * 1e3 / double(frames));
    return 0;
}

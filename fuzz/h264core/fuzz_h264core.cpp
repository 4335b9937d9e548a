// Fuzz target for the H.264 core: the input is an Annex B byte stream, fed in
// pieces whose sizes come from the first byte, then flushed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "h264core.h"

using namespace vireo::h264;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t chunk = size_t(data[0]) * 64 + 1;
    ++data;
    --size;
    CoreAttributes attrs{};
    attrs.word[2] = 22;  // keep pictures small so the fuzzer stays fast
    attrs.word[3] = 18;
    attrs.word[4] = 16;
    H264Core *core = nullptr;
    if (CoreCreate(attrs, &core) != 0) return 0;
    CorePicture pic;
    uint64_t sum = 0;
    auto consume = [&](const CorePicture &p) {
        // Touch the delivered planes so that a stale pointer shows up under ASan.
        for (int y = 0; y < p.height; y += 7) sum += p.plane[0][y * p.strideY + (y % p.width)];
        for (int y = 0; y < p.height / 2; y += 5) sum += p.plane[1][y * p.strideC] + p.plane[2][y * p.strideC];
    };
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        int rc = CoreDecodeFrame(core, data + pos, int32_t(n), int64_t(pos), &pic, 0);
        while (rc == kCoreOk) {
            consume(pic);
            rc = CoreDecodeFrame(core, nullptr, 0, 0, &pic, 0);
        }
    }
    for (int guard = 0; guard < 1000 && CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush) == kCoreOk; ++guard)
        consume(pic);
    CoreDestroy(core);
    return sum == 0xffffffffffffffffull;  // keeps the reads alive
}

#ifndef VIREO_LIBFUZZER
// Plain driver: runs the files given on the command line, then N pseudo-random
// mutations of them (or of nothing): fuzz_h264core [-n N] [files...]
int main(int argc, char **argv) {
    int rounds = 200;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-n" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            continue;
        }
        FILE *f = std::fopen(argv[i], "rb");
        if (!f) continue;
        std::vector<uint8_t> v(1, 64);
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) v.insert(v.end(), buf, buf + n);
        std::fclose(f);
        LLVMFuzzerTestOneInput(v.data(), v.size());
        seeds.push_back(std::move(v));
    }
    std::mt19937 rng(12345);
    for (int r = 0; r < rounds; ++r) {
        std::vector<uint8_t> input;
        if (!seeds.empty()) {
            input = seeds[size_t(r) % seeds.size()];
            if (input.size() > 60000) input.resize(60000);
            int flips = 1 + int(rng() % 40);
            for (int k = 0; k < flips && input.size() > 1; ++k) input[1 + rng() % (input.size() - 1)] = uint8_t(rng());
            input[0] = uint8_t(rng());
        } else {
            input.resize(1 + rng() % 4096);
            for (auto &b : input) b = uint8_t(rng() % 4 ? rng() : 0);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("fuzz_h264core: %zu files, %d generated inputs, no failure\n", seeds.size(), rounds);
    return 0;
}
#endif

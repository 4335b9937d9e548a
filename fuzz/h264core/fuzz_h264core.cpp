// Fuzz target for the H.264 core: the input is an Annex B byte stream, fed in
// pieces whose sizes come from the first byte, then flushed. Without libFuzzer
// the project's standalone driver (fuzz/standalone_main.cpp) runs it.
#include <cstddef>
#include <cstdint>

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

// Holding step-back through one group of pictures of a recording, with the
// picture cache (the engine's default budget) and without it (budget 0: every
// step decodes from the key frame), as a held key does: VQ_StepBackward repeats
// faster than pictures come. Prints pictures per second of each and whether the
// pictures shown were the same (MD5 of each).
// Usage: step_back_bench RECORDING.sdv [KEY_INTERVAL [STEPS [REPEAT_MS]]]
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/picture_cache.h"
#include "engine/core/slots.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

std::string Md5(const uint8_t *data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, size, digest, &n, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_shown;  // every picture shown, hashed after the run

int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *, void *) {
    std::lock_guard<std::mutex> g(g_lock);
    g_shown.emplace_back(data, data + size);
    return 0;
}

size_t Shown() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_shown.size();
}

void WaitIdle(CLS_Player *p) {
    while (p->m_iCurAction != 0 || p->m_Actions.Size() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct Run {
    std::vector<std::string> md5s;  // of the pictures shown, in order
    double seconds = 0;
    double firstMs = 0;  // until the first picture (the step that decodes the group)
};

// Goes to the end of the recording and steps back to its last key frame; then
// holds step-back: the key repeats every `repeatMs`, faster than pictures come,
// so a step is always waiting when the last one ends (the queue keeps one). Timed
// until `steps` pictures have been shown.
bool HoldStepBack(const char *path, int keyInterval, int steps, int repeatMs, Run *run) {
    const int32_t id = VQ_CreatePlayerFromFile(0, path, 0, 0, 0, 0, 0);
    if (id < 0) {
        std::fprintf(stderr, "cannot open %s (%d)\n", path, id);
        return false;
    }
    CLS_Player *p = PlayerOf(id);
    VQ_GoEnd(id);
    WaitIdle(p);
    const int64_t first = p->m_FirstKey.number, last = p->m_uLastFrameNum;
    const int64_t lastKey = first + (last - first) / keyInterval * keyInterval;
    while (p->m_iCurFrameNum > lastKey) {
        VQ_StepBackward(id);
        WaitIdle(p);
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_shown.clear();
    }
    VQ_SetDecCallBack(id, OnPicture, nullptr);
    std::atomic<bool> held{true};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread key([&] {
        while (held) {
            VQ_StepBackward(id);
            std::this_thread::sleep_for(std::chrono::milliseconds(repeatMs));
        }
    });
    bool firstSeen = false;
    while (Shown() < static_cast<size_t>(steps)) {
        if (!firstSeen && Shown() > 0) {
            run->firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            firstSeen = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    held = false;
    key.join();
    WaitIdle(p);
    VQ_SetDecCallBack(id, nullptr, nullptr);
    VQ_DeletePlayer(id);
    std::lock_guard<std::mutex> g(g_lock);
    for (size_t i = 0; i < static_cast<size_t>(steps); ++i)
        run->md5s.push_back(Md5(g_shown[i].data(), g_shown[i].size()));
    std::vector<std::vector<uint8_t>>().swap(g_shown);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: step_back_bench RECORDING.sdv [KEY_INTERVAL [STEPS [REPEAT_MS]]]\n");
        return 2;
    }
    const int keyInterval = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 50;
    const int steps = argc > 3 ? std::max(std::atoi(argv[3]), 1) : keyInterval;
    const int repeatMs = argc > 4 ? std::max(std::atoi(argv[4]), 1) : 10;
    if (VQ_CreateSystem() != 0) return 1;
    const size_t budget = PictureCacheBudget() ? PictureCacheBudget() : kDefaultPictureCacheBytes;
    Run cached, plain;
    // The decoding rule first: the process and the file are then warm for both.
    SetPictureCacheBudget(0);
    if (!HoldStepBack(argv[1], keyInterval, steps, repeatMs, &plain)) return 1;
    SetPictureCacheBudget(budget);
    if (!HoldStepBack(argv[1], keyInterval, steps, repeatMs, &cached)) return 1;
    VQ_DeleteSystem();

    const auto rate = [steps](const Run &r) { return r.seconds > 0 ? steps / r.seconds : 0.0; };
    std::printf(
        "holding step-back from a key frame through the group before it: %d pictures (key interval %d, "
        "key repeat %d ms)\n",
        steps, keyInterval, repeatMs);
    std::printf("with the cache (%zu MB): %.2f s = %.1f pictures/s (first picture after %.0f ms)\n", budget >> 20,
                cached.seconds, rate(cached), cached.firstMs);
    std::printf("without (decoding rule): %.2f s = %.1f pictures/s (first picture after %.0f ms)\n", plain.seconds,
                rate(plain), plain.firstMs);
    std::printf("speed-up: %.1f x\n", rate(plain) > 0 ? rate(cached) / rate(plain) : 0.0);
    const bool same = cached.md5s == plain.md5s;
    std::printf("MD5 of every picture shown equal: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}

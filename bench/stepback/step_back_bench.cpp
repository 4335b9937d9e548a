// Holding step-back through one group of pictures of a recording, as a user
// holding the key does (each step posted once the last one is shown), with the
// picture cache (the engine's default budget) and without it (budget 0: every
// step decodes from the key frame). Prints pictures per second of each and
// whether every step showed the same picture (MD5 of each).
// Usage: step_back_bench RECORDING.sdv [KEY_INTERVAL [STEPS]]
#include <openssl/evp.h>

#include <algorithm>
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

std::mutex g_lock;
std::string g_lastMd5;
int g_pictures = 0;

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

int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *, void *) {
    const std::string md5 = Md5(data, static_cast<size_t>(size));
    std::lock_guard<std::mutex> g(g_lock);
    g_lastMd5 = md5;
    ++g_pictures;
    return 0;
}

void WaitIdle(CLS_Player *p) {
    while (p->m_iCurAction != 0 || p->m_Actions.Size() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct Run {
    std::vector<std::string> md5s;  // of the picture each step showed
    double seconds = 0;
    int pictures = 0;
};

// From the end of the recording back to its last key frame, then `steps` steps
// timed from there.
bool HoldStepBack(const char *path, int keyInterval, int steps, Run *run) {
    const int32_t id = VQ_CreatePlayerFromFile(0, path, 0, 0, 0, 0, 0);
    if (id < 0) {
        std::fprintf(stderr, "cannot open %s (%d)\n", path, id);
        return false;
    }
    CLS_Player *p = PlayerOf(id);
    VQ_SetDecCallBack(id, OnPicture, nullptr);
    VQ_GoEnd(id);
    WaitIdle(p);
    // Up to the group's last key frame: the timed steps start with the step that
    // decodes the group before it from its key frame to its end.
    const int64_t first = p->m_FirstKey.number, last = p->m_uLastFrameNum;
    const int64_t lastKey = first + (last - first) / keyInterval * keyInterval;
    while (p->m_iCurFrameNum > lastKey) {
        VQ_StepBackward(id);
        WaitIdle(p);
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_pictures = 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        VQ_StepBackward(id);
        WaitIdle(p);
        std::lock_guard<std::mutex> g(g_lock);
        run->md5s.push_back(g_lastMd5);
    }
    run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    {
        std::lock_guard<std::mutex> g(g_lock);
        run->pictures = g_pictures;
    }
    VQ_DeletePlayer(id);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: step_back_bench RECORDING.sdv [KEY_INTERVAL [STEPS]]\n");
        return 2;
    }
    const int keyInterval = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 50;
    const int steps = argc > 3 ? std::atoi(argv[3]) : keyInterval;
    if (VQ_CreateSystem() != 0) return 1;
    const size_t budget = PictureCacheBudget() ? PictureCacheBudget() : kDefaultPictureCacheBytes;
    Run cached, plain;
    SetPictureCacheBudget(budget);
    if (!HoldStepBack(argv[1], keyInterval, steps, &cached)) return 1;
    SetPictureCacheBudget(0);
    if (!HoldStepBack(argv[1], keyInterval, steps, &plain)) return 1;
    VQ_DeleteSystem();

    const auto rate = [](const Run &r) { return r.seconds > 0 ? r.pictures / r.seconds : 0.0; };
    std::printf("steps back: %d, from a key frame through the group before it (key interval %d)\n", steps, keyInterval);
    std::printf("with the cache (%zu MB): %d pictures in %.2f s = %.1f pictures/s\n", budget >> 20, cached.pictures,
                cached.seconds, rate(cached));
    std::printf("without (decoding rule): %d pictures in %.2f s = %.1f pictures/s\n", plain.pictures, plain.seconds,
                rate(plain));
    std::printf("speed-up: %.1f x\n", rate(plain) > 0 ? rate(cached) / rate(plain) : 0.0);
    const bool same = cached.md5s == plain.md5s;
    std::printf("MD5 of every step's picture equal: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}

// The sixteen exported Audex functions. Playback calls hold the manager's lock
// for their whole run; the capture calls are serialised by a lock of their own.
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "audex/audex_log.h"
#include "audex/ds_wave_in.h"
#include "audex/wave_out_manager.h"
#include "vireo/audex.h"

using namespace vireo;
using namespace vireo::audex;

namespace {

// Startups not yet matched by a cleanup. The players are deleted when it returns to zero.
std::atomic<int> g_StartupCount{0};

// The single capture device and its lock. An empty waveIn means that capture is not started up,
// and the record calls then return -1.
struct CaptureState {
    std::recursive_mutex lock;
    std::unique_ptr<CDSWaveIn> waveIn;
};

// Built on first use, which C++ makes safe against two threads arriving together, and independent
// of the order of static construction.
CaptureState &Capture() {
    static CaptureState c;
    return c;
}

bool IsPlayerId(int32_t id) {
    return id >= 0 && id < kMaxAudioPlayers;
}

// Runs fn(player) under the manager's lock: -1 for a bad id, -3 for an empty slot.
template <typename Fn>
int32_t WithPlayer(int32_t id, Fn fn) {
    // Checked before the manager is touched, so a bad id never indexes the player array. The codes
    // of fn pass through unchanged.
    if (!IsPlayerId(id)) return -1;
    try {
        CLS_WaveOutManager *m = CLS_WaveOutManager::Instance();
        ScopedLock g(m->m_cs);
        CLS_DSWaveOut *p = m->m_Players[id];
        if (!p) return -3;
        return fn(p);
    } catch (const std::bad_alloc &) {
        // Exceptions must not cross the C interface, so they end here as codes: -2 for lack of
        // memory, -1 for the rest.
        return -2;
    } catch (...) {
        return -1;
    }
}

}  // namespace

extern "C" {

AUDEX_API int32_t AudexStartup(void) {
    try {
        if (++g_StartupCount == 1) CLS_WaveOutManager::Instance();
        CaptureState &c = Capture();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        // Each startup replaces the capture object, and the old one is destroyed before the new
        // one is made.
        c.waveIn.reset();
        std::unique_ptr<CDSWaveIn> w(new (std::nothrow) CDSWaveIn);
        if (!w) {
            AudexLog(kAudexError, "Init wavein failed.\n");
            return g_StartupCount == 1 ? 0 : -1;
        }
        const bool opened = w->Open();
        // Kept even if Open failed, so later record calls still reach the object; only the return
        // value reports the failure.
        c.waveIn = std::move(w);
        return opened ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

AUDEX_API int32_t AudexCleanup(void) {
    try {
        int n = g_StartupCount.load();
        // Lowers the count without ever going below zero. If another thread changed it meanwhile,
        // the exchange fails, loads the new value into n and the test runs again. A surplus
        // cleanup finds 0 and returns at once.
        do {
            if (n <= 0) return 0;
        } while (!g_StartupCount.compare_exchange_weak(n, n - 1));
        if (n - 1 == 0) AudexDeletePlayer(AUDEX_ALL_PLAYERS);
        CaptureState &c = Capture();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        c.waveIn.reset();
    } catch (...) {
    }
    return 0;
}

// Takes the lowest free slot, and the slot's index becomes the player id. With slots 0 and 2 in
// use the new id is 1; with all in use the call returns -1.
AUDEX_API int32_t AudexCreatePlayer(int32_t blockUnit, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    try {
        CLS_WaveOutManager *m = CLS_WaveOutManager::Instance();
        ScopedLock g(m->m_cs);
        int id = -1;
        for (int i = 0; i < kMaxAudioPlayers && id < 0; ++i) {
            if (!m->m_Players[i]) id = i;
        }
        if (id < 0) return -1;
        auto *p = new (std::nothrow) CLS_DSWaveOut(id, blockUnit, channels, samplesPerSec, bitsPerSample);
        if (!p) return -2;
        // Stored before Setup so that a failed setup can be undone through DeleteSlot, like any
        // other player.
        m->m_Players[id] = p;
        if (p->Setup() != 0) {
            m->DeleteSlot(id);
            return -3;
        }
        return id;
    } catch (const std::bad_alloc &) {
        return -2;
    } catch (...) {
        return -3;
    }
}

AUDEX_API int32_t AudexDeletePlayer(int32_t id) {
    try {
        // The special id destroys the whole manager instead of emptying the slots one by one, so
        // it is handled before the range check.
        if (id == AUDEX_ALL_PLAYERS) {
            CLS_WaveOutManager::DestroyInstance();
            return 0;
        }
        // An id out of range is not an error here: deleting always answers 0.
        if (!IsPlayerId(id)) return 0;
        CLS_WaveOutManager *m = CLS_WaveOutManager::Instance();
        ScopedLock g(m->m_cs);
        m->DeleteSlot(id);
    } catch (...) {
    }
    return 0;
}

AUDEX_API int32_t AudexPlayAudio(int32_t id, unsigned char *data, int32_t length, void *) {
    // Rejected before the lock is taken, so an empty push does not wait for other playback calls.
    if (!data || length <= 0) return -1;
    return WithPlayer(id, [&](CLS_DSWaveOut *p) { return p->Push(data, length); });
}

AUDEX_API int32_t AudexPauseAudio(int32_t id) {
    return WithPlayer(id, [](CLS_DSWaveOut *p) { return p->Pause(); });
}

AUDEX_API int32_t AudexResumeAudio(int32_t id) {
    return WithPlayer(id, [](CLS_DSWaveOut *p) { return p->Resume(); });
}

AUDEX_API int32_t AudexStopAudio(int32_t id) {
    return WithPlayer(id, [](CLS_DSWaveOut *p) { return p->Stop(); });
}

AUDEX_API int32_t AudexGetVolume(int32_t id, int32_t *volume) {
    if (!volume) return -1;
    return WithPlayer(id, [&](CLS_DSWaveOut *p) { return p->GetVolume(volume); });
}

AUDEX_API int32_t AudexSetVolume(int32_t id, int32_t volume) {
    return WithPlayer(id, [&](CLS_DSWaveOut *p) { return p->SetVolume(volume); });
}

AUDEX_API int32_t AudexGetBufferSize(int32_t id, int32_t *pending, int32_t *writeCount, int32_t *readCount) {
    // Taken under the manager's lock as well: a player deleted meanwhile is never read.
    const int32_t r =
        WithPlayer(id, [&](CLS_DSWaveOut *p) { return p->GetBufferSize(pending, writeCount, readCount); });
    // An empty slot counts as success here, unlike in the other calls. The lambda has not run
    // then, so the three output values are left as they were.
    return r == -3 ? 0 : r;
}

// Does nothing and reports success.
AUDEX_API int32_t AudexRotate(void) {
    return 0;
}

AUDEX_API int32_t AudexFrame(void) {
    return 0;
}

// The first argument is ignored, since there is only one capture device.
AUDEX_API int32_t AudexStartRecord(int32_t, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    try {
        CaptureState &c = Capture();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        if (!c.waveIn) return -1;
        return c.waveIn->Start(channels, samplesPerSec, bitsPerSample);
    } catch (...) {
        return -1;
    }
}

AUDEX_API int32_t AudexStopRecord(int32_t) {
    try {
        CaptureState &c = Capture();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        if (!c.waveIn) return -1;
        return c.waveIn->Stop();
    } catch (...) {
        return -1;
    }
}

// The callback belongs to the current capture object. AudexStartup replaces that object, so the
// callback has to be set after it.
AUDEX_API int32_t AudexSetAudioCapCallback(int32_t, AUDEX_CAPTURE_CALLBACK callback, void *user) {
    CaptureState &c = Capture();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (!c.waveIn) return -1;
    c.waveIn->SetCallback(callback, user);
    return 0;
}

}  // extern "C"

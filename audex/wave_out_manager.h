// CLS_WaveOutManager: the 64 player slots and the lock every playback call
// holds while it runs. SDL needs no window to play, so the manager has none and
// is ready as soon as it exists.
#pragma once

#include "audex/ds_wave_out.h"
#include "platform/sync.h"

namespace vireo::audex {

constexpr int kMaxAudioPlayers = 64;

class CLS_WaveOutManager {
public:
    // The manager, created on first use.
    static CLS_WaveOutManager *Instance();
    // Deletes every player; the next Instance() starts a new manager.
    static void DestroyInstance();

    CriticalSection m_cs;
    CLS_DSWaveOut *m_Players[kMaxAudioPlayers] = {};

    // Under m_cs: frees the player of a slot.
    void DeleteSlot(int id);

private:
    CLS_WaveOutManager() = default;
    // Players still present at exit are stopped, so no play thread outlives the process's statics.
    ~CLS_WaveOutManager();
    bool m_bCreated = false;
};

}  // namespace vireo::audex

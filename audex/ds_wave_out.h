// CLS_DSWaveOut: one audio player. The caller pushes PCM into the ring; once
// four blocks are queued a play thread moves them into the looping device
// buffer and then refills one block each time the play cursor passes the end of
// a block, keeping about four blocks ahead of what is heard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "audex/cycle_buffer.h"
#include "audex/sound_device.h"
#include "platform/sync.h"

namespace vireo::audex {

enum WaveOutState { kStateCreated = 0, kStatePaused = 1, kStatePlaying = 2, kStateStopped = 3 };

constexpr int kNotifyCount = 50;
constexpr int kStartBlocks = 4;

class CLS_DSWaveOut {
public:
    CLS_DSWaveOut(int id, int blockUnit, int channels, int samplesPerSec, int bitsPerSample);
    virtual ~CLS_DSWaveOut();
    CLS_DSWaveOut(const CLS_DSWaveOut &) = delete;
    CLS_DSWaveOut &operator=(const CLS_DSWaveOut &) = delete;

    // Device set-up: 0, or -4 (no sound system), -6 (no output of this format),
    // -9 (notification positions refused), -10 (no memory for the ring).
    int Setup();
    // Ends the play thread, drops the queue and releases the device objects.
    void Release();

    // Queues PCM and starts the play thread once enough is queued: bytes accepted, or -3.
    int Push(const uint8_t *data, int len);
    int Pause();
    int Resume();
    // Drops the queued sound and sets the device up afresh: 0 or -4 .. -10.
    int Stop();
    int SetVolume(int volume);
    int GetVolume(int *volume);
    // 0, or -1 without a ring.
    int GetBufferSize(int *pending, int *writeCount, int *readCount);

    int State() const { return m_iState.load(); }
    bool Initialised() const { return m_bInitialised; }
    int BlockSize() const { return m_iBlockSize; }

private:
    void StopThread();
    void ThreadWavePlay();
    void Refill(uint8_t *work);
    uint8_t Silence() const { return m_iBitsPerSample == 8 ? 0x80 : 0; }

    int m_iId;
    std::atomic<int> m_iState{kStateCreated};
    int m_iChannels;
    int m_iSamplesPerSec;
    int m_iBitsPerSample;
    bool m_bInitialised = false;
    int m_iBlockSize;
    int m_iBufferSize;
    WaveFormat m_Format;
    std::unique_ptr<SoundSystem> m_pDevice;
    std::unique_ptr<SoundBuffer> m_pBuffer;
    uint32_t m_uWritePos = 0;
    Event m_NotifyEvents[kNotifyCount];
    std::thread m_PlayThread;
    std::atomic<bool> m_bThreadRunning{false};
    Event m_StopEvent;
    std::unique_ptr<CLS_CycleBuffer> m_pRing;
};

// Volume scale 0..65535 to an attenuation in hundredths of a decibel and back.
// Attenuations below -10000 come out as they are; the device refuses them.
int32_t VolumeToAttenuation(int volume);
int AttenuationToVolume(int32_t attenuation);

}  // namespace vireo::audex

// CDSWaveIn: microphone capture. The device fills a looping capture buffer of
// 50 capture blocks; the capture thread wakes at each block boundary, takes the
// whole blocks captured since its last read, and hands them to the callback in
// blocks of exactly 640 bytes, keeping the remainder for the next read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audex/sound_device.h"
#include "platform/sync.h"
#include "vireo/audex.h"

namespace vireo::audex {

constexpr int kHandOverBytes = 640;

class CDSWaveIn {
public:
    CDSWaveIn();
    virtual ~CDSWaveIn();
    CDSWaveIn(const CDSWaveIn &) = delete;
    CDSWaveIn &operator=(const CDSWaveIn &) = delete;

    // Opens the default capture device: true when there is one.
    bool Open();
    int Start(int channels, int samplesPerSec, int bitsPerSample);
    int Stop();
    void SetCallback(AUDEX_CAPTURE_CALLBACK callback, void *user);
    bool Recording() const { return m_bRecording; }
    int CaptureBlockSize() const { return m_iCaptureBlock; }

    // Sizes the hand-over buffer for capture blocks of this size; false without memory.
    bool PrepareHandOver(int captureBlock);
    // One capture read (exposed for tests): false when the device failed.
    bool CaptureRead();
    // The hand-over step on its own (exposed for tests): appends the bytes and
    // hands out whole 640-byte blocks while more than one block's worth is held.
    void HandOver(const uint8_t *data, int len);
    int HeldBytes() const { return m_iHeld; }

private:
    void Thread();

    std::atomic<AUDEX_CAPTURE_CALLBACK> m_pCallback{nullptr};
    std::atomic<void *> m_pUser{nullptr};
    Event m_NotifyEvent;
    Event m_QuitEvent{true, false};
    std::atomic<bool> m_bRecording{false};
    static constexpr int kNotifyCount = 50;
    std::unique_ptr<SoundSystem> m_pDevice;
    std::unique_ptr<CaptureBuffer> m_pBuffer;
    int m_iBufferSize = 0;
    int m_iNextRead = 0;
    int m_iCaptureBlock = 0;
    std::thread m_Thread;
    std::vector<uint8_t> m_HandOver;
    int m_iHeld = 0;
    std::vector<uint8_t> m_Read;
};

}  // namespace vireo::audex

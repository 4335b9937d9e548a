// The sound device layer Audex plays and records through, over SDL2 audio: a
// looping playback buffer whose play cursor advances with the sound card and
// signals an event as it passes each notification offset, volume in hundredths
// of a decibel, and a looping capture buffer with a read position. The backend
// is SDL's choice (SDL_AUDIODRIVER: pulseaudio, pipewire, alsa; dummy and disk
// in tests).
#pragma once

#include <SDL2/SDL.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync.h"

namespace vireo::audex {

struct WaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint32_t avgBytesPerSec = 16000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t extraBytes = 0;
};

WaveFormat MakeWaveFormat(int channels, int samplesPerSec, int bitsPerSample);

struct NotifyPosition {
    uint32_t offset;  // byte offset in the buffer
    Event *event;     // signalled as the cursor passes the offset
};

// The audio subsystem of one device user: opened on construction, released on
// destruction (reference-counted by SDL).
class SoundSystem {
public:
    SoundSystem();
    virtual ~SoundSystem();
    SoundSystem(const SoundSystem &) = delete;
    SoundSystem &operator=(const SoundSystem &) = delete;
    bool IsOpen() const { return m_bOpen; }
    // True when the backend can record (a capture device exists or cannot be counted).
    bool HasCaptureDevice() const;

private:
    bool m_bOpen = false;
};

// Both buffers share the cursor and notification bookkeeping.
class LoopingBuffer {
public:
    virtual ~LoopingBuffer();
    LoopingBuffer(const LoopingBuffer &) = delete;
    LoopingBuffer &operator=(const LoopingBuffer &) = delete;

    uint32_t Size() const { return static_cast<uint32_t>(m_Data.size()); }
    // Offsets must lie inside the buffer; false otherwise (nothing is changed).
    bool SetNotificationPositions(const NotifyPosition *positions, int count);
    // Direct access to `bytes` bytes from `offset` (wrapping: one or two spans);
    // the device waits while a lock is held. Unlock ends it.
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t **p1, uint32_t *n1, uint8_t **p2, uint32_t *n2);
    void Unlock();

protected:
    LoopingBuffer() = default;
    bool OpenDevice(const WaveFormat &format, uint32_t bytes, bool capture);
    // Moves the cursor over `len` bytes, signalling every notification it passes.
    void AdvanceLocked(uint32_t len);
    static void Callback(void *self, Uint8 *stream, int len);
    virtual void Transfer(uint8_t *stream, uint32_t len) = 0;  // under m_Lock

    SDL_AudioDeviceID m_Device = 0;
    WaveFormat m_Format;
    std::vector<uint8_t> m_Data;
    std::recursive_mutex m_Lock;
    std::unique_lock<std::recursive_mutex> m_Locked;
    uint32_t m_Cursor = 0;
    bool m_bRunning = false;
    int m_iPulls = 0;  // device requests so far, up to kSettledPulls
    std::condition_variable_any m_Pulled;
    std::vector<NotifyPosition> m_Notify;
};

// A playback ("secondary") buffer.
class SoundBuffer : public LoopingBuffer {
public:
    // Null when the backend cannot open an output of this format.
    static std::unique_ptr<SoundBuffer> Create(const SoundSystem &system, const WaveFormat &format, uint32_t bytes);
    ~SoundBuffer() override;

    bool Play();  // always looping
    bool Stop();
    bool SetCurrentPosition(uint32_t offset);
    // Play cursor, and the write cursor (where it is safe to write: the play cursor when stopped).
    bool GetCurrentPosition(uint32_t *play, uint32_t *write);
    // Nothing is ever lost, so nothing needs restoring.
    bool Restore() { return true; }
    // Attenuation in hundredths of a decibel, 0 (full) to -10000 (silent); false outside.
    bool SetVolume(int32_t hundredthsDb);
    bool GetVolume(int32_t *hundredthsDb);

private:
    SoundBuffer() = default;
    void Transfer(uint8_t *stream, uint32_t len) override;
    int32_t m_Volume = 0;
    float m_Gain = 1.0f;
};

// A capture buffer: the device writes at the cursor; everything behind it is readable.
class CaptureBuffer : public LoopingBuffer {
public:
    static std::unique_ptr<CaptureBuffer> Create(const SoundSystem &system, const WaveFormat &format, uint32_t bytes);
    ~CaptureBuffer() override;
    bool Start();  // always looping
    bool Stop();
    bool GetCurrentPosition(uint32_t *capture, uint32_t *read);

private:
    CaptureBuffer() = default;
    void Transfer(uint8_t *stream, uint32_t len) override;
};

// Gain for an attenuation in hundredths of a decibel (exposed for tests).
float GainOf(int32_t hundredthsDb);

}  // namespace vireo::audex

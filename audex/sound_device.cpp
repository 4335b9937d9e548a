/*
 * Builds looping play and capture buffers with position notifications on top of SDL's audio
 * callback. SDL calls Callback on its own thread; it takes the buffer's mutex and runs the
 * Transfer of the derived class, which copies between the device stream and m_Data and then has
 * AdvanceLocked move the cursor and signal the events passed. Users reach the same bytes between
 * Lock and Unlock, which hold that mutex and so keep the callback out. A SoundSystem has to
 * outlive the buffers created from it.
 */
#include "audex/sound_device.h"

#include <cmath>
#include <cstring>

namespace vireo::audex {

namespace {

// Returns 0 for other widths, such as 24 bits, which OpenDevice takes as a refusal.
SDL_AudioFormat SdlFormat(int bits) {
    switch (bits) {
        case 8: return AUDIO_U8;
        case 16: return AUDIO_S16LSB;
        case 32: return AUDIO_S32LSB;
        default: return 0;
    }
}

// About 32 ms of device buffering: short enough for the notifications to follow
// the sound closely, long enough not to starve a busy machine.
Uint16 DeviceSamples(uint32_t rate) {
    // Picks the first power of two that reaches a 32nd of the rate, capped at 8192: 8000 Hz needs
    // 250 and gets 256, 48000 Hz needs 1500 and gets 2048.
    Uint16 n = 64;
    while (n < 8192 && n < rate / 32) n = static_cast<Uint16>(n * 2);
    return n;
}

// Callbacks an output must have received before OpenDevice stops waiting for it.
constexpr int kSettledPulls = 3;

}  // namespace

// Stereo 16-bit at 44100 Hz gives frames of 4 bytes and 176400 bytes per second. Fewer than 8 bits
// give a blockAlign of 0, which OpenDevice refuses.
WaveFormat MakeWaveFormat(int channels, int samplesPerSec, int bitsPerSample) {
    WaveFormat f;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = static_cast<uint32_t>(samplesPerSec);
    f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    f.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    return f;
}

// Amplitude gain, so 20 dB is a factor of ten: -2000 gives 0.1. The lowest setting is exact
// silence, not the 0.00001 the formula would give.
float GainOf(int32_t hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

SoundSystem::SoundSystem() {
    m_bOpen = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SoundSystem::~SoundSystem() {
    // SDL counts subsystem starts, so only a successful one may be paired with a quit.
    if (m_bOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundSystem::HasCaptureDevice() const {
    // SDL returns -1 when it cannot list the devices, though a default one may still open; only a
    // definite 0 means none.
    return m_bOpen && SDL_GetNumAudioDevices(1) != 0;
}

LoopingBuffer::~LoopingBuffer() {
    // Closing waits for a running callback, which needs the lock: never close under it.
    if (m_Device) SDL_CloseAudioDevice(m_Device);
}

bool LoopingBuffer::OpenDevice(const WaveFormat &format, uint32_t bytes, bool capture) {
    const SDL_AudioFormat sdl = SdlFormat(format.bitsPerSample);
    // A size in whole frames keeps any frame from being split where the ring wraps.
    if (!sdl || format.channels < 1 || format.channels > 8 || format.samplesPerSec == 0 || bytes == 0 ||
        format.blockAlign == 0 || bytes % format.blockAlign != 0)
        return false;
    m_Format = format;
    // Format and data must be ready before the device opens, since the callback uses both.
    // Unsigned 8-bit sound is silent at 0x80, the other formats at 0.
    m_Data.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = sdl;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = DeviceSamples(format.samplesPerSec);
    want.callback = &LoopingBuffer::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no changes, so SDL converts where needed and the callback sees exactly
    // the requested format. The device starts paused.
    m_Device = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
    if (!m_Device) return false;
    // An output runs from now on and the buffer decides whether it plays; an input
    // runs only while recording, so that nothing is taken from the source before.
    if (!capture) {
        SDL_PauseAudioDevice(m_Device, 0);
        // A sound server may give a stream that starts on an idle sink a long
        // latency of its own, fixed by the first data it is given. Waiting until
        // the device asks for data regularly keeps the player's first blocks out
        // of that start.
        std::unique_lock<std::recursive_mutex> l(m_Lock);
        // The wait releases the mutex, which Callback needs to count its pulls. A timeout is not
        // an error: the buffer is used after 1.5 seconds regardless.
        m_Pulled.wait_for(l, std::chrono::milliseconds(1500), [this] { return m_iPulls >= kSettledPulls; });
    }
    return true;
}

void LoopingBuffer::Callback(void *self, Uint8 *stream, int len) {
    auto *b = static_cast<LoopingBuffer *>(self);
    std::lock_guard<std::recursive_mutex> g(b->m_Lock);
    b->Transfer(stream, static_cast<uint32_t>(len));
    // Counted only until settled: the device asks for as long as the buffer lives.
    if (b->m_iPulls < kSettledPulls && ++b->m_iPulls == kSettledPulls) b->m_Pulled.notify_all();
}

// Called with m_Lock held. An event fires when its offset lies in the len bytes from the cursor,
// across the wrap too: with size 1000, cursor 900 and len 200, offsets 999 and 99 fire but 100
// does not. Adding size first keeps the unsigned difference from going below zero.
void LoopingBuffer::AdvanceLocked(uint32_t len) {
    const uint32_t size = Size();
    const uint32_t from = m_Cursor;
    for (const NotifyPosition &n : m_Notify) {
        if ((n.offset + size - from) % size < len) n.event->Set();
    }
    m_Cursor = static_cast<uint32_t>((static_cast<uint64_t>(from) + len) % size);
}

// All entries are checked before the old list is replaced, so a refused call changes nothing. Only
// pointers to the events are kept; the events must outlive their use here.
bool LoopingBuffer::SetNotificationPositions(const NotifyPosition *positions, int count) {
    if (count < 0 || (count > 0 && !positions)) return false;
    for (int i = 0; i < count; ++i) {
        if (positions[i].offset >= Size() || !positions[i].event) return false;
    }
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_Notify.assign(positions, positions + count);
    return true;
}

// Gives direct access to a range, in two parts if it wraps: with size 1000, offset 900 and 300
// bytes, n1 is 100 and n2 is 200. A caller that passes no p2 reaches only the first part.
bool LoopingBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t **p1, uint32_t *n1, uint8_t **p2, uint32_t *n2) {
    const uint32_t size = Size();
    if (!p1 || !n1 || offset >= size || bytes == 0 || bytes > size) return false;
    std::unique_lock<std::recursive_mutex> l(m_Lock);
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = m_Data.data() + offset;
    *n1 = first;
    if (p2) *p2 = first < bytes ? m_Data.data() : nullptr;
    if (n2) *n2 = bytes - first;
    // Keeps the mutex held after returning. The audio callback stalls until Unlock, which must
    // come soon and from the same thread.
    m_Locked = std::move(l);
    return true;
}

void LoopingBuffer::Unlock() {
    if (m_Locked.owns_lock()) m_Locked.unlock();
}

std::unique_ptr<SoundBuffer> SoundBuffer::Create(const SoundSystem &system, const WaveFormat &format, uint32_t bytes) {
    if (!system.IsOpen()) return nullptr;
    std::unique_ptr<SoundBuffer> b(new (std::nothrow) SoundBuffer);
    if (!b || !b->OpenDevice(format, bytes, false)) return nullptr;
    return b;
}

// Closed here and not left to the base class, because a callback arriving after this part is
// destroyed could no longer reach this Transfer.
SoundBuffer::~SoundBuffer() {
    if (m_Device) {
        SDL_CloseAudioDevice(m_Device);
        m_Device = 0;
    }
}

void SoundBuffer::Transfer(uint8_t *stream, uint32_t len) {
    const uint8_t silence = m_Format.bitsPerSample == 8 ? 0x80 : 0;
    // The cursor stays put and no event fires while stopped, so Play continues from the same byte.
    if (!m_bRunning) {
        std::memset(stream, silence, len);
        return;
    }
    const uint32_t size = Size();
    for (uint32_t done = 0; done < len;) {
        // Each piece ends at the ring's end at the latest, so a request longer than the ring
        // simply goes round again. Played bytes are not cleared: a block nobody refills is heard
        // again on the next lap.
        const uint32_t n = std::min(len - done, size - ((m_Cursor + done) % size));
        std::memcpy(stream + done, m_Data.data() + (m_Cursor + done) % size, n);
        done += n;
    }
    // The gain is applied to the device's copy, not the ring, so a new volume also affects sound
    // already queued.
    if (m_Gain < 1.0f) {
        if (m_Format.bitsPerSample == 16) {
            for (uint32_t i = 0; i + 1 < len; i += 2) {
                int16_t s;
                std::memcpy(&s, stream + i, 2);
                s = static_cast<int16_t>(std::lrint(s * m_Gain));
                std::memcpy(stream + i, &s, 2);
            }
        } else if (m_Format.bitsPerSample == 8) {
            // Scales around the midpoint 128: a sample of 228 at gain 0.5 becomes 178.
            for (uint32_t i = 0; i < len; ++i)
                stream[i] = static_cast<uint8_t>(128 + std::lrint((stream[i] - 128) * m_Gain));
        } else {
            for (uint32_t i = 0; i + 3 < len; i += 4) {
                int32_t s;
                std::memcpy(&s, stream + i, 4);
                // Goes through double because a float cannot hold every 32-bit sample exactly.
                s = static_cast<int32_t>(std::llrint(static_cast<double>(s) * m_Gain));
                std::memcpy(stream + i, &s, 4);
            }
        }
    }
    AdvanceLocked(len);
}

bool SoundBuffer::Play() {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_bRunning = true;
    return true;
}

bool SoundBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_bRunning = false;
    return true;
}

bool SoundBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= Size()) return false;
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    // Rounds down to a whole frame: offset 10 with 4-byte frames becomes 8.
    m_Cursor = offset - offset % m_Format.blockAlign;
    return true;
}

// Both positions are the same cursor: bytes before it have already been copied to SDL.
bool SoundBuffer::GetCurrentPosition(uint32_t *play, uint32_t *write) {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    if (play) *play = m_Cursor;
    if (write) *write = m_Cursor;
    return true;
}

bool SoundBuffer::SetVolume(int32_t hundredthsDb) {
    // An out-of-range value is refused and the old volume stays.
    if (hundredthsDb > 0 || hundredthsDb < -10000) return false;
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_Volume = hundredthsDb;
    m_Gain = GainOf(hundredthsDb);
    return true;
}

bool SoundBuffer::GetVolume(int32_t *hundredthsDb) {
    if (!hundredthsDb) return false;
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    *hundredthsDb = m_Volume;
    return true;
}

std::unique_ptr<CaptureBuffer> CaptureBuffer::Create(const SoundSystem &system, const WaveFormat &format,
                                                     uint32_t bytes) {
    if (!system.IsOpen()) return nullptr;
    std::unique_ptr<CaptureBuffer> b(new (std::nothrow) CaptureBuffer);
    if (!b || !b->OpenDevice(format, bytes, true)) return nullptr;
    return b;
}

// As for SoundBuffer, no callback may run once this part is gone.
CaptureBuffer::~CaptureBuffer() {
    if (m_Device) {
        SDL_CloseAudioDevice(m_Device);
        m_Device = 0;
    }
}

// Input arriving while stopped is discarded. Otherwise it overwrites the oldest bytes whether or
// not they were read; keeping up is the reader's task.
void CaptureBuffer::Transfer(uint8_t *stream, uint32_t len) {
    if (!m_bRunning) return;
    const uint32_t size = Size();
    for (uint32_t done = 0; done < len;) {
        const uint32_t at = (m_Cursor + done) % size;
        const uint32_t n = std::min(len - done, size - at);
        std::memcpy(m_Data.data() + at, stream + done, n);
        done += n;
    }
    AdvanceLocked(len);
}

bool CaptureBuffer::Start() {
    {
        std::lock_guard<std::recursive_mutex> g(m_Lock);
        m_bRunning = true;
    }
    // The flag is set first so the first captured data is kept. The mutex is released by now
    // because this call can wait for a callback that needs it.
    SDL_PauseAudioDevice(m_Device, 0);
    return true;
}

bool CaptureBuffer::Stop() {
    // Pausing waits for a callback in progress, which needs the lock.
    SDL_PauseAudioDevice(m_Device, 1);
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    // Data and cursor stay as they are, which lets CDSWaveIn::Stop collect the last whole blocks
    // afterwards.
    m_bRunning = false;
    return true;
}

bool CaptureBuffer::GetCurrentPosition(uint32_t *capture, uint32_t *read) {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    if (capture) *capture = m_Cursor;
    if (read) *read = m_Cursor;
    return true;
}

}  // namespace vireo::audex

#if defined(VIREO_SANITIZE_BUILD)
// The sound-server client libraries SDL loads (D-Bus, PulseAudio) keep a few
// allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this function by its name and reads one pattern per line.
    return "leak:libdbus-1.so\nleak:libpulse.so\nleak:libpulsecommon\n";
}
#endif

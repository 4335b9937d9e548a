#include "audex/ds_wave_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audex/audex_log.h"
#include "audex/pcm_dump.h"

namespace vireo::audex {

int32_t VolumeToAttenuation(int volume) {
    if (volume <= 0) return -10000;
    if (volume >= 65535) return 0;
    return static_cast<int32_t>(5000.0 * std::log10(volume / 65535.0));
}

int AttenuationToVolume(int32_t attenuation) {
    if (attenuation == -10000) return 0;
    const int percent = static_cast<int>(std::pow(10.0, attenuation / 5000.0) * 100.0 + 0.5);
    return percent * 65535 / 100;
}

CLS_DSWaveOut::CLS_DSWaveOut(int id, int blockUnit, int channels, int samplesPerSec, int bitsPerSample)
    : m_iId(id),
      m_iChannels(static_cast<int16_t>(channels)),
      m_iSamplesPerSec(samplesPerSec),
      m_iBitsPerSample(static_cast<int16_t>(bitsPerSample)),
      m_iBlockSize(4 * blockUnit),
      m_iBufferSize(4 * blockUnit * kNotifyCount) {}

CLS_DSWaveOut::~CLS_DSWaveOut() {
    Release();
}

int CLS_DSWaveOut::Setup() {
    auto device = std::make_unique<SoundSystem>();
    if (!device->IsOpen()) return -4;
    // (There is no cooperative level to set: any process may play.)
    m_Format = MakeWaveFormat(m_iChannels, m_iSamplesPerSec, m_iBitsPerSample);
    if (m_iBlockSize <= 0 || m_Format.blockAlign == 0) return -6;
    std::unique_ptr<SoundBuffer> buffer = SoundBuffer::Create(*device, m_Format, static_cast<uint32_t>(m_iBufferSize));
    if (!buffer) return -6;
    NotifyPosition positions[kNotifyCount];
    for (int i = 0; i < kNotifyCount; ++i) {
        m_NotifyEvents[i].Reset();
        positions[i] = {static_cast<uint32_t>((i + 1) * m_iBlockSize - 1), &m_NotifyEvents[i]};
    }
    if (!buffer->SetNotificationPositions(positions, kNotifyCount)) return -9;
    std::unique_ptr<CLS_CycleBuffer> ring(new (std::nothrow) CLS_CycleBuffer(m_iBufferSize));
    if (!ring || !ring->Valid()) return -10;
    m_pDevice = std::move(device);
    m_pBuffer = std::move(buffer);
    m_pRing = std::move(ring);
    m_uWritePos = 0;
    m_bInitialised = true;
    return 0;
}

void CLS_DSWaveOut::StopThread() {
    if (!m_PlayThread.joinable()) return;
    m_StopEvent.Set();
    m_PlayThread.join();
}

void CLS_DSWaveOut::Release() {
    StopThread();
    if (m_pRing) m_pRing->Reset();
    if (m_pBuffer) {
        m_pBuffer->Stop();
        m_uWritePos = 0;
        m_iState = kStateStopped;
        ClosePcmDump();
    }
    m_pBuffer.reset();
    m_pDevice.reset();
    m_pRing.reset();
    m_bInitialised = false;
}

int CLS_DSWaveOut::Push(const uint8_t *data, int len) {
    if (!m_bInitialised && Setup() != 0) return -3;
    const int accepted = m_pRing->Write(data, len);
    DumpPcm(data, len);
    if (m_PlayThread.joinable() && !m_bThreadRunning) m_PlayThread.join();
    if (!m_PlayThread.joinable() && m_pRing->Pending() >= kStartBlocks * m_iBlockSize) {
        m_StopEvent.Reset();
        m_bThreadRunning = true;
        try {
            m_PlayThread = std::thread(&CLS_DSWaveOut::ThreadWavePlay, this);
            m_iState = kStatePlaying;
        } catch (...) {
            m_bThreadRunning = false;
        }
    }
    return accepted;
}

int CLS_DSWaveOut::Pause() {
    if (!m_bInitialised) return 0;
    if (!m_pBuffer->Stop()) return -11;
    m_iState = kStatePaused;
    return 0;
}

int CLS_DSWaveOut::Resume() {
    if (!m_bInitialised) return 0;
    if (!m_pBuffer->Play()) return -12;
    m_iState = kStatePlaying;
    return 0;
}

int CLS_DSWaveOut::Stop() {
    Release();
    return Setup();
}

int CLS_DSWaveOut::SetVolume(int volume) {
    if (!m_bInitialised) return -1;
    return m_pBuffer->SetVolume(VolumeToAttenuation(volume)) ? 0 : -14;
}

int CLS_DSWaveOut::GetVolume(int *volume) {
    if (!volume || !m_bInitialised) return -1;
    int32_t attenuation = 0;
    if (!m_pBuffer->GetVolume(&attenuation)) return -13;
    *volume = AttenuationToVolume(attenuation);
    return 0;
}

int CLS_DSWaveOut::GetBufferSize(int *pending, int *writeCount, int *readCount) {
    if (!m_pRing) return -1;
    m_pRing->Counts(pending, writeCount, readCount);
    return 0;
}

void CLS_DSWaveOut::Refill(uint8_t *work) {
    if (m_iState != kStatePlaying) return;
    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    const uint32_t block = static_cast<uint32_t>(m_iBlockSize);
    if (!m_pBuffer->Lock(m_uWritePos, block, &p1, &n1, &p2, &n2)) {
        m_pBuffer->Restore();
        if (!m_pBuffer->Lock(m_uWritePos, block, &p1, &n1, &p2, &n2)) return;
    }
    const int got = m_pRing->Read(work, m_iBlockSize);
    if (got < m_iBlockSize) std::memset(work + got, Silence(), static_cast<size_t>(m_iBlockSize - got));
    std::memcpy(p1, work, n1);
    m_uWritePos = (m_uWritePos + n1) % static_cast<uint32_t>(m_iBufferSize);
    if (p2 && n2) {
        std::memcpy(p2, work + n1, n2);
        m_uWritePos = (m_uWritePos + n2) % static_cast<uint32_t>(m_iBufferSize);
    }
    m_pBuffer->Unlock();
}

void CLS_DSWaveOut::ThreadWavePlay() {
    std::vector<uint8_t> work(static_cast<size_t>(kStartBlocks * m_iBlockSize), 0);
    // A resume after a stop sets the fresh buffer playing silence before any sound
    // is queued, and the notifications it passes meanwhile stay signalled. Taken
    // now, each would write one more block ahead of the cursor and put that much
    // silence between the picture and its sound. Play starts over from the first
    // block with none pending.
    m_pBuffer->Stop();
    for (Event &e : m_NotifyEvents) e.Reset();
    const int got = m_pRing->Read(work.data(), kStartBlocks * m_iBlockSize);
    if (got > 0) {
        // The first blocks go to the start of the buffer, where play begins. (A
        // resume after a stop has the buffer running already, so its write
        // cursor is no longer the start.)
        uint8_t *p1 = nullptr;
        uint32_t n1 = 0;
        if (m_pBuffer->Lock(0, static_cast<uint32_t>(kStartBlocks * m_iBlockSize), &p1, &n1, nullptr, nullptr)) {
            std::memcpy(p1, work.data(), std::min<size_t>(static_cast<size_t>(got), n1));
            m_uWritePos = static_cast<uint32_t>(got);
            m_pBuffer->Unlock();
        }
    }
    m_pBuffer->SetCurrentPosition(0);
    if (!m_pBuffer->Play()) {
        m_pBuffer->Restore();
        m_bThreadRunning = false;
        return;
    }
    // Notifications are taken in ring order. Waiting only for the one that follows
    // the last accepted keeps each later one signalled until its turn, so a late
    // wake-up never loses a refill.
    Event *all[1 + kNotifyCount];
    all[0] = &m_StopEvent;
    for (int i = 0; i < kNotifyCount; ++i) all[1 + i] = &m_NotifyEvents[i];
    int next = -1;
    for (;;) {
        int index;
        if (next < 0) {
            const int r = Event::WaitAny(all, 1 + kNotifyCount);
            if (r <= 0) break;
            index = r - 1;
        } else {
            Event *pair[2] = {&m_StopEvent, &m_NotifyEvents[next]};
            if (Event::WaitAny(pair, 2) != 1) break;
            index = next;
        }
        next = (index + 1) % kNotifyCount;
        Refill(work.data());
    }
    m_pBuffer->Stop();
    m_bThreadRunning = false;
}

}  // namespace vireo::audex

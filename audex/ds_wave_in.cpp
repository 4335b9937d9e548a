/*
 * Runs a capture thread that sleeps until the device crosses a block boundary, then copies the new
 * blocks out of the looping buffer and passes them to the callback in fixed pieces. Open must
 * succeed before Start, which sizes the buffers, registers the notifications and launches the
 * thread. m_iNextRead, m_Read and m_HandOver have no lock of their own, so Stop joins the thread
 * before it does the last read itself.
 */
#include "audex/ds_wave_in.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audex/audex_log.h"

namespace vireo::audex {

CDSWaveIn::CDSWaveIn() = default;

// The thread uses the buffer, and the buffer's device needs the sound system, so they go in that
// order.
CDSWaveIn::~CDSWaveIn() {
    Stop();
    m_pBuffer.reset();
    m_pDevice.reset();
}

bool CDSWaveIn::Open() {
    m_pDevice = std::make_unique<SoundSystem>();
    if (!m_pDevice->HasCaptureDevice()) {
        m_pDevice.reset();
        return false;
    }
    return true;
}

void CDSWaveIn::SetCallback(AUDEX_CAPTURE_CALLBACK callback, void *user) {
    // Stored before the callback, so a capture thread that loads the new callback also finds its
    // user pointer.
    m_pUser = user;
    m_pCallback = callback;
}

int CDSWaveIn::Start(int channels, int samplesPerSec, int bitsPerSample) {
    if (!m_pDevice) return -1;
    if (m_bRecording) Stop();
    const WaveFormat format = MakeWaveFormat(channels, samplesPerSec, bitsPerSample);
    m_pBuffer.reset();
    if (format.blockAlign == 0) return -1;
    int block = std::max<int>(1024, static_cast<int>(format.avgBytesPerSec / 8));
    // Blocks hold an eighth of a second, at least 1024 bytes before rounding to whole frames:
    // 44100 Hz stereo 16-bit gives 176400 / 8 = 22050, cut to 22048.
    block -= block % format.blockAlign;
    if (!PrepareHandOver(block)) {
        AudexLog(kAudexError, "#########CreateCaptureBuffer,create wavein buff failed.\n");
        return -1;
    }
    m_iBufferSize = kNotifyCount * block;
    m_pBuffer = CaptureBuffer::Create(*m_pDevice, format, static_cast<uint32_t>(m_iBufferSize));
    if (!m_pBuffer) return -1;
    m_iNextRead = 0;
    NotifyPosition positions[kNotifyCount];
    // Marks the last byte of each block. One event serves all 50 positions, so CaptureRead works
    // from the cursor and does not count wake-ups.
    for (int i = 0; i < kNotifyCount; ++i) positions[i] = {static_cast<uint32_t>((i + 1) * block - 1), &m_NotifyEvent};
    if (!m_pBuffer->SetNotificationPositions(positions, kNotifyCount)) return -1;
    m_NotifyEvent.Reset();
    // Stop leaves this event set; without the reset a new thread could quit at once.
    m_QuitEvent.Reset();
    try {
        m_Thread = std::thread(&CDSWaveIn::Thread, this);
    } catch (...) {
        AudexLog(kAudexError, "[CDSWaveIn::Start]Start capture thread failed!\n");
        return -1;
    }
    // The thread is already waiting by now, so on failure it has to be told to quit and joined
    // before returning.
    if (!m_pBuffer->Start()) {
        AudexLog(kAudexError, "[CDSWaveIn::Start]Start capture failed!\n");
        m_QuitEvent.Set();
        m_Thread.join();
        return -1;
    }
    m_bRecording = true;
    return 0;
}

int CDSWaveIn::Stop() {
    m_bRecording = false;
    if (m_Thread.joinable()) {
        m_QuitEvent.Set();
        if (m_Thread.get_id() == std::this_thread::get_id())
            m_Thread.detach();  // called from the callback: the thread ends by itself
        else
            m_Thread.join();
    }
    if (!m_pBuffer || !m_pBuffer->Stop()) return -1;
    // Whole blocks still in the buffer reach the callback too.
    CaptureRead();
    return 0;
}

bool CDSWaveIn::PrepareHandOver(int captureBlock) {
    m_iCaptureBlock = captureBlock;
    m_iHeld = 0;
    try {
        // Room for the two blocks CaptureRead passes on at most, plus the held remainder. m_Read
        // spans the whole ring because a longer backlog is copied before it is dropped.
        m_HandOver.assign(static_cast<size_t>(3 * captureBlock), 0);
        m_Read.assign(static_cast<size_t>(kNotifyCount * captureBlock), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool CDSWaveIn::CaptureRead() {
    if (!m_pBuffer) return false;
    uint32_t readPos = 0;
    if (!m_pBuffer->GetCurrentPosition(nullptr, &readPos)) return false;
    int available = static_cast<int>(readPos) - m_iNextRead;
    // The cursor has wrapped. With 2000-byte blocks in a 100000-byte buffer, next read 98000 and
    // cursor 3000 give 5000, cut to 4000: 2000 from the end and 2000 from the start.
    if (available < 0) available += m_iBufferSize;
    available -= available % m_iCaptureBlock;
    if (available == 0) return true;
    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!m_pBuffer->Lock(static_cast<uint32_t>(m_iNextRead), static_cast<uint32_t>(available), &p1, &n1, &p2, &n2))
        return false;
    std::memcpy(m_Read.data(), p1, n1);
    m_iNextRead = static_cast<int>((m_iNextRead + n1) % static_cast<uint32_t>(m_iBufferSize));
    if (p2 && n2) {
        std::memcpy(m_Read.data() + n1, p2, n2);
        m_iNextRead = static_cast<int>((m_iNextRead + n2) % static_cast<uint32_t>(m_iBufferSize));
    }
    m_pBuffer->Unlock();
    // A reader more than two blocks behind drops them, so the hand-over never overflows.
    if (available > 2 * m_iCaptureBlock) return true;
    HandOver(m_Read.data(), available);
    return true;
}

// Input that would not fit is refused whole. With 2000 bytes held, three pieces go out and 80
// bytes move to the front. Without a callback the pieces are still used up.
void CDSWaveIn::HandOver(const uint8_t *data, int len) {
    if (len <= 0 || m_iHeld + len > static_cast<int>(m_HandOver.size())) return;
    std::memcpy(m_HandOver.data() + m_iHeld, data, static_cast<size_t>(len));
    m_iHeld += len;
    int k = 0;
    // A remainder of exactly one block waits for the next read.
    while (m_iHeld > kHandOverBytes * (k + 1)) {
        if (AUDEX_CAPTURE_CALLBACK cb = m_pCallback.load())
            cb(m_HandOver.data() + kHandOverBytes * k, kHandOverBytes, m_pUser.load());
        ++k;
    }
    const int used = kHandOverBytes * k;
    std::memmove(m_HandOver.data(), m_HandOver.data() + used, static_cast<size_t>(m_iHeld - used));
    m_iHeld -= used;
}

void CDSWaveIn::Thread() {
    Event *events[2] = {&m_QuitEvent, &m_NotifyEvent};
    for (;;) {
        const int r = Event::WaitAny(events, 2);
        if (r != 1) break;
        if (!CaptureRead()) {
            // A null block of length 0 tells the callback that capture has ended; m_bRecording
            // stays true until Stop.
            if (AUDEX_CAPTURE_CALLBACK cb = m_pCallback.load()) cb(nullptr, 0, nullptr);
            break;
        }
    }
}

}  // namespace vireo::audex

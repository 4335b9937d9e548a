/*
 * Moves bytes through a fixed ring under one lock. The fill level is the write count minus the
 * read count, not a comparison of offsets, so a full ring and an empty one stay distinct. Write
 * and Read advance the counts and then call NormaliseLocked, which derives the offsets the next
 * call starts from. Neither waits for room or data.
 */
#include "audex/cycle_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audex/audex_log.h"

namespace vireo::audex {

CLS_CycleBuffer::CLS_CycleBuffer(int size) : m_pData(new (std::nothrow) uint8_t[size > 0 ? size : 1]), m_iSize(size) {
    if (size <= 0) m_pData.reset();
}

CLS_CycleBuffer::~CLS_CycleBuffer() = default;

// Needs the lock held and a size above zero. Taking the size off both counts keeps their
// difference: with size 100, counts of 120 and 150 become 20 and 50.
void CLS_CycleBuffer::NormaliseLocked() {
    while (m_iReadCount >= m_iSize && m_iWriteCount >= m_iSize) {
        m_iReadCount -= m_iSize;
        m_iWriteCount -= m_iSize;
    }
    m_iReadOffset = static_cast<int>(m_iReadCount % m_iSize);
    m_iWriteOffset = static_cast<int>(m_iWriteCount % m_iSize);
}

int CLS_CycleBuffer::Write(const uint8_t *data, int len) {
    if (!data || len <= 0 || !Valid()) return 0;
    ScopedLock g(m_cs);
    const int free = m_iSize - static_cast<int>(m_iWriteCount - m_iReadCount);
    const int accepted = std::min(len, free);
    // With size 100, write offset 90 and 30 bytes accepted, 10 go to the end of the ring and 20 to
    // its start.
    const int first = std::min(accepted, m_iSize - m_iWriteOffset);
    std::memcpy(m_pData.get() + m_iWriteOffset, data, static_cast<size_t>(first));
    std::memcpy(m_pData.get(), data + first, static_cast<size_t>(accepted - first));
    m_iWriteCount += accepted;
    NormaliseLocked();
    return accepted;
}

int CLS_CycleBuffer::Read(uint8_t *out, int len) {
    if (!out || len <= 0 || !Valid()) return 0;
    ScopedLock g(m_cs);
    // A request larger than the ring could never be met.
    len = std::min(len, m_iSize);
    const int pending = static_cast<int>(m_iWriteCount - m_iReadCount);
    // Bytes already pending are not consumed here; they wait until a whole request can be met.
    if (pending < len) {
        // Repeating the last sound for a moment hides a short gap better than silence.
        if (++m_iUnderruns > kMaxRepeats) return 0;
        int copied = 0;
        for (const Span &s : m_LastRead) {
            const int n = std::min(s.length, len - copied);
            if (n <= 0) break;
            std::memcpy(out + copied, m_pData.get() + s.offset, static_cast<size_t>(n));
            copied += n;
        }
        return copied;
    }
    m_iUnderruns = 0;
    const int first = std::min(len, m_iSize - m_iReadOffset);
    std::memcpy(out, m_pData.get() + m_iReadOffset, static_cast<size_t>(first));
    std::memcpy(out + first, m_pData.get(), static_cast<size_t>(len - first));
    // The spans are ring offsets, not a copy, and must be noted before NormaliseLocked moves
    // m_iReadOffset.
    m_LastRead[0] = {m_iReadOffset, first};
    m_LastRead[1] = {0, len - first};
    m_iReadCount += len;
    const int left = static_cast<int>(m_iWriteCount - m_iReadCount);
    if (left > m_iSize / 2) {
        // Too far behind the caller: skip ahead so the sound stays close to the picture.
        const int64_t target = m_iWriteCount - kKeptBlocks * (m_iSize / kBlocks);
        AudexLog(kAudexInfo, "[Read] adjust size(%d)\n", static_cast<int>(target - m_iReadCount));
        m_iReadCount = target;
    }
    NormaliseLocked();
    return len;
}

void CLS_CycleBuffer::Reset() {
    ScopedLock g(m_cs);
    m_iReadCount = m_iWriteCount = 0;
    m_iReadOffset = m_iWriteOffset = 0;
}

int CLS_CycleBuffer::Pending() {
    ScopedLock g(m_cs);
    return static_cast<int>(m_iWriteCount - m_iReadCount);
}

void CLS_CycleBuffer::Counts(int *pending, int *writeCount, int *readCount) {
    ScopedLock g(m_cs);
    if (pending) *pending = static_cast<int>(m_iWriteCount - m_iReadCount);
    if (writeCount) *writeCount = static_cast<int>(m_iWriteCount);
    if (readCount) *readCount = static_cast<int>(m_iReadCount);
}

}  // namespace vireo::audex

// CLS_CycleBuffer: the queue between a player's caller and its play thread. The
// counts of bytes written and read keep growing (reduced together by the ring
// size); a read that finds too little data repeats the last read a few times,
// then falls silent; a backlog of more than half the ring is cut back.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sync.h"

namespace vireo::audex {

class CLS_CycleBuffer {
public:
    // Check Valid(): the storage may not have been allocated.
    explicit CLS_CycleBuffer(int size);
    virtual ~CLS_CycleBuffer();
    CLS_CycleBuffer(const CLS_CycleBuffer &) = delete;
    CLS_CycleBuffer &operator=(const CLS_CycleBuffer &) = delete;

    bool Valid() const { return m_pData != nullptr; }
    int Size() const { return m_iSize; }
    // Copies what fits; returns the bytes accepted.
    int Write(const uint8_t *data, int len);
    // Returns the bytes delivered: len, a repeat of the last read on an underrun
    // (four times at most), or 0.
    int Read(uint8_t *out, int len);
    // Empties the queue; the last read and the underrun count stay.
    void Reset();
    int Pending();
    void Counts(int *pending, int *writeCount, int *readCount);
    CriticalSection &Lock() { return m_cs; }

    static constexpr int kMaxRepeats = 4;
    static constexpr int kBlocks = 50;
    static constexpr int kKeptBlocks = 8;

private:
    void NormaliseLocked();

    std::unique_ptr<uint8_t[]> m_pData;
    int m_iSize;
    int64_t m_iReadCount = 0;
    int64_t m_iWriteCount = 0;
    int m_iReadOffset = 0;
    int m_iWriteOffset = 0;
    struct Span {
        int offset = 0;
        int length = 0;
    };
    Span m_LastRead[2];
    int m_iUnderruns = 0;
    CriticalSection m_cs;
};

}  // namespace vireo::audex

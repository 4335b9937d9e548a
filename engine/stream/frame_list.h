// CLS_FrameList: the first-in first-out queue of whole frames of a stream
// player, stored as FrameEntry records in a chain of pool blocks. Appending and
// reading copy bytes only: no memory is allocated per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/stream/buffer_pool.h"
#include "platform/sync.h"

namespace vireo {

// A FrameEntry in its block: frame type, frame length and the position of the
// frame bytes (three 32-bit fields), the frame itself, then 32 zero bytes so
// that a decoder reading a little past the end stays inside the block.
constexpr size_t kFrameEntryHead = 12;
constexpr size_t kFrameEntryTail = 32;
constexpr size_t kFrameEntryOverhead = kFrameEntryHead + kFrameEntryTail;

class CLS_FrameList {
public:
    enum : int { kTooLong = -9, kNoBlock = -2 };

    struct Entry {
        int frameType = 0;
        uint32_t length = 0;
        const uint8_t *data = nullptr;  // valid until the entry is popped
    };

    explicit CLS_FrameList(CLS_BufferPool &pool);
    virtual ~CLS_FrameList();
    CLS_FrameList(const CLS_FrameList &) = delete;
    CLS_FrameList &operator=(const CLS_FrameList &) = delete;

    // 0, kTooLong when the frame and its entry overhead do not fit one block,
    // kNoBlock when the pool has none to give.
    int Append(const uint8_t *data, uint32_t length, int frameType);
    // False when the list is empty.
    bool Front(Entry *out) const;
    void Pop();
    int Count() const;
    // Hands every block back to the pool.
    void Empty();

    size_t Capacity() const { return m_Capacity; }
    size_t BlockCount() const;

private:
    // Hands back the oldest blocks that are sealed and fully read.
    void ReleaseDrainedBlocks();

    CLS_BufferPool &m_Pool;
    const size_t m_Capacity;
    BufferBlock *m_pOldest = nullptr;
    BufferBlock *m_pWrite = nullptr;  // newest block of the chain
    size_t m_WritePos = 0;
    size_t m_ReadPos = 0;  // in the oldest block
    int m_Count = 0;
    mutable CriticalSection m_csList;
};

}  // namespace vireo

// The process-wide pool the stream players' buffers live in: 3 MB blocks,
// recycled instead of freed, and the idle frame lists of deleted players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

#include "platform/sync.h"

namespace vireo {

constexpr size_t kPoolBlockSize = 0x300000;
constexpr size_t kMaxIdleBlocks = 512;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using PoolBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

// One block. The counters belong to the frame list that holds the block.
struct BufferBlock {
    PoolBytes data;
    size_t capacity = 0;
    int sealed = 0;   // 1 once its frame list has moved on to a newer block
    int entries = 0;  // frames written into the block and not yet read
    BufferBlock *next = nullptr;
};

class CLS_FrameList;

class CLS_BufferPool {
public:
    // The engine's pool: created on first use and never destroyed, so that
    // blocks may come back from any thread at any time, process exit included.
    static CLS_BufferPool &Instance();

    // A pool of other block sizes and idle limits, for tests.
    CLS_BufferPool(size_t blockSize, size_t maxIdleBlocks);
    virtual ~CLS_BufferPool();
    CLS_BufferPool(const CLS_BufferPool &) = delete;
    CLS_BufferPool &operator=(const CLS_BufferPool &) = delete;

    // A fresh block is zero-filled; a reused one keeps its old bytes. Null when
    // memory runs out.
    BufferBlock *TakeBlock();
    // Kept for reuse while fewer than the idle limit wait, else freed.
    void ReturnBlock(BufferBlock *block);

    // The oldest idle frame list, else a new one; null when memory runs out.
    CLS_FrameList *TakeFrameList();
    // Emptied and kept, without limit.
    void ReturnFrameList(CLS_FrameList *list);

    size_t BlockSize() const { return m_BlockSize; }
    size_t IdleBlocks() const;
    size_t IdleFrameLists() const;
    size_t BlocksAllocated() const;  // ever, for tests and diagnostics

private:
    const size_t m_BlockSize;
    const size_t m_MaxIdle;
    mutable CriticalSection m_csBlocks;
    BufferBlock *m_pIdle = nullptr;  // a stack: the block used last is still warm
    size_t m_nIdle = 0;
    size_t m_nAllocated = 0;
    mutable CriticalSection m_csLists;
    std::deque<CLS_FrameList *> m_IdleLists;
};

}  // namespace vireo

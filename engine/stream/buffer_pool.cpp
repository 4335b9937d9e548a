/*
 * Hands out fixed-size blocks and frame lists and takes them back, allocating new ones only when
 * nothing idle is left. Idle blocks are linked through their own next field, idle lists wait in a
 * queue, and each kind has its own lock. Neither lock is held while a new block or list is
 * allocated. What is in use is not tracked, so the destructor frees only what has been handed
 * back.
 */
#include "engine/stream/buffer_pool.h"

#include <new>

#include "engine/stream/frame_list.h"

namespace vireo {

CLS_BufferPool &CLS_BufferPool::Instance() {
    static CLS_BufferPool *pool = new CLS_BufferPool(kPoolBlockSize, kMaxIdleBlocks);
    return *pool;
}

CLS_BufferPool::CLS_BufferPool(size_t blockSize, size_t maxIdleBlocks)
    : m_BlockSize(blockSize), m_MaxIdle(maxIdleBlocks) {}

CLS_BufferPool::~CLS_BufferPool() {
    while (m_pIdle) {
        BufferBlock *b = m_pIdle;
        m_pIdle = b->next;
        delete b;
    }
    for (CLS_FrameList *list : m_IdleLists) delete list;
}

BufferBlock *CLS_BufferPool::TakeBlock() {
    {
        ScopedLock g(m_csBlocks);
        if (BufferBlock *b = m_pIdle) {
            m_pIdle = b->next;
            --m_nIdle;
            b->next = nullptr;
            // The last holder's counts must not carry over: the next frame list starts with an
            // open block and no unread frames.
            b->sealed = 0;
            b->entries = 0;
            return b;
        }
    }
    // calloc: the zero pages cost nothing until they are written.
    PoolBytes bytes(static_cast<uint8_t *>(std::calloc(m_BlockSize, 1)));
    if (!bytes) return nullptr;
    auto *b = new (std::nothrow) BufferBlock;
    if (!b) return nullptr;
    b->data = std::move(bytes);
    b->capacity = m_BlockSize;
    ScopedLock g(m_csBlocks);
    ++m_nAllocated;
    return b;
}

void CLS_BufferPool::ReturnBlock(BufferBlock *block) {
    if (!block) return;
    {
        ScopedLock g(m_csBlocks);
        // With 3 MB blocks and a limit of 512, up to 1536 MB stay idle; a block returned beyond
        // that is freed below, after the lock is released.
        if (m_nIdle < m_MaxIdle) {
            block->next = m_pIdle;
            m_pIdle = block;
            ++m_nIdle;
            return;
        }
    }
    delete block;
}

CLS_FrameList *CLS_BufferPool::TakeFrameList() {
    {
        ScopedLock g(m_csLists);
        if (!m_IdleLists.empty()) {
            CLS_FrameList *list = m_IdleLists.front();
            m_IdleLists.pop_front();
            return list;
        }
    }
    return new (std::nothrow) CLS_FrameList(*this);
}

void CLS_BufferPool::ReturnFrameList(CLS_FrameList *list) {
    if (!list) return;
    list->Empty();
    ScopedLock g(m_csLists);
    try {
        m_IdleLists.push_back(list);
    } catch (const std::bad_alloc &) {
        delete list;  // not kept, but not lost either
    }
}

size_t CLS_BufferPool::IdleBlocks() const {
    ScopedLock g(m_csBlocks);
    return m_nIdle;
}

size_t CLS_BufferPool::IdleFrameLists() const {
    ScopedLock g(m_csLists);
    return m_IdleLists.size();
}

size_t CLS_BufferPool::BlocksAllocated() const {
    ScopedLock g(m_csBlocks);
    return m_nAllocated;
}

}  // namespace vireo

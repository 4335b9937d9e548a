/*
 * Queues whole frames under one lock by copying them into a chain of pool blocks. Append writes to
 * the newest block and takes another when the frame does not fit; Front looks at the oldest entry
 * and Pop steps past it. A block goes back to the pool once it is sealed and its entry count has
 * fallen to zero, so reader and writer can share a block until then.
 */
#include "engine/stream/frame_list.h"

#include <cstring>

#include "engine/core/file_format.h"

namespace vireo {

CLS_FrameList::CLS_FrameList(CLS_BufferPool &pool) : m_Pool(pool), m_Capacity(pool.BlockSize()) {}

CLS_FrameList::~CLS_FrameList() {
    Empty();
}

// The caller holds m_csList. A drained block that is not sealed stays, since Append may still
// write to it.
void CLS_FrameList::ReleaseDrainedBlocks() {
    while (m_pOldest && m_pOldest->sealed && m_pOldest->entries == 0) {
        BufferBlock *b = m_pOldest;
        m_pOldest = b->next;
        if (m_pWrite == b) m_pWrite = nullptr;
        m_Pool.ReturnBlock(b);
        m_ReadPos = 0;
    }
}

int CLS_FrameList::Append(const uint8_t *data, uint32_t length, int frameType) {
    ScopedLock g(m_csList);
    const size_t need = static_cast<size_t>(length) + kFrameEntryOverhead;
    // The first test matters where size_t is 32 bits and adding 44 to the length could wrap.
    if (length >= m_Capacity || need > m_Capacity) return kTooLong;
    // A sealed write block is left only when no new block could be had: it
    // takes nothing more, or a drained block could be handed back while written.
    if (!m_pWrite || m_pWrite->sealed || m_WritePos + need > m_Capacity) {
        if (m_pWrite) {
            // Sealing first lets a fully read write block return to the pool before TakeBlock asks
            // for one; m_pWrite is then null and the new block starts the chain.
            m_pWrite->sealed = 1;
            ReleaseDrainedBlocks();
        }
        BufferBlock *b = m_Pool.TakeBlock();
        if (!b) return kNoBlock;
        if (m_pWrite)
            m_pWrite->next = b;
        else
            m_pOldest = b;
        m_pWrite = b;
        m_WritePos = 0;
        if (m_pOldest == b) m_ReadPos = 0;
    }
    uint8_t *at = m_pWrite->data.get() + m_WritePos;
    PutLe32(at, static_cast<uint32_t>(frameType));
    PutLe32(at + 4, length);
    // With 100-byte frames, the second entry starts at 144 and its bytes at 156.
    PutLe32(at + 8, static_cast<uint32_t>(m_WritePos + kFrameEntryHead));
    std::memcpy(at + kFrameEntryHead, data, length);
    std::memset(at + kFrameEntryHead + length, 0, kFrameEntryTail);
    m_WritePos += need;
    ++m_pWrite->entries;
    ++m_Count;
    return 0;
}

bool CLS_FrameList::Front(Entry *out) const {
    ScopedLock g(m_csList);
    if (m_Count == 0 || !m_pOldest) return false;
    const uint8_t *block = m_pOldest->data.get();
    const uint8_t *at = block + m_ReadPos;
    out->frameType = static_cast<int>(Le32(at));
    out->length = Le32(at + 4);
    out->data = block + Le32(at + 8);
    return true;
}

void CLS_FrameList::Pop() {
    ScopedLock g(m_csList);
    if (m_Count == 0 || !m_pOldest) return;
    const uint32_t length = Le32(m_pOldest->data.get() + m_ReadPos + 4);
    m_ReadPos += static_cast<size_t>(length) + kFrameEntryOverhead;
    --m_pOldest->entries;
    --m_Count;
    ReleaseDrainedBlocks();
}

int CLS_FrameList::Count() const {
    ScopedLock g(m_csList);
    return m_Count;
}

void CLS_FrameList::Empty() {
    ScopedLock g(m_csList);
    while (m_pOldest) {
        BufferBlock *b = m_pOldest;
        // The link is read before the block is given up.
        m_pOldest = b->next;
        m_Pool.ReturnBlock(b);
    }
    m_pWrite = nullptr;
    m_WritePos = m_ReadPos = 0;
    m_Count = 0;
}

size_t CLS_FrameList::BlockCount() const {
    ScopedLock g(m_csList);
    size_t n = 0;
    for (const BufferBlock *b = m_pOldest; b; b = b->next) ++n;
    return n;
}

}  // namespace vireo

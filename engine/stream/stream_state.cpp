/*
 * Returns a stream's pool memory when its state dies, and classifies frame list levels.
 */
#include "engine/stream/stream_state.h"

#include "engine/core/player.h"

namespace vireo {

StreamState::~StreamState() {
    m_Pool.ReturnBlock(m_pStreamBlock);
    m_Pool.ReturnFrameList(m_pFrameList);
}

StreamState *StreamOf(const CLS_Player *p) {
    return p && p->m_iPlayMode == 2 ? p->m_pStream.get() : nullptr;
}

int FillCode(int64_t level, int64_t size) {
    // Both bounds are strict: with size 100, levels 75 and 25 give -20.
    if (level > size * 3 / 4) return -18;
    if (level < size / 4) return -19;
    return -20;
}

}  // namespace vireo

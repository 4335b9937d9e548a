// The interface calls that report, empty and size a stream player's buffers.
#include <new>

#include "engine/core/slots.h"
#include "engine/stream/stream_push.h"
#include "engine/stream/stream_setup.h"
#include "engine/stream/stream_state.h"
#include "platform/log.h"

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_GetStreamPlayBufferState(int32_t id, int32_t *fillCode) {
    CLS_Player *p = PlayerOf(id);
    if (!p || !fillCode) return -1;
    StreamState *s = StreamOf(p);
    if (!s) return -2;
    const int64_t bytes = s->m_iFrameListBytes;
    const int64_t size = s->m_iFrameListSize;
    *fillCode = bytes > size ? VQ_STREAM_REFUSED : FillCode(bytes, size);
    return 0;
}

VQ_API int32_t VQ_CleanStreamBuffer(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    StreamState *s = StreamOf(p);
    if (!s) return -2;
    CleanStreamBuffers(*s);
    return 0;
}

VQ_API int32_t VQ_SetStreamBufferSize(int32_t id, int32_t size) {
    CLS_Player *p = PlayerOf(id);
    StreamState *s = StreamOf(p);
    if (!p || size <= 0 || !s) return -1;
    ScopedLock g(s->m_csStreamBuffer);
    if (size < s->m_iStreamBufferSize) return -2;
    // A size beyond one pool block gets a buffer of its own, so that it really holds that much.
    if (!ReserveStreamBuffer(*s, size)) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_SetStreamBufferSize");
        return -5;
    }
    s->m_iStreamBufferSize = size;
    return 0;
}

VQ_API int32_t VQ_SetFrameListBufferSize(int32_t id, int32_t size, int32_t frameCountLimit) {
    CLS_Player *p = PlayerOf(id);
    StreamState *s = StreamOf(p);
    if (!p || size <= 0 || !s) return -1;
    if (size < kDefaultFrameListSize) return -2;
    s->m_iFrameListSize = size;
    s->m_iFrameCountLimit = frameCountLimit;
    return 0;
}

}  // extern "C"

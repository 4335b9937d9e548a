// The stream-mode settings of the interface: timing and smoothing rules, the
// VOD-over flag, emptying a VOD player's buffers, the raw frame callback.
#include <cstring>

#include "engine/core/slots.h"
#include "engine/stream/stream_push.h"
#include "engine/stream/stream_state.h"

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_SetModeRule(int32_t id, int32_t rule) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    StreamState *s = StreamOf(p);
    switch (rule) {
        case 0:
        case 1:
            // Only stream players keep the flag; nothing in playback reads it.
            if (s) s->m_iModeFlag = rule;
            return 0;
        case kTimingBuffered:
        case kTimingLive:
            if (!s) return -2;
            s->m_iTimingMode = rule;
            return 0;
        case kSmoothTwoStep:
        case kSmoothFourStep:
            if (!s) return -2;
            s->m_iSmoothRule = rule;
            return 0;
        default: return -2;
    }
}

VQ_API int32_t VQ_EnablePlayStreamCtrl(int32_t id, int32_t flag) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (StreamState *s = StreamOf(p)) s->m_byStreamCtrl = static_cast<uint8_t>(flag & 0xFF);
    return 0;
}

VQ_API int32_t VQ_SetVoDPlayerOver(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (StreamState *s = StreamOf(p)) s->m_bVoDOver = true;
    return 0;
}

// The same cleaning as for a live stream.
VQ_API int32_t VQ_SetCleanVoDBuffer(int32_t id) {
    return VQ_CleanStreamBuffer(id);
}

VQ_API int32_t VQ_VODPlayerControl(int32_t id, int32_t code, const void *input, int32_t inputLength, int32_t reserved) {
    (void)reserved;
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (!input || inputLength == 0) return -3;
    StreamState *s = StreamOf(p);
    switch (code) {
        case 0: {
            // The value is read whole only when the caller gave that many bytes.
            if (inputLength < static_cast<int32_t>(sizeof(int32_t))) return -3;
            int32_t value;
            std::memcpy(&value, input, sizeof value);
            if (s) s->m_bVoDOver = value != 0;
            return 0;
        }
        case 1:
            if (!s) return -2;
            CleanStreamBuffers(*s);
            return 0;
        default: return -3;
    }
}

VQ_API int32_t VQ_RegisterRawFrameCallback(int32_t id, VQ_RAW_FRAME_CALLBACK callback, void *user) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (StreamState *s = StreamOf(p)) {
        ScopedLock g(s->m_csRawCallback);
        s->m_pRawFrameCallback = callback;
        s->m_pRawFrameUser = user;
    }
    return 0;
}

}  // extern "C"

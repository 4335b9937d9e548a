// The decoded-frame callbacks: every decoded picture reaches the application,
// shown or not.
#include "engine/core/slots.h"
#include "engine/stream/muxel_binding.h"
#include "engine/video/display_pipeline.h"
#include "vireo/vireo.h"

namespace vireo {

// Holds m_csCallback while the callbacks run, so once VQ_SetDecCallBack returns in another thread,
// the replaced callback is no longer running.
void DeliverVideoCallbacks(CLS_Player *p) {
    ScopedLock g(p->m_csCallback);
    const VQ_DECAV_CALLBACK av = p->m_pDecAVCallback.load();
    const VQ_DEC_CALLBACK frame = p->m_pDecCallback;
    if (!av && !frame && !MuxelWanted()) return;
    const DecOut &out = p->m_Dec.m_DecOut;
    // 4:2:0 picture, one and a half bytes a pixel: 1920x1080 gives 3110400.
    const int32_t size = out.width * out.height * 3 / 2;
    const int32_t slot = p->m_iIdBase % kMaxPlayers;
    if (av) {
        // Both structs live on this stack frame, so the callback must copy whatever it keeps.
        VQ_DECAV_EXTRA extra{out.timestamp, p->m_iFrameRate, nullptr};
        VQ_DECAV_INFO info{0, 0, out.width, out.height, out.picture, size, 8, &extra};
        av(slot, &info);
    }
    if (frame) {
        VQ_DEC_FRAME_INFO info{out.width, out.height, out.timestamp, 1, p->m_iFrameRate, 0, nullptr};
        frame(slot, out.picture, size, &info, p->m_pDecUser);
    }
    PackVideo(p);
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_RegisterNotifyGetDecAV(int32_t id, VQ_DECAV_CALLBACK callback, uint8_t display) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    // Set without the lock; DeliverVideoCallbacks loads it once, so it tests and calls the same
    // pointer.
    p->m_pDecAVCallback = callback;
    p->m_iDisplay = display;
    return 0;
}

VQ_API int32_t VQ_SetDecCallBack(int32_t id, VQ_DEC_CALLBACK callback, void *user) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    // Pointer and user value change together, or a frame could reach the new callback with the old
    // user value.
    ScopedLock g(p->m_csCallback);
    p->m_pDecCallback = callback;
    p->m_pDecUser = user;
    return 0;
}

}  // extern "C"

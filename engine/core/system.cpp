// Engine start and stop, and player deletion.
#include <new>

#include "engine/audio/audio_output.h"
#include "engine/core/cpu_monitor.h"
#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/muxel_binding.h"
#include "engine/stream/video_editor.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "platform/log.h"
#include "vireo/vireo.h"

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_CreateSystem(void) {
    EngineState &e = Engine();
    // Every start binds the packer while it is not bound; its absence is no error.
    LoadMuxelDll();
    if (++e.g_IsInitAll > 1) return 0;
    MonitorList::Instance().Rebuild();
    CLS_Decoder *&decoder = DecoderManager();
    if (!decoder) {
        decoder = new (std::nothrow) CLS_Decoder;
        if (!decoder) {
            VIREO_LOG_ALLOC_FAILURE("_VQ_CreateSystem");
            return -5;
        }
    }
    if (decoder->LoadDll() != 0) {
        EngineLog("[Vireo!VQ_CreateSystem] LoadDll failed\n");
        return -1;
    }
    if (decoder->Initial() != 0) {
        EngineLog("[Vireo!VQ_CreateSystem] Initial failed\n");
        return -2;
    }
    StartEngineAudio();
    // The engine lock and the slot locks live as long as the process, so
    // "initialising" them needs no step here.
    return 0;
}

VQ_API int32_t VQ_DeleteSystem(void) {
    EngineState &e = Engine();
    if (e.g_IsInitAll > 0) {
        if (--e.g_IsInitAll > 0) {
            EngineLog("[Vireo::VQ_DeleteSystem] g_IsInitAll > 0, will return 0 \n\n");
            return 0;
        }
    }
    StopCpuMonitor();
    {
        ScopedLock engine(e.engineLock);
        for (int slot = 0; slot < kMaxPlayers; ++slot) {
            ScopedLock guard(e.slotLock[slot]);
            Inner_DestroyPlayer(slot);
        }
    }
    // The editor goes before the decoders: a job stripping audio may hold an instance.
    DestroyVideoEditor();
    UnloadMuxelDll();
    // Every player, and so every decoder instance, is gone: the modules may clean up.
    delete DecoderManager();
    DecoderManager() = nullptr;
    StopEngineAudio();
    return 0;
}

VQ_API int32_t VQ_DeletePlayer(int32_t id) {
    if (!IsValidId(id)) return -1;
    {
        // A callback running on the player's own thread cannot wait for that thread
        // to end; the application deletes the player from its own thread instead.
        CLS_Player *self = PlayerOf(id);
        const std::thread::id me = std::this_thread::get_id();
        if (self && (self->m_PlayThread.get_id() == me || self->m_DisplayThread.get_id() == me)) {
            EngineLog("[VQ_DeletePlayer] called on the player's own thread, refused\n");
            return -1;
        }
    }
    EngineState &e = Engine();
    ScopedLock engine(e.engineLock);
    ScopedLock slotGuard(e.slotLock[SlotOf(id)]);
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (p->ActiveViewCount() > 1) {
        // Another view stays on screen: only this one goes.
        p->m_View[ViewOf(id)].active = false;
        if (CLS_Draw *d = p->m_pDraw[ViewOf(id)].get()) d->SetEnabled(false);
        return 0;
    }
    Inner_DestroyPlayer(SlotOf(id));
    return 0;
}

}  // extern "C"

#include "engine/stream/decode_only.h"

#include <thread>

#include "engine/audio/audio_output.h"
#include "engine/core/cpu_monitor.h"
#include "engine/core/events.h"
#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/frame_cipher.h"
#include "engine/stream/stream_state.h"
#include "engine/stream/user_data.h"
#include "engine/video/display_pipeline.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/time_slice.h"

namespace vireo {

namespace {

// Decode-only players have no deadline, and sixteen of them share two processors:
// each switch between them refills the caches with another player's pictures, so
// the thread asks for slices of a few pictures' length instead of the default.
constexpr uint32_t kDecodeOnlySliceMs = 20;

void DecodeOnlyThread(CLS_Player *p) {
    RequestTimeSlice(kDecodeOnlySliceMs);
    if (p->m_iSpecialKind == 0) SetPosition(p, p->m_FirstKey.offset, kPosMain);
    p->m_uPrevFrameNum = 0;
    p->m_bStarted = true;
    while (!p->m_bStop) {
        int action = p->m_iCurAction;
        p->m_Actions.Take(&action);
        p->m_iCurAction = action;
        bool decoded = false;
        if (p->m_iCurAction == ACT_PLAY) {
            int r = 0;
            try {
                r = ActDecodeOnly(p);
            } catch (...) {
                if (p->m_bStop) break;
                EngineLog("[Vireo::PlayThread] Dec Exception!!\n");
            }
            if (r == kFrameEndOfFile) break;
            if (r == kFrameListEmpty) PlayerSleep(p, 15);
            decoded = r == kFrameOk;
        }
        // After a frame the thread only yields, so that decoding runs as fast as the
        // decoder allows; with nothing to decode it rests a millisecond per turn.
        if (decoded)
            std::this_thread::yield();
        else
            PlayerSleep(p, 1);
        if (CpuLoad() > 80) PlayerSleep(p, 1);
    }
    p->m_bExited = true;
}

}  // namespace

int StartDecodeOnly(CLS_Player *p) {
    if (p->m_PlayThread.joinable()) return -1;
    Act(p, ACT_PLAY);
    if (StreamState *s = StreamOf(p)) s->m_iTimingMode = kTimingBuffered;
    try {
        p->m_PlayThread = std::thread(DecodeOnlyThread, p);
    } catch (...) {
        return -1;
    }
    while (!p->m_bStarted && !p->m_bExited) SleepMs(1);
    return 0;
}

namespace {

// At the end of the data: the pictures still inside the decoder go to the callbacks.
void DeliverHeldPictures(CLS_Player *p) {
    CLS_Decoder *m = DecoderManager();
    if (!m) return;
    FlushDecoder(*m, p->m_Dec, [p] {
        const DecOut &out = p->m_Dec.m_DecOut;
        if (out.pictureSize > 0 && out.picture) DeliverVideoCallbacks(p);
    });
}

}  // namespace

int ActDecodeOnly(CLS_Player *p) {
    const uint8_t *frame = nullptr;
    uint32_t length = 0, number = 0;
    const int r = GetOneFrame(p, &frame, &length, &number);
    if (r == kFrameEndOfFile || r == kFrameEndOfCount) {
        DeliverHeldPictures(p);
        PostIdle(p);
        RaiseEvent(p, LPARAM_PLAY_END);
        return r;
    }
    if (r == kFrameStreamOver) {
        DeliverHeldPictures(p);
        Post(p, ACT_STOP);
        RaiseEvent(p, LPARAM_PLAY_END);
        return r;
    }
    if (r < 0) return r;
    // A frame that could not be deciphered is not decoded: its payload is noise.
    if (const int state = p->m_iDecryptState; !DecryptAllowsPlaying(state)) return state;

    if (StreamState *s = StreamOf(p)) {
        s->m_uLastDecodedFrameNum = number;
        p->m_FirstKey.number = s->m_uFirstIFrameNum.load();
        p->m_uStreamFirstKey = p->m_FirstKey.number;
    }
    p->m_iCurFrameNum = number;
    if (!DecodeCurrentFrame(p)) {
        EngineLog("[ActDecodeOnly] Decode one frame(%d) failed!\n", number);
        AudioStep(p);  // a picture still inside the decoder keeps no sound from playing
        return kFrameOk;
    }
    const DecOut &out = p->m_Dec.m_DecOut;
    if (number == p->m_FirstKey.number) {
        p->m_uFirstTimestamp = out.timestamp;
        UserDataFirstKeyFrame(p);
        EngineTrace("[ActDecodeOnly] ---------------First Iframe timestamp(%d)!\n", out.timestamp);
    }
    p->m_uCurTimestamp = out.timestamp;
    if (out.pictureSize > 0 && out.picture) DeliverVideoCallbacks(p);
    AudioStep(p);
    return kFrameOk;
}

}  // namespace vireo

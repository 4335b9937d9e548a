#include "engine/core/play_actions.h"

#include <algorithm>

#include "engine/audio/audio_output.h"
#include "engine/core/cached_steps.h"
#include "engine/core/events.h"
#include "engine/core/file_player.h"
#include "engine/core/frame_interval.h"
#include "engine/core/play_thread.h"
#include "engine/stream/stream_play.h"
#include "engine/stream/vca_search.h"
#include "engine/video/display_pipeline.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace vireo {

namespace {

constexpr uint32_t kIdleSleep = 40;

bool IsFilePlayer(const CLS_Player *p) {
    return p->m_iPlayMode != 2;
}
int FrameTypeOf(const CLS_Player *p) {
    return FrameType(p->m_pCurFrame, p->m_iVideoMode);
}
uint32_t HeaderTimestamp(const CLS_Player *p) {
    return IsCompactMode(p->m_iVideoMode) ? 0 : Le32(p->m_pCurFrame + 16);
}

void ArmTimers(CLS_Player *p, uint32_t period) {
    p->m_Timer[0].SetDue(period);
    p->m_Timer[1].SetDue(period);
}

// Waits for the first pacing timer; a stop request ends the wait at once.
void WaitPacing(CLS_Player *p, uint32_t limit) {
    Event *events[] = {&p->m_StopEvent, &p->m_Timer[0]};
    Event::WaitAny(events, 2, limit);
}

void EndOfPlay(CLS_Player *p) {
    p->m_iCurFrameNum = p->m_uLastFrameNum;
    PostIdle(p);
    RaiseEvent(p, LPARAM_PLAY_END);
}

void ClearPacingReference(CLS_Player *p) {
    p->m_uPacingRef = 0;
    p->m_bPacingDue = false;
}

bool UsesNominalPeriod(const CLS_Player *p) {
    const int index = p->m_Dec.m_iDecoderIndex;
    return index == 1 || index == 2 || index == 4;
}

// One frame of normal play: paced, decoded, shown.
void PlayStep(CLS_Player *p) {
    const uint32_t limit = p->m_Header.header.extendedFrameCount == -1 ? 2000 : 10000;
    const uint32_t t = p->m_uCurTimestamp;
    const uint32_t r = p->m_uPacingRef;
    int period;
    if (r == 0)
        period = 30;
    else if (r < t && t <= r + 10000)
        period = static_cast<int>(t - r);
    else
        period = 40;
    p->m_uPacingRef = t;
    if (UsesNominalPeriod(p)) period = p->m_Dec.m_iFrameInterval;
    // The overrun runs up to this arming, not only to the end of the last wait:
    // reading the next frame and the thread's own loop (and, under load, waiting
    // for a processor) take time too, and left out they would slow play a little
    // on every frame, never made up.
    if (p->m_bPacingDue) {
        // A pause between the passes makes it large, and a large overrun is left
        // alone below; it is capped so that it stays a positive int.
        const int32_t late = static_cast<int32_t>(TickMs() - p->m_uPacingDue);
        p->m_iLastOverrun = late < -1000 || late > 1000000 ? 1000000 : late;
        p->m_bPacingDue = false;
    }
    if (p->m_iLastOverrun < period) period -= p->m_iLastOverrun;
    if (period < 0) period = 0;
    ArmTimers(p, static_cast<uint32_t>(period));
    const uint32_t start = TickMs();

    const bool decoded = DecodeCurrentFrame(p);
    if (!decoded && p->m_uCurFrameNo != p->m_FirstKey.number && p->m_uCurFrameNo != p->m_FirstKey.number + 1)
        EngineLog("[Inner_ACT_Play_StreamMode] Decode one frame(%d) failed!\n", p->m_uCurFrameNo);
    NoteDecodedFrame(p);
    const int type = FrameTypeOf(p);
    if (type == 0) {
        const uint32_t ts = HeaderTimestamp(p);
        p->m_iKeyFrameInterval = KeyFrameInterval(ts, p->m_uPrevKeyTimestamp);
        p->m_uPrevKeyTimestamp = ts;
    }
    const bool shown = ShowFrame(p) == 0;
    // The sound of a frame plays even when its picture is still inside the decoder.
    AudioStep(p);
    if (shown || type == 5) {
        WaitPacing(p, limit);
        p->m_iLastOverrun = static_cast<int>(TickMs() - start) - period;
        p->m_uPacingDue = start + static_cast<uint32_t>(period);
        p->m_bPacingDue = true;
    } else if (!AtLastFrame(p)) {
        return;  // no picture yet: the next frame goes at once
    }
    // At the end of the file the decoder still holds the last picture; it gets its
    // period on the screen like every other.
    if (AtLastFrame(p) && ShowHeldPictures(p) > 0) {
        ArmTimers(p, static_cast<uint32_t>(std::max(period, 1)));
        WaitPacing(p, limit);
    }
}

void ActPlay(CLS_Player *p) {
    ResumeAudioOutput(p);
    const uint8_t *f;
    uint32_t len = 0, num = 0;
    const int r = GetOneFrame(p, &f, &len, &num);
    if ((r == kFrameOk || r == kFrameLost) && num > 0 && IsFilePlayer(p)) p->m_iCurFrameNum = num;
    switch (r) {
        case kFrameOk:
            if (GateOpen(p))
                PlayStep(p);
            else
                PlayerSleep(p, kIdleSleep);
            break;
        case kFrameWaitData:
            RaiseEvent(p, LPARAM_FILE_DATA_WAIT);
            PlayerSleep(p, kIdleSleep);
            break;
        case kFrameEndOfFile:
        case kFrameEndOfCount:
            PostIdle(p);
            RaiseEvent(p, LPARAM_PLAY_END);
            break;
        default: PlayerSleep(p, kIdleSleep); break;
    }
}

void ActStepFore(CLS_Player *p, int action) {
    for (;;) {
        const uint8_t *f;
        uint32_t len = 0, num = 0;
        const int r = GetOneFrame(p, &f, &len, &num);
        if (r == kFrameOk) {
            if (!GateOpen(p)) break;
            p->m_iCurFrameNum = num;
            DecodeCurrentFrame(p);
            NoteDecodedFrame(p);
            if (ShowDecodedFrame(p) != 0 && FrameTypeOf(p) != 5) {
                if (!IsFilePlayer(p) || p->m_iCurFrameNum < p->m_uLastFrameNum) continue;
                RaiseEvent(p, LPARAM_PLAY_END);
            }
            break;
        }
        if (r == kFrameWaitData) {
            RaiseEvent(p, LPARAM_FILE_DATA_WAIT);
        } else if (r == kFrameEndOfFile || r == kFrameEndOfCount) {
            EndOfPlay(p);
        } else if (r == kFrameListEmpty) {
            RaiseEvent(p, LPARAM_STREAM_SEARCH_END);
        } else if (r == kFrameStreamOver) {
            PostIdle(p);
            RaiseEvent(p, LPARAM_STREAM_OVER);
        }
        break;
    }
    if (action == ACT_BEGIN_STEP)
        Post(p, ACT_BEGIN_AGAIN);
    else
        PostIdle(p);
}

// Decodes from the key frame up to the target, which is shown; a target that
// yields no picture gives way to the frame before it. The frames decoded on the
// way are kept for the next steps back.
void DecodeBackTo(CLS_Player *p, const FramePos &key, int64_t target) {
    BeginStepBackPass(p, key);
    while (!p->m_bStop) {
        const uint8_t *f;
        uint32_t num = 0;
        // A frame that cannot be deciphered sends the file back to its key
        // frame: decoding on would meet it again and again.
        if (!DecodeNextFrame(p, &f, &num)) break;
        NoteStepBackFrame(p);
        if (num == target) {
            p->m_iCurFrameNum = num;
            if (ShowDecodedFrame(p) == 0 || FrameTypeOf(p) == 5) break;
            // No picture came for the target: try the frame before it, from the key frame.
            EndStepBackPass(p);
            --target;
            if (target < key.number) break;
            SetPosition(p, key.offset, kPosMain);
            ResetDecoder(p);
            continue;
        }
        if (num >= p->m_uLastFrameNum) break;
    }
    EndStepBackPass(p);
}

void ActStepBack(CLS_Player *p, int action) {
    SetPosition(p, 0, kPosSearchToMain);
    FramePos key;
    const uint32_t bound = p->m_iCurFrameNum > 0 ? static_cast<uint32_t>(p->m_iCurFrameNum) : 0;
    const bool found = GetPrevIFramePos(SearchSource(p), bound, &key);
    int64_t target = 0;
    if (found) {
        target = p->m_bGoEndBefore ? static_cast<int64_t>(p->m_uLastFrameNum) : p->m_iCurFrameNum - 1;
        p->m_bGoEndBefore = false;
    }
    if (!found || !StepBackFromCache(p, key, target)) {
        // Decoding from the key frame puts the decoder in step whatever it held,
        // unless the key frame's own output is shown.
        if (found && target > key.number) ForgetDecoderLag(p);
        ResetDecoder(p);
        if (found) {
            SetPosition(p, key.offset, kPosMain);
            DecodeBackTo(p, key, target);
        }
    }
    if (action == ACT_END_STEP_BACK)
        Post(p, ACT_END_AGAIN);
    else
        PostIdle(p);
}

void ActFastFore(CLS_Player *p) {
    const uint8_t *f;
    uint32_t len = 0, num = 0;
    const int r = GetOneFrame(p, &f, &len, &num);
    switch (r) {
        case kFrameOk: {
            if (!GateOpen(p)) break;
            p->m_iCurFrameNum = num;
            int period = p->m_Dec.m_iFrameInterval;
            if (period < 1 || period > 12000) period = 40;
            const int s = p->m_iSpeed;
            period = s < 0 ? period << -s : period >> s;
            ArmTimers(p, static_cast<uint32_t>(period));
            DecodeCurrentFrame(p);
            NoteDecodedFrame(p);
            ShowDecodedFrame(p);
            WaitPacing(p, 2000);
            if (IsFilePlayer(p) && p->m_iCurFrameNum >= p->m_uLastFrameNum) EndOfPlay(p);
            break;
        }
        case kFrameListEmpty:
            RaiseEvent(p, LPARAM_STREAM_SEARCH_END);
            PlayerSleep(p, 50);
            break;
        case kFrameWaitData:
            RaiseEvent(p, LPARAM_FILE_DATA_WAIT);
            PlayerSleep(p, 50);
            break;
        case kFrameEndOfFile:
        case kFrameEndOfCount: EndOfPlay(p); break;
        case kFrameStreamOver:
            PostIdle(p);
            RaiseEvent(p, LPARAM_STREAM_OVER);
            break;
        default: break;
    }
}

void SleepKeyInterval(CLS_Player *p) {
    const int d = p->m_iKeyFrameInterval;
    PlayerSleep(p, d >= 1 && d <= 1000 ? static_cast<uint32_t>(d) : 300);
}

void ActStepForeByIFrame(CLS_Player *p) {
    ResetDecoder(p);
    SetPosition(p, 0, kPosSearchToMain);
    const int s = p->m_iSpeed;
    int64_t found = -3;
    const ScanSource src = SearchSource(p);
    for (int i = 0; i < std::max(s - 3, 1); ++i) {
        found = FindNextIFramePos(src);
        if (found < 0) break;
    }
    if (found < 0) {
        const int64_t left = static_cast<int64_t>(p->m_uLastFrameNum) - p->m_iCurFrameNum;
        if (p->m_iPlayMode == 0 || (p->m_iPlayMode == 1 && s * 100 - 300 >= left) || found == -3) {
            EndOfPlay(p);
        } else {
            RaiseEvent(p, LPARAM_FILE_DATA_WAIT);
            PlayerSleep(p, 300);
        }
        return;
    }
    SetPosition(p, found, kPosMain);
    const uint8_t *f;
    uint32_t len = 0, num = 0;
    if (GetOneFrame(p, &f, &len, &num) != kFrameOk || !GateOpen(p)) return;
    p->m_iCurFrameNum = num;
    DecodeCurrentFrame(p);
    NoteDecodedFrame(p);
    p->m_iKeyFrameInterval = KeyFrameInterval(p->m_uCurTimestamp, p->m_uPrevKeyTimestamp);
    p->m_uPrevKeyTimestamp = p->m_uCurTimestamp;
    if (ShowDecodedFrame(p) != 0)
        EngineTrace("[Vireo] [ShowFrame] Failed,  FrameNo(%d), iFrameLen(%d), DecOut(0x%08x, %d)\n", num, len, 0,
                    p->m_Dec.m_DecOut.pictureSize);
    SetPosition(p, found + len, kPosMain);
    if (p->m_iCurFrameNum >= p->m_uLastFrameNum) {
        EndOfPlay(p);
        return;
    }
    SleepKeyInterval(p);
}

void ActStepBackByIFrame(CLS_Player *p) {
    ResetDecoder(p);
    SetPosition(p, 0, kPosSearchToMain);
    FramePos key;
    const uint32_t bound = p->m_iCurFrameNum > 1 ? static_cast<uint32_t>(p->m_iCurFrameNum - 1) : 0;
    if (!GetPrevIFramePos(SearchSource(p), bound, &key)) {
        RaiseEvent(p, LPARAM_PLAY_END);
        PostIdle(p);
        return;
    }
    SetPosition(p, key.offset, kPosMain);
    while (!p->m_bStop) {
        const uint8_t *f;
        uint32_t len = 0, num = 0;
        if (GetOneFrame(p, &f, &len, &num) != kFrameOk) {
            RaiseEvent(p, LPARAM_PLAY_END);
            PostIdle(p);
            break;
        }
        if (!GateOpen(p)) break;
        DecodeCurrentFrame(p);
        NoteDecodedFrame(p);
        p->m_iCurFrameNum = num;
        if (ShowDecodedFrame(p) == 0) break;
        if (num >= p->m_uLastFrameNum) {
            PostIdle(p);
            RaiseEvent(p, LPARAM_PLAY_END);
            break;
        }
    }
    SleepKeyInterval(p);
}

// Actions that do nothing while the decryption state forbids playing.
bool IsGated(int action) {
    switch (action) {
        case ACT_GO_BEGIN:
        case ACT_GO_END:
        case ACT_STEP_FORE:
        case ACT_STEP_BACK:
        case ACT_FAST_FORE:
        case ACT_STEP_FORE_BY_IFRAME:
        case ACT_STEP_BACK_BY_IFRAME:
        case ACT_SEEK:
        case ACT_SEEK_EX:
        case ACT_LOCATE:
        case ACT_BEGIN_STEP:
        case ACT_BEGIN_AGAIN:
        case ACT_END_STEP_BACK:
        case ACT_END_AGAIN: return true;
        default: return false;
    }
}

}  // namespace

void RunAction(CLS_Player *p, int action) {
    // Actions that jump clear the pacing reference: these before they run...
    if ((action >= ACT_FAST_FORE && action <= ACT_LOCATE) || IsVcaAction(action)) ClearPacingReference(p);
    if (!IsVcaAction(action)) DropDisplacedSearch(p);
    if (IsGated(action) && !GateOpen(p)) {
        PlayerSleep(p, 1);
        return;
    }
    switch (action) {
        case ACT_PLAY:
            if (p->m_iPlayMode == 2)
                ActPlayStream(p);
            else
                ActPlay(p);
            break;
        case ACT_STOP: PostIdle(p); break;
        case ACT_GO_BEGIN:
        case ACT_BEGIN_AGAIN: ActGoBegin(p, action); break;
        case ACT_GO_END:
        case ACT_END_AGAIN: ActGoEnd(p, action); break;
        case ACT_STEP_FORE:
        case ACT_BEGIN_STEP: ActStepFore(p, action); break;
        case ACT_STEP_BACK:
        case ACT_END_STEP_BACK: ActStepBack(p, action); break;
        case ACT_FAST_FORE: ActFastFore(p); break;
        case ACT_CLEAR_PACING: break;
        case ACT_STEP_FORE_BY_IFRAME: ActStepForeByIFrame(p); break;
        case ACT_STEP_BACK_BY_IFRAME: ActStepBackByIFrame(p); break;
        case ACT_SEEK: ActSeek(p); break;
        case ACT_SEEK_EX: ActSeekEx(p); break;
        case ACT_LOCATE: ActLocate(p); break;
        case ACT_VCA_INSIDE:
        case ACT_VCA_ENTER:
        case ACT_VCA_LEAVE:
        case ACT_VCA_CROSS:
        case ACT_VCA_CROSS_DIRECTED: ActSearchVCA(p, action); break;
        case ACT_PAUSE:
            PauseAudioOutput(p);
            PostIdle(p);
            break;
        default: PlayerSleep(p, kIdleSleep); break;
    }
    // ...and these after.
    switch (action) {
        case ACT_GO_END:
        case ACT_END_AGAIN: p->m_bGoEndBefore = true; [[fallthrough]];
        case ACT_GO_BEGIN:
        case ACT_STEP_FORE:
        case ACT_STEP_BACK:
        case ACT_BEGIN_STEP:
        case ACT_BEGIN_AGAIN:
        case ACT_END_STEP_BACK: ClearPacingReference(p); break;
        default: break;
    }
}

}  // namespace vireo

#include "engine/stream/stream_play.h"

#include <cstring>

#include "engine/audio/audio_output.h"
#include "engine/core/events.h"
#include "engine/core/file_format.h"
#include "engine/core/frame_interval.h"
#include "engine/core/play_thread.h"
#include "engine/stream/capture.h"
#include "engine/stream/frame_cipher.h"
#include "engine/stream/frame_decrypt.h"
#include "engine/stream/stream_pacing.h"
#include "engine/stream/stream_state.h"
#include "engine/stream/user_data.h"
#include "engine/video/display_pipeline.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace vireo {

namespace {

constexpr uint32_t kWaitLimit = 2000;
constexpr uint32_t kTimestampWaitLimit = 10000;

bool DecryptionForbidsPlaying(const CLS_Player *p) {
    return !DecryptAllowsPlaying(p->m_iDecryptState);
}

void CallRawFrameCallback(CLS_Player *p, StreamState &s, const uint8_t *frame, uint32_t length) {
    ScopedLock g(s.m_csRawCallback);
    if (s.m_pRawFrameCallback)
        s.m_pRawFrameCallback(p->m_iIdBase, frame, static_cast<int32_t>(length), s.m_pRawFrameUser);
}

// Inner_ACT_Play_StreamMode: one frame of a stream, paced, decoded and shown.
void Inner_ACT_Play_StreamMode(CLS_Player *p, StreamState &s, int rule, int result, const uint8_t *frame,
                               uint32_t length, uint32_t number) {
    // A jump in the numbers means frames went missing upstream: the timestamps
    // then tell the interval, if the header promises usable ones.
    const bool timestamped = static_cast<uint64_t>(number) > static_cast<uint64_t>(s.m_uLastDecodedFrameNum) + 1 &&
                             p->m_Header.header.extendedFrameCount != -1;
    const uint32_t waitLimit = timestamped ? kTimestampWaitLimit : kWaitLimit;
    if (number > 0) s.m_uLastDecodedFrameNum = number;

    if (result < 0 || DecryptionForbidsPlaying(p)) {
        if (result == kFrameListEmpty) {
            RaiseEvent(p, LPARAM_STREAM_SEARCH_END);
            PlayerSleep(p, 1);
        } else if (result == kFrameStreamOver) {
            // Nothing more comes: the last frame's picture, still inside the
            // decoder, is shown before the stream ends.
            ShowHeldPictures(p);
            PostIdle(p);
            RaiseEvent(p, LPARAM_STREAM_OVER);
        } else {
            PlayerSleep(p, 1);
        }
        return;
    }
    const uint32_t firstI = s.m_uFirstIFrameNum;
    p->m_FirstKey.number = firstI;
    p->m_uStreamFirstKey = firstI;
    p->m_iCurFrameNum = number;

    const uint32_t previous = p->m_uPacingRef;
    const uint32_t latest = p->m_uCurTimestamp;
    int interval = StreamFrameInterval(p->m_iFrameRate);
    if (timestamped && previous != 0 && previous < latest && latest - previous <= 10000)
        interval = static_cast<int>(latest - previous);
    p->m_uPacingRef = latest;
    const int period = interval;
    interval = TakeOffOverrun(interval, s.m_iOverrun);

    uint32_t due = static_cast<uint32_t>(interval);
    int queued = 0;
    if (s.m_iTimingMode == kTimingLive) {
        {
            ScopedLock g(s.m_csFrameList);
            queued = s.m_pFrameList->Count();
        }
        due = LivePacingDue(rule, queued, p->m_iFrameRate);
    }
    p->m_Timer[0].SetDue(due);
    p->m_Timer[1].SetDue(due);
    if (PacingObserver observe = s.m_pPacingObserver.load())
        observe(PacingSample{queued, p->m_iFrameRate, period, interval, due, timestamped}, s.m_pPacingUser.load());
    const uint32_t start = TickMs();

    const bool decoded = DecodeCurrentFrame(p);
    if (!decoded && number != firstI && number != firstI + 1)
        EngineLog("[Inner_ACT_Play_StreamMode] Decode one frame(%d) failed!\n", number);
    const DecOut &out = p->m_Dec.m_DecOut;
    if (number == firstI) {
        p->m_uFirstTimestamp = out.timestamp;
        UserDataFirstKeyFrame(p);
        EngineTrace("[Inner_ACT_Play_StreamMode] ---------------First Iframe timestamp(%d)!\n", out.timestamp);
    }
    p->m_uCurTimestamp = out.timestamp;

    const int type = FrameType(frame, p->m_iVideoMode);
    if (type == 0) {
        const uint32_t stamp = IsCompactMode(p->m_iVideoMode) ? 0 : Le32(frame + 16);
        p->m_iKeyFrameInterval = KeyFrameInterval(stamp, p->m_uPrevKeyTimestamp);
        p->m_uPrevKeyTimestamp = stamp;
    }
    const int estimate = s.m_RateEstimator.Feed(out.timestamp);
    if (estimate >= 0 && estimate <= 50 && estimate != p->m_iFrameRate) p->m_iFrameRate = estimate;

    // A frame that gave no picture had no period of its own to overrun.
    int planned = interval;
    if (ShowFrame(p) != 0 && type != 5) planned = 0;
    AudioStep(p);
    CallRawFrameCallback(p, s, frame, length);

    Event *events[] = {&p->m_StopEvent, &p->m_Timer[0]};
    Event::WaitAny(events, 2, waitLimit);
    s.m_iOverrun = static_cast<int>(TickMs() - start) - planned;
}

}  // namespace

int StreamRefill(CLS_Player *p) {
    StreamState *s = StreamOf(p);
    if (!s) return kFrameListEmpty;
    // Declared before the lock, so that its event goes out after the lock is
    // released: a callback may push into this player.
    DeferredDecryptEvent decryptEvent(p);
    ScopedLock g(s->m_csFrameList);
    CLS_FrameList &list = *s->m_pFrameList;
    CLS_FrameList::Entry e;
    if (!list.Front(&e)) {
        s->m_iFrameListBytes = 0;
        return s->m_bVoDOver ? kFrameStreamOver : kFrameListEmpty;
    }
    // The work buffer is as large as a block, so every listed frame fits.
    const size_t length = std::min<size_t>(e.length, p->m_ReadBuffer.size());
    std::memcpy(p->m_ReadBuffer.data(), e.data, length);
    p->m_iReadPos = 0;
    p->m_iFillLevel = length;
    // The frame is deciphered in the work buffer and a change of its state
    // reported; a VOD player that cannot decipher it rests (idle) and leaves it at
    // the front, so that play after a new key starts from that same frame.
    const int state =
        decryptEvent.Take(CA_DecryptStreamFrame(p, p->m_ReadBuffer.data(), static_cast<uint32_t>(length)));
    if (s->m_bVoD && !DecryptAllowsPlaying(state)) {
        p->m_iReadPos = p->m_iFillLevel = 0;
        PostIdle(p);
        return state;
    }
    // Capture of whole frames takes the list's copy, never deciphered, once the
    // frame is taken for good: a VOD player resting on it takes it again later.
    p->m_pCapture->Record(e.data, e.length, FrameType(e.data, p->m_iVideoMode));
    list.Pop();
    const int64_t bytes = s->m_iFrameListBytes - e.length;
    s->m_iFrameListBytes = list.Count() == 0 || bytes < 0 ? 0 : bytes;
    return kFrameOk;
}

void ActPlayStream(CLS_Player *p) {
    StreamState *s = StreamOf(p);
    if (!s) {
        PlayerSleep(p, 40);
        return;
    }
    const int rule = s->m_iSmoothRule;
    ResumeAudioOutput(p);
    const uint8_t *frame = nullptr;
    uint32_t length = 0, number = 0;
    const int r = GetOneFrame(p, &frame, &length, &number);
    Inner_ACT_Play_StreamMode(p, *s, rule, r, frame, length, number);
}

}  // namespace vireo

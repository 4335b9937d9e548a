/*
 * Runs a player's playback loop and supplies the steps its actions share. Other threads steer the
 * loop by posting codes through Act, and each turn of the loop makes a pending jump, takes a code
 * and runs one pass of it. A frame goes through GetOneFrame, DecodeCurrentFrame and
 * NoteDecodedFrame in that order, each relying on what the one before left in the player. For a
 * file, m_pCurFrame points into the read buffer, so it holds only until the next refill moves the
 * bytes.
 */
#include "engine/core/play_thread.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "engine/audio/audio_output.h"
#include "engine/core/cached_steps.h"
#include "engine/core/cpu_monitor.h"
#include "engine/core/events.h"
#include "engine/core/file_player.h"
#include "engine/core/play_actions.h"
#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/capture.h"
#include "engine/stream/frame_decrypt.h"
#include "engine/stream/stream_play.h"
#include "engine/stream/user_data.h"
#include "engine/video/display_pipeline.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace vireo {

namespace {

// The most one file read may bring in, 128 KiB. A longer frame is gathered over several refills,
// because GetOneFrame loops until it is whole.
constexpr size_t kRefillChunk = 131072;

const DecoderBinding *BindingOf(const CLS_Player *p) {
    CLS_Decoder *m = DecoderManager();
    // The cast turns a negative index into a huge one, so a single comparison rejects both -1 and
    // an index past the table.
    if (!m || static_cast<unsigned>(p->m_Dec.m_iDecoderIndex) >= kDecoderIndexCount) return nullptr;
    const DecoderBinding &b = m->Binding(p->m_Dec.m_iDecoderIndex);
    return b.loaded ? &b : nullptr;
}

// Moves the unread bytes to the front and reads more behind them.
int Refill(CLS_Player *p) {
    // Stream players take their next frame from the frame list instead.
    if (p->m_iPlayMode == 2) return StreamRefill(p);
    std::vector<uint8_t> &buf = p->m_ReadBuffer;
    const size_t unread = p->m_iFillLevel - p->m_iReadPos;
    if (p->m_iReadPos > 0) std::memmove(buf.data(), buf.data() + p->m_iReadPos, unread);
    p->m_iReadPos = 0;
    p->m_iFillLevel = unread;
    const size_t want = std::min(buf.size() - unread, kRefillChunk);
    // A complete file ends at its first empty read. A growing one gets seven reads with six sleeps
    // of 100 ms between them, about 600 ms, before the caller is told to wait for data.
    for (int attempt = 0;; ++attempt) {
        const int64_t got = want ? p->m_MainFile.Read(buf.data() + unread, want) : 0;
        if (got > 0) {
            p->m_iFillLevel += static_cast<size_t>(got);
            return kFrameOk;
        }
        if (p->m_iPlayMode == 0) return kFrameEndOfFile;
        // Ended only once the last frame itself has been taken: until then the
        // recorder may still be writing it.
        if (PlayingFrameIndex(p) >= FrameCountOf(p)) return kFrameEndOfCount;
        if (attempt == 6 || p->m_bStop) return kFrameWaitData;
        PlayerSleep(p, 100);
    }
}

void SizeProbe(CLS_Player *p, const uint8_t *frame, uint32_t length) {
    const uint32_t video = Le32(frame + 20);
    if (video > length - kFrameHeaderSize) return;
    ProbedSize size;
    if (!PictureSizeProbe(frame + kFrameHeaderSize, video, &size)) return;
    // The decoder is created anew only when the width or height differs, so repeated frames of one
    // size cost no more than the probe.
    if (size.width == p->m_iWidth && size.height == p->m_iHeight) return;
    CLS_Decoder *m = DecoderManager();
    if (!m) return;
    // A failed re-creation leaves the handle invalid until the next size change.
    RecreateDecoder(*m, p->m_Dec.m_iDecoderIndex, &p->m_Dec.m_iDecoderHandle, size.width, size.height);
    DecoderReplaced(p);
    PictureSizeChanged(p, size.width, size.height);
}

// A jump to a mark left by the interface.
void MakePendingJump(CLS_Player *p) {
    // The offset and the frame number are written as a pair under this lock, so a jump can't
    // combine the offset of one mark with the number of another. Resetting the offset to -1 makes
    // each jump happen once.
    ScopedLock g(p->m_csJump);
    if (p->m_i64JumpOffset < 0) return;
    DropPictureCache(p);
    SetPosition(p, p->m_i64JumpOffset, kPosMain);
    p->m_iCurFrameNum = p->m_i64JumpFrameNum;
    p->m_i64JumpOffset = -1;
}

void PlayThread(CLS_Player *p) {
    if (p->m_iPlayMode != 2) SetPosition(p, p->m_FirstKey.offset, kPosMain);
    p->m_uPrevFrameNum = 0;
    p->m_iPlayTime = 0;
    p->m_iCurAction = ACT_IDLE;
    // Set after the start position and counters are in place, because StartPlayerThreads waits for
    // this flag before it creates the display thread.
    p->m_bStarted = true;
    while (!p->m_bStop) {
        MakePendingJump(p);
        int action = p->m_iCurAction;
        p->m_Actions.Take(&action);
        p->m_iCurAction = action;
        try {
            RunAction(p, p->m_iCurAction);
        } catch (...) {
            // An exception ends only the pass that threw it, and the loop goes on with the next.
            // The thread gives up only when stopping or when the logging throws as well.
            if (p->m_bStop) break;
            try {
                EngineLog("[Vireo::PlayThread] Dec Exception!!\n");
            } catch (...) {
                EngineLog("[Vireo::PlayThread] Dec Exception return!!\n");
                break;
            }
        }
        if (p->m_bStop) break;
        if (CpuLoad() > 80) PlayerSleep(p, 1);
    }
    p->m_bExited = true;
}

}  // namespace

void PlayerSleep(CLS_Player *p, uint32_t ms) {
    p->m_StopEvent.Wait(ms);
}

// For a file the count spans the first key frame to the last frame inclusive: numbers 5 to 104
// give 100. The comparison comes first because the unsigned subtraction would wrap if the last
// number lay below the first.
int32_t FrameCountOf(const CLS_Player *p) {
    if (p->m_iPlayMode == 2) return static_cast<int32_t>(p->m_uFrameCount);
    if (p->m_uLastFrameNum < p->m_FirstKey.number) return -1;
    return static_cast<int32_t>(p->m_uLastFrameNum - p->m_FirstKey.number + 1);
}

// Positions count from 1: with a first key frame of 10, frame 12 is position 3. In a file a number
// past the end is held to the last frame, so with last frame 20, frame 25 gives 11. A file answers
// -2 before its first key frame, a stream -1 while no frame is current.
int32_t PlayingFrameIndex(CLS_Player *p) {
    if (p->m_iPlayMode == 2) {
        // The play thread moves a stream's first key frame; callers read its copy.
        const int64_t cur = p->m_iCurFrameNum, first = p->m_uStreamFirstKey;
        return cur < 0 ? -1 : static_cast<int32_t>(cur - first + 1);
    }
    const int64_t first = p->m_FirstKey.number;
    if (p->m_iCurFrameNum < first) return -2;
    return static_cast<int32_t>(std::min<int64_t>(p->m_iCurFrameNum, p->m_uLastFrameNum) - first + 1);
}

int StartPlayerThreads(CLS_Player *p) {
    try {
        p->m_PlayThread = std::thread(PlayThread, p);
    } catch (...) {
        return -1;
    }
    while (!p->m_bStarted && !p->m_bExited) SleepMs(1);
    // Assigning to a std::thread that is still joinable terminates the process, so a second
    // display thread is refused. The play thread keeps running after a -1 from here on, until
    // StopPlayerThreads joins it.
    if (p->m_DisplayThread.joinable()) return -1;
    try {
        p->m_DisplayThread = std::thread(DisplayThread, p);
    } catch (...) {
        return -1;
    }
    return 0;
}

void StopPlayerThreads(CLS_Player *p) {
    // The flag is set before the event, so a wait that the event ends finds the flag already up.
    // Neither of the two threads may call this, as a thread can't join itself.
    p->m_bStop = true;
    p->m_StopEvent.Set();
    if (p->m_PlayThread.joinable()) p->m_PlayThread.join();
    if (p->m_DisplayThread.joinable()) p->m_DisplayThread.join();
}

bool GateOpen(CLS_Player *p) {
    const int state = p->m_iDecryptState;
    // A nonzero m_lResume opens the gate whatever the decryption state; posting ACT_PLAY sets it.
    return state == 0 || state == -3 || p->m_lResume.load() != 0;
}

int SetForwardSpeed(CLS_Player *p, int64_t speed) {
    if (speed < -4 || speed > 8 || speed == 0) {
        // Clamped because %d reads an int: a slow-forward request of INT32_MIN arrives as
        // 2147483648 and is logged as 2147483647.
        EngineTrace("[SetForwardSpeed] _iSpeed(%d), will return -1\n",
                    static_cast<int>(std::clamp<int64_t>(speed, INT32_MIN, INT32_MAX)));
        return -1;
    }
    p->m_iSpeed = static_cast<int>(speed);
    return 0;
}

int Act(CLS_Player *p, int code) {
    if (code > ACT_LAST_POSTABLE) {
        EngineTrace("[Act] ActCode: %d, PlayMode(%d), will return -1\n", code, p->m_iPlayMode);
        return -1;
    }
    // Leaving normal play drops the queued sound; audio stays on.
    if (p->m_iCurAction == ACT_PLAY && code != ACT_PLAY) StopAudioOutput(p);
    // A stream accepts the codes up to ACT_STOP and, above that, only the four named here.
    if (p->m_iPlayMode == 2 && code > ACT_STOP && code != ACT_STEP_FORE && code != ACT_FAST_FORE &&
        code != ACT_STEP_FORE_BY_IFRAME && code != ACT_PAUSE) {
        EngineTrace("[Act] StreaMode, ActCode > 2: %d, PlayMode(%d), will return -1\n", code, p->m_iPlayMode);
        return -1;
    }
    // Speed and resume flag are set before the code is queued, so the play thread finds both in
    // place when it takes the play command.
    if (code == ACT_PLAY) {
        p->m_iSpeed = 0;
        p->m_lResume.exchange(1);
    }
    p->m_Actions.Post(code);
    return 0;
}

int GetOneFrame(CLS_Player *p, const uint8_t **frame, uint32_t *length, uint32_t *number) {
    const int mode = p->m_iVideoMode;
    const bool compact = IsCompactMode(mode);
    const size_t headerSize = FrameHeaderSize(mode);
    for (;;) {
        const size_t unread = p->m_iFillLevel - p->m_iReadPos;
        // A header is judged only once kFrameHeaderSize bytes are present; with fewer, or with an
        // incomplete frame, the loop falls through to Refill and then looks again.
        if (unread >= kFrameHeaderSize) {
            const uint8_t *f = p->m_ReadBuffer.data() + p->m_iReadPos;
            const uint32_t len = IsValidFrameHeader(f, unread, mode) ? FrameLength(f, mode) : 0;
            // Not a frame, or one that can never fit the buffer: resynchronise byte by byte.
            if (len < headerSize || len > p->m_ReadBuffer.size()) {
                ++p->m_iReadPos;
                continue;
            }
            if (len <= unread) {
                if (!compact && IsSkipped(f[30])) {
                    p->m_iReadPos += len;
                    continue;
                }
                break;
            }
        }
        if (p->m_bStop) return kFrameEndOfFile;
        const int r = Refill(p);
        if (r != kFrameOk) return r;
    }
    // Worked out again from m_iReadPos, since a refill may have moved the bytes since the loop
    // began.
    uint8_t *f = p->m_ReadBuffer.data() + p->m_iReadPos;
    const uint32_t len = FrameLength(f, mode);
    const uint32_t num = FrameNumber(f, mode);
    const int type = FrameType(f, mode);
    // Taken before m_iReadPos passes the frame, so this is the frame's own offset; adding its
    // length gives where the next one starts.
    p->m_i64CurFrameOffset = MainPosition(p);
    *frame = f;
    *length = len;
    *number = num;
    p->m_pCurFrame = f;
    p->m_uCurFrameLen = len;
    p->m_uCurFrameNo = num;
    p->m_iReadPos += len;
    p->m_i64MainPos = p->m_i64CurFrameOffset + len;

    const bool gate = GateOpen(p);
    if (!compact) {
        // After a gap, frames are consumed but reported lost until one of type 0 arrives, because
        // m_uPrevFrameNum stays put: with 7 as the previous number, 9 is lost and so is 10, as
        // both differ from 8. Stepping by key frames skips numbers on purpose and is exempt.
        if (p->m_uPrevFrameNum != 0 && type != 0 && num != p->m_uPrevFrameNum + 1 &&
            p->m_iCurAction != ACT_STEP_FORE_BY_IFRAME) {
            if (gate) {
                EngineTrace("[CLS_Player::GetOneFrame] Lost frame here, pre frameNO(%d), cur frameNO(%d)",
                            p->m_uPrevFrameNum, num);
                return kFrameLost;
            }
            EngineTrace("[CLS_Player::GetOneFrame] Decrypt failed, reserved last frame.");
        }
        if (gate) p->m_uPrevFrameNum = num;
    }
    // Capture takes file frames as read, still enciphered; stream frames were taken
    // as they left the frame list, and deciphered there too. User data is read
    // from the deciphered frame.
    if (p->m_iPlayMode != 2) {
        p->m_pCapture->Record(f, len, type);
        CA_DecryptFileFrame(p, f, len, num);
    }
    ReadFrameUserData(p, f, len);
    // The gate is asked again because the earlier answer was taken before this file frame was
    // deciphered, and the probe reads the deciphered picture data.
    if (type == 0 && (mode == 21 || mode == 22) && GateOpen(p)) SizeProbe(p, f, len);
    return kFrameOk;
}

bool DecodeCurrentFrame(CLS_Player *p) {
    CatchUpDecoder(p);
    // Cleared first, so a failed decode doesn't leave the previous picture's output behind.
    std::memset(&p->m_Dec.m_DecOut, 0, sizeof p->m_Dec.m_DecOut);
    const DecoderBinding *b = BindingOf(p);
    if (!b || !p->m_pCurFrame) return false;
    return b->entries.Decode(p->m_Dec.m_iDecoderHandle, p->m_pCurFrame, static_cast<int32_t>(p->m_uCurFrameLen),
                             &p->m_Dec.m_DecOut) == 0;
}

void ResetDecoder(CLS_Player *p) {
    CatchUpDecoder(p);
    if (const DecoderBinding *b = BindingOf(p)) b->entries.ClearBuf(p->m_Dec.m_iDecoderHandle);
}

void NoteDecodedFrame(CLS_Player *p) {
    const DecOut &out = p->m_Dec.m_DecOut;
    // The first key frame's timestamp is the zero point that VQ_GetPlayTime subtracts from the
    // current one.
    if (p->m_uCurFrameNo == p->m_FirstKey.number) {
        p->m_uFirstTimestamp = out.timestamp;
        UserDataFirstKeyFrame(p);
        EngineTrace("[Inner_ACT_Play_NonStreamModeEx] ---------------First Iframe timestamp(%d)!\n", out.timestamp);
    }
    p->m_uCurTimestamp = out.timestamp;
}

bool DecodeNextFrame(CLS_Player *p, const uint8_t **frame, uint32_t *number) {
    uint32_t length = 0;
    if (GetOneFrame(p, frame, &length, number) != kFrameOk || !GateOpen(p)) return false;
    // The result is dropped on purpose: true from here means a frame was taken, not that it gave a
    // picture. Callers learn that from ShowDecodedFrame.
    DecodeCurrentFrame(p);
    NoteDecodedFrame(p);
    return true;
}

bool AtLastFrame(const CLS_Player *p) {
    return p->m_iPlayMode != 2 && p->m_pCurFrame && p->m_uCurFrameNo >= p->m_uLastFrameNum;
}

int ShowHeldPictures(CLS_Player *p) {
    CatchUpDecoder(p);
    CLS_Decoder *m = DecoderManager();
    return m ? FlushDecoder(*m, p->m_Dec, [p] { ShowFrame(p); }) : 0;
}

int ShowDecodedFrame(CLS_Player *p) {
    int r = ShowFrame(p);
    // The flush runs even when ShowFrame succeeded, and it can turn a failure into 0 but not the
    // reverse.
    if (AtLastFrame(p) && ShowHeldPictures(p) > 0) r = 0;
    return r;
}

int32_t PostForId(int32_t id, int code) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    Act(p, code);
    return 0;
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_Play(int32_t id) {
    return PostForId(id, ACT_PLAY);
}

VQ_API int32_t VQ_Pause(int32_t id) {
    return PostForId(id, ACT_PAUSE);
}

VQ_API int32_t VQ_Stop(int32_t id) {
    return PostForId(id, ACT_STOP);
}

VQ_API int32_t VQ_StepForward(int32_t id) {
    return PostForId(id, ACT_STEP_FORE);
}

VQ_API int32_t VQ_StepBackward(int32_t id) {
    return PostForId(id, ACT_STEP_BACK);
}

VQ_API int32_t VQ_FastForward(int32_t id, int32_t speed) {
    CLS_Player *p = PlayerOf(id);
    if (!p) {
        EngineTrace("[FastForward] InValidPlayerID ------------\n");
        return -1;
    }
    if (SetForwardSpeed(p, speed) != 0) return -2;
    // On a file, speeds 4 to 8 step by key frames while 3 and below go through ACT_FAST_FORE; a
    // stream uses ACT_FAST_FORE at every speed.
    Act(p, speed < 4 || p->m_iPlayMode == 2 ? ACT_FAST_FORE : ACT_STEP_FORE_BY_IFRAME);
    return 0;
}

VQ_API int32_t VQ_SlowForward(int32_t id, int32_t n) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    // Negated in 64 bits: the interface may be handed INT32_MIN.
    if (SetForwardSpeed(p, -static_cast<int64_t>(n)) != 0) return -2;
    Act(p, ACT_FAST_FORE);
    return 0;
}

VQ_API int32_t VQ_FastBackward(int32_t id) {
    return PostForId(id, ACT_STEP_BACK_BY_IFRAME);
}

}  // extern "C"

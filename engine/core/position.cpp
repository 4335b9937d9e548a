// Moving a player within its file and asking where it is: seeks, locate, go to
// begin and end, marks as positions, and the position and format queries.
#include <cstring>

#include "engine/audio/audio_output.h"
#include "engine/core/cached_steps.h"
#include "engine/core/file_player.h"
#include "engine/core/play_actions.h"
#include "engine/core/play_thread.h"
#include "engine/core/slots.h"
#include "engine/video/display_pipeline.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

// Takes and decodes frames from the main position until one yields a picture,
// which becomes the current frame; ends at the last frame or on a frame error.
void DecodeUntilPicture(CLS_Player *p) {
    while (!p->m_bStop) {
        const uint8_t *f;
        uint32_t num = 0;
        if (!DecodeNextFrame(p, &f, &num)) return;
        p->m_iCurFrameNum = num;
        if (ShowDecodedFrame(p) == 0) return;
        if (num >= p->m_uLastFrameNum) return;
    }
}

}  // namespace

void ActGoBegin(CLS_Player *p, int action) {
    SetPosition(p, p->m_FirstKey.offset, kPosMain);
    p->m_iCurFrameNum = p->m_FirstKey.number;
    p->m_uCurTimestamp = p->m_uFirstTimestamp.load();
    ResetDecoder(p);
    Post(p, action == ACT_BEGIN_AGAIN ? ACT_STEP_FORE : ACT_BEGIN_STEP);
}

void ActGoEnd(CLS_Player *p, int action) {
    SetPosition(p, DataLength(p), kPosMain);
    p->m_iCurFrameNum = p->m_uLastFrameNum;
    ResetDecoder(p);
    Post(p, action == ACT_END_AGAIN ? ACT_STEP_BACK : ACT_END_STEP_BACK);
}

void ActSeek(CLS_Player *p) {
    DropPictureCache(p);
    const int32_t count = FrameCountOf(p);
    const int64_t estimate =
        count > 0 ? static_cast<int64_t>(static_cast<double>(DataLength(p)) * p->m_iSeekTarget / count) : 0;
    SetPosition(p, estimate, kPosSearch);
    p->m_iCurFrameNum = static_cast<int64_t>(p->m_FirstKey.number) + p->m_iSeekTarget;
    FramePos key;
    if (GetPrevIFramePos(SearchSource(p), static_cast<uint32_t>(p->m_iCurFrameNum + 1), &key)) {
        SetPosition(p, key.offset, kPosMain);
        p->m_Actions.PostNext(ACT_PLAY);
    } else {
        PostIdle(p);
    }
}

void ActSeekEx(CLS_Player *p) {
    DropPictureCache(p);
    const uint32_t target = p->m_FirstKey.number + static_cast<uint32_t>(p->m_iSeekTarget) - 1;
    const ScanSource src = SearchSource(p);
    const int64_t at = LocateFrame(src, target, p->m_FirstKey.number, p->m_uLastFrameNum,
                                   static_cast<uint32_t>(std::max(FrameCountOf(p), 0)));
    FramePos key;
    if (at >= 0) {
        SetPosition(p, at, kPosSearch);
        ResetDecoder(p);
        if (GetPrevIFramePos(src, target + 1, &key)) {
            SetPosition(p, key.offset, kPosMain);
            while (!p->m_bStop) {
                const uint8_t *f;
                uint32_t num = 0;
                if (!DecodeNextFrame(p, &f, &num)) break;
                if (num == target || num == target + 1) {
                    p->m_iCurFrameNum = num;
                    const int type = FrameType(f, p->m_iVideoMode);
                    if (ShowDecodedFrame(p) == 0 || type == 0 || type == 5) break;
                }
                if (num >= p->m_uLastFrameNum) break;
            }
        }
    }
    // Play resumes from here, before any command given while the seek ran (a
    // pause right behind a seek must still hold the player).
    p->m_Actions.PostNext(ACT_PLAY);
}

void ActLocate(CLS_Player *p) {
    DropPictureCache(p);
    ResetDecoder(p);
    SetPosition(p, p->m_i64LocateOffset, kPosMain);
    DecodeUntilPicture(p);
    PostIdle(p);
}

}  // namespace vireo

using namespace vireo;

namespace {

// Seeks take an index from `first` up to the frame count; -1 out of range or refused.
int32_t PostSeek(int32_t id, int32_t index, int32_t first, int code) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    const int32_t count = FrameCountOf(p);
    if (count <= 0 || index < first || index > count) return -1;
    p->m_iSeekTarget = index;
    return Act(p, code) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

VQ_API int32_t VQ_Seek(int32_t id, int32_t index) {
    return PostSeek(id, index, 0, ACT_SEEK);
}

VQ_API int32_t VQ_SeekEx(int32_t id, int32_t index) {
    return PostSeek(id, index, 1, ACT_SEEK_EX);
}

VQ_API int32_t VQ_Locate(int32_t id, int32_t *index) {
    CLS_Player *p = PlayerOf(id);
    if (!p || p->m_iPlayMode == 2) return -1;
    int32_t found;
    const int64_t current = p->m_iCurFrameNum;
    if (current == p->m_FirstKey.number) {
        // The first key frame itself: show it again from its own offset.
        found = 1;
        p->m_i64LocateOffset = p->m_FirstKey.offset;
    } else {
        // The play thread keeps its read and search positions to itself: search
        // from where it left the main position, on the size descriptor.
        ScopedLock g(p->m_csLocate);
        if (!p->m_SizeFile.IsOpen()) return -1;
        p->m_SizeFile.Seek(p->m_i64MainPos);
        ScanSource src = SearchSource(p);
        src.file = &p->m_SizeFile;
        FramePos key;
        const uint32_t bound = current > 0 ? static_cast<uint32_t>(current) : 0;
        if (!GetPrevIFramePos(src, bound, &key)) return -1;
        found = static_cast<int32_t>(key.number - p->m_FirstKey.number + 1);
        p->m_i64LocateOffset = key.offset;
    }
    if (index) *index = found;
    Act(p, ACT_LOCATE);
    return 0;
}

VQ_API int32_t VQ_GoBegin(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    Act(p, ACT_GO_BEGIN);
    PlayerSleep(p, 40);
    Act(p, ACT_GO_BEGIN);
    return 0;
}

VQ_API int32_t VQ_GoEnd(int32_t id) {
    return PostForId(id, ACT_GO_END);
}

VQ_API int32_t VQ_SeekMark(int32_t id, int32_t index) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    const int32_t count = FrameCountOf(p);
    if (count <= 0 || index < 1 || index > count) return -1;
    if (!GateOpen(p)) {
        PlayerSleep(p, 1);
        return -1;
    }
    for (size_t i = 0; i < p->m_MarkIndexes.size(); ++i) {
        if (p->m_MarkIndexes[i] != index) continue;
        // The read position belongs to the play thread: it makes the jump before
        // its next pass, whatever it is doing now.
        const int64_t number = static_cast<int64_t>(p->m_FirstKey.number) + index;
        {
            ScopedLock g(p->m_csJump);
            p->m_i64JumpOffset = p->m_Marks.entries[i].frameOffset;
            p->m_i64JumpFrameNum = number;
        }
        p->m_iCurFrameNum = number;
        return 0;
    }
    return -1;
}

VQ_API int32_t VQ_GetFrameCount(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    return p ? FrameCountOf(p) : -1;
}

VQ_API int32_t VQ_GetPlayingFrameNum(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    return p ? PlayingFrameIndex(p) : -1;
}

VQ_API int32_t VQ_GetFrameRate(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    return p ? p->m_iFrameRate : -1;
}

VQ_API int32_t VQ_GetBeginEnd(int32_t id, int32_t *begin, int32_t *end) {
    CLS_Player *p = PlayerOf(id);
    if (!p || p->m_iPlayMode == 2) return -1;
    const int32_t count = FrameCountOf(p);
    if (count <= 0) return -1;
    if (begin) *begin = 1;
    if (end) *end = count;
    return 0;
}

VQ_API int32_t VQ_GetBeginEndTimeStamp(int32_t id, uint32_t *begin, uint32_t *end) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (p->m_iPlayMode != 0) return -2;
    if (!begin || !end) return -1;
    uint32_t b = ParseFrameHeader(p->m_FirstKey.header).timestamp;
    uint32_t e = ParseFrameHeader(p->m_LastFrame.header).timestamp;
    const int32_t count = FrameCountOf(p);
    // Recorders that stamp frames in microseconds show it by implausible spacing.
    if (count > 0 && (e - b) / static_cast<uint32_t>(count) > 1000) {
        EngineTrace("Vireo>>[CLS_Player::GetBeginEndTimeStamp]%d\n", (e - b) / static_cast<uint32_t>(count));
        b /= 1000;
        e /= 1000;
    }
    *begin = b;
    *end = e;
    return 0;
}

VQ_API int32_t VQ_GetPlayTime(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    // A stream player's play thread moves its first key frame: callers read the atomic copy.
    const int64_t first = p->m_iPlayMode == 2 ? p->m_uStreamFirstKey.load() : p->m_FirstKey.number;
    const int64_t current = p->m_iCurFrameNum;
    int time = p->m_iPlayTime;
    if (first != 0 && current >= first) {
        const int index = p->m_Dec.m_iDecoderIndex;
        if (index == 1 || index == 2 || index == 4)
            time = p->m_iFrameRate > 0 ? static_cast<int>((current - first) * 1000 / p->m_iFrameRate)
                                       : static_cast<int>((current - first) * 40);
        else
            time = static_cast<int>(p->m_uCurTimestamp - p->m_uFirstTimestamp);
    } else if (const uint32_t clock = p->m_UserData.currentTime; clock != 0) {
        // Before any frame of the file is current, the recorder's own clock tells the time.
        return static_cast<int32_t>((static_cast<int64_t>(clock) - p->m_UserData.firstTime.load()) * 1000);
    }
    const int32_t playing = PlayingFrameIndex(p);
    if (playing > 0 && time / playing > 10000) {
        EngineTrace("[CLS_Player::GetPlayTime] m_iPlayTime / iFrameNum > 10000, file(%s), line(%d)\n", __FILE__,
                    __LINE__);
        time /= 1000;
    }
    p->m_iPlayTime = time;
    return time;
}

VQ_API int32_t VQ_GetFileName(int32_t id, char *name) {
    CLS_Player *p = PlayerOf(id);
    if (!p || p->m_iPlayMode == 2 || !name) return -1;
    std::memcpy(name, p->m_szFileName, kFileNameSize);
    return 0;
}

VQ_API int32_t VQ_GetVideoParam(int32_t id, int32_t *width, int32_t *height, int32_t *frameRate) {
    CLS_Player *p = PlayerOf(id);
    if (!p) {
        EngineLog("[VQ_GetVideoParam] ID(%d) is invalid\n", id);
        return -1;
    }
    if (width) *width = p->m_iWidth;
    if (height) *height = p->m_iHeight;
    if (frameRate) *frameRate = p->m_iFrameRate;
    return 0;
}

VQ_API int32_t VQ_SetFileHeader(int32_t id, const uint8_t *header, int32_t size) {
    CLS_Player *p = PlayerOf(id);
    if (!p || !header || size != static_cast<int32_t>(kFileHeaderSize)) return -1;
    std::memcpy(p->m_RawHeader, header, kFileHeaderSize);
    AudioHeaderChanged(p);
    return 0;
}

}  // extern "C"

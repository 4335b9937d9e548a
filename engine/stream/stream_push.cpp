/*
 * Turns pushed data into numbered frames on the frame list, from which the play thread takes them.
 * Raw bytes first gather in the stream buffer, where CutFrames finds complete frames and leaves an
 * unfinished tail for the next push; whole frames skip that buffer. Both routes meet in
 * AddToFrameList, which decides whether a frame can be decoded after the last accepted one.
 * Cutting holds the stream buffer lock while it takes the frame list lock, so the two must not be
 * nested the other way round.
 */
#include "engine/stream/stream_push.h"

#include <cstring>
#include <new>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/stream/special_players.h"
#include "engine/stream/stream_state.h"
#include "platform/log.h"

namespace vireo {

int AddToFrameList(CLS_Player *p, StreamState &s, const uint8_t *frame, int64_t length, int frameType,
                   uint32_t frameNumber) {
    // The -1 tells CutFrames that this was no real frame, so it moves on by one byte instead of by
    // the claimed length.
    if (length <= 0 || length > static_cast<int64_t>(kMaxFrameLength)) return -1;
    const int mode = p->m_iVideoMode;
    const bool compact = IsCompactMode(mode);
    if (!compact && length > 30 && IsSkipped(frame[30])) return 0;
    const bool key = IsKeyFrameType(frameType);

    ScopedLock g(s.m_csFrameList);
    CLS_FrameList &list = *s.m_pFrameList;
    // A live viewer wants the present: a backlog is dropped as soon as a key
    // frame can restart the picture.
    if (s.m_iTimingMode == kTimingLive && list.Count() > 50 && key) {
        s.m_iFrameListBytes = 0;
        list.Empty();
        s.m_uLastFrameNum = 1;
    }
    const uint32_t last = s.m_uLastFrameNum;
    // With last at 7, frame 8 follows, but frame 10 is dropped, and so are later ones until a key
    // frame. A last of 0 means nothing was accepted yet, so only a key frame can start. The 64-bit
    // sum keeps 0xFFFFFFFF from wrapping round to 0.
    const bool follows = last != 0 && static_cast<uint64_t>(frameNumber) == static_cast<uint64_t>(last) + 1;
    if (!key && !follows) return 0;
    // A frame the list cannot hold is lost without a report; the counters move on
    // as if it had been stored, and the next empty refill settles the byte count.
    list.Append(frame, static_cast<uint32_t>(length), frameType);
    s.m_iFrameListBytes = s.m_iFrameListBytes + length;
    s.m_uLastFrameNum = frameNumber;
    // Recorded once, while the number is still 0; the play thread compares frame numbers with it
    // to recognise the first key frame.
    if (s.m_uFirstIFrameNum == 0 && key) {
        s.m_uFirstIFrameTimestamp = compact ? 0 : Le32(frame + 16);
        s.m_uFirstIFrameNum = frameNumber;
        EngineTrace("[CLS_Player::AddToFrameList] ------------Fist Iframe No(%d)\n", frameNumber);
    }
    return 0;
}

int CutFrames(CLS_Player *p, StreamState &s) {
    const int mode = p->m_iVideoMode;
    uint8_t *buf = s.m_pStreamData;
    const size_t fill = s.m_iStreamFill;
    size_t pos = 0;
    int last = 0;
    while (fill - pos >= kFrameHeaderSize) {
        const uint8_t *f = buf + pos;
        if (IsValidFrameHeader(f, fill - pos, mode)) {
            const uint32_t length = FrameLength(f, mode);
            // Breaking here leaves pos on the frame's first byte, so the move below brings its
            // beginning to the front of the buffer.
            if (fill - pos < length) break;  // the rest comes with a later push
            last = AddToFrameList(p, s, f, length, FrameType(f, mode), FrameNumber(f, mode));
            if (last != -1) {
                pos += length;
                continue;
            }
        }
        ++pos;  // not the start of a frame: resynchronise byte by byte
    }
    // The ranges may overlap, hence memmove. With 1000 bytes filled and pos at 900, the last 100
    // move to offset 0 and the fill becomes 100.
    if (pos > 0) {
        std::memmove(buf, buf + pos, fill - pos);
        s.m_iStreamFill = fill - pos;
    }
    return last;
}

// All three refusals come before the copy, so a refused push can be repeated whole. A nonzero
// result from cutting replaces the fill code.
int32_t PutStream(CLS_Player *p, StreamState &s, const uint8_t *data, int32_t length) {
    const int64_t size = s.m_iFrameListSize;
    const int64_t level = s.m_iFrameListBytes + length;
    if (level > size) return VQ_STREAM_REFUSED;
    const int code = FillCode(level, size);
    {
        ScopedLock g(s.m_csFrameList);
        // Zero or a negative limit means no limit on the frame count; VOD players are created with
        // -1.
        const int limit = s.m_iFrameCountLimit;
        if (limit > 0 && s.m_pFrameList->Count() >= limit) return VQ_STREAM_REFUSED;
    }
    ScopedLock g(s.m_csStreamBuffer);
    // The unfinished tail counts too: with a size of 1000 and 300 bytes left over, a push of 700
    // fits and one of 701 is refused.
    if (static_cast<int64_t>(s.m_iStreamFill) + length > s.m_iStreamBufferSize) return VQ_STREAM_REFUSED;
    std::memcpy(s.m_pStreamData + s.m_iStreamFill, data, static_cast<size_t>(length));
    s.m_iStreamFill += static_cast<size_t>(length);
    const int r = CutFrames(p, s);
    return r != 0 ? r : code;
}

void CleanStreamBuffers(StreamState &s) {
    {
        ScopedLock g(s.m_csFrameList);
        s.m_pFrameList->Empty();
        s.m_iFrameListBytes = 0;
        s.m_uLastFrameNum = 1;
    }
    ScopedLock g(s.m_csStreamBuffer);
    s.m_iStreamFill = 0;
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_PutStreamToPlayer(int32_t id, const uint8_t *data, int32_t length) {
    if (!IsValidId(id) || !data || length < 1) return -1;
    try {
        ScopedLock slot(Engine().slotLock[SlotOf(id)]);
        CLS_Player *p = PlayerOf(id);  // again, now that deletion has to wait for us
        if (!p || p->m_iPlayMode != 2) return -1;
        // Raw picture players also have play mode 2 but their set-up makes no StreamState, so they
        // must branch off before the stream lookup.
        if (p->m_iSpecialKind == 2) return PutRawPicture(p, data, length);
        StreamState *s = StreamOf(p);
        return s ? PutStream(p, *s, data, length) : -1;
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_PutStreamToPlayer");
        return -5;
    }
}

// Skips the stream buffer and PutStream's fill and count limits. A frame that passes the header
// checks gives 0 even if AddToFrameList drops it.
VQ_API int32_t VQ_PutFrameToPlayer(int32_t id, const uint8_t *frame, int32_t length) {
    if (!IsValidId(id) || !frame || length < 1) return -1;
    try {
        ScopedLock slot(Engine().slotLock[SlotOf(id)]);
        CLS_Player *p = PlayerOf(id);
        StreamState *s = StreamOf(p);
        if (!s || length <= static_cast<int32_t>(kFrameHeaderSize)) return -1;
        const int mode = p->m_iVideoMode;
        // In compact modes the mask ignores the fourth byte and the low two bits of the third:
        // bytes 00 00 82 5A read as 0x5A820000 and compare as 0x00800000.
        const uint32_t sync = IsCompactMode(mode) ? (Le32(frame) & 0x00FCFFFFu) : Le32(frame);
        if (static_cast<int64_t>(sync) != SyncWordForMode(mode)) return -1;
        AddToFrameList(p, *s, frame, length, FrameType(frame, mode), FrameNumber(frame, mode));
        return 0;
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_PutFrameToPlayer");
        return -5;
    }
}

}  // extern "C"

/*
 * Builds three kinds of player that share one creation path, and feeds whole pictures to the third
 * kind. Creation takes a free slot, runs the set-up for the requested kind and then starts
 * decoding, except for kind 2, whose pictures are drawn inside the push call itself. A failed step
 * destroys the slot's player before an error is returned. Both the stream kind and the raw kind
 * end up in play mode 2, which VQ_PutStreamToPlayer requires before it accepts a push.
 */
#include "engine/stream/special_players.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/core/file_format.h"
#include "engine/core/file_player.h"
#include "engine/core/slots.h"
#include "engine/stream/decode_only.h"
#include "engine/stream/stream_setup.h"
#include "engine/stream/stream_state.h"
#include "engine/video/display_pipeline.h"
#include "engine/video/draw.h"
#include "platform/log.h"

namespace vireo {

namespace {

// Pictures are pushed whole and their length is a 32-bit count.
constexpr int64_t kMaxRawPictureBytes = 0x7FFFFFFF;

int SetupDecodeOnlyFile(CLS_Player *p, const void *data, int32_t size) {
    if (!data) return -1;
    const char *text = static_cast<const char *>(data);
    // A given size bounds the name: the text need not be terminated within it.
    const std::string name = size > 0 ? std::string(text, strnlen(text, static_cast<size_t>(size)))
                                      : std::string(text, strnlen(text, kFileNameSize));
    if (InitFilePlayParam(p, name.c_str()) != 0) return -1;
    return InitialPlayerDecode(p, &p->m_ReadBuffer) ? 0 : -1;
}

// A null header, or one starting with a zero byte, gets a built 2448x2048 header, but only with
// size 0. Any other combination goes on to InitStreamPlayParam, which refuses a null header or a
// wrong length.
int SetupDecodeOnlyStream(CLS_Player *p, const void *data, int32_t size) {
    const auto *header = static_cast<const uint8_t *>(data);
    uint8_t built[kFileHeaderSize];
    if ((!header || header[0] == 0) && size == 0) {
        BuildStreamDefaultHeader(built, 2448, 2048);
        header = built;
        size = static_cast<int32_t>(kFileHeaderSize);
    }
    if (InitStreamPlayParam(p, header, size, kDefaultStreamBufferSize) != 0) return -1;
    // Tested only after InitStreamPlayParam has taken the header in, and before any decoder is set
    // up.
    if (IsCompactMode(p->m_iVideoMode)) {
        EngineLog("Not support mpeg4\n");
        return -1;
    }
    return InitialStreamDecode(p) ? 0 : -1;
}

int SetupRawPicturePlayer(CLS_Player *p, const void *data, int32_t size) {
    // The record is four 32-bit values: anything shorter cannot be read whole.
    if (!data || size < static_cast<int32_t>(sizeof(VQ_RAW_PICTURE_PLAYER))) return -1;
    VQ_RAW_PICTURE_PLAYER record;
    // Copied out because the caller's pointer need not be aligned for 32-bit access.
    std::memcpy(&record, data, sizeof record);
    if (record.count <= 3) return -1;
    // Planar 4:2:0 needs even sizes for its quarter-size chroma planes.
    if (record.width <= 0 || record.height <= 0 || record.width % 2 || record.height % 2 ||
        static_cast<int64_t>(record.width) * record.height * 3 / 2 > kMaxRawPictureBytes)
        return -1;
    // The size must be in place before display set-up, and PutRawPicture later derives the
    // expected push length from these same fields.
    p->m_iPlayMode = 2;
    p->m_iWidth = record.width;
    p->m_iHeight = record.height;
    return InitialVShowParam(p, record.window, false) ? 0 : -1;
}

}  // namespace

// Returns the slot, or a negative code: -1 for a bad kind or failed set-up, -2 when decoding does
// not start, or the slot search's own code. Locks go engine first, then slot, and both stay held
// while beforeStart runs.
int32_t Inner_CreatePlayerForSpecialNeeds(int32_t kind, const void *data, int32_t size,
                                          const std::function<void(int32_t slot)> &beforeStart) {
    if (kind < 0 || kind > 2) return -1;
    EngineState &e = Engine();
    ScopedLock engine(e.engineLock);
    const int cursor = e.nextSlot;
    const int slot = Inner_CreateNewPlayerInFreeSlot();
    if (slot < 0) return slot;
    ScopedLock slotGuard(e.slotLock[slot]);
    try {
        CLS_Player *p = e.players[slot];
        p->m_iSpecialKind = kind;
        int r = -1;
        switch (kind) {
            case 0: r = SetupDecodeOnlyFile(p, data, size); break;
            case 1: r = SetupDecodeOnlyStream(p, data, size); break;
            default: r = SetupRawPicturePlayer(p, data, size); break;
        }
        if (r != 0) {
            EngineLog("Initail special player failed!\n");
            Inner_DestroyPlayer(slot);
            return -1;
        }
        if (beforeStart) beforeStart(slot);
        if (kind != 2 && StartDecodeOnly(p) != 0) {
            EngineLog("Special player start plya failed!\n");
            Inner_DestroyPlayer(slot);
            return -2;
        }
    } catch (const std::bad_alloc &) {
        // Nothing of the half-made player stays, and the cursor is where it was.
        Inner_DestroyPlayer(slot);
        e.nextSlot = cursor;
        throw;
    }
    return slot;
}

// The length must match exactly: at 1920x1080 that is 1920 * 1080 * 3 / 2 = 3110400 bytes, and one
// byte more or less gives -3.
int32_t PutRawPicture(CLS_Player *p, const uint8_t *data, int32_t length) {
    const int64_t bytes = static_cast<int64_t>(p->m_iWidth) * p->m_iHeight * 3 / 2;
    if (length != bytes) return -3;
    // Pushes are serialised by the slot lock; the picture lock keeps a black
    // picture (VQ_RefreshPlay) from mixing into a draw.
    ScopedLock g(p->m_csDisplay);
    // The copy below writes into this buffer, so its real size is checked under the lock as well
    // as the computed one.
    if (p->m_pLastPicture.size() != static_cast<size_t>(bytes)) return -3;
    std::memcpy(p->m_pLastPicture.data(), data, static_cast<size_t>(bytes));
    const int slot = SlotOf(p->m_iIdBase);
    // One stored picture serves each view that is active and has an enabled draw object; with
    // none, the push still succeeds and the picture is kept.
    for (int v = 0; v < kMaxViews; ++v) {
        CLS_Draw *draw = p->m_pDraw[v].get();
        if (draw && draw->Enabled() && p->m_View[v].active)
            draw->DirectDrawYUV(p->m_pLastPicture.data(), &p->m_Overlay, p->m_iWidth, p->m_iHeight, slot);
    }
    return 0;
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_CreatePlayerForSpecialNeeds(int32_t kind, const void *data, int32_t size, int32_t reserved) {
    (void)reserved;
    // No C++ exception may cross the C interface, so the rethrown allocation failure becomes -5
    // here.
    try {
        return Inner_CreatePlayerForSpecialNeeds(kind, data, size);
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_CreatePlayerForSpecialNeeds");
        return -5;
    }
}

VQ_API int32_t VQ_CreatePlayer(int32_t kind, const void *data, int32_t size, int32_t reserved) {
    return VQ_CreatePlayerForSpecialNeeds(kind, data, size, reserved);
}

}  // extern "C"

// Creating stream and VOD players.
#include "engine/stream/stream_setup.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "engine/core/file_format.h"
#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/core/slots.h"
#include "engine/stream/stream_state.h"
#include "engine/video/display_pipeline.h"
#include "platform/log.h"

namespace vireo {

// Stamps the header with the current UTC time. `out` must have room for kFileHeaderSize bytes.
// gmtime_r fills a local record, so creations on different threads share no static buffer.
void BuildStreamDefaultHeader(uint8_t *out, int width, int height) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    BuildDefaultHeader(out, width, height, utc);
}

// Makes room for at least `size` bytes and keeps what is already buffered. It never shrinks, and
// it leaves m_iStreamBufferSize to the caller. Once the state belongs to a player, the stream
// buffer lock must be held, since the data pointer can change.
bool ReserveStreamBuffer(StreamState &s, int64_t size) {
    if (size <= 0) return false;
    const auto want = static_cast<size_t>(size);
    if (s.m_pStreamData && want <= s.m_iStreamCapacity) return true;
    // A first request that fits takes a pool block, and the capacity becomes the whole block's, so
    // later growth within it needs no new memory.
    if (!s.m_pStreamData && want <= s.m_Pool.BlockSize()) {
        BufferBlock *b = s.m_Pool.TakeBlock();
        if (!b) return false;
        s.m_pStreamBlock = b;
        s.m_pStreamData = b->data.get();
        s.m_iStreamCapacity = b->capacity;
        return true;
    }
    // The new buffer is obtained before the old one is given up, so a failure leaves the player
    // with its old buffer and contents.
    PoolBytes larger(static_cast<uint8_t *>(std::calloc(want, 1)));
    if (!larger) return false;
    // Must come before the block is returned and before the assignment below, which releases any
    // earlier large buffer; either could be the source of this copy.
    if (s.m_iStreamFill > 0) std::memcpy(larger.get(), s.m_pStreamData, s.m_iStreamFill);
    s.m_Pool.ReturnBlock(s.m_pStreamBlock);
    s.m_pStreamBlock = nullptr;
    s.m_pLargeStreamBuffer = std::move(larger);
    s.m_pStreamData = s.m_pLargeStreamBuffer.get();
    s.m_iStreamCapacity = want;
    return true;
}

// Takes in the header and builds the StreamState. The state stays in a local owner until
// everything it needs exists, so an early return frees it and the player never holds a partly
// built one. The player's header fields, however, may already have changed by then.
int InitStreamPlayParam(CLS_Player *p, const uint8_t *header, int32_t length, int64_t streamBufferSize) {
    if (!header || length != static_cast<int32_t>(kFileHeaderSize) || streamBufferSize <= 0) {
        EngineLog("[CLS_Player::InitStreamPlayParam] Null pointer \n");
        return -1;
    }
    std::memcpy(p->m_RawHeader, header, kFileHeaderSize);
    const FileHeader raw = ParseFileHeader(p->m_RawHeader);
    if (!IsValidFileHeader(raw)) {
        EngineLog("[CLS_Player::InitStreamPlayParam] Wrong Header \n");
        return -1;
    }
    p->TakeHeader(ApplyReaderRules(raw));

    std::unique_ptr<StreamState> s(new (std::nothrow) StreamState);
    if (!s) {
        EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", 7690,
                  "?InitStreamPlayParam@CLS_Player@@QAEHPAEH@Z");
        return -5;
    }
    s->m_iStreamBufferSize = streamBufferSize;
    if (!ReserveStreamBuffer(*s, streamBufferSize)) {
        EngineLog("[CLS_Player::InitStreamPlayParam] malloc(%d) failed\n", static_cast<int>(streamBufferSize));
        return -1;
    }
    s->m_pFrameList = s->m_Pool.TakeFrameList();
    if (!s->m_pFrameList) {
        EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", 7690,
                  "?InitStreamPlayParam@CLS_Player@@QAEHPAEH@Z");
        return -5;
    }
    // From here the player owns the state. Play mode 2 is what lets VQ_PutStreamToPlayer accept
    // data for it.
    p->m_pStream = std::move(s);
    p->m_iPlayMode = 2;
    return 0;
}

// Shared by ordinary, VOD and decode-only stream players. It needs the header already taken in by
// InitStreamPlayParam.
bool InitialStreamDecode(CLS_Player *p) {
    if (!InitialPlayerDecode(p, nullptr)) return false;
    // Any frame the frame list holds fits one pool block, so it fits here whole.
    try {
        p->m_ReadBuffer.assign(kPoolBlockSize, 0);
    } catch (const std::bad_alloc &) {
        EngineLog("[CLS_Player::InitialDecodeParam] [malloc] failed\n");
        return false;
    }
    // The buffer has its full size but counts as empty; StreamRefill limits its copy by that size
    // and then sets the fill level to the frame's length.
    p->m_iReadPos = p->m_iFillLevel = 0;
    return true;
}

namespace {

// Each failure becomes -1 here, and CreateStreamPlayer reports it as -3.
int InitialStreamPlay(CLS_Player *p, const uint8_t *header, int32_t length, int64_t streamBufferSize, VQ_HWND window) {
    if (InitStreamPlayParam(p, header, length, streamBufferSize) != 0) {
        EngineLog("[CLS_Player::InitialStreamPlay] (InitStreamPlayParam) error.\n");
        return -1;
    }
    if (!InitialStreamDecode(p) || !InitialVShowParam(p, window, true)) {
        EngineLog("[CLS_Player::InitialStreamPlay] (InitialCommon) error, VideoMode(%d) \n", p->m_iVideoMode);
        return -1;
    }
    return 0;
}

}  // namespace

// Returns the slot, or -1 for bad arguments, -3 when set-up fails, -4 when the threads do not
// start, or the slot search's own code. An allocation failure is cleaned up and rethrown for the
// interface functions to turn into -5.
int32_t CreateStreamPlayer(VQ_HWND window, const uint8_t *header, int32_t length, int32_t streamBufferSize, bool vod) {
    uint8_t built[kFileHeaderSize];
    // A null or zero-led header with length 0 asks for the built header; the given buffer size is
    // not checked on this path. A null header with any other length is refused below.
    if ((!header || header[0] == 0) && length == 0) {
        BuildStreamDefaultHeader(built, 2560, 2560);
        header = built;
        length = static_cast<int32_t>(kFileHeaderSize);
    } else if (!header || length != static_cast<int32_t>(kFileHeaderSize) || streamBufferSize < 0) {
        return -1;
    }
    EngineState &e = Engine();
    // Engine lock first, then the slot lock, the same order as for the special players. Holding
    // the slot lock keeps pushes out until the player is complete.
    ScopedLock engine(e.engineLock);
    const int cursor = e.nextSlot;
    const int slot = Inner_CreateNewPlayerInFreeSlot();
    if (slot < 0) return slot;
    ScopedLock slotGuard(e.slotLock[slot]);
    try {
        CLS_Player *p = e.players[slot];
        // Zero selects the default size, which is how VQ_CreatePlayerFromStream and the VOD call
        // ask for it.
        const int64_t size = streamBufferSize != 0 ? streamBufferSize : kDefaultStreamBufferSize;
        if (InitialStreamPlay(p, header, length, size, window) != 0) {
            Inner_DestroyPlayer(slot);
            return -3;
        }
        // Set before the threads start, so the first pass already sees them. Buffered timing paces
        // by the frame interval and turns off the live backlog drop; m_bVoD makes StreamRefill
        // keep a frame it may not play at the front of the list.
        if (vod) {
            StreamState &s = *p->m_pStream;
            s.m_bVoD = true;
            s.m_iTimingMode = kTimingBuffered;
            s.m_iFrameListSize = kDefaultFrameListSize;
            s.m_iFrameCountLimit = -1;
        }
        // Last step, because the play thread may use the stream state, read buffer and display as
        // soon as it runs.
        if (StartPlayerThreads(p) != 0) {
            Inner_DestroyPlayer(slot);
            return -4;
        }
    } catch (const std::bad_alloc &) {
        // Nothing of the half-made player stays, and the cursor is where it was.
        Inner_DestroyPlayer(slot);
        e.nextSlot = cursor;
        throw;
    }
    return slot;
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_CreatePlayerFromStreamEx(VQ_HWND window, const uint8_t *header, int32_t headerLength,
                                           int32_t streamBufferSize) {
    try {
        return CreateStreamPlayer(window, header, headerLength, streamBufferSize, false);
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_CreatePlayerFromStreamEx");
        return -5;
    }
}

VQ_API int32_t VQ_CreatePlayerFromStream(VQ_HWND window, const uint8_t *header, int32_t headerLength) {
    return VQ_CreatePlayerFromStreamEx(window, header, headerLength, 0);
}

// Passes 0 for the buffer size, so a VOD player starts with the default; VQ_SetStreamBufferSize
// can enlarge it later.
VQ_API int32_t VQ_CreatePlayerFromVoD(VQ_HWND window, const uint8_t *header, int32_t headerLength) {
    try {
        return CreateStreamPlayer(window, header, headerLength, 0, true);
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_CreatePlayerFromVoD");
        return -5;
    }
}

}  // extern "C"

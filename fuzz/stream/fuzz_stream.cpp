// Pushed stream bytes of any kind: the header decides the format, the bytes are
// cut into frames in chunks whose sizes the input also decides, and whatever the
// frame list then holds must read back whole and inside its blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/file_format.h"
#include "engine/core/player.h"
#include "engine/stream/frame_list.h"
#include "engine/stream/stream_push.h"
#include "engine/stream/stream_setup.h"
#include "engine/stream/stream_state.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kFileHeaderSize + 1) return 0;
    CLS_Player player(0);
    // Small stream buffers make the refusals and the stalls reachable too.
    const int64_t bufferSize = (data[kFileHeaderSize] & 1) ? 4096 : kDefaultStreamBufferSize;
    if (InitStreamPlayParam(&player, data, static_cast<int32_t>(kFileHeaderSize), bufferSize) != 0) return 0;
    StreamState &s = *player.m_pStream;
    const uint8_t knobs = data[kFileHeaderSize];
    s.m_iTimingMode = (knobs & 2) ? kTimingLive : kTimingBuffered;
    s.m_iFrameCountLimit = (knobs & 4) ? 8 : -1;

    const uint8_t *body = data + kFileHeaderSize + 1;
    const size_t length = size - kFileHeaderSize - 1;
    const size_t chunk = 1 + (knobs >> 3) * 37;
    for (size_t at = 0; at < length; at += chunk) {
        const size_t n = std::min(chunk, length - at);
        (void)PutStream(&player, s, body + at, static_cast<int32_t>(n));
        if (knobs & 0x80) {
            // Whole-frame pushes take the same bytes without the cutter's checks.
            const int mode = player.m_iVideoMode;
            if (n > kFrameHeaderSize)
                (void)AddToFrameList(&player, s, body + at, static_cast<int64_t>(n), FrameType(body + at, mode),
                                     FrameNumber(body + at, mode));
        }
        // Drain now and then, as a play thread would.
        if ((at / chunk) % 5 == 4) {
            ScopedLock g(s.m_csFrameList);
            CLS_FrameList::Entry e;
            while (s.m_pFrameList->Front(&e)) {
                volatile uint8_t last = e.length ? e.data[e.length - 1] : 0;
                (void)last;
                if (e.length + kFrameEntryOverhead > s.m_pFrameList->Capacity()) __builtin_trap();
                s.m_pFrameList->Pop();
            }
        }
    }
    if (s.m_iStreamFill > static_cast<size_t>(s.m_iStreamBufferSize.load())) __builtin_trap();
    return 0;
}

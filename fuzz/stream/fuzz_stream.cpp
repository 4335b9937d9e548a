// Pushed stream bytes of any kind: the header decides the format, the bytes are
// cut into frames in chunks whose sizes the input also decides (a table of sizes
// in its last bytes, one per push in turn), and whatever the frame list then
// holds must read back whole and inside its blocks.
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
    size_t length = size - kFileHeaderSize - 1;
    // The last byte gives the table's length; the table comes before it.
    const size_t sizes = length > 1 ? std::min<size_t>(1 + data[size - 1] % 32, length - 1) : 0;
    const uint8_t *sizeTable = data + size - 1 - sizes;
    if (sizes > 0) length -= sizes + 1;
    const size_t unit = 1 + (knobs >> 3) % 8 * 9;
    size_t push = 0;
    for (size_t at = 0, chunk = 1; at < length; at += chunk, ++push) {
        chunk = sizes > 0 ? 1 + sizeTable[push % sizes] * unit : length;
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
        if (push % 5 == 4) {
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

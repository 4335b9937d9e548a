/*
 * Walks a recording from the header to the trailer, or to the end of the file if it has none,
 * through a sliding buffer. At each position it either hands a whole frame to onFrame and jumps
 * over it, or moves one byte on and counts that byte as damage. A damaged run is reported just
 * before the next frame or at the end, so the callbacks come in file order.
 */
#include "tools/sdvtool/walk.h"

#include <vector>

#include "platform/file.h"

namespace sdvtool {

using namespace vireo;

WalkResult WalkRecording(const std::string &path, const std::function<void(const WalkedFrame &)> &onFrame,
                         const std::function<void(int64_t, int64_t)> &onDamage) {
    WalkResult r;
    SharedFile f;
    if (!f.Open(path)) {
        r.error = "cannot open " + path;
        return r;
    }
    r.fileLength = f.Size();
    uint8_t head[kFileHeaderSize];
    if (r.fileLength < static_cast<int64_t>(kFileHeaderSize) || f.ReadAt(0, head, sizeof head) != sizeof head) {
        r.error = "shorter than the 88-byte header";
        return r;
    }
    r.header = ParseFileHeader(head);
    r.ok = true;
    const int mode = r.header.headerMode;
    int64_t end = r.fileLength;
    if (r.fileLength >= 8) {
        uint8_t tail[8];
        uint32_t blockLength = 0;
        // The last 8 bytes give the block's length, but it counts as a trailer only if the sync
        // word stands at its start. Otherwise those bytes are walked like the rest.
        if (f.ReadAt(r.fileLength - 8, tail, 8) == 8 &&
            TrailerTail(tail, static_cast<uint64_t>(r.fileLength), &blockLength)) {
            uint8_t sync[4];
            if (f.ReadAt(r.fileLength - blockLength, sync, 4) == 4 && Le32(sync) == kTrailerSync) {
                r.trailerLength = blockLength;
                end -= blockLength;
            }
        }
    }

    // A window large enough for the largest frame plus a read chunk.
    constexpr size_t kChunk = 1 << 20;
    std::vector<uint8_t> buf(kMaxFrameLength + kChunk);
    int64_t bufStart = kFileHeaderSize;  // file offset of buf[0]
    size_t have = 0, pos = 0;
    int64_t damageStart = -1;
    auto flushDamage = [&](int64_t at) {
        if (damageStart >= 0) onDamage(damageStart, at - damageStart);
        damageStart = -1;
    };
    // Unread bytes move to the front before the refill, which invalidates pointers given to
    // earlier callbacks. If a read yields nothing, the walk ends once the loaded bytes are used
    // up.
    for (;;) {
        // Keep at least one maximal frame in the window.
        if (have - pos < kMaxFrameLength && bufStart + static_cast<int64_t>(have) < end) {
            std::copy(buf.begin() + static_cast<long>(pos), buf.begin() + static_cast<long>(have), buf.begin());
            have -= pos;
            bufStart += static_cast<int64_t>(pos);
            pos = 0;
            size_t want = std::min<int64_t>(buf.size() - have, end - (bufStart + static_cast<int64_t>(have)));
            int64_t got = f.ReadAt(bufStart + static_cast<int64_t>(have), buf.data() + have, want);
            if (got > 0) have += static_cast<size_t>(got);
        }
        if (pos >= have) break;
        const uint8_t *p = buf.data() + pos;
        const size_t avail = have - pos;
        const int64_t at = bufStart + static_cast<int64_t>(pos);
        if (IsValidFrameHeader(p, avail, mode)) {
            uint32_t len = FrameLength(p, mode);
            // The lower bound guarantees progress, as a length of 0 would loop forever.
            if (len >= FrameHeaderSize(mode) && len <= avail) {
                flushDamage(at);
                onFrame(WalkedFrame{at, p, len, mode});
                pos += len;
                continue;
            }
        }
        // Only the first bad byte sets the start: bad bytes 1000 to 1009 become one report (1000,
        // 10).
        if (damageStart < 0) damageStart = at;
        ++pos;
    }
    flushDamage(bufStart + static_cast<int64_t>(have));
    return r;
}

}  // namespace sdvtool

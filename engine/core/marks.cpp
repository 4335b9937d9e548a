// Marks kept in a recording's trailer: loading, the two mark calls, and the
// write-back when the player goes.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/file_player.h"
#include "engine/core/slots.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {
constexpr int kNoIndex = INT_MIN;  // the entry's offset holds no readable frame header
// Bookmarks of a recording: far fewer than this many bytes of entries.
constexpr uint64_t kMaxMarkBytes = 1 << 20;
}  // namespace

void LoadMarks(CLS_Player *p) {
    p->m_MarkBlock.clear();
    p->m_Marks = MarkTrailer{};
    p->m_MarkIndexes.clear();
    const int64_t length = p->m_i64FileLen;
    uint8_t tail[8];
    uint32_t blockLength = 0;
    if (length < 8 || p->m_MainFile.ReadAt(length - 8, tail, 8) != 8 ||
        !TrailerTail(tail, static_cast<uint64_t>(length), &blockLength))
        return;
    // A damaged tail may claim a block of any size: the fixed part is read and
    // checked first, then only as far as the entries go (never past the block).
    const int64_t start = length - blockLength;
    uint8_t fixed[kTrailerFixedSize];
    if (blockLength < kTrailerFixedSize + 8 || p->m_MainFile.ReadAt(start, fixed, sizeof fixed) != sizeof fixed ||
        Le32(fixed) != kTrailerSync)
        return;
    const uint64_t entrySize = Le32(fixed + 36), count = Le32(fixed + 32);
    const uint64_t room = blockLength - kTrailerFixedSize - 8;
    uint64_t entries = entrySize > 11 ? std::min<uint64_t>(count * entrySize, room - room % entrySize) : 0;
    entries = std::min<uint64_t>(entries, kMaxMarkBytes - kMaxMarkBytes % std::max<uint64_t>(entrySize, 1));
    std::vector<uint8_t> block(kTrailerFixedSize + entries + 8);
    std::memcpy(block.data(), fixed, sizeof fixed);
    if (entries > 0 && p->m_MainFile.ReadAt(start + static_cast<int64_t>(kTrailerFixedSize),
                                            block.data() + kTrailerFixedSize, entries) != static_cast<int64_t>(entries))
        return;
    MarkTrailer t;
    if (!ParseMarkTrailer(block.data(), block.size(), &t)) return;
    // What was read is what is written back, in place; the rest of the block is
    // never touched.
    t.blockLength = blockLength;
    block.resize(kTrailerFixedSize + entries);
    p->m_MarkBlock = std::move(block);
    p->m_Marks = std::move(t);
    for (const MarkEntry &e : p->m_Marks.entries) {
        uint8_t fh[kFrameHeaderSize];
        const bool ok = p->m_MainFile.ReadAt(e.frameOffset, fh, sizeof fh) == static_cast<int64_t>(sizeof fh);
        p->m_MarkIndexes.push_back(ok ? static_cast<int>(FrameNumber(fh, p->m_iVideoMode) - p->m_FirstKey.number + 1)
                                      : kNoIndex);
    }
}

void SaveMarks(CLS_Player *p) {
    if (p->m_MarkBlock.empty() || p->m_bReadOnly || !p->m_MainFile.IsOpen()) return;
    // The file may have been cut short or replaced while it played: write only
    // into the trailer that was read (the file as long as it was then, the block
    // the same but for the states), never over what now stands in its place.
    const int64_t length = p->m_MainFile.Size();
    if (length != p->m_i64FileLen) return;
    const int64_t at = length - static_cast<int64_t>(p->m_Marks.blockLength);
    uint8_t tail[8];
    uint32_t blockLength = 0;
    if (at < 0 || p->m_MainFile.ReadAt(length - 8, tail, 8) != 8 ||
        !TrailerTail(tail, static_cast<uint64_t>(length), &blockLength) || blockLength != p->m_Marks.blockLength)
        return;
    std::vector<uint8_t> now;
    try {
        now.resize(p->m_MarkBlock.size());
    } catch (const std::bad_alloc &) {
        return;  // called while the player goes: nothing may throw here
    }
    if (p->m_MainFile.ReadAt(at, now.data(), now.size()) != static_cast<int64_t>(now.size())) return;
    // The same block: every byte but the entries' states as they were read.
    StoreMarkStates(p->m_Marks, p->m_MarkBlock.data());
    StoreMarkStates(p->m_Marks, now.data());
    if (now != p->m_MarkBlock) return;
    p->m_MainFile.WriteAt(at, p->m_MarkBlock.data(), p->m_MarkBlock.size());
}

// The playing frame number as the interface counts it (declared with the queries).
int32_t PlayingFrameIndex(CLS_Player *p);

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_GetMarkInfo(int32_t id, int32_t *indexes, int32_t sizeInBytes) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (p->m_MarkBlock.empty() || p->m_Marks.entries.empty()) return -1;
    const int32_t room = sizeInBytes / 4;
    int32_t written = 0, count = 0;
    for (size_t i = 0; i < p->m_Marks.entries.size(); ++i) {
        if (p->m_Marks.entries[i].state != 1) continue;
        if (indexes && written < room && p->m_MarkIndexes[i] != kNoIndex) indexes[written++] = p->m_MarkIndexes[i];
        ++count;
    }
    if (indexes && sizeInBytes > 3 && count > room) return room;
    return count;
}

VQ_API int32_t VQ_SetMarkInfo(int32_t id, int32_t index, int32_t state) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (p->m_MarkIndexes.empty()) return -1;
    if (index <= 0 && state == 1) index = PlayingFrameIndex(p);
    const std::vector<int> &list = p->m_MarkIndexes;
    int chosen = -1;
    if (state != 0) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == index) {
                chosen = static_cast<int>(i);
                break;
            }
            if (list[i] > index) {
                if (i == 0) return -1;
                chosen = static_cast<int>(i) - 1;
                break;
            }
        }
        if (chosen < 0) chosen = static_cast<int>(list.size()) - 1;
    } else {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == index) {
                chosen = static_cast<int>(i);
                break;
            }
        }
        if (chosen < 0) return -1;
    }
    MarkEntry &e = p->m_Marks.entries[static_cast<size_t>(chosen)];
    if (e.state != static_cast<uint32_t>(state)) {
        e.state = static_cast<uint32_t>(state);
        p->m_bMarksChanged = true;
    }
    return list[static_cast<size_t>(chosen)];
}

}  // extern "C"

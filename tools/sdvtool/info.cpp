// sdvtool info: what a recording holds, as the engine's readers see it.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "platform/file.h"
#include "tools/sdvtool/commands.h"
#include "tools/sdvtool/walk.h"

namespace sdvtool {

using namespace vireo;

namespace {

// What is kept of a frame once the walk has moved on. The timestamp stays 0 for compact headers,
// from which none is read.
struct FrameSeen {
    int64_t offset;
    uint32_t number;
    uint32_t timestamp;
    int type;
};

// Stops at a zero or 0xFF byte or after n bytes, so the field needs no terminator. Bytes outside
// printable ASCII become '?', which keeps control codes in a title from reaching the terminal.
std::string Printable(const uint8_t *text, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && text[i] != 0 && text[i] != 0xFF; ++i)
        s += (text[i] >= 32 && text[i] < 127) ? static_cast<char>(text[i]) : '?';
    return s;
}

void PrintMarks(const std::string &path, const WalkResult &w, const std::vector<FrameSeen> &frames,
                uint32_t firstKeyNumber) {
    if (w.trailerLength == 0) {
        std::printf("marks:            none (no trailer)\n");
        return;
    }
    SharedFile f;
    std::vector<uint8_t> block(static_cast<size_t>(w.trailerLength));
    MarkTrailer t;
    // The trailer is the last trailerLength bytes of the file. The conditions run left to right,
    // so the block is parsed only after it has been read in full.
    if (!f.Open(path) || f.ReadAt(w.fileLength - w.trailerLength, block.data(), block.size()) != w.trailerLength ||
        !ParseMarkTrailer(block.data(), block.size(), &t)) {
        std::printf("marks:            trailer unreadable\n");
        return;
    }
    std::printf("marks:            %zu entries in a %u-byte trailer\n", t.entries.size(), t.blockLength);
    // Marks refer to frames by file offset, so the walked frames are indexed by offset to turn a
    // mark back into a frame number. A mark whose offset matches no frame start is listed as such.
    std::map<int64_t, uint32_t> numberAt;
    for (const FrameSeen &fs : frames) numberAt[fs.offset] = fs.number;
    for (const MarkEntry &e : t.entries) {
        auto it = numberAt.find(e.frameOffset);
        if (it == numberAt.end()) {
            std::printf("  offset %u: no frame there, state %u\n", e.frameOffset, e.state);
        } else {
            // The index counts from the first key frame as 1: with that frame numbered 101, frame
            // 125 has index 25. The subtraction is done in long long, so a frame numbered below
            // the key frame yields zero or a negative index and not a huge unsigned one.
            std::printf("  frame %u (index %lld) at offset %u: %s\n", it->second,
                        static_cast<long long>(it->second) - firstKeyNumber + 1, e.frameOffset,
                        e.state == 1 ? "set" : "cleared");
        }
    }
}

}  // namespace

// Walks the recording once, gathering frames and damage through the two callbacks, then prints
// from what was gathered. Returns 2 for wrong usage, 1 when the walk fails or the header is
// invalid, and 0 otherwise.
int CmdInfo(int argc, char **argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: sdvtool info FILE\n");
        return 2;
    }
    const std::string path = argv[0];
    std::vector<FrameSeen> frames;
    std::map<int, int> types;
    int64_t enciphered = 0, skipped = 0, damagedBytes = 0, audioFrames = 0, audioBlocks = 0;
    std::vector<std::pair<int64_t, int64_t>> damage;
    WalkResult w = WalkRecording(
        path,
        [&](const WalkedFrame &f) {
            FrameSeen s{f.offset, FrameNumber(f.data, f.mode), 0, FrameType(f.data, f.mode)};
            // The counters below come from the full frame header; compact frames skip this block
            // and add nothing to the audio, enciphered and skipped totals.
            if (!IsCompactMode(f.mode)) {
                FrameHeader h = ParseFrameHeader(f.data);
                s.timestamp = h.timestamp;
                enciphered += IsEnciphered(h.flags);
                // The sum is formed before the comparison, so a frame with blocks in both counts
                // is one audio frame, while the next line adds up its blocks.
                audioFrames += h.audioBlocks + h.audioBlocks2 != 0;
                audioBlocks += h.audioBlocks + h.audioBlocks2;
                skipped += IsSkipped(h.flags);
            }
            ++types[s.type];
            frames.push_back(s);
        },
        [&](int64_t at, int64_t len) {
            damage.emplace_back(at, len);
            damagedBytes += len;
        });
    if (!w.ok) {
        std::fprintf(stderr, "sdvtool info: %s\n", w.error.c_str());
        return 1;
    }
    const FileHeader &raw = w.header;
    // An invalid header does not stop the report: what could be read is still printed, and the
    // result comes back as the exit code.
    const bool headerOk = IsValidFileHeader(raw) && IsValidFileLength(w.fileLength, false);
    // The lines below show the header as the reader rules leave it; the length field is taken from
    // raw, so that it shows what the file itself stores.
    HeaderInfo info = ApplyReaderRules(raw);
    const FileHeader &h = info.header;
    std::printf("file:             %s (%lld bytes)\n", path.c_str(), static_cast<long long>(w.fileLength));
    std::printf("header:           %s\n", headerOk ? "valid" : "INVALID (not playable)");
    std::printf("header mode:      %u (decoder index %d)\n", h.headerMode, info.decoderIndex);
    std::printf("frame rate:       %u\n", h.frameRate);
    std::printf("size:             %u x %u\n", h.width, h.height);
    std::printf("title:            \"%s\"\n", Printable(h.idText, sizeof h.idText).c_str());
    std::printf("start time:       %04u-%02u-%02u %02u:%02u:%02u UTC\n", h.startTime[0], h.startTime[1], h.startTime[2],
                h.startTime[3], h.startTime[4], h.startTime[5]);
    std::printf("audio:            flag %u, %d Hz, %u channel(s), %u bits\n", h.audioFlag, h.audioSampleRate,
                h.audioChannels, h.audioBits);
    std::printf("declared frames:  %u%s\n", info.frameCount, h.extendedFrameCount != -1 ? " (extended count)" : "");
    std::printf("length field:     %u (%s)\n", raw.fileLength,
                raw.fileLength == 0                                    ? "not set"
                : static_cast<int64_t>(raw.fileLength) == w.fileLength ? "matches the file"
                                                                       : "DIFFERS from the file");
    std::printf("frames found:     %zu\n", frames.size());
    for (const auto &[type, count] : types) std::printf("  type %d: %d%s\n", type, count, type == 0 ? " (key)" : "");
    size_t gaps = 0;
    // Compares neighbours, so numbers 5, 6, 9, 10 make one break however many frames are absent
    // between 6 and 9. The unsigned addition wraps, so 0 after 4294967295 still counts as
    // consecutive.
    for (size_t i = 1; i < frames.size(); ++i) gaps += frames[i].number != frames[i - 1].number + 1;
    if (gaps == 0)
        std::printf("frame numbers:    consecutive\n");
    else
        std::printf("frame numbers:    %zu breaks in the sequence\n", gaps);
    std::printf("audio blocks:     %lld in %lld frames\n", static_cast<long long>(audioBlocks),
                static_cast<long long>(audioFrames));
    const FrameSeen *firstKey = nullptr;
    for (const FrameSeen &f : frames) {
        // A key frame numbered 0 is passed over when looking for the start of the index count.
        if (IsKeyFrameType(f.type) && f.number != 0) {
            firstKey = &f;
            break;
        }
    }
    if (firstKey)
        std::printf("first key frame:  number %u at offset %lld, timestamp %u\n", firstKey->number,
                    static_cast<long long>(firstKey->offset), firstKey->timestamp);
    else
        std::printf("first key frame:  none\n");
    if (!frames.empty()) {
        const FrameSeen &last = frames.back();
        std::printf("last frame:       number %u at offset %lld, timestamp %u\n", last.number,
                    static_cast<long long>(last.offset), last.timestamp);
        // Unsigned subtraction gives the right span even if the millisecond counter wrapped once
        // between the two frames. With compact headers both stamps are 0 and so is the result.
        if (firstKey) std::printf("duration:         %u ms (time stamps)\n", last.timestamp - firstKey->timestamp);
    }
    std::printf("enciphered:       %lld\n", static_cast<long long>(enciphered));
    std::printf("skipped:          %lld\n", static_cast<long long>(skipped));
    std::printf("damaged regions:  %zu (%lld bytes)\n", damage.size(), static_cast<long long>(damagedBytes));
    // The list stops at 20 regions to keep the report readable; the totals above cover the whole
    // file.
    for (size_t i = 0; i < damage.size() && i < 20; ++i)
        std::printf("  offset %lld, %lld bytes\n", static_cast<long long>(damage[i].first),
                    static_cast<long long>(damage[i].second));
    PrintMarks(path, w, frames, firstKey ? firstKey->number : 0);
    return headerOk ? 0 : 1;
}

}  // namespace sdvtool

// Builds small recordings for tests: a header, frames with chosen types,
// numbers and sizes, garbage between them, and an optional mark trailer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_format.h"

namespace vireo::test {

// Assembles a recording in memory as one growing byte vector: room for the file header is reserved
// up front, and frames, filler and a trailer are appended behind it in call order. The header
// fields live apart in a public struct that a test may alter, and they are written over the
// reserved room when the finished bytes are asked for. Cutting takes bytes off the end, whatever
// they belong to.
class RecordingBuilder {
public:
    explicit RecordingBuilder(int headerMode = 21, int frameRate = 25, int width = 352, int height = 288) {
        FileHeader h;
        h.frameRate = static_cast<uint16_t>(frameRate);
        h.width = static_cast<uint16_t>(width);
        h.height = static_cast<uint16_t>(height);
        h.headerMode = static_cast<uint16_t>(headerMode);
        // The 15 bytes are the 14 characters and the terminating zero.
        std::memcpy(h.idText, "TEST RECORDING", 15);
        h.audioChannels = 1;
        h.audioBits = 16;
        h.audioSampleRate = 8000;
        header = h;
        bytes.resize(kFileHeaderSize);
    }

    // Appends a frame; returns its offset. Payload bytes are a pattern that never
    // forms a sync word.
    int64_t Frame(uint32_t number, uint8_t type, uint32_t timestamp, uint32_t videoLength = 100,
                  const std::vector<uint8_t> &video = {}) {
        FrameHeader fh;
        // Uses the mode as it is at this call, so a test that changes header.headerMode must do so
        // before adding frames.
        fh.sync = static_cast<uint32_t>(SyncWordForMode(header.headerMode));
        fh.frameType = type;
        fh.frameNumber = number;
        fh.timestamp = timestamp;
        fh.videoLength = video.empty() ? videoLength : static_cast<uint32_t>(video.size());
        fh.frameLength = static_cast<uint32_t>(kFrameHeaderSize + fh.videoLength);
        // Counted from the start of the file, header included: the first frame of a fresh builder
        // lies at kFileHeaderSize.
        const int64_t at = static_cast<int64_t>(bytes.size());
        bytes.resize(bytes.size() + kFrameHeaderSize);
        WriteFrameHeader(fh, bytes.data() + at);
        if (video.empty()) {
            for (uint32_t i = 0; i < fh.videoLength; ++i) bytes.push_back(static_cast<uint8_t>(0x11 + (i % 7)));
        } else {
            bytes.insert(bytes.end(), video.begin(), video.end());
        }
        ++frames;
        return at;
    }
    void Garbage(size_t n, uint8_t value = 0x55) { bytes.insert(bytes.end(), n, value); }
    // n must not exceed the current size, and the file header must stay whole because Bytes()
    // writes over it.
    void Cut(size_t n) { bytes.resize(bytes.size() - n); }

    // A mark trailer marking the frames at the given offsets.
    void Trailer(const std::vector<std::pair<uint32_t, uint32_t>> &offsetAndState) {
        const uint32_t S = 16;
        // Two entries, for example, take 32 bytes of records plus the 8-byte tail; whatever is not
        // set below stays zero.
        std::vector<uint8_t> block(kTrailerFixedSize + offsetAndState.size() * S + 8, 0);
        PutLe32(block.data(), kTrailerSync);
        PutLe32(block.data() + 32, static_cast<uint32_t>(offsetAndState.size()));
        PutLe32(block.data() + 36, S);
        for (size_t i = 0; i < offsetAndState.size(); ++i) {
            PutLe32(block.data() + kTrailerFixedSize + i * S + 4, offsetAndState[i].first);
            PutLe32(block.data() + kTrailerFixedSize + i * S + 8, offsetAndState[i].second);
        }
        PutLe32(block.data() + block.size() - 8, kTrailerTailMarker);
        // The length counts the whole block, tail included, so the block starts that many bytes
        // before its end.
        PutLe32(block.data() + block.size() - 4, static_cast<uint32_t>(block.size()));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }

    std::vector<uint8_t> Bytes() {
        // A non-zero count set by the test is kept, which allows a header that disagrees with the
        // content. Otherwise the number of Frame calls goes in, and Cut does not lower it.
        if (header.frameCount == 0) header.frameCount = frames;
        WriteFileHeader(header, bytes.data());
        return bytes;
    }
    std::string Write(const std::string &path) {
        std::vector<uint8_t> b = Bytes();
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        return path;
    }

    FileHeader header;
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
};

}  // namespace vireo::test

// Recordings with audio for the editor tests: frames carrying audio blocks written
// directly (a voice-kit block header and a recognisable payload, no codec), real
// H.264 pictures taken from the bundled demo recording, and helpers to read a
// recording's frames back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "tests/core/recording_builder.h"

namespace vireo::test {

constexpr uint16_t kAudioBlockSize = 164;  // a 4-byte kit header and 160 G.711 samples

// One audio block: the kit's header, then bytes that tell frame and block apart.
inline std::vector<uint8_t> AudioBlock(uint32_t frameNumber, int block, uint16_t size = kAudioBlockSize) {
    std::vector<uint8_t> b(size, 0);
    b[1] = 1;
    b[2] = static_cast<uint8_t>((size - 4) / 2);
    for (size_t i = 4; i < size; ++i) b[i] = static_cast<uint8_t>(0xA0 + (frameNumber * 7 + block * 13 + i) % 31);
    return b;
}

// Appends a standard frame: video, then `blocks` audio blocks; `before` more blocks
// (counted in byte 25) are placed in front of the video. Returns the frame's offset.
inline int64_t AvFrame(RecordingBuilder &b, uint32_t number, uint8_t type, uint32_t timestamp,
                       const std::vector<uint8_t> &video, int blocks, int before = 0,
                       uint16_t blockSize = kAudioBlockSize) {
    FrameHeader fh;
    fh.sync = static_cast<uint32_t>(SyncWordForMode(b.header.headerMode));
    fh.frameType = type;
    fh.frameNumber = number;
    fh.timestamp = timestamp;
    fh.videoLength = static_cast<uint32_t>(video.size());
    fh.audioBlocks = static_cast<uint8_t>(blocks);
    fh.audioBlocks2 = static_cast<uint8_t>(before);
    fh.audioBlockSize = blocks + before ? blockSize : 0;
    fh.audioCodec = blocks + before ? 1 : 0;
    fh.frameLength = static_cast<uint32_t>(kFrameHeaderSize + video.size() + (blocks + before) * fh.audioBlockSize);
    const int64_t at = static_cast<int64_t>(b.bytes.size());
    b.bytes.resize(b.bytes.size() + kFrameHeaderSize);
    WriteFrameHeader(fh, b.bytes.data() + at);
    int k = 0;
    for (int i = 0; i < before; ++i, ++k) {
        std::vector<uint8_t> a = AudioBlock(number, k, blockSize);
        b.bytes.insert(b.bytes.end(), a.begin(), a.end());
    }
    b.bytes.insert(b.bytes.end(), video.begin(), video.end());
    for (int i = 0; i < blocks; ++i, ++k) {
        std::vector<uint8_t> a = AudioBlock(number, k, blockSize);
        b.bytes.insert(b.bytes.end(), a.begin(), a.end());
    }
    ++b.frames;
    return at;
}

// A compact (Header Mode 11) frame of `length` bytes in all.
inline int64_t CompactFrame(RecordingBuilder &b, uint32_t number, bool key, uint16_t length) {
    const int64_t at = static_cast<int64_t>(b.bytes.size());
    std::vector<uint8_t> f(length, 0);
    f[2] = 0x80;
    f[8] = key ? 0 : 4;
    SetFrameNumber(f.data(), 11, number);
    SetFrameLength(f.data(), 11, length);
    for (size_t i = kCompactHeaderSize; i < length; ++i) f[i] = static_cast<uint8_t>(0x11 + (number + i) % 13);
    b.bytes.insert(b.bytes.end(), f.begin(), f.end());
    ++b.frames;
    return at;
}

inline std::vector<uint8_t> ReadAll(const std::string &path) {
    std::vector<uint8_t> data;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// A frame as found in a well-formed recording: header fields and its bytes.
struct ParsedFrame {
    int64_t offset = 0;
    uint32_t number = 0;
    uint32_t timestamp = 0;
    int type = 0;
    std::vector<uint8_t> bytes;  // the whole frame record
    std::vector<uint8_t> video;  // standard frames: the video data
    int audioBlocks = 0;         // bytes 24 + 25
};

// Every whole frame after the file header, stepping over bytes that are no frame.
inline std::vector<ParsedFrame> ParseFrames(const std::vector<uint8_t> &file, int mode) {
    std::vector<ParsedFrame> frames;
    size_t at = kFileHeaderSize;
    while (at < file.size()) {
        const uint32_t length =
            IsValidFrameHeader(file.data() + at, file.size() - at, mode) ? FrameLength(file.data() + at, mode) : 0;
        if (length < FrameHeaderSize(mode) || at + length > file.size()) {
            ++at;
            continue;
        }
        ParsedFrame f;
        f.offset = static_cast<int64_t>(at);
        f.number = FrameNumber(file.data() + at, mode);
        f.type = FrameType(file.data() + at, mode);
        f.bytes.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        if (!IsCompactMode(mode)) {
            const FrameHeader h = ParseFrameHeader(file.data() + at);
            f.timestamp = h.timestamp;
            f.audioBlocks = h.audioBlocks + h.audioBlocks2;
            const size_t videoAt = kFrameHeaderSize + (h.audioBlocks2 ? h.audioBlockSize : 0);
            f.video.assign(f.bytes.begin() + static_cast<long>(videoAt),
                           f.bytes.begin() + static_cast<long>(videoAt + h.videoLength));
        }
        frames.push_back(std::move(f));
        at += length;
    }
    return frames;
}

}  // namespace vireo::test

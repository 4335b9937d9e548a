// The demo recording (data/demo.sdv) split into its header and whole frame records,
// the source of the stream tests that compare pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/file_format.h"

namespace vireo::test {

struct DemoFrames {
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> frames;  // whole frame records

    // The frames from index `from` up to `to`, one after the other.
    std::vector<uint8_t> Bytes(size_t from = 0, size_t to = SIZE_MAX) const {
        std::vector<uint8_t> out;
        for (size_t i = from; i < frames.size() && i < to; ++i)
            out.insert(out.end(), frames[i].begin(), frames[i].end());
        return out;
    }
    // The header and every frame, as a recording file.
    void Write(const std::string &path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(header.data()), static_cast<long>(header.size()));
        const std::vector<uint8_t> body = Bytes();
        out.write(reinterpret_cast<const char *>(body.data()), static_cast<long>(body.size()));
    }
};

// The header and at most `max` frames; empty when the file is missing or short.
inline DemoFrames ReadDemoFrames(size_t max) {
    std::ifstream in(std::string(VIREO_SOURCE_DIR) + "/data/demo.sdv", std::ios::binary);
    const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DemoFrames d;
    if (all.size() < kFileHeaderSize) return d;
    d.header.assign(all.begin(), all.begin() + kFileHeaderSize);
    size_t at = kFileHeaderSize;
    while (d.frames.size() < max && at + kFrameHeaderSize <= all.size() &&
           IsValidFrameHeader(&all[at], all.size() - at, 21)) {
        const uint32_t length = FrameLength(&all[at], 21);
        d.frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + length));
        at += length;
    }
    return d;
}

}  // namespace vireo::test

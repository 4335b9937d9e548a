// Feeds arbitrary bytes to the recording-format readers: the file header and its
// rules, frame headers at every offset in every mode, and the mark trailer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/file_format.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= kFileHeaderSize) {
        HeaderInfo info = ApplyReaderRules(ParseFileHeader(data));
        (void)IsValidFileHeader(info.header);
    }
    static const int kModes[] = {11, 21, 22, 31, 32, 41, 0};
    volatile uint64_t sink = 0;
    for (int mode : kModes) {
        for (size_t at = 0; at < size; ++at) {
            const uint8_t *p = data + at;
            const size_t avail = size - at;
            if (!IsValidFrameHeader(p, avail, mode)) continue;
            sink = sink + FrameNumber(p, mode) + FrameLength(p, mode) + static_cast<uint64_t>(FrameType(p, mode));
            if (!IsCompactMode(mode)) sink = sink + ParseFrameHeader(p).timestamp;
        }
    }
    if (size >= 8) {
        uint32_t blockLength = 0;
        if (TrailerTail(data + size - 8, size, &blockLength)) {
            MarkTrailer t;
            std::vector<uint8_t> block(data + size - blockLength, data + size);
            if (ParseMarkTrailer(block.data(), block.size(), &t)) StoreMarkStates(t, block.data());
        }
    }
    return 0;
}

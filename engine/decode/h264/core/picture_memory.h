// Sample memory of decoded pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vireo::h264 {

struct PictureMemoryFree {
    void operator()(uint8_t *p) const;
};
using PictureMemory = std::unique_ptr<uint8_t, PictureMemoryFree>;

// size bytes, or null. Large pictures get memory aligned to the 2 MB of a huge
// page, with the kernel asked to back it with huge pages: motion compensation
// reads a reference block from some twenty rows a picture stride apart, and with
// 4 KB pages nearly every row is a different page. Several decoders at once
// would otherwise spend much of their time on missed address translations.
PictureMemory AllocatePictureMemory(size_t size);

}  // namespace vireo::h264

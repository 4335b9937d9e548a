// Annex B byte stream splitter. Bytes arrive in arbitrary pieces; a unit is
// complete when the next start code arrives (or on Flush). Emulation
// prevention bytes are removed on the way, so a completed unit is an RBSP
// preceded by its one-byte NAL header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireo::h264 {

struct NalUnit {
    const uint8_t *data;  // header byte then RBSP; followed by kBitReaderPadding zero bytes
    size_t size;          // bytes, trailing zero bytes stripped
    int type;
    int refIdc;
    size_t rbspEndBit;   // position of the stop bit counted from data + 1
    uint64_t streamPos;  // offset in the byte stream of the byte after its start code
};

class NalScanner {
public:
    // Units longer than maxUnit bytes are dropped (damaged input).
    explicit NalScanner(size_t maxUnit = size_t(16) << 20);

    // Consumes bytes until a unit completes. Returns the number of bytes used;
    // *done tells whether Unit() now holds a completed unit.
    size_t Feed(const uint8_t *data, size_t len, bool *done);
    // Ends the pending unit (end of stream). Returns true if a unit completed.
    bool Flush();
    const NalUnit &Unit() const { return unit_; }
    void Reset();

private:
    bool Complete();

    std::vector<uint8_t> buf_;
    size_t used_ = 0;
    size_t maxUnit_;
    int zeros_ = 0;     // consecutive zero bytes seen (kept across calls)
    uint64_t fed_ = 0;  // bytes consumed since creation
    uint64_t unitPos_ = 0;
    bool inUnit_ = false;
    bool overflow_ = false;
    NalUnit unit_{};
    std::vector<uint8_t> out_;
};

}  // namespace vireo::h264

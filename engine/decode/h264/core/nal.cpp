/*
 * Splits a byte stream into units at start codes, keeping its state between calls so that a start
 * code may straddle two pieces of input. Feed collects bytes in buf_; Complete checks them and
 * copies them to out_, which Unit() points into, so a unit stays readable until the next one
 * completes. Feed can stop early, and the caller then passes the remaining bytes in another call.
 */
#include "nal.h"

#include <cstring>

#include "bitreader.h"

namespace vireo::h264 {

NalScanner::NalScanner(size_t maxUnit) : maxUnit_(maxUnit) {
    buf_.resize(4096);
}

// fed_ is kept, so stream positions go on counting.
void NalScanner::Reset() {
    used_ = 0;
    zeros_ = 0;
    inUnit_ = false;
    overflow_ = false;
}

size_t NalScanner::Feed(const uint8_t *data, size_t len, bool *done) {
    *done = false;
    size_t i = 0;
    while (i < len) {
        uint8_t b = data[i++];
        if (b == 1 && zeros_ >= 2) {
            // Start code: the zeros before it belong to it, not to the unit.
            bool had = inUnit_;
            uint64_t startPos = fed_ + i;
            // Zeros met outside a unit or after an overflow were not stored, so zeros_ can exceed
            // used_.
            used_ = used_ >= size_t(zeros_) ? used_ - size_t(zeros_) : 0;
            zeros_ = 0;
            inUnit_ = true;
            // Complete still needs the old unitPos_, so the new position is stored after it.
            if (had && Complete()) {
                unitPos_ = startPos;
                *done = true;
                fed_ += i;
                return i;
            }
            unitPos_ = startPos;
            used_ = 0;
            overflow_ = false;
            continue;
        }
        if (b == 0) {
            ++zeros_;
        } else {
            // The count restarts here, so 00 00 03 01 yields 00 00 01 as data and no start code.
            if (b == 3 && zeros_ >= 2 && inUnit_) {
                zeros_ = 0;
                continue;  // emulation prevention byte
            }
            zeros_ = 0;
        }
        if (!inUnit_ || overflow_) continue;
        if (used_ >= maxUnit_) {
            overflow_ = true;
            continue;
        }
        if (used_ == buf_.size()) buf_.resize(buf_.size() * 2);
        buf_[used_++] = b;
    }
    fed_ += i;
    return i;
}

bool NalScanner::Flush() {
    bool ok = inUnit_ && Complete();
    Reset();
    return ok;
}

bool NalScanner::Complete() {
    size_t n = used_;
    bool bad = overflow_;
    used_ = 0;
    overflow_ = false;
    if (bad) return false;
    while (n > 0 && buf_[n - 1] == 0) --n;  // trailing_zero_8bits, cabac_zero_words
    if (n < 2) return false;
    if (buf_[0] & 0x80) return false;  // forbidden_zero_bit
    out_.resize(n + kBitReaderPadding);
    std::memcpy(out_.data(), buf_.data(), n);
    std::memset(out_.data() + n, 0, kBitReaderPadding);
    unit_.data = out_.data();
    unit_.size = n;
    unit_.type = buf_[0] & 0x1f;
    unit_.refIdc = (buf_[0] >> 5) & 3;
    unit_.streamPos = unitPos_;
    uint8_t last = buf_[n - 1];
    // last is nonzero after the stripping above, as __builtin_ctz needs. With n = 3 and last =
    // 0x80, trailing is 7 and rbspEndBit is 8.
    int trailing = __builtin_ctz(last);
    // Bits of the RBSP (after the header byte) before the stop bit.
    unit_.rbspEndBit = (n - 2) * 8 + size_t(7 - trailing);
    return true;
}

}  // namespace vireo::h264

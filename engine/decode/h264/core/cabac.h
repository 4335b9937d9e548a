// CABAC arithmetic decoding engine (9.3.1.2, 9.3.3.2) and context
// initialisation (9.3.1.1).
//
// The offset register is kept scaled: value_ holds codIOffset followed by
// bits_ bits read ahead from the slice data, so comparisons use range_ << bits_
// and a renormalisation only moves the split point instead of reading bits one
// at a time. The number of bits the standard's decoder has read is always
// (bytes loaded) * 8 - bits_.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cabac_tables.h"

namespace vireo::h264 {

// Context states packed as pStateIdx << 1 | valMPS. next[s] is the state after
// the likely symbol, next[128 + s] the one after the unlikely symbol.
struct CabacTransitions {
    uint8_t next[256];
};
extern const CabacTransitions kCabacNext;

// initSet: 0 for I slices, 1 + cabac_init_idc otherwise.
void InitCabacContexts(uint8_t *states, int initSet, int sliceQp);

class CabacEngine {
public:
    // data..end is the slice data from its first byte-aligned byte; at least
    // 8 readable bytes must follow end (the unit's padding).
    void Init(const uint8_t *data, const uint8_t *end) {
        start_ = data;
        p_ = data;
        end_ = end;
        value_ = 0;
        bits_ = -9;
        range_ = 510;
        Refill();
    }

    // Without branches on the decoded symbol: on noisy pictures the likely and
    // the unlikely symbol of a context come close to even, and a mispredicted
    // branch costs more than computing both outcomes.
    int Decision(uint8_t *state) {
        const unsigned s = *state;
        const unsigned lps = kRangeTabLps[s >> 1][(range_ >> 6) & 3];
        const unsigned mpsRange = range_ - lps;
        const uint64_t scaled = uint64_t(mpsRange) << bits_;
        const unsigned isLps = value_ >= scaled;
        const uint64_t mask = 0 - uint64_t(isLps);
        value_ -= scaled & mask;
        const unsigned range = mpsRange ^ ((mpsRange ^ lps) & unsigned(mask));
        *state = kCabacNext.next[s + (isLps << 7)];
        const int n = __builtin_clz(range) - 23;
        range_ = range << n;
        bits_ -= n;
        if (bits_ < 16) Refill();
        return int((s & 1) ^ isLps);
    }

    // Branch-free too: bypass bins are mostly signs, as likely one way as the other.
    int Bypass() {
        --bits_;
        const uint64_t scaled = uint64_t(range_) << bits_;
        const unsigned bin = value_ >= scaled;
        value_ -= scaled & (0 - uint64_t(bin));
        if (bits_ < 16) Refill();
        return int(bin);
    }

    int Terminate() {
        range_ -= 2;
        uint64_t scaled = uint64_t(range_) << bits_;
        if (value_ >= scaled) return 1;
        if (range_ < 256) {
            range_ <<= 1;
            bits_ -= 1;
            if (bits_ < 16) Refill();
        }
        return 0;
    }

    // Bits the standard's decoder has read so far.
    size_t BitsRead() const { return size_t(p_ - start_) * 8 - size_t(bits_); }
    // The byte after the last one the decoder has read into (where I_PCM samples start).
    const uint8_t *AlignedPos() const { return start_ + (BitsRead() + 7) / 8; }
    // Reading went past the end of the slice data.
    bool Overrun() const { return BitsRead() > size_t(end_ - start_) * 8; }

private:
    void Refill() {
        // Keep at least 16 bits ahead; past the end of the data zero bytes are shifted in.
        if (end_ - p_ >= 4) {
            uint32_t v;
            std::memcpy(&v, p_, 4);
            value_ = (value_ << 32) | __builtin_bswap32(v);
            bits_ += 32;
            p_ += 4;
            return;
        }
        while (bits_ < 40) {
            uint32_t b = p_ < end_ ? *p_ : 0;
            ++p_;
            value_ = (value_ << 8) | b;
            bits_ += 8;
        }
    }

    const uint8_t *start_ = nullptr, *p_ = nullptr, *end_ = nullptr;
    uint64_t value_ = 0;
    int bits_ = 0;
    uint32_t range_ = 510;
};

}  // namespace vireo::h264

// MSB-first bit reader over an RBSP (emulation prevention already removed).
// The buffer must be followed by at least kBitReaderPadding readable bytes so
// that peeks near the end never leave it; reads past the end yield zero bits
// and are reported by Overrun().
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireo::h264 {

inline constexpr size_t kBitReaderPadding = 16;

class BitReader {
public:
    BitReader() = default;
    // endBit: position of the rbsp_stop_one_bit (bits before it are payload).
    BitReader(const uint8_t *data, size_t endBit) { Init(data, endBit); }

    void Init(const uint8_t *data, size_t endBit) {
        data_ = data;
        end_ = endBit;
        limit_ = endBit + 64;
        pos_ = 0;
    }

    uint32_t Peek32() const {
        const uint8_t *p = data_ + (pos_ >> 3);
        uint64_t v = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) | (uint64_t(p[3]) << 32) |
                     (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) | (uint64_t(p[6]) << 8) | uint64_t(p[7]);
        return uint32_t((v << (pos_ & 7)) >> 32);
    }
    void Skip(unsigned n) {
        pos_ += n;
        if (pos_ > limit_) pos_ = limit_;
    }
    // n in 0..32.
    uint32_t U(unsigned n) {
        if (n == 0) return 0;
        uint32_t v = Peek32() >> (32 - n);
        Skip(n);
        return v;
    }
    bool Flag() { return U(1) != 0; }

    // ue(v); values that do not fit 32 bits set the overrun state and return 0.
    uint32_t Ue() {
        uint32_t p = Peek32();
        if (p >= 0x10000) {
            int lz = __builtin_clz(p);
            Skip(2 * lz + 1);
            return (p >> (31 - 2 * lz)) - 1;
        }
        int lz = 0;
        while (lz < 32 && U(1) == 0) ++lz;
        if (lz >= 32) {
            pos_ = limit_;
            return 0;
        }
        return uint32_t((uint64_t(1) << lz) - 1 + U(lz));
    }
    int32_t Se() {
        uint32_t k = Ue();
        int32_t mag = int32_t((k >> 1) + (k & 1));
        return (k & 1) ? mag : -mag;
    }
    // te(v) with range cMax >= 1.
    uint32_t Te(uint32_t cMax) { return cMax > 1 ? Ue() : (U(1) ^ 1); }

    bool MoreRbspData() const { return pos_ < end_; }
    bool ByteAligned() const { return (pos_ & 7) == 0; }
    void AlignByte() { Skip(unsigned((8 - (pos_ & 7)) & 7)); }
    bool Overrun() const { return pos_ > end_; }
    size_t Pos() const { return pos_; }
    size_t End() const { return end_; }
    const uint8_t *BytePtr() const { return data_ + (pos_ >> 3); }
    const uint8_t *Data() const { return data_; }
    size_t Limit() const { return limit_; }
    // Continues at bit p (as far as the limit, like Skip).
    void SetPos(size_t p) { pos_ = p > limit_ ? limit_ : p; }

private:
    const uint8_t *data_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t limit_ = 0;
};

}  // namespace vireo::h264

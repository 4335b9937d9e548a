// Test-side helpers for the pixel kernels: the SIMD tables to check against the
// plain one, sample buffers whose readable area is exactly what a kernel may
// read (enforced by AddressSanitizer when it is on), and block comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_x86.h"

#if defined(__SANITIZE_ADDRESS__)
#define VIREO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIREO_TEST_ASAN 1
#endif
#endif
#ifdef VIREO_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vireo::h264::test {

inline Dsp PlainDsp() {
    Dsp d{};
    DspInitC(&d);
    return d;
}

struct SimdLevel {
    std::string name;
    Dsp dsp;  // plain table with this level's kernels put in
};

// Every instruction set level this processor runs, each on its own so that a
// kernel of a lower level is still checked on a machine with a higher one.
inline std::vector<SimdLevel> SimdLevels() {
    std::vector<SimdLevel> levels;
#ifdef VIREO_H264_DSP_X86
    __builtin_cpu_init();
    struct {
        const char *name;
        bool ok;
        void (*init)(Dsp *);
    } const all[] = {
        {"sse2", __builtin_cpu_supports("sse2") != 0, DspInitSse2},
        {"ssse3", __builtin_cpu_supports("ssse3") != 0, DspInitSsse3},
        {"avx2", __builtin_cpu_supports("avx2") != 0, DspInitAvx2},
    };
    for (const auto &l : all) {
        if (!l.ok) continue;
        SimdLevel level{l.name, PlainDsp()};
        l.init(&level.dsp);
        levels.push_back(level);
    }
#endif
    return levels;
}

// A sample area around a block of w x h at origin(): columns -left..w+right-1 and
// rows -top..h+bottom-1 are readable and filled with random samples; with
// AddressSanitizer every other byte of the allocation (the gap between rows and
// anything past the last row) faults when touched.
class Plane {
public:
    Plane(int w, int h, int left, int top, int right, int bottom)
        : left_(left), top_(top), rowLen_(left + w + right), rows_(top + h + bottom) {
        stride_ = (rowLen_ + 31) / 32 * 32 + 32;  // rows start 32-aligned, followed by a gap
        mem_.assign(static_cast<size_t>(rows_ - 1) * stride_ + rowLen_ + 64, 0);
        base_ = mem_.data() + ((64 - reinterpret_cast<uintptr_t>(mem_.data()) % 64) % 64);
#ifdef VIREO_TEST_ASAN
        for (int r = 0; r < rows_; r++) {
            uint8_t *gap = base_ + static_cast<size_t>(r) * stride_ + rowLen_;
            size_t len = r + 1 < rows_ ? static_cast<size_t>(stride_ - rowLen_)
                                       : static_cast<size_t>(mem_.data() + mem_.size() - gap);
            __asan_poison_memory_region(gap, len);
        }
#endif
    }
    ~Plane() {
#ifdef VIREO_TEST_ASAN
        __asan_unpoison_memory_region(mem_.data(), mem_.size());
#endif
    }
    Plane(const Plane &) = delete;
    Plane &operator=(const Plane &) = delete;

    uint8_t *origin() {
        return base_ + static_cast<size_t>(top_) * stride_ + left_;
    }
    int stride() const {
        return stride_;
    }
    // Calls f(pointer to sample) for every readable sample.
    template <typename F>
    void ForEach(F f) {
        for (int r = 0; r < rows_; r++)
            for (int c = 0; c < rowLen_; c++) f(base_ + static_cast<size_t>(r) * stride_ + c);
    }
    void Randomise(std::mt19937 &rng) {
        std::uniform_int_distribution<int> d(0, 255);
        ForEach([&](uint8_t *p) { *p = static_cast<uint8_t>(d(rng)); });
    }

    void CopyFrom(const Plane &o) {
        for (int r = 0; r < rows_; r++)
            std::memcpy(base_ + static_cast<size_t>(r) * stride_, o.base_ + static_cast<size_t>(r) * o.stride_,
                        rowLen_);
    }
    // First differing readable sample of two planes of the same shape, if any.
    ::testing::AssertionResult Same(const Plane &o) const {
        for (int r = 0; r < rows_; r++)
            for (int c = 0; c < rowLen_; c++) {
                int a = base_[static_cast<size_t>(r) * stride_ + c],
                    b = o.base_[static_cast<size_t>(r) * o.stride_ + c];
                if (a != b)
                    return ::testing::AssertionFailure()
                           << "first difference at (" << c - left_ << ", " << r - top_ << "): " << a << " vs " << b;
            }
        return ::testing::AssertionSuccess();
    }

private:
    int left_, top_, rowLen_, rows_, stride_;
    std::vector<uint8_t> mem_;
    uint8_t *base_;
};

// First differing sample of two w x h blocks, if any.
inline ::testing::AssertionResult SameBlock(const uint8_t *a, int as, const uint8_t *b, int bs, int w, int h) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (a[y * as + x] != b[y * bs + x])
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y
                                                     << "): " << int(a[y * as + x]) << " vs " << int(b[y * bs + x]);
    return ::testing::AssertionSuccess();
}

}  // namespace vireo::h264::test

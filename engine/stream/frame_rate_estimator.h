// The frame rate a stream really plays at, estimated from the timestamps of its
// decoded pictures: the last ten differences, restarted after a jump.
#pragma once

#include <cstdint>

namespace vireo {

class FrameRateEstimator {
public:
    static constexpr int kDifferences = 10;
    static constexpr uint32_t kMaxJumpMs = 1500;

    // Returns the estimate in frames per second, or -1 while there is none.
    int Feed(uint32_t timestamp) {
        if (!hasLast_) {
            hasLast_ = true;
            last_ = timestamp;
            return Estimate();
        }
        const uint32_t d = timestamp - last_;
        if (d > kMaxJumpMs) {
            Reset();  // the next timestamp starts afresh
            return -1;
        }
        if (count_ == kDifferences) {
            sum_ -= diffs_[head_];
            head_ = (head_ + 1) % kDifferences;
            --count_;
        }
        diffs_[(head_ + count_) % kDifferences] = d;
        ++count_;
        sum_ += d;
        last_ = timestamp;
        return Estimate();
    }

    int Estimate() const {
        if (count_ == 0 || sum_ == 0) return -1;
        return static_cast<int>(count_ * 1000.0 / static_cast<double>(sum_) + 0.5);
    }

    void Reset() {
        count_ = head_ = 0;
        sum_ = 0;
        hasLast_ = false;
    }

private:
    uint32_t diffs_[kDifferences] = {};
    int count_ = 0;
    int head_ = 0;
    uint64_t sum_ = 0;
    uint32_t last_ = 0;
    bool hasLast_ = false;
};

}  // namespace vireo

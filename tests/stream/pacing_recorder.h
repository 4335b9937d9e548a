// The pacing decisions of a stream player with the engine's tick at which each was
// taken, for the pacing tests and the pacing bench; and stream frames to pace.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/slots.h"
#include "engine/stream/stream_pacing.h"
#include "engine/stream/stream_state.h"
#include "platform/clock.h"
#include "tests/core/recording_builder.h"

namespace vireo::test {

struct PacingRecorder {
    std::mutex lock;
    std::vector<PacingSample> samples;
    std::vector<uint32_t> ticks;
    static void Observe(const PacingSample &s, void *user) {
        auto *self = static_cast<PacingRecorder *>(user);
        std::lock_guard<std::mutex> g(self->lock);
        self->samples.push_back(s);
        self->ticks.push_back(TickMs());
    }
    void Attach(int id) {
        StreamState &s = *PlayerOf(id)->m_pStream;
        s.m_pPacingUser = this;
        s.m_pPacingObserver = Observe;
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(lock);
        return samples.size();
    }
    // Mean measured cycle of the decisions i with pick(i), from each one to the next.
    double MeanCycle(const std::function<bool(const PacingSample &)> &pick) {
        std::lock_guard<std::mutex> g(lock);
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            if (!pick(samples[i])) continue;
            sum += ticks[i + 1] - ticks[i];
            ++n;
        }
        return n ? sum / n : -1;
    }
};

// The header of a stream to pace at `rate`; with `timestamps`, a usable extended
// frame count lets gaps in the numbers be paced by the timestamps.
inline std::vector<uint8_t> PacedHeader(int rate, bool timestamps = false) {
    RecordingBuilder b(21, rate);
    if (timestamps) {
        b.header.extendedFrameCount = 1000;
        b.header.extendedCountMarker = 0;
        b.header.frameCount = 1;
    }
    std::vector<uint8_t> all = b.Bytes();
    return {all.begin(), all.begin() + kFileHeaderSize};
}

// Frames numbered first, first + numberStep, ..., timestamps `step` ms apart, a
// key frame every keyEvery frames (and the first); the bytes behind the header.
inline std::vector<uint8_t> PacedFrames(uint32_t first, uint32_t n, uint32_t step = 40, uint32_t keyEvery = 0,
                                        uint32_t numberStep = 1) {
    RecordingBuilder b;
    for (uint32_t i = 0; i < n; ++i) {
        const bool key = i == 0 || (keyEvery && i % keyEvery == 0);
        b.Frame(first + i * numberStep, key ? 0 : 1, 1000 + i * step, 150);
    }
    std::vector<uint8_t> all = b.Bytes();
    return {all.begin() + kFileHeaderSize, all.end()};
}

}  // namespace vireo::test

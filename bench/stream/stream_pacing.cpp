// Measures how a stream player paces its pictures, on the engine's clock: the
// wait of each queue depth under live rules 33 and 32, buffered timing by the
// frame interval and by timestamps, how fast a live backlog drains and how a
// burst beyond 50 frames is cut at a key frame. The stand-in decoder takes no
// time, so each measured cycle is the pacing alone.
// Usage: stream_pacing [FRAME_RATE]   (25 unless given; 1..30)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/stream_pacing.h"
#include "engine/stream/stream_state.h"
#include "platform/clock.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/poll_until.h"
#include "tests/stream/pacing_recorder.h"
#include "vireo/vireo.h"

using namespace vireo;
using namespace vireo::test;

namespace {

bool WaitFor(const std::function<bool()> &done, int ms) {
    return test::PollUntil(done, ms, 2);
}

int Queued(int id) {
    StreamState &s = *PlayerOf(id)->m_pStream;
    ScopedLock g(s.m_csFrameList);
    return s.m_pFrameList->Count();
}

// Creates the player, pushes the frames before play, plays them all and returns
// the decisions with their measured cycles.
bool Run(int id, const std::vector<uint8_t> &body, PacingRecorder &pacing, size_t expected) {
    if (id < 0) return false;
    pacing.Attach(id);
    if (VQ_PutStreamToPlayer(id, body.data(), static_cast<int32_t>(body.size())) > VQ_STREAM_FILL_HIGH) return false;
    VQ_Play(id);
    // One more decision than frames: the cycle of the last frame ends with the
    // next pass, which finds the queue empty and takes no decision, so wait for
    // the last frame's wait to run out instead.
    const bool ok = WaitFor([&] { return pacing.Size() >= expected; }, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    VQ_DeletePlayer(id);
    return ok;
}

// Groups consecutive decisions with the same due time and prints what each band
// of queue depths waited, as planned and as measured.
void PrintBands(PacingRecorder &p, const char *title) {
    std::printf("%s\n", title);
    std::printf("  %-14s %8s %10s %10s %10s %7s\n", "queue depth", "due ms", "mean ms", "min ms", "max ms", "frames");
    std::lock_guard<std::mutex> g(p.lock);
    size_t i = 0;
    while (i + 1 < p.samples.size()) {
        size_t j = i;
        double sum = 0;
        uint32_t lo = ~0u, hi = 0;
        while (j + 1 < p.samples.size() && p.samples[j].due == p.samples[i].due) {
            const uint32_t cycle = p.ticks[j + 1] - p.ticks[j];
            sum += cycle;
            lo = std::min(lo, cycle);
            hi = std::max(hi, cycle);
            ++j;
        }
        char depth[32];
        std::snprintf(depth, sizeof depth, "%d..%d", p.samples[j - 1].queued, p.samples[i].queued);
        std::printf("  %-14s %8u %10.1f %10u %10u %7zu\n", depth, p.samples[i].due, sum / (j - i), lo, hi, j - i);
        i = j;
    }
}

// Mean measured cycle of the decisions from `from` on, and their mean due time.
void PrintMean(PacingRecorder &p, const char *title, size_t from) {
    std::lock_guard<std::mutex> g(p.lock);
    double sum = 0, due = 0, period = 0;
    size_t n = 0;
    for (size_t i = from; i + 1 < p.samples.size(); ++i, ++n) {
        sum += p.ticks[i + 1] - p.ticks[i];
        due += p.samples[i].due;
        period += p.samples[i].period;
    }
    if (n == 0) return;
    std::printf("%s: period %.1f ms, due %.1f ms, measured cycle %.1f ms (mean of %zu)\n", title, period / n, due / n,
                sum / n, n);
}

}  // namespace

int main(int argc, char **argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 25;
    if (rate < 1 || rate > 30) {
        std::fprintf(stderr, "usage: stream_pacing [FRAME_RATE 1..30]\n");
        return 2;
    }
    if (VQ_CreateSystem() != 0) return 1;
    DecoderManager()->LoadDll(test::FakeDecoderModule());
    if (DecoderManager()->Initial() != 0) return 1;
    const uint32_t step = 1000 / static_cast<uint32_t>(rate);
    std::printf("frame rate %d, frame period T = %d ms\n\n", rate, StreamFrameInterval(rate));

    // Rule 33 over every band: 2 x rate + 10 frames queued before play.
    const uint32_t deep = static_cast<uint32_t>(2 * rate + 10);
    PacingRecorder r33;
    if (!Run(VQ_CreatePlayerFromStream(0, PacedHeader(rate).data(), 88), PacedFrames(1, deep, step), r33, deep))
        return 1;
    PrintBands(r33, "live timing, rule 33 (frames queued before play):");

    PacingRecorder r32;
    const int two = VQ_CreatePlayerFromStream(0, PacedHeader(rate).data(), 88);
    VQ_SetModeRule(two, 32);
    if (!Run(two, PacedFrames(1, 12, step), r32, 12)) return 1;
    PrintBands(r32, "\nlive timing, rule 32:");

    std::printf("\nbuffered timing (VOD):\n");
    PacingRecorder byRate;
    if (!Run(VQ_CreatePlayerFromVoD(0, PacedHeader(rate).data(), 88), PacedFrames(1, 30, step), byRate, 30)) return 1;
    PrintMean(byRate, "  by the frame interval", 1);
    PacingRecorder byStamps;
    // Every other number missing, timestamps 60 ms apart: the timestamps rule.
    if (!Run(VQ_CreatePlayerFromVoD(0, PacedHeader(rate, true).data(), 88), PacedFrames(1, 30, 60, 1, 2), byStamps, 30))
        return 1;
    PrintMean(byStamps, "  by timestamps 60 ms apart", 2);

    // Bursts far faster than real time: 8 seconds of frames pushed at once.
    const uint32_t burst = static_cast<uint32_t>(8 * rate);
    const int live = VQ_CreatePlayerFromStream(0, PacedHeader(rate).data(), 88);
    PacingRecorder drain;
    if (!Run(live, PacedFrames(1, burst, step), drain, burst)) return 1;
    char title[96];
    std::snprintf(title, sizeof title, "\nlive burst of %u frames with one key frame, all queued (rule 33):", burst);
    PrintBands(drain, title);

    // With a key frame each second, an arriving key frame beyond 50 queued frames
    // cuts the queue back to itself.
    const int cut = VQ_CreatePlayerFromStream(0, PacedHeader(rate).data(), 88);
    const std::vector<uint8_t> keyed = PacedFrames(1, burst, step, static_cast<uint32_t>(rate));
    for (uint32_t n = 0, at = 0; n < burst; ++n) {
        const uint32_t length = FrameLength(&keyed[at], 21);
        const int before = Queued(cut);
        VQ_PutStreamToPlayer(cut, &keyed[at], static_cast<int32_t>(length));
        const int after = Queued(cut);
        if (after <= before)
            std::printf("  key frame %u arrived with %d queued: %d queued after it\n", n + 1, before, after);
        at += length;
    }
    std::printf("live burst of %u frames with a key frame every %d: %d queued at the end\n", burst, rate, Queued(cut));
    VQ_DeletePlayer(cut);
    VQ_DeleteSystem();
    return 0;
}

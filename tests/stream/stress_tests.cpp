// A producer thread pushing bytes in random chunks while the player's thread
// takes the frames out: every frame arrives once, in order. Built also with
// ThreadSanitizer (see the README).
#include <random>

#include "tests/stream/stream_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

constexpr uint32_t kFrameCount = 800;

class StreamStressTest : public StreamTest, public ::testing::WithParamInterface<const char *> {};

}  // namespace

TEST_P(StreamStressTest, ProducerAndConsumerNeverLoseOrRepeatAFrame) {
    const std::string mode = GetParam();
    std::mt19937 random(12345);
    RecordingBuilder b;
    // Fixed seeds make each run build the same bytes. Frames 1, 101, 201 and so on get type 0.
    // After every seventh frame come n % 13 junk bytes, such as 1 after frame 14, which the player
    // must skip without losing a frame.
    for (uint32_t n = 1; n <= kFrameCount; ++n) {
        std::uniform_int_distribution<uint32_t> size(100, 700);
        b.Frame(n, n % 100 == 1 ? 0 : 1, 1000 + 40 * n, size(random));
        if (n % 7 == 0) b.Garbage(n % 13);
    }
    const StreamBytes s = Split(b);
    const int id = mode == "live" ? Live(s.header) : Keep(VQ_CreatePlayer(1, s.header.data(), 88, 0));
    ASSERT_GE(id, 0);
    if (mode == "live") {
        ASSERT_EQ(VQ_SetModeRule(id, 32), 0);  // full speed while frames wait
        ASSERT_EQ(VQ_Play(id), 0);
    }
    // At most 40 frames wait, well below the live backlog cut of 50 + a push.
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0xA00000, 30), 0);

    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread producer([&] {
        std::mt19937 r(777);
        std::uniform_int_distribution<size_t> chunk(1, 2000);
        // The offset moves only after an accepted push. A refused chunk is tried again from the
        // same byte with a new random length, so a refusal must not have taken in part of it.
        for (size_t at = 0; at < s.body.size();) {
            const size_t n = std::min(chunk(r), s.body.size() - at);
            const int32_t code = VQ_PutStreamToPlayer(id, s.body.data() + at, static_cast<int32_t>(n));
            if (code == VQ_STREAM_REFUSED) {
                ++refused;
                std::this_thread::yield();
                continue;
            }
            // The break still reaches the line that sets done; without that the observer would
            // loop for ever.
            if (code > -18) {
                ADD_FAILURE() << "push returned " << code;
                break;
            }
            at += n;
        }
        done = true;
    });
    std::thread observer([&] {
        while (!done) {
            int32_t fill = 0;
            EXPECT_EQ(VQ_GetStreamPlayBufferState(id, &fill), 0);
            EXPECT_TRUE(fill == -18 || fill == -19 || fill == -20) << fill;
            std::this_thread::yield();
        }
    });
    producer.join();
    observer.join();
    // The end is announced only after the producer is joined, so no bytes can follow it. The two
    // modes report the end by different event codes.
    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    const int endEvent = mode == "live" ? LPARAM_STREAM_OVER : LPARAM_PLAY_END;
    ASSERT_TRUE(WaitFor([&] { return EventCounts()[endEvent] > 0; }, 60000));
    const std::vector<uint32_t> seen = SeenFrames().Get();
    ASSERT_EQ(seen.size(), kFrameCount);
    for (uint32_t i = 0; i < kFrameCount; ++i) ASSERT_EQ(seen[i], i + 1);
    // With no refusal the buffer never filled, and the retry path in the producer went untested.
    EXPECT_GT(refused, 0) << "the count limit made the producer wait";
}

INSTANTIATE_TEST_SUITE_P(Players, StreamStressTest, ::testing::Values("live", "decode-only"));

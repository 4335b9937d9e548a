// Stream-mode playing with the stand-in decoder: the pacing by queue depth and
// by interval, what a dry queue reports, VOD control, the raw frame callback and
// the decode-only players.
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/core/play_thread.h"
#include "engine/stream/special_players.h"
#include "engine/stream/stream_pacing.h"
#include "platform/clock.h"
#include "tests/stream/pacing_recorder.h"
#include "tests/stream/stream_test_util.h"

using namespace vireo;
using namespace vireo::test;

// Three pure pieces of the pacing come first, the wait by queue depth, the overrun correction and
// the rate estimate, checked with plain numbers. The later tests run whole players and compare
// their decisions with the same rules. Where the queue depth matters, the frames are pushed before
// VQ_Play, so the depth at each decision is known, and the recorder is attached before it too.
// Callbacks and events collect in SeenFrames and EventCounts, which are polled until the expected
// count is reached and which add up over several players within a test.
TEST(StreamPacingTest, WaitsByQueueDepthOverrunAndEstimatedRate) {
    struct Case {
        int rule, queued, rate;
        uint32_t due;
    };
    // At rate 25 the period is 40 ms. Rule 33 waits 80, 40 or 20 ms as the queue grows, and 2 ms
    // once more than 50 frames wait; rule 32 changes from 40 to 2 between one and two frames.
    // Rates 0 and 51 both give the 40 ms wait, and rate 1 gives 990 ms.
    const Case cases[] = {
        {33, 5, 25, 80}, {33, 8, 25, 40}, {33, 40, 25, 20}, {33, 50, 25, 20}, {33, 51, 25, 2},
        {32, 1, 25, 40}, {32, 2, 25, 2},  {32, 0, 0, 40},   {32, 1, 1, 990},  {32, 1, 51, 40},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LivePacingDue(c.rule, c.queued, c.rate), c.due) << c.rule << " " << c.queued << " " << c.rate;
    // An overrun of 10 is taken off the 40. One of 40 or 55 is not taken off at all, so the wait
    // does not become zero or negative. As an unsigned number -5 is huge and lands in that second
    // case.
    EXPECT_EQ(TakeOffOverrun(40, 10), 30);
    EXPECT_EQ(TakeOffOverrun(40, 40), 40);
    EXPECT_EQ(TakeOffOverrun(40, 55), 40);
    EXPECT_EQ(TakeOffOverrun(40, -5), 40) << "compared unsigned: an early cycle does not lengthen the next";

    FrameRateEstimator e;
    EXPECT_EQ(e.Feed(1000), -1) << "the first timestamp is only remembered";
    int rate = -1;
    for (uint32_t t = 1040; t <= 1400; t += 40) rate = e.Feed(t);
    EXPECT_EQ(rate, 25);
    EXPECT_EQ(e.Feed(3400), -1) << "a 2 s jump restarts the estimate";
    EXPECT_EQ(e.Feed(3500), -1);
    EXPECT_EQ(e.Feed(3600), 10);
    // Twenty steps of 33 ms push the 100 ms steps out of the window of ten: 1000 / 33 is about 30.
    // If the longer steps still counted, the rate would come out lower.
    for (uint32_t t = 3633; t < 3633 + 33 * 20; t += 33) rate = e.Feed(t);
    EXPECT_EQ(rate, 30) << "ten differences at most";
    // The loop ended on this same timestamp. Nine differences of 33 and one of 0 make 297 ms over
    // ten, about 33.7 frames a second, rounded to 34.
    EXPECT_EQ(e.Feed(3633 + 33 * 19), 34) << "a repeated timestamp adds a zero difference";
}

TEST_F(StreamTest, LiveTimingWaitsByQueueDepth) {
    // 56 frames queued before play: rule 33 drains them at 2 ms while more than
    // 50 wait, then plays at half, whole and double the frame period.
    const int id = Live(PacedHeader(25));
    ASSERT_GE(id, 0);
    ASSERT_EQ(Push(id, PacedFrames(1, 56)), -19);
    ASSERT_EQ(Queued(id), 56);
    PacingRecorder pacing;
    // Attached before VQ_Play, so that the first decision is recorded too.
    pacing.Attach(id);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([&] { return SeenFrames().Size() == 56; }, 10000));
    // This event comes from a cycle that found the queue empty, so the decision for the last frame
    // has been recorded by then.
    ASSERT_TRUE(WaitFor([&] { return EventCounts()[LPARAM_STREAM_SEARCH_END] > 0; }));
    ASSERT_EQ(pacing.Size(), 56u);
    for (size_t i = 0; i < pacing.samples.size(); ++i) {
        const PacingSample &s = pacing.samples[i];
        // The frame being paced has already left the queue: the first of 56 decisions sees 55
        // waiting and the last sees none. Depths 55 to 51 are therefore the five drained at 2 ms.
        EXPECT_EQ(s.queued, static_cast<int>(55 - i));
        EXPECT_EQ(s.due, LivePacingDue(33, s.queued, 25)) << "at depth " << s.queued;
    }
    // The engine's clock agrees: the timer never fires early, and draining is fast.
    // Generous bounds: the machine may be busy, but a drained frame never takes
    // the frame period that a slow one waits at least.
    EXPECT_LT(pacing.MeanCycle([](const PacingSample &s) { return s.due == 2; }), 40.0);
    // The lower bounds are 1 ms under the wait because ticks are whole milliseconds.
    EXPECT_GE(pacing.MeanCycle([](const PacingSample &s) { return s.due == 20; }), 19.0);
    EXPECT_GE(pacing.MeanCycle([](const PacingSample &s) { return s.due == 80; }), 79.0);
    std::vector<uint32_t> all;
    for (uint32_t n = 1; n <= 56; ++n) all.push_back(n);
    EXPECT_EQ(SeenFrames().Get(), all) << "draining shows every frame";
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 56);
    // The last timestamp is 1000 + 55 * 40 = 3200, and the first key frame's 1000 is taken off.
    EXPECT_EQ(VQ_GetPlayTime(id), 55 * 40) << "from the first key frame's picture";

    // Rule 32: full speed while more than one frame waits.
    const int two = Live(PacedHeader(25));
    ASSERT_GE(two, 0);
    ASSERT_EQ(VQ_SetModeRule(two, 32), 0);
    PacingRecorder rule32;
    rule32.Attach(two);
    ASSERT_EQ(Push(two, PacedFrames(1, 6)), -19);
    ASSERT_EQ(VQ_Play(two), 0);
    // The recorder is polled here because SeenFrames still holds the 56 frames of the first
    // player.
    ASSERT_TRUE(WaitFor([&] { return rule32.Size() == 6; }));
    std::vector<uint32_t> dues;
    {
        std::lock_guard<std::mutex> g(rule32.lock);
        for (const PacingSample &s : rule32.samples) dues.push_back(s.due);
    }
    // The depths are 5, 4, 3, 2, 1, 0, so the first four frames run at full speed and the last two
    // wait a whole period.
    EXPECT_EQ(dues, (std::vector<uint32_t>{2, 2, 2, 2, 40, 40}));
}

TEST_F(StreamTest, BufferedTimingByFrameIntervalAndByTimestamps) {
    // VOD: the frame period of the rate (estimated from 40 ms timestamps: 25).
    const int id = Vod(PacedHeader(25));
    ASSERT_GE(id, 0);
    ASSERT_EQ(Push(id, PacedFrames(1, 8)), -19);
    PacingRecorder pacing;
    pacing.Attach(id);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([&] { return SeenFrames().Size() == 8; }));
    ASSERT_TRUE(WaitFor([&] { return pacing.Size() == 8; }));
    for (const PacingSample &s : pacing.samples) {
        EXPECT_FALSE(s.timestamped);
        EXPECT_EQ(s.period, 40);
        EXPECT_EQ(s.due, static_cast<uint32_t>(s.interval)) << "buffered: the interval itself";
        EXPECT_LE(s.interval, 40) << "40 ms less the previous overrun";
        EXPECT_GT(s.interval, 0);
    }
    // An overrun shortens the next wait, so a cycle may be shorter than 40 ms. The bound on the
    // mean leaves room for that.
    EXPECT_GE(pacing.MeanCycle([](const PacingSample &) { return true; }), 30.0);

    // With a usable extended count, frames after a gap in the numbers are paced by
    // their timestamps (here 60 ms apart; the estimated rate 17 would give 59).
    const int ts = Vod(PacedHeader(25, true));
    ASSERT_GE(ts, 0);
    RecordingBuilder b;
    // The numbers 1, 3, 5 and so on leave a gap before each frame after the first, and type 0
    // makes them all key frames.
    for (uint32_t i = 0; i < 6; ++i) b.Frame(1 + 2 * i, 0, 1000 + 60 * i, 150);
    ASSERT_EQ(Push(ts, Split(b).body), -19);
    PacingRecorder stamps;
    stamps.Attach(ts);
    ASSERT_EQ(VQ_Play(ts), 0);
    ASSERT_TRUE(WaitFor([&] { return stamps.Size() == 6; }));
    EXPECT_FALSE(stamps.samples[0].timestamped);
    for (size_t i = 1; i < 6; ++i) EXPECT_TRUE(stamps.samples[i].timestamped) << i;
    EXPECT_EQ(stamps.samples[1].period, 40) << "no previous picture yet: the frame period";
    // 60 is the timestamp difference. Pacing by the estimated rate would show up as 59.
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(stamps.samples[i].period, 60) << i;
    EXPECT_EQ(VQ_GetFrameRate(ts), 17) << "the estimated rate replaced the header's";
}

TEST_F(StreamTest, DryQueueReportsSearchEndUntilTheStreamIsOver) {
    const int id = Live(PacedHeader(25));
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return EventCounts()[LPARAM_STREAM_SEARCH_END] >= 10; })) << "on every empty cycle";

    int32_t zero = 0, one = 1;
    // Bad arguments give -3 and an unknown player -1. None of these calls may mark the stream as
    // over, or the end event below would come too early.
    EXPECT_EQ(VQ_VODPlayerControl(id, 0, nullptr, 4, 0), -3);
    EXPECT_EQ(VQ_VODPlayerControl(id, 0, &one, 0, 0), -3);
    EXPECT_EQ(VQ_VODPlayerControl(id, 0, &one, 2, 0), -3) << "too short to hold the value";
    EXPECT_EQ(VQ_VODPlayerControl(id, 9, &one, 4, 0), -3);
    EXPECT_EQ(VQ_VODPlayerControl(-1, 0, &one, 4, 0), -1);
    ASSERT_EQ(VQ_VODPlayerControl(id, 0, &one, 4, 0), 0);
    ASSERT_EQ(VQ_VODPlayerControl(id, 0, &zero, 4, 0), 0);
    EXPECT_FALSE(State(id).m_bVoDOver.load());

    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    ASSERT_TRUE(WaitFor([] { return EventCounts()[LPARAM_STREAM_OVER] > 0; }));
    const int searches = EventCounts()[LPARAM_STREAM_SEARCH_END];
    // That nothing more happens can't be polled for, so the test waits a fixed time, longer than
    // two 40 ms periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(EventCounts()[LPARAM_STREAM_OVER], 1) << "once";
    EXPECT_EQ(EventCounts()[LPARAM_STREAM_SEARCH_END], searches) << "then idle: no more empty cycles";

    // Playing again after more data: the frames come, then the end again.
    ASSERT_EQ(Push(id, PacedFrames(1, 3)), -19);
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    // The player went idle after reporting the end, so it has to be started again. The over flag
    // is still set, so the end is reported once the three frames are gone.
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return EventCounts()[LPARAM_STREAM_OVER] == 2; }));
    EXPECT_EQ(SeenFrames().Get(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(State(id).m_bVoDOver.load()) << "emptying does not clear it";
}

TEST_F(StreamTest, StreamsRefusePositionActionsAndCheckTheirSettings) {
    const int id = Live(PacedHeader(25));
    ASSERT_GE(id, 0);
    RecordingBuilder f;
    for (uint32_t n = 1; n <= 20; ++n) f.Frame(n, n == 1 ? 0 : 1, 1000 + 40 * n);
    const std::string file = ::testing::TempDir() + "/stream_settings_" + std::to_string(getpid()) + ".sdv";
    f.Write(file);
    const int fileId = Keep(VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0));
    ASSERT_GE(fileId, 0);

    for (int code : {3, 4, 6, 10, 11, 12, 13, 15, 19, 20}) EXPECT_EQ(Act(PlayerOf(id), code), -1) << code;
    for (int code : {0, 1, 2, 5, 7, 9, 14}) EXPECT_EQ(Act(PlayerOf(id), code), 0) << code;
    for (auto call : {VQ_GoBegin, VQ_GoEnd, VQ_StepBackward, VQ_FastBackward}) EXPECT_EQ(call(id), 0);

    struct Case {
        int rule;
        int stream, file;
    };
    // Rules 0 and 1 suit both kinds of player, 16, 17, 32 and 33 only streams, and 2 and 18
    // neither. The order matters to the checks after the loop: 17 and 33 are the last accepted of
    // their pairs, and the refused 2 and 18 must leave them alone.
    for (const Case &c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{16, 0, -2}, Case{17, 0, -2}, Case{32, 0, -2},
                          Case{33, 0, -2}, Case{2, -2, -2}, Case{18, -2, -2}}) {
        EXPECT_EQ(VQ_SetModeRule(id, c.rule), c.stream) << c.rule;
        EXPECT_EQ(VQ_SetModeRule(fileId, c.rule), c.file) << c.rule;
    }
    EXPECT_EQ(State(id).m_iTimingMode.load(), 17);
    EXPECT_EQ(State(id).m_iSmoothRule.load(), 33);
    EXPECT_EQ(VQ_SetModeRule(-1, 16), -1);
    EXPECT_EQ(VQ_EnablePlayStreamCtrl(id, 0x1200), 0);
    // The low byte of 0x1200 is 0.
    EXPECT_EQ(State(id).m_byStreamCtrl.load(), 0);
    EXPECT_EQ(VQ_EnablePlayStreamCtrl(300, 1), -1);
    int32_t one = 1;
    // Stream calls on a file player give -2, except that pushing data gives -1, the same as for a
    // player that doesn't exist.
    EXPECT_EQ(VQ_VODPlayerControl(fileId, 1, &one, 4, 0), -2);
    EXPECT_EQ(VQ_CleanStreamBuffer(fileId), -2);
    EXPECT_EQ(VQ_SetVoDPlayerOver(300), -1);
    EXPECT_EQ(VQ_PutStreamToPlayer(fileId, &f.bytes[88], 32), -1);
}

namespace {
struct RawFrames {
    std::mutex lock;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> frames;
};
// The bytes are copied, so the later comparison doesn't depend on how long the engine keeps the
// frame.
int32_t OnRawFrame(int32_t id, const uint8_t *frame, int32_t length, void *user) {
    auto *raw = static_cast<RawFrames *>(user);
    std::lock_guard<std::mutex> g(raw->lock);
    raw->frames.emplace_back(id, std::vector<uint8_t>(frame, frame + length));
    return 0;
}
}  // namespace

TEST_F(StreamTest, TheRawFrameCallbackGetsEveryPlayedFrameWhole) {
    const int id = Live(PacedHeader(25));
    ASSERT_GE(id, 0);
    RawFrames raw;
    ASSERT_EQ(VQ_RegisterRawFrameCallback(id, OnRawFrame, &raw), 0);
    EXPECT_EQ(VQ_RegisterRawFrameCallback(-3, OnRawFrame, &raw), -1);
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    const std::vector<uint8_t> body = PacedFrames(1, 4);
    ASSERT_EQ(Push(id, body), -19);
    ASSERT_EQ(VQ_Play(id), 0);
    // SeenFrames counts decoded frames, while the raw list is checked right after without a wait.
    // A frame's raw callback must therefore come before its decode callback.
    ASSERT_TRUE(WaitFor([&] { return SeenFrames().Size() == 4; }));
    std::lock_guard<std::mutex> g(raw.lock);
    ASSERT_EQ(raw.frames.size(), 4u);
    size_t at = 0;
    for (auto &[who, bytes] : raw.frames) {
        EXPECT_EQ(who, id);
        // Each raw frame is compared at the running offset, and the offset must finish at the end
        // of the body, so a cut, missing or swapped frame fails.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), body.begin() + static_cast<long>(at)));
        at += bytes.size();
    }
    EXPECT_EQ(at, body.size());
}

TEST_F(StreamTest, DecodeOnlyPlayersDecodeEverythingUnpaced) {
    // Kind 1: a stream; every pushed frame reaches the callbacks, far faster
    // than its 40 ms period, and the end of the stream ends it.
    int stream = -1;
    const std::vector<uint8_t> header = PacedHeader(25);
    ASSERT_GE(stream = Keep(VQ_CreatePlayer(1, header.data(), 88, 0)), 0);
    const std::vector<uint8_t> body = PacedFrames(1, 200, 40, 25);
    const uint32_t start = TickMs();
    // Pieces of 4000 bytes take no account of where frames begin. There is no VQ_Play: this player
    // decodes as soon as data arrives.
    for (size_t at = 0; at < body.size(); at += 4000) {
        const size_t n = std::min<size_t>(4000, body.size() - at);
        ASSERT_LT(VQ_PutStreamToPlayer(stream, body.data() + at, static_cast<int32_t>(n)), -17);
    }
    ASSERT_TRUE(WaitFor([] { return SeenFrames().Size() == 200; }));
    // Paced at 40 ms, 200 frames would take about 8000 ms, twice this limit.
    EXPECT_LT(TickMs() - start, 4000u) << "200 frames of 40 ms are not paced";
    std::vector<uint32_t> all;
    for (uint32_t n = 1; n <= 200; ++n) all.push_back(n);
    EXPECT_EQ(SeenFrames().Get(), all);
    EXPECT_EQ(EventCounts()[LPARAM_STREAM_SEARCH_END], 0) << "a decode-only player waits quietly";
    ASSERT_EQ(VQ_SetVoDPlayerOver(stream), 0);
    ASSERT_TRUE(WaitFor([] { return EventCounts()[LPARAM_PLAY_END] == 1; }));
    ASSERT_EQ(VQ_DeletePlayer(stream), 0);
    // The player was deleted by hand above, so its number is dropped from the fixture's list.
    ids.clear();

    // Kind 0: a file, from its first key frame to its end, after which the thread
    // ends. The internal creation registers the callback before decoding starts.
    RecordingBuilder b;
    // A frame ahead of the first key frame, which must not be shown. Keys follow at 4, 24 and 44.
    b.Frame(3, 1, 900);
    for (uint32_t n = 4; n < 64; ++n) b.Frame(n, n % 20 == 4 ? 0 : 1, 1000 + n * 40, 200);
    const std::string file = ::testing::TempDir() + "/decode_only_" + std::to_string(getpid()) + ".sdv";
    b.Write(file);
    {
        // The numbers from the stream player are removed before the new player starts. The event
        // counts are kept, which is why the next end is the second and the one after it the third.
        std::lock_guard<std::mutex> g(SeenFrames().lock);
        SeenFrames().frames.clear();
    }
    const int id =
        Keep(Inner_CreatePlayerForSpecialNeeds(0, file.c_str(), static_cast<int32_t>(file.size()), [](int32_t slot) {
            VQ_SetDecCallBack(slot, RecordFrameNumber, nullptr);
        }));
    ASSERT_GE(id, 0);
    ASSERT_TRUE(WaitFor([&] { return PlayerOf(id)->m_bExited.load(); }));
    all.clear();
    for (uint32_t n = 4; n < 64; ++n) all.push_back(n);
    EXPECT_EQ(SeenFrames().Get(), all);
    EXPECT_EQ(EventCounts()[LPARAM_PLAY_END], 2);
    // This is the count of frames played, 4 to 63, and not the number of the last one.
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 60);

    // Through the interface it starts the same way.
    const int plain = Keep(VQ_CreatePlayer(0, file.c_str(), 0, 0));
    ASSERT_GE(plain, 0);
    ASSERT_TRUE(WaitFor([&] { return PlayerOf(plain)->m_bExited.load(); }));
    EXPECT_EQ(EventCounts()[LPARAM_PLAY_END], 3);
}

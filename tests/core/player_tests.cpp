/*
 * Drives whole players through the public calls, on recordings built frame by frame and with a
 * fake decoder in place of a real one, and checks which frames come out, when, and with what
 * indexes and times. A test writes a recording, opens it through the fixture, posts transport
 * calls and then polls, because the player carries them out on its own thread. Decoded frames and
 * end events come back through callbacks into shared globals, which SetUp resets and which a test
 * clears itself between phases. End counters mostly run on within a test, so later phases wait for
 * a higher count. The last test works on the action queue alone, without a player.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/action_queue.h"
#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "platform/file.h"
#include "platform/log.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

using namespace vireo;
using vireo::test::FakeDecoderInstall;
using vireo::test::RecordingBuilder;

namespace {

std::string TempPath(const std::string &name) {
    return vireo::test::ProcessTempPath(name);
}

// n frames from number `first`, a key frame every `keyEvery`, 40 ms apart.
RecordingBuilder Recording(uint32_t n, uint32_t keyEvery = 10, uint32_t first = 1, uint32_t step = 40) {
    RecordingBuilder b;
    // With the defaults, frames 1, 11, 21 and so on are key frames (kind 0) and the stamps are
    // 1000, 1040, 1080. Each payload is 200 bytes, a size that some tests use to work out file
    // offsets.
    for (uint32_t i = 0; i < n; ++i) b.Frame(first + i, i % keyEvery == 0 ? 0 : 1, 1000 + i * step, 200);
    return b;
}

// The two vectors run in parallel: at[i] is the delivery time of frames[i]. Both change under the
// lock, so they keep the same length.
struct Shown {
    std::mutex lock;
    std::vector<uint32_t> frames;
    std::vector<double> at;  // steady-clock ms at each delivery
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        frames.clear();
        at.clear();
    }
    // Returns a copy, so a test can look through it while the player goes on adding frames.
    std::vector<uint32_t> Get() {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
};
Shown g_shown;
// The end of play is reported by three separate routes, each with its own counter, so a route that
// is missed or fires twice shows up. They are atomic because callbacks raise them while the test
// thread polls.
std::atomic<int> g_endCommon{0}, g_endToEnd{0}, g_endPlayer{0}, g_waitEvents{0};

// Takes note of video frames (kind 1) and skips other kinds. The fake decoder's picture begins
// with the frame number in little-endian form, which is how a test knows what was shown.
int32_t OnDecoded(int32_t, const uint8_t *data, int32_t, const VQ_DEC_FRAME_INFO *info, void *) {
    if (info->kind == 1) {
        // The time is taken before the lock, so waiting for a test that is reading the list
        // doesn't distort the measured pace.
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> g(g_shown.lock);
        g_shown.frames.push_back(Le32(data));
        g_shown.at.push_back(now);
    }
    return 0;
}
int32_t OnCommon(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) ++g_endCommon;
    if (code == LPARAM_FILE_DATA_WAIT) ++g_waitEvents;
    return 0;
}
void OnEnd(int32_t) {
    ++g_endToEnd;
}
int32_t OnPlayer(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) ++g_endPlayer;
    return 0;
}

// Returns false when the time runs out, so a caller that needs the condition has to assert on the
// result.
bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    return test::PollUntil(done, ms, 5);
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine comes up first, then the decoder and the callbacks. The globals are cleared
        // last, before a test can open a player.
        ASSERT_EQ(VQ_CreateSystem(), 0);
        ASSERT_TRUE(decoder.Load());
        VQ_RegisterCommonEventCallBackEx(OnCommon, nullptr);
        VQ_RegisterNotifyPlayToEnd(OnEnd);
        g_shown.Clear();
        g_endCommon = g_endToEnd = g_endPlayer = g_waitEvents = 0;
    }
    void TearDown() override {
        // Players go first, while their callbacks, the engine and the decoder still exist. The
        // callbacks are then unregistered, the engine is taken down and the decoder is released
        // last.
        for (int id : ids) VQ_DeletePlayer(id);
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        VQ_RegisterNotifyPlayToEnd(nullptr);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        decoder.Release();
    }
    // A refused file gives its negative code straight back and isn't recorded. A valid id is
    // entered in ids for TearDown, so a test that deletes a player itself has to take it out
    // again.
    int Open(const std::string &path, int32_t knownLength = 0, int32_t fileLength = 0, int32_t frameCount = 0) {
        const int id = VQ_CreatePlayerFromFile(0, path.c_str(), knownLength, fileLength, 0, frameCount, 0);
        if (id >= 0) {
            ids.push_back(id);
            VQ_SetDecCallBack(id, OnDecoded, nullptr);
            VQ_RegisterCommonEventCallBack_V4(id, OnPlayer, nullptr);
        }
        return id;
    }
    // Waits until the player has gone idle with nothing queued and returns what it showed.
    std::vector<uint32_t> Settle(int id) {
        CLS_Player *p = PlayerOf(id);
        WaitFor([p] { return p->m_iCurAction == 0 && p->m_Actions.Size() == 0; });
        // An action can leave the queue a moment before it becomes the current one, and the player
        // looks idle in between. The pause and the second wait cover that gap. Running out of time
        // isn't reported here; it shows in the frames returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        WaitFor([p] { return p->m_iCurAction == 0 && p->m_Actions.Size() == 0; });
        return g_shown.Get();
    }
    std::vector<int> ids;
    FakeDecoderInstall decoder;
};

// Gives 0 for an empty list, which can't be mistaken for a frame because the recordings here
// number theirs from 1 or higher.
uint32_t Last(const std::vector<uint32_t> &v) {
    return v.empty() ? 0 : v.back();
}

}  // namespace

TEST_F(PlayerTest, PlaysFromFirstKeyFrameToEndAtTheFilePace) {
    RecordingBuilder b;
    b.Frame(7, 1, 500);  // a dependent frame before the first key frame is not played
    for (uint32_t i = 0; i < 25; ++i) b.Frame(10 + i, i % 10 == 0 ? 0 : 1, 1000 + i * 40, 300);
    const int id = Open(b.Write(TempPath("play_pace.sdv")));
    ASSERT_GE(id, 0);
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), -2) << "nothing played yet";
    // Twenty-six frames are written, but frame 7 has no key frame before it and doesn't count.
    EXPECT_EQ(VQ_GetFrameCount(id), 25);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; }));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // From the first picture to the last is 24 * 40 = 960 ms. The lower bound leaves room for
    // timer slack, the upper one for a slow machine.
    EXPECT_GE(ms, 700) << "24 periods of 40 ms";
    EXPECT_LT(ms, 4000);
    // Gives a second end event time to arrive, so the counts of exactly one mean something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_endCommon, 1);
    EXPECT_EQ(g_endToEnd, 1);
    EXPECT_EQ(g_endPlayer, 1);

    std::vector<uint32_t> expected;
    for (uint32_t n = 10; n < 35; ++n) expected.push_back(n);
    EXPECT_EQ(g_shown.Get(), expected);
    // Indexes count from 1 at the first key frame, so the last frame has index 25 although its
    // number is 34.
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 25);
    // The time runs from the first key frame's stamp: 1960 - 1000 = 960 ms. The stamp of 500 on
    // the skipped frame plays no part.
    EXPECT_EQ(VQ_GetPlayTime(id), 24 * 40);
    int32_t begin = 0, end = 0;
    ASSERT_EQ(VQ_GetBeginEnd(id, &begin, &end), 0);
    EXPECT_EQ(begin, 1);
    EXPECT_EQ(end, 25);
    uint32_t tb = 0, te = 0;
    ASSERT_EQ(VQ_GetBeginEndTimeStamp(id, &tb, &te), 0);
    EXPECT_EQ(tb, 1000u);
    EXPECT_EQ(te, 1000u + 24 * 40);
    int32_t w = 0, h = 0, rate = 0;
    ASSERT_EQ(VQ_GetVideoParam(id, &w, &h, &rate), 0);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    EXPECT_EQ(rate, 25);
    char name[256];
    ASSERT_EQ(VQ_GetFileName(id, name), 0);
    EXPECT_EQ(std::string(name), TempPath("play_pace.sdv"));
    EXPECT_EQ(test::FakeStats().lastWidth, 352);
}

// Under a processor load above 80 the play thread sleeps a millisecond between
// passes. That time, like the reading of the next frame, comes off the next
// period, so pictures still come one file period apart rather than a little more.
TEST_F(PlayerTest, PlayKeepsTheFilePaceWhenTheThreadYieldsBetweenFrames) {
    const int id = Open(Recording(40).Write(TempPath("play_yield.sdv")));
    ASSERT_GE(id, 0);
    // Above the limit of 80, which makes the play thread yield between passes.
    Engine().cpuLoad = 100;
    ASSERT_EQ(VQ_Play(id), 0);
    const bool ended = WaitFor([] { return g_endCommon.load() > 0; });
    // Put back before the assertion, which would leave the test at once on failure and keep the
    // engine under a pretended load.
    Engine().cpuLoad = 0;
    ASSERT_TRUE(ended);
    std::vector<double> cycles;
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        ASSERT_EQ(g_shown.at.size(), 40u);
        for (size_t i = 1; i < g_shown.at.size(); ++i) cycles.push_back(g_shown.at[i] - g_shown.at[i - 1]);
    }
    // The median leaves out a stall of the test machine, which no period can make up.
    std::nth_element(cycles.begin(), cycles.begin() + cycles.size() / 2, cycles.end());
    EXPECT_NEAR(cycles[cycles.size() / 2], 40.0, 0.5);
}

TEST_F(PlayerTest, StepsAndGoingToBeginAndEnd) {
    const int id = Open(Recording(25).Write(TempPath("steps.sdv")));
    ASSERT_GE(id, 0);
    // On a player that has shown nothing, a step forward shows the first frame rather than the
    // second.
    VQ_StepForward(id);
    EXPECT_EQ(Last(Settle(id)), 1u);
    VQ_StepForward(id);
    EXPECT_EQ(Last(Settle(id)), 2u);
    VQ_StepBackward(id);
    EXPECT_EQ(Last(Settle(id)), 1u);
    VQ_GoEnd(id);
    EXPECT_EQ(Last(Settle(id)), 25u);
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 25);
    VQ_StepBackward(id);
    EXPECT_EQ(Last(Settle(id)), 24u);
    VQ_GoBegin(id);
    EXPECT_EQ(Last(Settle(id)), 1u);
    // Counts what was shown up to here. It serves twice: to prove that the step back adds nothing,
    // and further down to mark where the pictures of the play begin.
    const size_t before = Settle(id).size();
    VQ_StepBackward(id);
    std::vector<uint32_t> after = Settle(id);
    EXPECT_EQ(after.size(), before) << "no key frame before the first: nothing shown";
    EXPECT_EQ(PlayerOf(id)->m_iCurAction, 0);
    VQ_Play(id);
    VQ_Pause(id);
    Settle(id);
    const uint32_t paused = Last(g_shown.Get());
    VQ_Stop(id);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; })) << "a play right behind a stop is not cut short";
    std::vector<uint32_t> all = g_shown.Get();
    // The search starts behind the earlier steps, since the same frame number may have been shown
    // there as well.
    auto it = std::find(all.begin() + static_cast<long>(before), all.end(), paused);
    ASSERT_NE(it, all.end());
    ASSERT_NE(it + 1, all.end());
    EXPECT_EQ(*(it + 1), paused + 1) << "play resumes behind the paused frame";
}

TEST_F(PlayerTest, SeekAndExactSeek) {
    const int id = Open(Recording(40).Write(TempPath("seek.sdv")));
    ASSERT_GE(id, 0);
    // The two seeks count differently. VQ_Seek takes a position from 0, so 14 means frame 15, and
    // it accepts 40 on this recording; VQ_SeekEx takes the frame's index from 1 to 40, so 0 is
    // refused.
    EXPECT_EQ(VQ_Seek(id, 41), -1);
    EXPECT_EQ(VQ_SeekEx(id, 0), -1);
    EXPECT_EQ(VQ_SeekEx(id, 41), -1);
    ASSERT_EQ(VQ_Seek(id, 14), 0);  // frame 15, a P frame: play starts at key frame 11
    ASSERT_TRUE(WaitFor([] { return !g_shown.Get().empty(); }));
    EXPECT_EQ(g_shown.Get().front(), 11u);
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; }));

    g_shown.Clear();
    // Frame 35 depends on the frames from key frame 31 on, yet none of 31 to 34 may reach the
    // callback.
    ASSERT_EQ(VQ_SeekEx(id, 35), 0);
    ASSERT_TRUE(WaitFor([] { return !g_shown.Get().empty(); }));
    EXPECT_EQ(g_shown.Get().front(), 35u) << "the exact frame, not its key frame";
    // The first play already counted one end and the counter wasn't reset, so this waits for the
    // second.
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 1; }));
    EXPECT_EQ(Last(g_shown.Get()), 40u) << "exact seek leaves the player playing";
    EXPECT_EQ(VQ_Seek(id, 40), 0) << "the frame count itself is accepted";
}

// A seek resumes play, but a pause given right behind it holds the player: at
// most one picture past the seek's own.
TEST_F(PlayerTest, PauseRightBehindASeekHolds) {
    // A hundred frames last four seconds, so the player can't reach the end and look paused for
    // that reason.
    const int id = Open(Recording(100).Write(TempPath("seek_pause.sdv")));
    ASSERT_GE(id, 0);
    const struct {
        const char *name;
        std::function<int32_t()> seek;
        uint32_t shown;  // the picture the seek itself shows first
    } cases[] = {
        {"seek", [id] { return VQ_Seek(id, 54); }, 51},  // frame 55: from key frame 51
        {"exact seek", [id] { return VQ_SeekEx(id, 25); }, 25},
    };
    // Both cases run on one player. The exact seek therefore starts from the pause the first case
    // left behind and has to lift it before the new pause takes hold.
    for (const auto &c : cases) {
        g_shown.Clear();
        ASSERT_EQ(c.seek(), 0) << c.name;
        ASSERT_EQ(VQ_Pause(id), 0) << c.name;
        const std::vector<uint32_t> shown = Settle(id);
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_GE(Last(shown), c.shown) << c.name;
        EXPECT_LE(Last(shown), c.shown + 1) << c.name;
        // 300 ms is more than seven frame periods, enough for a player that was still running to
        // show another picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Last(g_shown.Get()), Last(shown)) << c.name << ": still paused";
    }
}

TEST_F(PlayerTest, FastSlowAndKeyFrameStepping) {
    const int id = Open(Recording(30).Write(TempPath("speed.sdv")));
    ASSERT_GE(id, 0);
    // The accepted range runs up to 8 for fast and 4 for slow, and 0 isn't a speed in either.
    for (int bad : {0, 9, -5}) EXPECT_EQ(VQ_FastForward(id, bad), -2) << bad;
    for (int bad : {0, 5}) EXPECT_EQ(VQ_SlowForward(id, bad), -2) << bad;

    ASSERT_EQ(VQ_FastForward(id, 3), 0);  // every frame, eight times faster
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; }));
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= 30; ++n) expected.push_back(n);
    EXPECT_EQ(g_shown.Get(), expected);

    VQ_GoBegin(id);
    Settle(id);
    g_shown.Clear();
    ASSERT_EQ(VQ_FastForward(id, 4), 0);  // key frames only, from behind the first picture
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 1; }));
    // Going to the beginning has already shown frame 1, so the key frames left ahead are 11 and
    // 21.
    EXPECT_EQ(g_shown.Get(), (std::vector<uint32_t>{11, 21}));

    g_shown.Clear();
    VQ_GoEnd(id);
    Settle(id);
    // Removes the picture that going to the end has shown, so that the list holds the backward
    // play alone.
    g_shown.Clear();
    ASSERT_EQ(VQ_FastBackward(id), 0);
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 2; }));
    EXPECT_EQ(g_shown.Get(), (std::vector<uint32_t>{21, 11, 1}));

    VQ_GoBegin(id);
    Settle(id);
    g_shown.Clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(VQ_SlowForward(id, 1), 0);  // 80 ms a frame
    // Six pictures are five periods of 80 ms, or 400 ms; the check below allows 20 ms less.
    ASSERT_TRUE(WaitFor([] { return g_shown.Get().size() >= 6; }));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 5 * 80 - 20);
    VQ_Stop(id);
}

TEST_F(PlayerTest, DamagedRecordingsPlayWhatCanBePlayed) {
    RecordingBuilder b;
    for (uint32_t n = 1; n <= 10; ++n) b.Frame(n, n == 1 ? 0 : 1, n * 40);
    b.Garbage(300);       // garbage between frames
    b.Frame(12, 1, 480);  // 11 lost: 12..14 dropped
    b.Frame(13, 1, 520);
    b.Frame(14, 1, 560);
    b.Frame(15, 0, 600);
    b.Frame(16, 1, 640);
    const int64_t bad = b.Frame(17, 1, 680);
    // Frame returns the offset at which the frame was written, and the length field lies four
    // bytes into it.
    PutLe32(b.bytes.data() + bad + 4, 32 + 101);  // a wrong length: not a frame
    b.Frame(18, 0, 720);
    b.Frame(9, 1, 760);  // a number that jumps back
    b.Frame(20, 0, 800);
    b.Frame(21, 1, 840);
    b.Frame(22, 1, 880);
    b.Cut(50);  // the last frame is cut short
    const int id = Open(b.Write(TempPath("damaged.sdv")));
    ASSERT_GE(id, 0);
    // The count follows the frame numbers, 21 - 1 + 1 = 21, rather than the frames present: 11 and
    // 19 were never written, yet they take up an index.
    EXPECT_EQ(VQ_GetFrameCount(id), 21) << "the cut frame does not count";
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; }));
    // After a gap nothing is shown until the next key frame. With 11 lost, 12 to 14 go and 15
    // starts afresh; 17 can't be read and 18 is a key frame; the stray 9 is dropped and 20 starts
    // again.
    EXPECT_EQ(g_shown.Get(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 18, 20, 21}));
}

TEST_F(PlayerTest, PlayTimeCountsFromTheFirstKeyFrameWherePlayStarts) {
    // Stamps from 1000 ms on, 40 ms apart, a mark on frame 15; the first key
    // frame's picture is never decoded.
    RecordingBuilder b;
    // Byte offset of frame 15. A mark in the trailer names its frame by offset, not by number.
    int64_t marked = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        const int64_t at = b.Frame(1 + i, i % 10 == 0 ? 0 : 1, 1000 + i * 40, 200);
        if (i == 14) marked = at;
    }
    b.Trailer({{static_cast<uint32_t>(marked), 1}});
    const std::string path = b.Write(TempPath("play_time.sdv"));
    struct Case {
        const char *name;
        std::function<void(int)> start;
    } cases[] = {
        {"exact seek", [](int id) { VQ_SeekEx(id, 15); }},
        {"seek", [](int id) { VQ_Seek(id, 14); }},
        {"jump to a mark, then play",
         [](int id) {
             VQ_SeekMark(id, 15);
             VQ_Play(id);
         }},
        {"key-frame play", [](int id) { VQ_FastForward(id, 4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh player for each case, because one that had already decoded the first key frame
        // would hide a wrong starting time.
        const int id = Open(path);
        ASSERT_GE(id, 0);
        g_shown.Clear();
        c.start(id);
        // Waits for a picture past frame 1, so that the start has taken effect before the player
        // is stopped.
        ASSERT_TRUE(WaitFor([] { return Last(g_shown.Get()) > 1; }));
        VQ_Stop(id);
        Settle(id);
        const int frame = VQ_GetPlayingFrameNum(id);
        EXPECT_GT(frame, 1);
        // For frame 15 this is 14 * 40 = 560 ms. A time counted from the key frame where play
        // started, frame 11, would give 160.
        EXPECT_EQ(VQ_GetPlayTime(id), (frame - 1) * 40) << "frame " << frame;
        VQ_DeletePlayer(id);
        // The player is gone, so its id must leave the list too, or TearDown would delete it a
        // second time.
        ids.pop_back();
    }
}

TEST_F(PlayerTest, GrowingFilePlaysOnAndEndsAtItsCount) {
    const std::string path = TempPath("growing.sdv");
    RecordingBuilder all = Recording(30);
    all.header.frameCount = 30;
    const std::vector<uint8_t> bytes = all.Bytes();
    // A 32-byte frame header and 200 bytes of payload. The sizes below are whole multiples of
    // this, so each write ends on a frame boundary.
    const size_t frameSize = 32 + 200;
    const size_t firstPart = kFileHeaderSize + 10 * frameSize;
    SharedFile w;
    ASSERT_TRUE(w.Open(path, SharedFile::Mode::Create));
    ASSERT_EQ(w.Write(bytes.data(), firstPart), static_cast<int64_t>(firstPart));

    // The third-party lengths are left at 0 and the second argument is 1, which opens the file as
    // one still being written.
    const int id = Open(path, 1, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(VQ_GetFrameCount(id), 30) << "the header's count";
    uint32_t tb, te;
    EXPECT_EQ(VQ_GetBeginEndTimeStamp(id, &tb, &te), -2) << "only complete files";
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([] { return g_waitEvents.load() > 0; })) << "waiting for data raises event 1";
    EXPECT_EQ(g_endCommon, 0);
    // The recorder appends the rest in parts; the reader runs dry right after the
    // second-to-last frame while the last one is being written.
    const size_t secondPart = 7 * frameSize, lastPart = frameSize;
    // Of the 30 frames, 10 are there at the start, 7 follow and one is held back, which leaves 12
    // for this part.
    const size_t thirdPart = bytes.size() - firstPart - secondPart - lastPart;
    ASSERT_EQ(w.Write(bytes.data() + firstPart, secondPart), static_cast<int64_t>(secondPart));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(w.Write(bytes.data() + firstPart + secondPart, thirdPart), static_cast<int64_t>(thirdPart));
    // 10 + 7 + 12 = 29 frames can be shown before the last one is written.
    ASSERT_TRUE(WaitFor([] { return g_shown.Get().size() >= 29; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The player must go by the count of 30 here. Reaching the end of the data isn't the end of a
    // growing file.
    EXPECT_EQ(g_endCommon, 0) << "the last frame is still to come";
    ASSERT_EQ(w.Write(bytes.data() + bytes.size() - lastPart, lastPart), static_cast<int64_t>(lastPart));
    ASSERT_TRUE(WaitFor([] { return g_endCommon.load() > 0; }, 10000));
    const std::vector<uint32_t> shown = g_shown.Get();
    ASSERT_EQ(shown.size(), 30u) << "all 30 of 30 frames";
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], i + 1);
}

TEST_F(PlayerTest, RefusedFilesLeaveTheSlotEmpty) {
    EXPECT_EQ(Open(TempPath("does_not_exist.sdv")), -2);
    EXPECT_EQ(Open(std::string(300, 'x')), -2) << "names over 254 characters";
    RecordingBuilder small = Recording(5);
    EXPECT_EQ(Open(small.Write(TempPath("small.sdv"))), -2) << "under 2048 bytes";
    // The same file that was just refused as complete, now opened as growing.
    EXPECT_GE(Open(TempPath("small.sdv"), 1, 0, 5), 0) << "a growing file needs only its header";
    RecordingBuilder mode22 = Recording(40);
    mode22.header.headerMode = 22;
    EXPECT_EQ(Open(mode22.Write(TempPath("mode22.sdv"))), -2);
    int players = 0;
    // Of the five attempts one succeeded, so exactly one slot may be in use. Each comparison adds
    // 1 or 0.
    for (CLS_Player *p : Engine().players) players += p != nullptr;
    EXPECT_EQ(players, 1);
}

TEST_F(PlayerTest, MarksAreReadChangedAndWrittenBack) {
    RecordingBuilder b;
    std::vector<int64_t> at;
    // Numbers start at 101 so that a frame's number and its index differ: at[4] belongs to frame
    // 105 with index 5.
    for (uint32_t n = 101; n <= 140; ++n) at.push_back(b.Frame(n, (n - 101) % 10 == 0 ? 0 : 1, n * 40, 200));
    // Four entries, at indexes 5, 10, 20 and 21. The one at 20 has state 0, so it is in the table
    // but isn't reported as a mark.
    b.Trailer({{static_cast<uint32_t>(at[4]), 1},
               {static_cast<uint32_t>(at[9]), 1},
               {static_cast<uint32_t>(at[19]), 0},
               {static_cast<uint32_t>(at[20]), 1}});
    const std::string path = b.Write(TempPath("marks.sdv"));
    int id = Open(path);
    ASSERT_GE(id, 0);
    EXPECT_EQ(VQ_GetFrameCount(id), 40) << "the trailer is not a frame";
    // Without a buffer the call returns how many marks are set.
    EXPECT_EQ(VQ_GetMarkInfo(id, nullptr, 0), 3);
    int32_t one[1] = {};
    // The size is given in bytes, so 4 leaves room for one index and the call returns 1.
    EXPECT_EQ(VQ_GetMarkInfo(id, one, 4), 1);
    EXPECT_EQ(one[0], 5);
    int32_t all[8] = {};
    ASSERT_EQ(VQ_GetMarkInfo(id, all, sizeof all), 3);
    EXPECT_EQ(std::vector<int32_t>(all, all + 3), (std::vector<int32_t>{5, 10, 21}));

    EXPECT_EQ(VQ_SetMarkInfo(id, 10, 0), 10);
    EXPECT_EQ(VQ_SetMarkInfo(id, 11, 0), -1) << "clearing needs an exact index";
    // This turns on the entry that was stored with state 0. Marks can be switched at indexes the
    // trailer already lists.
    EXPECT_EQ(VQ_SetMarkInfo(id, 20, 1), 20);
    EXPECT_EQ(VQ_SetMarkInfo(id, 7, 1), 5) << "setting takes the mark at or before the index";
    EXPECT_EQ(VQ_SetMarkInfo(id, 99, 1), 21) << "beyond the last mark: the last one";
    EXPECT_EQ(VQ_SetMarkInfo(id, 3, 1), -1) << "nothing at or before index 3";
    EXPECT_EQ(VQ_SetMarkInfo(id, 0, 1), -1) << "nothing played yet: no mark at or before it";
    ASSERT_EQ(VQ_SeekMark(id, 7), -1) << "no mark at 7";
    // Mark 10 was cleared above, yet the jump works: it goes by the entry in the table, whatever
    // its state.
    ASSERT_EQ(VQ_SeekMark(id, 10), 0);
    // The first step after the jump shows frame 10 itself and the second one frame 11, which is
    // what the next check expects.
    VQ_StepForward(id);
    Settle(id);
    VQ_StepForward(id);
    Settle(id);
    ASSERT_EQ(VQ_GetPlayingFrameNum(id), 11);
    // Besides testing index 0, this sets mark 10 again, which is why 10 is back in the list read
    // after reopening.
    EXPECT_EQ(VQ_SetMarkInfo(id, 0, 1), 10) << "index 0 with state 1: the mark at or before the playing frame (11)";
    EXPECT_EQ(VQ_SeekMark(id, 21), 0);
    EXPECT_EQ(VQ_SeekMark(id, 22), -1);
    VQ_StepForward(id);
    EXPECT_EQ(Last(Settle(id)), 121u) << "a step after the jump shows the marked frame";

    VQ_DeletePlayer(id);
    // Emptied before the file is opened again, so that the old id isn't deleted twice.
    ids.clear();
    id = Open(path);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_GetMarkInfo(id, all, sizeof all), 4);
    EXPECT_EQ(std::vector<int32_t>(all, all + 4), (std::vector<int32_t>{5, 10, 20, 21})) << "written back at deletion";
}

TEST_F(PlayerTest, MicrosecondTimestampsAndLocate) {
    const int id = Open(Recording(30, 10, 1, 40000).Write(TempPath("micro.sdv")));
    ASSERT_GE(id, 0);
    uint32_t tb = 0, te = 0;
    ASSERT_EQ(VQ_GetBeginEndTimeStamp(id, &tb, &te), 0);
    EXPECT_EQ(tb, 1000u / 1000);
    // The last stamp is 1000 + 29 * 40000 = 1161000, which comes back as 1161 ms.
    EXPECT_EQ(te, (1000u + 29 * 40000) / 1000);
    VQ_SeekEx(id, 15);
    ASSERT_TRUE(WaitFor([] { return !g_shown.Get().empty(); }));
    VQ_Stop(id);
    Settle(id);
    // At frame 15 the raw difference is 14 * 40000 = 560000, far above the limit; scaled down it
    // is 560 ms.
    EXPECT_LT(VQ_GetPlayTime(id), 60 * 1000) << "microsecond time stamps are scaled down";
    int32_t index = 0;
    ASSERT_EQ(VQ_Locate(id, &index), 0);
    // Key frames have the indexes 1, 11 and 21, so the index less one divides by ten.
    EXPECT_EQ((index - 1) % 10, 0) << "a key frame's index";
    // Locating also shows the key frame it reports. Numbers start at 1 here, so number and index
    // agree.
    EXPECT_EQ(Last(Settle(id)), static_cast<uint32_t>(index));
}

namespace {
// Frames 51 to 100 without a file header: what ends the huge files below.
std::vector<uint8_t> TailFrames() {
    const std::vector<uint8_t> bytes = Recording(50, 10, 51).Bytes();
    // Cuts off the file header, because these frames are placed at the end of a file that has its
    // own.
    return std::vector<uint8_t>(bytes.begin() + kFileHeaderSize, bytes.end());
}

// A sparse file of `size` bytes (it costs no disk): `front` at its start, `back` at its end.
void WriteSparseFile(const std::string &path, int64_t size, const std::vector<uint8_t> &front,
                     const std::vector<uint8_t> &back) {
    SharedFile f;
    // A failed assertion leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(f.Open(path, SharedFile::Mode::Create));
    // The length is set first and the two ends are written into it, so the stretch between them
    // stays a hole.
    ASSERT_TRUE(f.Truncate(size));
    ASSERT_EQ(f.WriteAt(0, front.data(), front.size()), static_cast<int64_t>(front.size()));
    ASSERT_EQ(f.WriteAt(size - static_cast<int64_t>(back.size()), back.data(), back.size()),
              static_cast<int64_t>(back.size()));
}
}  // namespace

TEST_F(PlayerTest, OpeningAHugeFileReadsOnlyAFewWindows) {
    const std::string path = TempPath("huge.sdv");
    RecordingBuilder head = Recording(50);
    head.header.frameCount = 100;
    ASSERT_NO_FATAL_FAILURE(WriteSparseFile(path, int64_t{2} << 30, head.Bytes(), TailFrames()));
    // The counter runs on across files, so the difference before and after is what this opening
    // has read.
    const uint64_t before = SharedFileBytesRead();
    const int id = Open(path);
    const uint64_t read = SharedFileBytesRead() - before;
    ASSERT_GE(id, 0);
    EXPECT_EQ(VQ_GetFrameCount(id), 100);
    EXPECT_LT(read, 256u * 1024) << "a few scan windows, not the file";
    VQ_DeletePlayer(id);
    ids.clear();
    // Removed once the player has been deleted and no longer has the file open.
    unlink(path.c_str());
}

TEST_F(PlayerTest, JumpsAndQueriesFromAnotherThreadWhilePlaying) {
    // Marks on four frames; a caller's thread jumps, locates and asks where the
    // player is while the play thread reads frames as fast as it can.
    RecordingBuilder b;
    std::vector<int64_t> at;
    for (uint32_t n = 1; n <= 300; ++n) at.push_back(b.Frame(n, (n - 1) % 10 == 0 ? 0 : 1, 1000 + n * 40, 700));
    b.Trailer({{static_cast<uint32_t>(at[14]), 1},
               {static_cast<uint32_t>(at[54]), 1},
               {static_cast<uint32_t>(at[119]), 1},
               {static_cast<uint32_t>(at[269]), 1}});
    const int id = Open(b.Write(TempPath("jumps.sdv")));
    ASSERT_GE(id, 0);
    // Fast forward 3 shows every frame, so the play thread keeps reading while the caller moves
    // its position.
    ASSERT_EQ(VQ_FastForward(id, 3), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> jumps{0}, located{0};
    std::thread caller([&] {
        const int32_t marks[] = {15, 55, 120, 270};
        for (int n = 0; !stop; ++n) {
            // Adds 1 for a jump that was accepted and 0 otherwise. The four marks are taken in
            // turn, forward and back through the file.
            jumps += VQ_SeekMark(id, marks[n % 4]) == 0;
            int32_t index = 0;
            if (n % 5 == 0 && VQ_Locate(id, &index) == 0) {
                ++located;
                EXPECT_EQ((index - 1) % 10, 0) << "a key frame's index";
            }
            if (n % 5 == 1) VQ_FastForward(id, 3);  // a locate leaves the player idle
            EXPECT_GE(VQ_GetPlayTime(id), 0);
            // There is no lower bound here, since a player that has shown nothing answers with a
            // negative value.
            EXPECT_LE(VQ_GetPlayingFrameNum(id), 300);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    // The thread uses the counters and the stop flag by reference, so it has to end before this
    // function does. Joining first also makes the totals below final.
    caller.join();
    // Shows that the caller really got its jumps through; a run in which they were refused would
    // prove nothing.
    EXPECT_GT(jumps.load(), 10);
    EXPECT_GT(located.load(), 0);
    // The player is sound afterwards: it goes to its end on request.
    VQ_GoEnd(id);
    EXPECT_EQ(Last(Settle(id)), 300u);
}

TEST_F(PlayerTest, ADamagedTrailerTailCostsNoLargeRead) {
    // A 2 GB file whose tail claims a trailer of 1.5 GB: its start holds nothing,
    // or by chance a frame header, whose bytes then read as entry count and size.
    const std::string path = TempPath("damaged_tail.sdv");
    // 3 * 2^29 is 1610612736 bytes. That still fits the trailer's unsigned 32-bit size field, so
    // the claim can be written down, and it is smaller than the file, so it isn't ruled out by
    // length.
    const int64_t size = int64_t{2} << 30, claimed = int64_t{3} << 29;
    RecordingBuilder head = Recording(50);
    const std::vector<uint8_t> front = head.Bytes();
    std::vector<uint8_t> back = TailFrames();
    uint8_t marker[8];
    PutLe32(marker, kTrailerTailMarker);
    PutLe32(marker + 4, static_cast<uint32_t>(claimed));
    // The tail is eight bytes, the marker and then the claimed size, placed behind the last frame
    // at the very end of the file.
    back.insert(back.end(), marker, marker + 8);
    for (bool frameAtStart : {false, true}) {
        SCOPED_TRACE(frameAtStart ? "a frame header where the block would start" : "nothing where it would start");
        ASSERT_NO_FATAL_FAILURE(WriteSparseFile(path, size, front, back));
        if (frameAtStart) {
            SharedFile f;
            ASSERT_TRUE(f.Open(path, SharedFile::Mode::ReadWrite));
            // The claimed block would start 1.5 GB before the end, at offset 512 MB. One whole
            // frame, 232 bytes taken from behind the file header, goes there.
            ASSERT_EQ(f.WriteAt(size - claimed, front.data() + kFileHeaderSize, 32 + 200), 32 + 200);
        }
        const uint64_t before = SharedFileBytesRead();
        const int id = Open(path);
        const uint64_t read = SharedFileBytesRead() - before;
        ASSERT_GE(id, 0);
        EXPECT_LT(read, 2u << 20) << "the claimed block is not read";
        VQ_DeletePlayer(id);
        ids.clear();
    }
    unlink(path.c_str());
}

namespace {
// Starts at 1, which differs from the -1 expected of the refused call, so the test can tell when
// the callback has run.
std::atomic<int> g_deleteFromCallback{1};
// Runs inside the player's end notification. A deletion that waited here for the notifying thread
// to finish would be waiting for itself.
void DeleteOnEnd(int32_t id) {
    g_deleteFromCallback = VQ_DeletePlayer(id);
}
}  // namespace

TEST_F(PlayerTest, DeletingFromTheEndCallbackIsRefusedNotADeadlock) {
    // Five frames are too small for a complete file, so it is opened as a growing one with a count
    // of 5, and play ends when that count is reached.
    const int id = Open(Recording(5).Write(TempPath("self_delete.sdv")), 1, 0, 5);
    ASSERT_GE(id, 0);
    // Takes the place of the handler set in SetUp; TearDown unregisters whichever is there.
    VQ_RegisterNotifyPlayToEnd(DeleteOnEnd);
    VQ_FastForward(id, 3);
    ASSERT_TRUE(WaitFor([] { return g_deleteFromCallback.load() != 1; }));
    EXPECT_EQ(g_deleteFromCallback, -1);
    EXPECT_TRUE(IsValidId(id));
}

TEST_F(PlayerTest, SpeedsOutsideTheRangesAreRefused) {
    const int id = Open(Recording(20).Write(TempPath("speeds.sdv")));
    ASSERT_GE(id, 0);
    // Slow runs from -8 to 4 and fast from -4 to 8, without 0. INT32_MIN is worth trying because
    // its negation doesn't fit in 32 bits.
    for (int32_t n : {INT32_MIN, INT32_MAX, -9, 5, 0}) EXPECT_EQ(VQ_SlowForward(id, n), -2) << n;
    for (int32_t s : {INT32_MIN, INT32_MAX, -5, 9, 0}) EXPECT_EQ(VQ_FastForward(id, s), -2) << s;
    // Each unit is a factor of two and a negative value turns the direction round: slow by -8 is
    // 2^8 = 256 times faster.
    EXPECT_EQ(VQ_SlowForward(id, -8), 0) << "256 times faster";
    EXPECT_EQ(VQ_FastForward(id, -4), 0) << "16 times slower";
    VQ_Stop(id);
}

TEST(ActionQueueRules, DuplicatesTrimmingAndSeeks) {
    ActionQueue q;
    int current = -1;
    // An equal queued code leaves before the new one is appended.
    q.Post(ACT_PLAY);
    q.Post(ACT_STEP_FORE);
    // The earlier play is taken out and the new one goes to the back, so the step comes out first
    // and the size is 2, not 3.
    q.Post(ACT_PLAY);
    ASSERT_EQ(q.Size(), 2u);
    q.Take(&current);
    EXPECT_EQ(current, ACT_STEP_FORE);
    q.Take(&current);
    EXPECT_EQ(current, ACT_PLAY);
    q.Take(&current);
    EXPECT_EQ(current, ACT_PLAY) << "an empty queue leaves the current action as it was";

    // With more than ten queued, the oldest goes.
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14};
    // Twelve different codes. The eleventh finds ten queued, which isn't more than ten, and is
    // added; the twelfth finds eleven, so code 1 is dropped and the size stays at 11.
    for (int c : codes) q.Post(c);
    EXPECT_EQ(q.Size(), 11u);
    q.Take(&current);
    EXPECT_EQ(current, 2);

    // A seek empties the queue first, whichever of the two it is.
    for (int seek : {ACT_SEEK, ACT_SEEK_EX}) {
        // In the first round ten codes from above are still queued as well, and the seek has to
        // clear those too.
        for (int c : {ACT_PLAY, ACT_STEP_FORE, ACT_PAUSE}) q.Post(c);
        q.Post(seek);
        ASSERT_EQ(q.Size(), 1u) << seek;
        q.Take(&current);
        EXPECT_EQ(current, seek);
    }

    // The play thread's own continuation goes ahead of the caller's later commands.
    q.Post(ACT_PAUSE);
    q.Post(ACT_PLAY);
    // The play already queued behind the pause is removed and the new one goes to the front. The
    // size stays at 2 and the pause is kept, to be carried out next.
    q.PostNext(ACT_PLAY);
    ASSERT_EQ(q.Size(), 2u);
    q.Take(&current);
    EXPECT_EQ(current, ACT_PLAY);
    q.Take(&current);
    EXPECT_EQ(current, ACT_PAUSE);
}

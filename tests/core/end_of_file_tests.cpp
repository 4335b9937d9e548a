// Players with the built-in H.264 module on a recording made of a conformance
// stream: every frame's picture reaches the application, the last one included,
// however the end of the file is reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/h264/module_internal.h"
#include "tests/core/recording_builder.h"
#include "tests/decode/decode_test_util.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

using namespace vireo;
using dectest::Bytes;

namespace {

// Builds a recording from a 30-picture H.264 stream and decodes the same bytes directly with the
// module to get reference pictures. A player then plays, steps or seeks through the recording, and
// the pictures it hands to the callback are compared with the references byte for byte. The
// callbacks are plain functions that cannot reach the fixture, so they collect into these globals,
// under a lock because the player may call from another thread.
std::mutex g_lock;
std::vector<Bytes> g_pictures;
std::atomic<int> g_ends{0};

// Copies the picture, because the test looks at it long after the callback has returned.
int32_t KeepPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *, void *) {
    std::lock_guard<std::mutex> g(g_lock);
    g_pictures.emplace_back(data, data + size);
    return 0;
}
void OnEnd(int32_t) {
    ++g_ends;
}

// Returns a copy made under the lock, so a test can compare at leisure while further pictures
// arrive.
std::vector<Bytes> Pictures() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_pictures;
}

bool WaitFor(const std::function<bool()> &done, int ms = 10000) {
    return test::PollUntil(done, ms, 5);
}

class EndOfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string stream = dectest::SharedStream("CVPCMNL1_SVA_C.264");
        ASSERT_TRUE(std::filesystem::exists(stream)) << "missing test stream " << stream;
        const std::vector<Bytes> units = dectest::AccessUnits(dectest::SplitNals(dectest::ReadFile(stream)));
        ASSERT_EQ(units.size(), 30u);

        // One frame record per access unit; a key frame for each IDR.
        test::RecordingBuilder b(21, 25, 352, 288);
        Bytes whole;
        for (size_t i = 0; i < units.size(); ++i) {
            // Parameter sets can stand in front of the slices in an access unit, so the last NAL
            // unit is the one looked at. Type 5 is a slice of an IDR picture.
            const bool idr = dectest::NalType(dectest::SplitNals(units[i]).back()) == 5;
            // Frame numbers run from 1 to 30, and the times lie 40 ms apart to match the 25 frames
            // per second of the header.
            b.Frame(static_cast<uint32_t>(i + 1), idr ? 0 : 1, 1000 + 40 * static_cast<uint32_t>(i), 0, units[i]);
            whole.insert(whole.end(), units[i].begin(), units[i].end());
        }
        path = b.Write(vireo::test::ProcessTempPath("end_of_file.sdv"));

        ASSERT_EQ(VQ_CreateSystem(), 0);
        int32_t h = -1;
        ASSERT_EQ(h264::CreateWithReferenceFrames(&h, 352, 288, 4, true), 0);
        h264::FeedStream(h, whole.data(), static_cast<int32_t>(whole.size()), true,
                         [this](const h264::TakenPicture &p) { reference.emplace_back(p.data, p.data + p.size); });
        Release(h);
        ASSERT_EQ(reference.size(), 30u);

        // The globals outlive each test, so they are emptied before a player exists that could add
        // to them.
        g_pictures.clear();
        g_ends = 0;
        VQ_RegisterNotifyPlayToEnd(OnEnd);
        id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
        ASSERT_GE(id, 0);
        VQ_SetDecCallBack(id, KeepPicture, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown() even when SetUp() stopped early, and the id is then still
        // -1.
        if (id >= 0) VQ_DeletePlayer(id);
        VQ_RegisterNotifyPlayToEnd(nullptr);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    }
    // Waits until the player is idle with nothing queued.
    void Settle() {
        CLS_Player *p = PlayerOf(id);
        // Two rounds, because the player can look idle for a moment between actions. The 60 ms let
        // late pictures arrive, and the second round catches work that was queued meanwhile.
        for (int i = 0; i < 2; ++i) {
            WaitFor([p] { return p->m_iCurAction == 0 && p->m_Actions.Size() == 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    std::string path;
    std::vector<Bytes> reference;
    int id = -1;
};

TEST_F(EndOfFileTest, PlayingToTheEndShowsEveryPicture) {
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return g_ends.load() > 0; }));
    // Read as soon as the end is announced, so the test also demands that the last picture comes
    // before that notice.
    const std::vector<Bytes> shown = Pictures();
    ASSERT_EQ(shown.size(), 30u) << "one decoded-frame callback per frame";
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == reference[i]) << "picture " << i;
    // Stopping at the end changes nothing: the last picture was already out.
    VQ_Stop(id);
    Settle();
    EXPECT_EQ(Pictures().size(), 30u);
}

TEST_F(EndOfFileTest, StepsAndSeeksThatReachTheLastFrameShowItsPicture) {
    // Three ways to arrive at frame 30. The first goes to the end, steps back to 29 and forward
    // again, so the last frame is reached by a single step.
    struct Case {
        const char *name;
        std::function<void(int)> move;
    } cases[] = {
        {"step onto the last frame",
         [](int id) {
             VQ_GoEnd(id);
             VQ_StepBackward(id);
             VQ_StepForward(id);
         }},
        {"exact seek to the last frame", [](int id) { VQ_SeekEx(id, 30); }},
        {"go to the end", [](int id) { VQ_GoEnd(id); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VQ_GoBegin(id);
        // Waits until the return to the beginning is over; otherwise its pictures could arrive
        // after the list is cleared and count for the move under test.
        Settle();
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_pictures.clear();
        }
        c.move(id);
        Settle();
        const std::vector<Bytes> shown = Pictures();
        ASSERT_FALSE(shown.empty());
        // A move may show other pictures on its way, so only the last one is compared.
        EXPECT_TRUE(shown.back() == reference.back()) << "the last frame's picture is the last one shown";
        EXPECT_EQ(VQ_GetPlayingFrameNum(id), 30);
    }
}

}  // namespace

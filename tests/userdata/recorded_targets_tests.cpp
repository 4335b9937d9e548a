// A recording with moving targets made by sdvtool make --targets from a
// conformance stream, played and searched with the built-in H.264 module: the
// user-data units change no picture, and every search finds its frame.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/video/overlay_state.h"
#include "tests/poll_until.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

std::atomic<int> g_ends{0};
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) ++g_ends;
    return 0;
}

bool WaitFor(const std::function<bool()> &done, int ms = 10000) {
    return test::PollUntil(done, ms, 5);
}

std::vector<char> Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int Shell(const std::string &command) {
    return std::system(command.c_str());
}

class RecordedTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ::testing::TempDir() + "/recorded_targets_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        const std::string stream = std::string(VIREO_TEST_DATA) + "/h264/CVPCMNL1_SVA_C.264";
        ASSERT_TRUE(std::filesystem::exists(stream)) << "missing test stream " << stream;
        // Target 3 walks right 10 pixels a frame along y = 100 (centre x = 10 x
        // frame), heading 20; target 5 stands still at (300, 250) from frame 2.
        // Frame 1 has no record; frame 2 an empty one.
        {
            std::ofstream t(dir + "/targets.txt");
            t << "# frame id left top right bottom direction\n2\n";
            for (int n = 3; n <= 30; ++n) {
                t << n << " 3 " << 10 * n - 5 << " 95 " << 10 * n + 5 << " 105 20\n";
                t << n << " 5 296 246 304 254 0   # standing\n";
            }
        }
        const std::string tool = SDVTOOL;
        ASSERT_EQ(Shell(tool + " make " + stream + " -o " + dir + "/plain.sdv --size 352x288 >/dev/null"), 0);
        ASSERT_EQ(Shell(tool + " make " + stream + " -o " + dir + "/targets.sdv --size 352x288 --targets " + dir +
                        "/targets.txt --clock 1700000000 >/dev/null"),
                  0);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        VQ_RegisterCommonEventCallBackEx(OnEvent, nullptr);
    }
    void TearDown() override {
        if (id >= 0) VQ_DeletePlayer(id);
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        VQ_DeleteSystem();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    int id = -1;
};

TEST_F(RecordedTargetsTest, UnitsLeaveThePicturesAloneAndSearchesFindTheTargets) {
    // Every picture decodes exactly as without the units.
    const std::string tool = SDVTOOL;
    ASSERT_EQ(Shell(tool + " decode " + dir + "/plain.sdv -o " + dir + "/plain.yuv >/dev/null"), 0);
    ASSERT_EQ(Shell(tool + " decode " + dir + "/targets.sdv -o " + dir + "/targets.yuv >/dev/null"), 0);
    const std::vector<char> plain = Slurp(dir + "/plain.yuv");
    EXPECT_EQ(plain.size(), 30u * 352 * 288 * 3 / 2);
    EXPECT_TRUE(plain == Slurp(dir + "/targets.yuv"));

    id = VQ_CreatePlayerFromFile(0, (dir + "/targets.sdv").c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_GetFrameCount(id), 30);
    const auto poly = [](int mode, int x0, int y0, int x1, int y1) {
        VQ_VCA_POLYGON_SEARCH s{};
        s.mode = mode;
        s.count = 4;
        s.points[0] = {x0, y0};
        s.points[1] = {x1, y0};
        s.points[2] = {x1, y1};
        s.points[3] = {x0, y1};
        return s;
    };
    const auto line = [](int kind, int direction, int x1, int y1, int x2, int y2) {
        VQ_VCA_LINE_SEARCH s{};
        s.kind = kind;
        s.direction = direction;
        s.x1 = x1;
        s.y1 = y1;
        s.x2 = x2;
        s.y2 = y2;
        return s;
    };
    struct Case {
        const char *name;
        int type;
        VQ_VCA_POLYGON_SEARCH polygon;
        VQ_VCA_LINE_SEARCH line;
        int32_t found;  // frame index, 0 for none
    } cases[] = {
        // Target 3 is at x = 10 n: inside [120, 200) from frame 12 to 19.
        {"inside", 1, poly(0, 120, 50, 200, 150), {}, 12},
        {"enter", 1, poly(1, 120, 50, 200, 150), {}, 12},
        {"leave", 1, poly(2, 120, 50, 200, 150), {}, 20},
        {"the standing target is inside from its first record", 1, poly(0, 280, 230, 320, 270), {}, 3},
        {"standing inside is no entering", 1, poly(1, 280, 230, 320, 270), {}, 0},
        {"a slanted line, any direction", 2, {}, line(1, 0, 240, 0, 260, 200), 25},
        // The line's angle is 90: heading 20 passes a rule of 45, not one of 135.
        {"a vertical line, heading right", 2, {}, line(0, 45, 150, 0, 150, 200), 15},
        {"a vertical line, heading left", 2, {}, line(0, 135, 150, 0, 150, 200), 0},
        {"nothing there", 1, poly(0, 0, 200, 50, 280), {}, 0},
    };
    for (const Case &c : cases) {
        g_ends = 0;
        int32_t result = -1;
        const void *record = c.type == 1 ? static_cast<const void *>(&c.polygon) : &c.line;
        ASSERT_EQ(VQ_SearchVCAInfo(id, c.type, 1, record, c.type == 1 ? 288 : 40, 0, &result), 0) << c.name;
        EXPECT_EQ(result, c.found ? c.found - 1 : 0) << c.name;
        EXPECT_TRUE(WaitFor([] { return g_ends.load() > 0; })) << c.name;
        if (c.found) {
            // The user-data clock of the frame found: one second per 25 frames.
            uint32_t time = 0;
            ASSERT_EQ(VQ_GetUserDataInfo(id, -1, 0, &time, 4), 0);
            EXPECT_EQ(time, 1700000000u + static_cast<uint32_t>(c.found - 1) / 25) << c.name;
        }
    }

    // Found with continue: the frame is shown and play runs to the end; the KVST
    // units never became the module's overlay text.
    g_ends = 0;
    int32_t result = 0;
    const VQ_VCA_LINE_SEARCH vertical = line(1, 0, 150, 0, 150, 200);
    ASSERT_EQ(VQ_SearchVCAInfo(id, 2, 1, &vertical, 40, 1, &result), 0);
    EXPECT_EQ(result, 14);
    ASSERT_TRUE(WaitFor([] { return g_ends.load() > 0; }));
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 30);
    OverlayText texts[3];
    CopyOverlayTexts(PlayerOf(id)->m_Overlay, texts);
    EXPECT_FALSE(texts[2].show);
    uint32_t first = 0;
    ASSERT_EQ(VQ_GetUserDataInfo(id, -2, 0, &first, 4), 0);
    EXPECT_EQ(first, 1700000000u);
}

}  // namespace

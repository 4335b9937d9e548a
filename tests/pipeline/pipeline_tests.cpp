// Pictures on their way from the play thread to the windows, on the memory
// display: the ring, views, blanking, snapshots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/core/slots.h"
#include "engine/video/display/memory_display.h"
#include "engine/video/display_pipeline.h"
#include "engine/video/yuv_convert.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/decode/decode_test_util.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

using namespace vireo;
using vireo::test::FakeDecoderModule;
using vireo::test::RecordingBuilder;

namespace {

std::string TempPath(const std::string &name) {
    return test::ProcessTempPath(name);
}

// The limit of 5000 bounds how long a broken pipeline can hold up a test. Callers have to check
// the result, because running out of time does not fail the test by itself.
bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    return test::PollUntil(done, ms, 5);
}

// Frame numbers start at 1 and timestamps at 1000, 40 apart. The second argument of Frame is 0 for
// a key frame and 1 otherwise, so the default 12 frames have key frames at i = 0 and i = 6.
std::string MakeRecording(const std::string &name, int width, int height, int frames = 12) {
    RecordingBuilder b(21, 25, width, height);
    for (int i = 0; i < frames; ++i) b.Frame(1 + i, i % 6 == 0 ? 0 : 1, 1000 + i * 40, 300);
    return b.Write(TempPath(name));
}

constexpr VQ_RECT kNoRect{0, 0, 0, 0};

// The top byte is masked off, so 0xFF000000 counts as black. An empty vector gives false: a check
// that a window was blanked cannot pass on a window that returned no pixels.
bool AllBlack(const std::vector<uint32_t> &pixels) {
    for (uint32_t p : pixels)
        if ((p & 0xFFFFFF) != 0) return false;
    return !pixels.empty();
}

// Each test gets its own memory display and a fresh system with the fake decoder, so pictures can
// be checked pixel by pixel without a real screen.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<display::MemoryDisplay>();
        display::SetDisplay(screen);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        DecoderManager()->LoadDll(FakeDecoderModule());
        ASSERT_EQ(DecoderManager()->Initial(), 0);
    }
    // Deletes until the init count is back to zero, so a test that created the system more than
    // once leaves nothing behind. The display is taken away only after that, since the system may
    // use it until it is gone.
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        display::SetDisplay(nullptr);
    }
    // A window of the given client size at (left, top) on the virtual screen.
    uintptr_t Window(int width, int height, int left = 0, int top = 0) {
        // Ids count up from 0x100, so two windows of one test never share an id and none is 0,
        // which Open takes as "no window".
        const uintptr_t id = nextWindow++;
        screen->AddWindow(id, display::Rect{left, top, left + width, top + height}, width, height);
        return id;
    }
    int Open(const std::string &path, uintptr_t window) {
        return VQ_CreatePlayerFromFile(window, path.c_str(), 0, 0, 0, 0, 0);
    }
    // Steps one picture onto the screen and waits until the display thread drew it.
    void ShowOne(int id, uintptr_t window) {
        // The window should be black beforehand, because any pixel that is not black ends the
        // wait. A failed ASSERT_TRUE leaves only this helper, and the calling test runs on.
        VQ_StepForward(id);
        ASSERT_TRUE(WaitFor([&] { return !AllBlack(screen->WindowPixels(window)); }));
    }
    std::shared_ptr<display::MemoryDisplay> screen;
    uintptr_t nextWindow = 0x100;
};

}  // namespace

TEST_F(PipelineTest, TheRingHoldsTwoWaitingPicturesAndDropsTheThird) {
    CLS_Player p(0);
    p.m_iWidth = 16;
    p.m_iHeight = 16;
    ASSERT_TRUE(InitialVShowParam(&p, 0, true));
    // 4:2:0 layout: 256 luma bytes and two chroma planes of 64, 384 in all.
    std::vector<uint8_t> picture(16 * 16 * 3 / 2);
    DecOut &out = p.m_Dec.m_DecOut;
    out.picture = picture.data();
    out.pictureSize = static_cast<int32_t>(picture.size());
    out.width = out.height = 16;
    for (uint8_t n = 1; n <= 3; ++n) {
        // The same buffer is handed over each time with a new first byte, so finding 1 and 2 in
        // the ring below proves that ShowFrame copied the picture.
        picture[0] = n;
        // A full ring is no error: the dropped third picture also returns 0.
        EXPECT_EQ(ShowFrame(&p), 0);
    }
    // Indices run modulo 3. After two pictures write is 2 and read is 0, so (2 - 0 + 3) % 3 = 2. A
    // third would bring write round to read, which means an empty ring, so one slot has to stay
    // free.
    EXPECT_EQ((p.m_iRingWrite - p.m_iRingRead + 3) % 3, 2) << "the third picture is not queued";
    EXPECT_EQ(p.m_pYUVBuffer[0], 1);
    EXPECT_EQ(p.m_pYUVBuffer[picture.size()], 2);
    EXPECT_TRUE(p.m_bNewPicture);
    out.pictureSize = 0;
    EXPECT_EQ(ShowFrame(&p), -1) << "no picture in DecOut";

    p.m_iDisplay = 0;  // decode without showing: nothing enters the ring
    // Emptying the ring first matters: were it still full, the write index would stay put for that
    // reason and the check would prove nothing.
    p.m_iRingRead = p.m_iRingWrite = 0;
    out.pictureSize = static_cast<int32_t>(picture.size());
    EXPECT_EQ(ShowFrame(&p), 0);
    EXPECT_EQ(p.m_iRingWrite, 0);
}

TEST_F(PipelineTest, PicturesReachTheWindowAndDeletionBlanksOrKeepsThem) {
    const std::string path = MakeRecording("pipe_keep.sdv", 352, 288);
    const uintptr_t w = Window(352, 288);
    int id = Open(path, w);
    ASSERT_GE(id, 0);
    ShowOne(id, w);
    ASSERT_EQ(VQ_DeletePlayer(id), 0);
    EXPECT_TRUE(AllBlack(screen->WindowPixels(w))) << "deleting turns the window black";

    id = Open(path, w);
    ASSERT_GE(id, 0);
    ShowOne(id, w);
    // Negative flags are refused and the player stays alive, which is why the next call can still
    // delete it.
    EXPECT_EQ(VQ_DeletePlayerEx(id, -1), -1);
    ASSERT_EQ(VQ_DeletePlayerEx(id + 128, 0), 0) << "any view's id deletes the whole player";
    EXPECT_FALSE(IsValidId(id));
    EXPECT_FALSE(AllBlack(screen->WindowPixels(w))) << "flags 0 leave the last picture";

    id = Open(path, w);
    ShowOne(id, w);
    EXPECT_EQ(VQ_RefreshPlay(id, 1, 0, 0), -3);
    EXPECT_FALSE(AllBlack(screen->WindowPixels(w)));
    EXPECT_EQ(VQ_RefreshPlay(id, 0, 0, 0), 0);
    EXPECT_TRUE(AllBlack(screen->WindowPixels(w)));
}

TEST_F(PipelineTest, ASecondViewShowsTheSamePicturesInAnotherWindow) {
    const uintptr_t w1 = Window(352, 288), w2 = Window(176, 144, 400, 0), w3 = Window(100, 100, 700, 0);
    const int id = Open(MakeRecording("pipe_views.sdv", 352, 288), w1);
    ASSERT_GE(id, 0);
    const int second = VQ_CreateDuplicatePlayer(id, w2);
    EXPECT_EQ(second, id + 128);
    EXPECT_EQ(VQ_CreateDuplicatePlayer(id, w3), -1) << "two views are the most";
    ShowOne(id, w1);
    // ShowOne has waited for w1 only. The second view may be drawn later, so it needs a wait of
    // its own.
    ASSERT_TRUE(WaitFor([&] { return !AllBlack(screen->WindowPixels(w2)); }));
    EXPECT_EQ(VQ_DeletePlayer(second), 0);
    EXPECT_TRUE(IsValidId(id)) << "the player lives on in view 0";
    EXPECT_EQ(VQ_CreateDuplicatePlayer(id, w3), id + 128) << "the freed view can be used again";
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    EXPECT_TRUE(IsValidId(id + 128)) << "deleting view 0 of two leaves view 1";
    EXPECT_EQ(VQ_DeletePlayer(id + 128), 0);
    EXPECT_EQ(VQ_DeletePlayer(id), -1);
}

TEST_F(PipelineTest, SnapshotSizesAndBmpFiles) {
    // YUY2 takes 2 bytes a pixel: 352 * 288 * 2 = 202752. The BMP is a 54-byte header and 3 bytes
    // a pixel: 54 + 304128 = 304182. A 1088-row picture keeps all its rows in YUY2 but is cut to
    // 1080 in the BMP. A picture more than twice as wide as high, such as 1280 x 360, has its rows
    // doubled in both.
    const struct {
        int width, height;
        int32_t yuy2, bmp, bmpHeight;
    } cases[] = {{352, 288, 202752, 304182, 288},
                 {1920, 1088, 1920 * 1088 * 2, 54 + 1920 * 1080 * 3, 1080},
                 {1280, 360, 1280 * 360 * 2 * 2, 54 + 1280 * 720 * 3, 720}};
    Rgb24Tables tables;
    tables.Build();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const uintptr_t w = Window(640, 480);
        const int id = Open(MakeRecording("snap.sdv", c.width, c.height), w);
        ASSERT_GE(id, 0);
        uint8_t *yuy2 = nullptr;
        EXPECT_EQ(VQ_CapturePic(id, &yuy2), -1) << "nothing shown yet";
        ShowOne(id, w);
        ASSERT_EQ(VQ_CapturePic(id, &yuy2), c.yuy2);
        const size_t row = static_cast<size_t>(c.width) * 2;
        // YUY2 stores Y0 Cb Y1 Cr, so byte 1 of a row is Cb; 128 is neutral, a grey picture.
        EXPECT_EQ(yuy2[row * 10 + 1], 128) << "Cb";
        if (c.width <= 2 * c.height) {
            // The decoded test picture has luma row % 200 + 20 in each row, here 30.
            EXPECT_EQ(yuy2[row * 10], 10 % 200 + 20) << "Y0 of row 10";
        } else {
            EXPECT_EQ(yuy2[row * 20], 10 % 200 + 20) << "rows doubled: row 10 becomes rows 20 and 21";
            EXPECT_EQ(yuy2[row * 21], 10 % 200 + 20);
        }

        const std::string bmp = TempPath("snap.bmp");
        ASSERT_EQ(VQ_CaptureBmpPic(id, bmp.c_str()), c.bmp);
        std::ifstream f(bmp, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.bmp));
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(Le32(bytes.data() + 18), static_cast<uint32_t>(c.width));
        // A positive height in a BMP header means that rows are stored from the bottom up, which
        // the luma check below relies on.
        EXPECT_EQ(Le32(bytes.data() + 22), static_cast<uint32_t>(c.bmpHeight));
        EXPECT_EQ(Le16(bytes.data() + 28), 24);
        // The first stored row is the picture's bottom row (row 1079 for 1088-row pictures).
        const int bottom = c.width > 2 * c.height ? c.height - 1 : c.bmpHeight - 1;
        // The three cases give row 287 with luma 107, row 1079 with 99, and row 359 with 179. The
        // doubled picture uses its source row, as both copies hold the same luma.
        const uint8_t luma = static_cast<uint8_t>(bottom % 200 + 20);
        // The table holds 8-bit fixed point; adding 128 rounds before the shift. Neutral chroma
        // adds nothing, so luma alone gives the colour.
        const int expect = std::clamp((tables.y[luma] + 128) >> 8, 0, 255);
        // Pixels are stored blue, green, red; this is pixel 5 of the first stored row, and two
        // bytes on is its red.
        EXPECT_NEAR(bytes[54 + 3 * 5], expect, 1) << "blue of the bottom row";
        EXPECT_EQ(bytes[54 + 3 * 5], bytes[54 + 3 * 5 + 2]) << "grey: blue equals red";
        // Every case writes the same snap.sdv, so the player goes before the next case replaces
        // its file.
        VQ_DeletePlayer(id);
    }
}

TEST_F(PipelineTest, BmpIntoAnUnwritablePlaceGivesMinusTwoAndNoFile) {
    const uintptr_t w = Window(352, 288);
    const int id = Open(MakeRecording("snap_ro.sdv", 352, 288), w);
    ShowOne(id, w);
    // A place nobody can create a file in, root included: below a plain file.
    const std::string blocker = TempPath("not_a_folder");
    // The temporary stream closes at the end of this statement, so the plain file exists before
    // anything tries to use it as a folder.
    std::ofstream(blocker) << "x";
    const std::string target = blocker + "/x.bmp";
    EXPECT_EQ(VQ_CaptureBmpPic(id, target.c_str()), -2);
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0);
    EXPECT_EQ(VQ_CaptureBmpPic(id, "/nonexistent-dir/x.bmp"), -2);
    EXPECT_EQ(VQ_CaptureBmpPic(id, nullptr), -1);
}

namespace {
// Atomic because the display thread counts while the test thread polls.
std::atomic<int> g_draws{0};
int32_t CountDraws(int32_t, cairo_t *, void *) {
    ++g_draws;
    return 0;
}
}  // namespace

TEST_F(PipelineTest, APlayerWithoutAWindowDrawsOffScreenUntilItGetsOne) {
    const int id = Open(MakeRecording("pipe_headless.sdv", 352, 288), 0);
    ASSERT_GE(id, 0);
    const VQ_RECT rect{10, 10, 100, 100};
    EXPECT_EQ(VQ_SetPlayRect(id, &rect), 0);
    EXPECT_EQ(VQ_SetSrcRect(id, &rect), 0);
    EXPECT_EQ(VQ_SetSrcRect(id, &kNoRect), 0);
    EXPECT_EQ(VQ_SetVerticalSync(id, 1), 0);
    int32_t sync = 0;
    EXPECT_EQ(VQ_GetVerticalSync(id, &sync), 0);
    EXPECT_EQ(sync, 1);
    EXPECT_EQ(VQ_ChangeMonitor(id, 0), 0);
    g_draws = 0;
    EXPECT_EQ(VQ_RegisterDrawFun(id, CountDraws, nullptr), 1);
    VQ_StepForward(id);
    // With no window to read pixels from, the callback count is the sign that a picture was drawn.
    ASSERT_TRUE(WaitFor([] { return g_draws.load() > 0; })) << "draw callbacks run without a window";
    uint8_t *yuy2 = nullptr;
    EXPECT_EQ(VQ_CapturePic(id, &yuy2), 352 * 288 * 2) << "snapshots work without a window";
    ASSERT_NE(yuy2, nullptr);
    EXPECT_EQ(yuy2[352 * 2 * 10], 10 % 200 + 20) << "Y0 of row 10 of the picture";

    // A window given later shows the pictures from then on.
    const uintptr_t w = Window(352, 288);
    EXPECT_EQ(VQ_ResetPlayWnd(id, w), 0);
    ShowOne(id, w);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
}

TEST_F(PipelineTest, SizeChangesWhileDrawingNeverReadPastThePicture) {
    // Key frames every second frame, announcing 176x144 and 704x576 in turn. Steps
    // leave the display thread up to 100 ms between taking a picture and drawing
    // it; the next step's size probe changes the player's size meanwhile.
    RecordingBuilder b(21, 25, 176, 144);
    // Sizes are in macroblocks of 16 pixels: 11 x 9 is 176 x 144, 44 x 36 is 704 x 576.
    dectest::Bytes small = dectest::BaselineSps(11, 9), large = dectest::BaselineSps(44, 36);
    const dectest::Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};  // ends the set for the probe
    small.insert(small.end(), pps.begin(), pps.end());
    large.insert(large.end(), pps.begin(), pps.end());
    constexpr uint32_t kFrames = 24;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const bool key = i % 2 == 0;
        // i = 0 announces the small size, 2 the large, 4 the small again. The last key frame, i =
        // 22, has 22 / 2 = 11, which is odd, hence the 704 x 576 expected at the end.
        b.Frame(1 + i, key ? 0 : 1, 1000 + i * 40, 0, key ? ((i / 2) % 2 ? large : small) : dectest::Bytes(200, 0x11));
    }
    const uintptr_t w = Window(352, 288);
    const int id = Open(b.Write(TempPath("pipe_sizes.sdv")), w);
    ASSERT_GE(id, 0);
    for (uint32_t i = 0; i < kFrames; ++i) {
        VQ_StepForward(id);
        ASSERT_TRUE(WaitFor([&] { return VQ_GetPlayingFrameNum(id) == static_cast<int32_t>(i + 1); }));
        // Well under the 100 ms above, so the next step's probe can fall between taking a picture
        // and drawing it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(WaitFor([&] { return !AllBlack(screen->WindowPixels(w)); }));
    int32_t width = 0, height = 0;
    VQ_GetVideoParam(id, &width, &height, nullptr);
    EXPECT_EQ(width, 704);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
}

namespace {
std::atomic<int> g_snapshots{0};
int32_t SnapshotWhileDrawing(int32_t slot, cairo_t *, void *) {
    uint8_t *picture = nullptr;
    // Only snapshots that returned a picture count, so the final check shows that the callback
    // really got through.
    if (VQ_CapturePic(slot, &picture) > 0) ++g_snapshots;
    return 0;
}
}  // namespace

TEST_F(PipelineTest, BlankingNeverWaitsForADrawCallbackThatTakesASnapshot) {
    // The callback holds its renderer while it asks for DisplayLock; blanking from
    // another thread must not hold DisplayLock while it waits for the renderer.
    const uintptr_t w = Window(352, 288);
    // 200 frames instead of 12 keep callbacks coming while the loop below blanks the window.
    const int id = Open(MakeRecording("pipe_blank.sdv", 352, 288, 200), w);
    ASSERT_GE(id, 0);
    g_snapshots = 0;
    EXPECT_EQ(VQ_RegisterDrawFun(id, SnapshotWhileDrawing, nullptr), 1);
    std::atomic<bool> done{false};
    // A deadlock would leave the test thread stuck, where no assertion can report it. After 2000
    // sleeps of 10 ms, about 20 seconds, this thread ends the process with _Exit, which runs no
    // destructors or exit handlers that could block on the same locks.
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            std::fprintf(stderr, "deadlock: blanking and a snapshotting draw callback wait for each other\n");
            std::_Exit(1);
        }
    });
    ASSERT_EQ(VQ_FastForward(id, 2), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int blanks = 0;
    // Blanks without a pause, to meet as many callbacks as possible in the middle of a snapshot.
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(VQ_RefreshPlay(id, 0, 0, 0), 0);
        ++blanks;
    }
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    // Set only after the deletion, so the watchdog also covers a player that hangs while it is
    // being deleted.
    done = true;
    watchdog.join();
    // With no snapshot or no blanking the two sides never competed, and the test would have shown
    // nothing.
    EXPECT_GT(g_snapshots.load(), 0);
    EXPECT_GT(blanks, 0);
}

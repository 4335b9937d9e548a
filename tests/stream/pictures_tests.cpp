// Real pictures: a recording pushed in any chunking, with garbage between its
// frames, gives exactly the pictures of playing the file, in every stream mode;
// raw pictures reach the window the moment they are pushed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/video/display/memory_display.h"
#include "engine/video/yuv_convert.h"
#include "tests/poll_until.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

// The same recording goes through the engine twice, once as a file and once as pushed bytes, and
// the two lists of picture digests must be equal. LoadDemo supplies the frames for both, so the
// rewritten timestamps match on either side. OnPicture and OnEvent report into whatever collector
// g_pictures points at, and FilePictures points it at one of its own while the file plays. The
// stream tests poll the end counter and compare once it has moved. The raw picture test stands
// apart, with its own display and system.
constexpr int kFrames = 50;

bool WaitFor(const std::function<bool()> &done, int ms = 20000) {
    return test::PollUntil(done, ms, 2);
}

// A digest of every decoded picture (FNV-1a over its size and bytes), in order.
struct Pictures {
    // Guards digests, which OnPicture fills while a player runs. The end counter is atomic
    // instead, because the wait loops read it without this lock.
    std::mutex lock;
    std::vector<uint64_t> digests;
    std::atomic<int> over{0};
    std::vector<uint64_t> Get() {
        std::lock_guard<std::mutex> g(lock);
        return digests;
    }
};
// The callbacks are registered with a null user pointer, so this is how they find their collector.
// It must be set before a player starts.
Pictures *g_pictures = nullptr;

int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *) {
    if (info->kind != 1) return 0;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    // Width, height and size go in first, low byte first (352 is mixed as 60 01 00 00 in hex), so
    // the shape counts as well as the bytes.
    for (int v : {info->width, info->height, size}) {
        for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
    }
    for (int32_t i = 0; i < size; ++i) mix(data[i]);
    std::lock_guard<std::mutex> g(g_pictures->lock);
    g_pictures->digests.push_back(h);
    return 0;
}
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_STREAM_OVER || code == LPARAM_PLAY_END) ++g_pictures->over;
    return 0;
}

// The first frames of the demo recording, their timestamps 20 ms apart so that
// buffered play paces at 18 ms (the estimated 50 fps).
using Recording = test::DemoFrames;
Recording LoadDemo() {
    Recording r = test::ReadDemoFrames(kFrames);
    // The timestamp sits at byte 16 of a frame record. The fifty frames get 1000, 1020 and so on
    // up to 1980.
    for (size_t i = 0; i < r.frames.size(); ++i) PutLe32(r.frames[i].data() + 16, 1000 + 20 * static_cast<uint32_t>(i));
    return r;
}

// Between frames: nothing, a sync word with impossible lengths behind it, or filler.
std::vector<uint8_t> WithGarbage(const Recording &r) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        // Frame 1 has 4 + 29 bytes of garbage in front of it, frame 2 has 15 bytes of 0x57, and
        // frame 3 has none. In fifty frames the filler values stay between 0x57 and 0x84, so no
        // filler byte can be part of a sync word.
        if (i % 3 == 1) {
            const uint8_t sync[] = {0x00, 0x00, 0x00, 0x02};
            out.insert(out.end(), sync, sync + 4);
            out.insert(out.end(), 28 + i, 0xFF);
        } else if (i % 3 == 2) {
            out.insert(out.end(), 7 * i + 1, static_cast<uint8_t>(0x55 + i));
        }
        out.insert(out.end(), r.frames[i].begin(), r.frames[i].end());
    }
    return out;
}

// The parameter is the stream mode and the chunk size. The TEST_F below shares this fixture
// without having a parameter, so it must not call GetParam().
class StreamPicturesTest : public ::testing::TestWithParam<std::tuple<const char *, size_t>> {
protected:
    void SetUp() override {
        ASSERT_EQ(VQ_CreateSystem(), 0);
        g_pictures = &pictures;
    }
    // The loop brings the system count down to zero even when a failed assertion left a player
    // behind. g_pictures is cleared after that, because the callbacks use it.
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        g_pictures = nullptr;
    }
    Pictures pictures;
};

// What playing the recording as a file shows.
std::vector<uint64_t> FilePictures(const Recording &r) {
    // Tests of this program run in parallel processes: each writes its own file.
    const std::string path = ::testing::TempDir() + "/stream_reference_" + std::to_string(getpid()) + ".sdv";
    r.Write(path);
    Pictures file;
    Pictures *saved = g_pictures;
    g_pictures = &file;
    const int id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
    EXPECT_GE(id, 0);
    if (id < 0) return {};
    VQ_SetDecCallBack(id, OnPicture, nullptr);
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    VQ_Play(id);
    EXPECT_TRUE(WaitFor([&] { return file.over > 0; }));
    // The player goes while g_pictures still points at the local collector, so a late callback
    // would not add to the stream's digests.
    VQ_DeletePlayer(id);
    std::remove(path.c_str());
    g_pictures = saved;
    return file.Get();
}

}  // namespace

TEST_P(StreamPicturesTest, ChunkedPushGivesTheFilePictures) {
    const std::string mode = std::get<0>(GetParam());
    const size_t chunk = std::get<1>(GetParam());
    const Recording r = LoadDemo();
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    // Kept for the later parameter cases in the same process, so the file is played once. That
    // works because LoadDemo gives the same bytes each time.
    static std::vector<uint64_t> reference;
    if (reference.empty()) reference = FilePictures(r);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

    int id = -1;
    if (mode == "live") {
        id = VQ_CreatePlayerFromStream(0, r.header.data(), 88);
        ASSERT_GE(id, 0);
        // Drained at full speed, and held below the backlog limit by the count limit.
        ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
        ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0xA00000, 40), 0);
    } else if (mode == "vod") {
        id = VQ_CreatePlayerFromVoD(0, r.header.data(), 88);
    } else {
        id = VQ_CreatePlayer(1, r.header.data(), 88, 0);
    }
    ASSERT_GE(id, 0);
    VQ_SetDecCallBack(id, OnPicture, nullptr);
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    VQ_Play(id);
    const std::vector<uint8_t> bytes = WithGarbage(r);
    // The position moves on only when a chunk was accepted. After -11 the same bytes are offered
    // again, so a full buffer delays the push but loses nothing.
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(chunk, bytes.size() - at);
        const int32_t code = VQ_PutStreamToPlayer(id, bytes.data() + at, static_cast<int32_t>(n));
        if (code == -11) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pushed again later
            continue;
        }
        ASSERT_LT(code, -17) << "at " << at;
        at += n;
    }
    // Without this the player would go on waiting for data after the last frame, and the end
    // counter would not move.
    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    ASSERT_TRUE(WaitFor([&] { return pictures.over > 0; }));
    EXPECT_EQ(pictures.Get(), reference);
    VQ_DeletePlayer(id);
}

// Three modes by four chunk sizes make twelve cases. Single bytes cut through every sync word and
// frame header, while the larger sizes put many frames into one push.
INSTANTIATE_TEST_SUITE_P(Modes, StreamPicturesTest,
                         ::testing::Combine(::testing::Values("live", "vod", "decode-only"),
                                            ::testing::Values(size_t{1}, size_t{1000}, size_t{65536},
                                                              size_t{0x200000})));

TEST_F(StreamPicturesTest, WithoutAHeaderTheStreamFindsItsPictureSize) {
    // The default header announces 2560 x 2560 and the built-in decoder; the
    // first key frame's parameter sets bring the real size.
    const Recording r = LoadDemo();
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    const std::vector<uint64_t> reference = FilePictures(r);
    const int id = VQ_CreatePlayerFromStream(0, nullptr, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    VQ_SetDecCallBack(id, OnPicture, nullptr);
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    VQ_Play(id);
    const std::vector<uint8_t> bytes = WithGarbage(r);
    ASSERT_LT(VQ_PutStreamToPlayer(id, bytes.data(), static_cast<int32_t>(bytes.size())), -17);
    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    ASSERT_TRUE(WaitFor([&] { return pictures.over > 0; }));
    EXPECT_EQ(pictures.Get(), reference);
    int32_t w = 0, h = 0;
    // The size is read after playing, when the stream's own 352 x 288 must have replaced the
    // announced 2560 x 2560.
    ASSERT_EQ(VQ_GetVideoParam(id, &w, &h, nullptr), 0);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    VQ_DeletePlayer(id);
}

TEST(RawPictureTest, PushedPicturesShowAtOnceAndWrongSizesAreRefused) {
    auto screen = std::make_shared<display::MemoryDisplay>();
    screen->SetFourCCs({});  // the RGB path, whose conversion the test repeats exactly
    display::SetDisplay(screen);
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const int w = 352, h = 288;
    const uintptr_t window = 0x300;
    screen->AddWindow(window, display::Rect{0, 0, w, h}, w, h);
    VQ_RAW_PICTURE_PLAYER record{16, static_cast<uint32_t>(window), w, h};
    const int id = VQ_CreatePlayer(2, &record, sizeof record, 0);
    ASSERT_GE(id, 0);

    // A picture with a luma ramp and coloured halves.
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + (x + y) % 220);
    // A chroma row is 176 bytes and the luma plane ends at 101376 = 576 * 176, so i % 176 is the
    // chroma column: 90 for columns 0 to 87, 170 for the rest, in both planes.
    for (size_t i = static_cast<size_t>(w) * h; i < picture.size(); ++i) picture[i] = i % (w / 2) < w / 4 ? 90 : 170;
    ASSERT_EQ(VQ_PutStreamToPlayer(id, picture.data(), static_cast<int32_t>(picture.size())), 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 4);
    I420ToRgb32C(PlanesOfPicture(picture.data(), w, h), rgb.data(), w * 4);
    // Read without waiting: the push itself has to put the picture on the screen.
    const std::vector<uint32_t> shown = screen->WindowPixels(window);
    ASSERT_EQ(shown.size(), static_cast<size_t>(w) * h);
    int bad = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const uint32_t want = rgb[i * 4] | (rgb[i * 4 + 1] << 8) | (rgb[i * 4 + 2] << 16);
        bad += (shown[i] & 0xFFFFFF) != want;
    }
    EXPECT_EQ(bad, 0) << "on screen as soon as the push returned";

    // The exact size is 352 * 288 * 3 / 2 = 152064, so these are one byte too few and one too
    // many. The second is also longer than the buffer, so it has to be refused before the bytes
    // are read.
    EXPECT_EQ(VQ_PutStreamToPlayer(id, picture.data(), 152063), -3);
    EXPECT_EQ(VQ_PutStreamToPlayer(id, picture.data(), 152065), -3);
    EXPECT_EQ(screen->WindowPixels(window), shown) << "a refused picture changes nothing";

    ASSERT_EQ(VQ_DeletePlayerEx(id, 0), 0);
    EXPECT_EQ(screen->WindowPixels(window), shown) << "flags 0 keep the last picture";
    const int again = VQ_CreatePlayer(2, &record, sizeof record, 0);
    ASSERT_GE(again, 0);
    ASSERT_EQ(VQ_PutStreamToPlayer(again, picture.data(), static_cast<int32_t>(picture.size())), 0);
    ASSERT_EQ(VQ_DeletePlayer(again), 0);
    for (uint32_t px : screen->WindowPixels(window)) ASSERT_EQ(px & 0xFFFFFF, 0u) << "deleting blanks the window";

    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    display::SetDisplay(nullptr);
}

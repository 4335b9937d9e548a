// Edited recordings played back by the engine with the real decoder: recordings
// made of the demo's H.264 pictures with audio blocks and marks are cut, merged and
// stripped, and each result must show exactly the source's pictures.
#include <mutex>

#include "engine/video/display/memory_display.h"
#include "tests/editor/editor_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

struct Playback {
    std::mutex lock;
    std::vector<uint64_t> pictures;  // a hash of every decoded picture, in order
    std::atomic<bool> ended{false};
};

uint64_t Hash(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *user) {
    auto *p = static_cast<Playback *>(user);
    if (info && info->kind == 1 && data && size > 0) {
        std::lock_guard<std::mutex> g(p->lock);
        p->pictures.push_back(Hash(data, static_cast<size_t>(size)));
    }
    return 0;
}

Playback *g_playing = nullptr;
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END && g_playing) g_playing->ended = true;
    return 0;
}

class PlaybackTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        screen = std::make_shared<display::MemoryDisplay>();
        screen->AddWindow(kWindow, display::Rect{0, 0, 352, 288}, 352, 288);
        display::SetDisplay(screen);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        VQ_RegisterCommonEventCallBackEx(OnEvent, nullptr);
        demo = ParseFrames(ReadAll(VIREO_SOURCE_DIR "/data/demo.sdv"), 21);
        ASSERT_EQ(demo.size(), 200u) << "the bundled demo recording";
    }
    void TearDown() override {
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        EditorTest::TearDown();
        display::SetDisplay(nullptr);
    }

    // Demo pictures [from, from + count) renumbered from `firstNumber`, two audio
    // blocks each, junk and a dependent frame before the first key frame, and marks
    // on the given positions.
    std::string Recording(const std::string &name, int from, int count, uint32_t firstNumber, uint32_t firstTime,
                          const std::vector<int> &marks) {
        RecordingBuilder b(21, 25, 352, 288);
        b.header.audioFlag = 1;
        b.Garbage(100);
        AvFrame(b, firstNumber - 1, 1, firstTime - 40, demo[static_cast<size_t>(from + 1)].video, 2);
        std::vector<int64_t> offsets;
        for (int i = 0; i < count; ++i) {
            const ParsedFrame &f = demo[static_cast<size_t>(from + i)];
            offsets.push_back(AvFrame(b, firstNumber + static_cast<uint32_t>(i), static_cast<uint8_t>(f.type),
                                      firstTime + 40u * static_cast<uint32_t>(i), f.video, 2));
        }
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (int m : marks) entries.emplace_back(static_cast<uint32_t>(offsets[static_cast<size_t>(m)]), 1);
        b.Trailer(entries);
        return b.Write(Path(name));
    }

    // Plays the recording to its end at eight times the speed; every frame is decoded.
    std::vector<uint64_t> Play(const std::string &path, int32_t *frameCount = nullptr,
                               std::vector<int32_t> *marks = nullptr) {
        Playback p;
        g_playing = &p;
        const int32_t id = VQ_CreatePlayerFromFile(kWindow, path.c_str(), 0, 0, 0, 0, 0);
        EXPECT_GE(id, 0) << path;
        if (id < 0) return {};
        VQ_SetDecCallBack(id, OnPicture, &p);
        if (frameCount) *frameCount = VQ_GetFrameCount(id);
        if (marks) {
            marks->assign(16, 0);
            const int32_t n = VQ_GetMarkInfo(id, marks->data(), 64);
            marks->resize(n > 0 ? static_cast<size_t>(n) : 0);
        }
        VQ_FastForward(id, 3);
        for (int i = 0; i < 2000 && !p.ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(p.ended) << path << " played to its end";
        VQ_DeletePlayer(id);
        g_playing = nullptr;
        std::lock_guard<std::mutex> g(p.lock);
        return p.pictures;
    }

    static constexpr uintptr_t kWindow = 0x500;
    std::shared_ptr<display::MemoryDisplay> screen;
    std::vector<ParsedFrame> demo;
};

std::vector<uint64_t> Part(const std::vector<uint64_t> &v, size_t from, size_t to) {
    return std::vector<uint64_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

}  // namespace

TEST_F(PlaybackTest, CutMergedAndStrippedRecordingsShowTheSourcePictures) {
    // Key frames every 25 pictures: positions 0, 25, 50 and 75 of each recording.
    const std::string a = Recording("a.sdv", 0, 100, 1, 5000, {10, 60});
    const std::string b = Recording("b.sdv", 100, 100, 3001, 800000, {5});
    int32_t count = 0;
    std::vector<int32_t> marks;
    // The decoder finishes a picture when the next frame begins; at the end of a file
    // the player asks it for the last one: a recording of n frames shows n pictures.
    const std::vector<uint64_t> pa = Play(a, &count, &marks), pb = Play(b);
    ASSERT_EQ(pa.size(), 100u);
    ASSERT_EQ(pb.size(), 100u);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(marks, (std::vector<int32_t>{11, 61}));

    // Index 26 is the second key frame; the end frame 76 is not copied.
    const std::string cut = Path("cut.sdv");
    ASSERT_EQ(VQ_SegmentToFile(cut.c_str(), a.c_str(), 26, 76), 0);
    ASSERT_EQ(WaitJob(), 0);
    EXPECT_EQ(Play(cut, &count), Part(pa, 25, 75));
    EXPECT_EQ(count, 50);

    const std::string merged = Path("merged.sdv");
    ASSERT_EQ(VQ_Combine(merged.c_str(), a.c_str(), 26, 76, b.c_str(), 1, 51), 0);
    ASSERT_EQ(WaitJob(), 0);
    std::vector<uint64_t> want = Part(pa, 25, 75);
    const std::vector<uint64_t> second = Part(pb, 0, 50);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(Play(merged, &count), want);
    EXPECT_EQ(count, 100);
    const std::vector<ParsedFrame> frames = ParseFrames(ReadAll(merged), 21);
    ASSERT_EQ(frames.size(), 100u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, 26 + i);
        EXPECT_EQ(frames[i].audioBlocks, 2) << "audio travels with its frame";
        if (i > 0 && i != 50) {
            EXPECT_EQ(frames[i].timestamp, frames[i - 1].timestamp + 40);
        }
    }
    EXPECT_EQ(frames[50].timestamp, frames[49].timestamp + 40000);

    const std::string stripped = Path("stripped.sdv");
    ASSERT_EQ(VQ_RemoveAudio(stripped.c_str(), a.c_str(), 0, 0), 0);
    ASSERT_EQ(WaitJob(), 0);
    std::vector<int32_t> strippedMarks;
    EXPECT_EQ(Play(stripped, &count, &strippedMarks), pa);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(strippedMarks, marks);
    for (const ParsedFrame &f : ParseFrames(ReadAll(stripped), 21)) EXPECT_EQ(f.audioBlocks, 0);
}

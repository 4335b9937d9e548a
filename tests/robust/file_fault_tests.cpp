// A recording that changes under a playing file player: cut short, or its bytes
// replaced by another recording's. The player keeps answering, plays on or stops
// at the damage, and when it goes it leaves the file exactly as it now stands:
// the marks it changed are written back only into the trailer it read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/slots.h"
#include "engine/video/display/memory_display.h"
#include "tests/core/recording_builder.h"
#include "tests/poll_until.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int32_t CountPicture(int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (info->kind == 1) ++*static_cast<std::atomic<int> *>(user);
    return 0;
}

struct Change {
    const char *what;
    // The file's new bytes, from the old ones and another recording's.
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &old, const std::vector<uint8_t> &other);
};

const Change kChanges[] = {
    {"cut in half",
     [](const std::vector<uint8_t> &old, const std::vector<uint8_t> &) {
         return std::vector<uint8_t>(old.begin(), old.begin() + static_cast<long>(old.size() / 2));
     }},
    {"cut to the header",
     [](const std::vector<uint8_t> &old, const std::vector<uint8_t> &) {
         return std::vector<uint8_t>(old.begin(), old.begin() + static_cast<long>(kFileHeaderSize));
     }},
    {"emptied", [](const std::vector<uint8_t> &, const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }},
    {"replaced by another recording",
     [](const std::vector<uint8_t> &, const std::vector<uint8_t> &other) { return other; }},
    {"replaced by a longer one",
     [](const std::vector<uint8_t> &old, const std::vector<uint8_t> &other) {
         std::vector<uint8_t> b(other);
         b.insert(b.end(), old.begin(), old.end());
         return b;
     }},
};

class FileFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<display::MemoryDisplay>();
        display::SetDisplay(screen);
        screen->AddWindow(kWindow, display::Rect{0, 0, 352, 288}, 352, 288);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        demo = test::ReadDemoFrames(SIZE_MAX);
        ASSERT_GE(demo.frames.size(), 100u) << "data/demo.sdv";
        path = ::testing::TempDir() + "/file_fault_" + std::to_string(getpid()) + ".sdv";
    }
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        display::SetDisplay(nullptr);
        std::remove(path.c_str());
    }
    static constexpr uintptr_t kWindow = 0x700;
    std::shared_ptr<display::MemoryDisplay> screen;
    test::DemoFrames demo;
    std::string path;
};

}  // namespace

TEST_F(FileFaultTest, ARecordingChangedWhilePlayingIsLeftAsItNowStands) {
    // The demo frames with a mark trailer of two entries, so that the player has
    // marks to write back; and another recording (other size, no trailer).
    std::vector<uint8_t> original = demo.header;
    const uint32_t second = static_cast<uint32_t>(kFileHeaderSize + demo.frames[0].size());
    for (const auto &f : demo.frames) original.insert(original.end(), f.begin(), f.end());
    {
        test::RecordingBuilder t;
        t.Trailer({{static_cast<uint32_t>(kFileHeaderSize), 1}, {second, 0}});
        original.insert(original.end(), t.bytes.begin() + static_cast<long>(kFileHeaderSize), t.bytes.end());
    }
    test::RecordingBuilder other(21, 25, 352, 288);
    for (uint32_t i = 0; i < 30; ++i) other.Frame(500 + i, i % 10 == 0 ? 0 : 1, 9000 + 40 * i, 300);
    const std::vector<uint8_t> otherBytes = other.Bytes();

    for (const Change &change : kChanges) {
        SCOPED_TRACE(change.what);
        WriteAll(path, original);
        std::atomic<int> pictures{0};
        const int id = VQ_CreatePlayerFromFile(kWindow, path.c_str(), 0, 0, 0, 0, 0);
        ASSERT_GE(id, 0);
        VQ_SetDecCallBack(id, CountPicture, &pictures);
        ASSERT_EQ(VQ_SetMarkInfo(id, 1, 0), 1) << "a mark changed, to be written back";
        ASSERT_EQ(VQ_Play(id), 0);
        ASSERT_TRUE(test::PollUntil([&] { return pictures > 5; }, 20000, 2));

        const std::vector<uint8_t> now = change.make(original, otherBytes);
        WriteAll(path, now);  // in place: the player's descriptor sees the new bytes
        // Whatever it reads now, it answers every call and goes when asked.
        const int32_t count = VQ_GetFrameCount(id);
        EXPECT_EQ(VQ_Seek(id, count > 1 ? count - 1 : 1), 0);
        EXPECT_EQ(VQ_StepBackward(id), 0);
        EXPECT_EQ(VQ_GoEnd(id), 0);
        EXPECT_EQ(VQ_FastForward(id, 2), 0);
        EXPECT_EQ(VQ_GoBegin(id), 0);
        EXPECT_EQ(VQ_Play(id), 0);
        const int before = pictures;
        test::PollUntil([&] { return pictures > before + 10; }, 1500, 5);
        EXPECT_GE(VQ_GetPlayingFrameNum(id), 0);
        uint8_t *picture = nullptr;
        VQ_CapturePic(id, &picture);
        EXPECT_EQ(VQ_DeletePlayer(id), 0);
        EXPECT_EQ(ReadAll(path), now) << "the player wrote into a file that is no longer the one it read";
    }

    // Unchanged, the mark is written back into the trailer, and only there.
    WriteAll(path, original);
    const int id = VQ_CreatePlayerFromFile(kWindow, path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_SetMarkInfo(id, 1, 0), 1);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    const std::vector<uint8_t> after = ReadAll(path);
    ASSERT_EQ(after.size(), original.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != original[i]) differ.push_back(i);
    ASSERT_FALSE(differ.empty()) << "the cleared mark is saved";
    EXPECT_GE(differ.front(), original.size() - (kTrailerFixedSize + 2 * 16 + 8));
}

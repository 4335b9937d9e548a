/*
 * Checks the searches that find frames in a recording: a scan of one memory window, the first key
 * frame and last whole frame of a file, key frames before or after a position, and a frame by its
 * number. The builder returns the offset at which it wrote each frame, and the tests compare found
 * positions with these. Key-frame searches through a ScanSource begin at the file's current
 * position, so a test seeks first. The source asks a callback for the data length, which lets a
 * test announce more data than the file has.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/frame_scan.h"
#include "tests/core/recording_builder.h"
#include "tests/temp_path.h"

using namespace vireo;
using vireo::test::RecordingBuilder;

namespace {

std::string TempPath(const std::string &name) {
    return vireo::test::ProcessTempPath(name);
}

// src points at file and the length callback holds this, so an Opened must stay where it was
// built: a copy would still read the first one's file.
struct Opened {
    SharedFile file;
    ScanSource src;
    explicit Opened(const std::string &path, int mode = 21) {
        file.Open(path);
        src.file = &file;
        src.headerMode = mode;
        src.dataLength = [this] { return file.Size(); };
    }
};

}  // namespace

TEST(WindowScan, RulesForKeyFramesNumberZeroAndCompleteness) {
    RecordingBuilder b;
    b.Frame(5, 1, 0);
    b.Frame(6, 0, 40);
    b.Frame(7, 5, 80);
    std::vector<uint8_t> w = b.Bytes();
    ScanRule rule;
    ScanHit hit;
    ASSERT_TRUE(ScanWindow(w.data(), w.size(), rule, &hit));
    EXPECT_EQ(hit.number, 5u) << "first frame wins when not keeping going";
    EXPECT_EQ(hit.position, kFileHeaderSize);
    rule.keyOnly = true;
    rule.keepGoing = true;
    ASSERT_TRUE(ScanWindow(w.data(), w.size(), rule, &hit));
    EXPECT_EQ(hit.number, 7u) << "type 5 counts as key frame; the last one wins";
    rule.keyOnly = false;
    rule.typeZeroOnly = true;
    ASSERT_TRUE(ScanWindow(w.data(), w.size(), rule, &hit));
    EXPECT_EQ(hit.number, 6u);
    rule.typeZeroOnly = false;
    rule.bytesToEnd = static_cast<int64_t>(w.size()) - 1;  // last frame cut by one byte
    ASSERT_TRUE(ScanWindow(w.data(), w.size(), rule, &hit));
    EXPECT_EQ(hit.number, 6u) << "an incomplete frame ends the scan";

    RecordingBuilder zero;
    zero.Frame(3, 1, 0);
    zero.Frame(0, 0, 0);
    zero.Frame(4, 0, 0);
    w = zero.Bytes();
    rule = ScanRule{};
    rule.keepGoing = true;
    ASSERT_TRUE(ScanWindow(w.data(), w.size(), rule, &hit));
    EXPECT_EQ(hit.number, 3u) << "frame number 0 ends the scan with what was found";
    // 31 bytes can't hold a 32-byte frame header.
    EXPECT_FALSE(ScanWindow(w.data(), 31, rule, &hit));
}

TEST(FrameScan, FirstAndLastFramesAcrossWindowsAndDamage) {
    RecordingBuilder b;
    b.Garbage(40000);  // the first key frame lies beyond the first window
    b.Frame(0, 0, 0);  // a key frame numbered 0 ends its window
    b.Garbage(33000);
    const int64_t first = b.Frame(10, 0, 1000, 500);
    for (uint32_t n = 11; n < 200; ++n) b.Frame(n, n % 25 == 0 ? 0 : 1, 1000 + (n - 10) * 40, 500);
    const int64_t last = b.Frame(200, 1, 8600, 500);
    b.Frame(201, 1, 8640, 500);
    // Ten bytes go from frame 201's payload; its header remains, but its length now reaches past
    // the end of the file.
    b.Cut(10);  // the last frame is cut short
    const std::string path = b.Write(TempPath("scan_first_last.sdv"));

    SharedFile f;
    ASSERT_TRUE(f.Open(path));
    FramePos pos;
    ASSERT_TRUE(GetFirstIFrameInfo(f, 21, &pos));
    EXPECT_EQ(pos.number, 10u);
    EXPECT_EQ(pos.offset, first);
    EXPECT_EQ(ParseFrameHeader(pos.header).timestamp, 1000u);
    // The 10 is the lowest number accepted for the last frame; further down, a bound of 4 leaves
    // out the only frame, 3.
    ASSERT_TRUE(GetLastFrameInfo(f, 21, f.Size(), 10, &pos));
    EXPECT_EQ(pos.number, 200u) << "one below the cut frame";
    EXPECT_EQ(pos.offset, last);

    RecordingBuilder none;
    none.Garbage(5000);
    none.Frame(3, 1, 0);
    ASSERT_TRUE(f.Open(none.Write(TempPath("scan_nokey.sdv"))));
    EXPECT_FALSE(GetFirstIFrameInfo(f, 21, &pos));
    EXPECT_FALSE(GetLastFrameInfo(f, 21, f.Size(), 4, &pos)) << "nothing numbered from the first key frame on";
}

TEST(FrameScan, BackwardAndForwardKeyFrameSearches) {
    RecordingBuilder b;
    std::vector<int64_t> at(401);
    // Type 0 falls on 1, 51, 101 and so on up to 351, and frame 120 alone has type 5. Entry 0 of
    // at stays unused because frame numbers index it.
    for (uint32_t n = 1; n <= 400; ++n) at[n] = b.Frame(n, n % 50 == 1 ? 0 : (n == 120 ? 5 : 1), n * 40, 1000);
    const std::string path = b.Write(TempPath("scan_keys.sdv"));
    Opened o(path);

    o.file.Seek(at[130]);
    FramePos pos;
    ASSERT_TRUE(GetPrevIFramePos(o.src, 130, &pos));
    EXPECT_EQ(pos.number, 101u) << "type 5 (frame 120) is not a key frame here";
    EXPECT_EQ(pos.offset, at[101]);
    o.file.Seek(at[130]);
    ASSERT_TRUE(GetPrevIFramePos(o.src, 101, &pos));
    EXPECT_EQ(pos.number, 51u) << "the bound excludes frame 101 and beyond";
    o.file.Seek(at[30]);
    EXPECT_FALSE(GetPrevIFramePos(o.src, 1, &pos));

    o.file.Seek(at[102]);
    EXPECT_EQ(FindNextIFramePos(o.src), at[120]) << "type 5 counts going forward";
    // Runs without a new seek. Key frames in the window already read may be passed over, so only a
    // later offset is expected, not frame 151.
    const int64_t second = FindNextIFramePos(o.src);
    EXPECT_GT(second, at[120]) << "a second search continues behind the first one's window";
    o.file.Seek(at[352]);
    EXPECT_EQ(FindNextIFramePos(o.src), -3) << "end of data";
    o.file.Seek(at[352]);
    // With 2^40 bytes announced the search goes on past the real end, where no data can be read:
    // -2 instead of -3.
    o.src.dataLength = [] { return int64_t{1} << 40; };  // more is announced than exists
    EXPECT_EQ(FindNextIFramePos(o.src), -2);
}

TEST(FrameScan, LocateFindsEveryFrameAndEndsOnDisorder) {
    RecordingBuilder b;
    std::vector<int64_t> at(3001);
    // Payloads vary between 300 and 1199 bytes, so an offset can't be worked out from the frame
    // number alone.
    for (uint32_t n = 1; n <= 3000; ++n) at[n] = b.Frame(n, n % 25 == 1 ? 0 : 1, n * 40, 300 + (n * 37) % 900);
    Opened o(b.Write(TempPath("scan_locate.sdv")));
    for (uint32_t t : {1u, 2u, 777u, 1500u, 2999u, 3000u}) EXPECT_EQ(LocateFrame(o.src, t, 1, 3000, 3000), at[t]) << t;
    EXPECT_EQ(LocateFrame(o.src, 3001, 1, 3000, 3000), -1);
    EXPECT_EQ(LocateFrame(o.src, 5, 1, 3000, 0), -1);
    EXPECT_EQ(LocateFrame(o.src, 1500, 1, 3000, 100), at[1500]) << "a poor estimate still ends at the frame";

    // Numbers that jump back and forth: the search must end either way.
    RecordingBuilder d;
    // Odd n keep their number and even n become 3001 - n, so 2 is written as 2999 and 4 as 2997.
    // Every number is then odd and the even targets do not exist; what counts is that the search
    // ends, with -2 or an offset.
    for (uint32_t n = 1; n <= 3000; ++n) d.Frame(n % 2 ? n : 3001 - n, n % 25 == 1 ? 0 : 1, n * 40, 800);
    Opened od(d.Write(TempPath("scan_disorder.sdv")));
    for (uint32_t t : {2u, 1000u, 2500u}) {
        const int64_t r = LocateFrame(od.src, t, 1, 3000, 3000);
        EXPECT_TRUE(r == -2 || r >= 0) << t;
    }
}

// Damaged, truncated and random input must end cleanly; API edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decode_util.h"
#include "h264core.h"

namespace vireo::h264::test {
namespace {

// A missing file comes back empty, hence the emptiness checks in the tests before they use the
// data.
std::vector<uint8_t> Stream(const char *name) {
    return ReadFile(std::string(VIREO_H264_STREAMS) + "/" + name);
}

TEST(CoreApi, ArgumentsAndEmptyInput) {
    CorePicture pic;
    EXPECT_EQ(CoreDecodeFrame(nullptr, nullptr, 0, 0, &pic, 0), kCoreBadArgs);
    CoreAttributes attrs{};
    H264Core *core = nullptr;
    ASSERT_EQ(CoreCreate(attrs, &core), 0);
    EXPECT_EQ(CoreDecodeFrame(core, nullptr, 0, 0, nullptr, 0), kCoreBadArgs);
    // With nothing to decode, the flush flag alone decides between asking for more input and
    // reporting the end.
    EXPECT_EQ(CoreDecodeFrame(core, nullptr, 0, 0, &pic, 0), kCoreNeedMore);
    EXPECT_EQ(CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush), kCoreDrained);
    CoreDestroy(core);
}

TEST(CoreApi, OnePicturePerCallThenDrained) {
    auto data = Stream("BA1_Sony_D.jsv");
    ASSERT_FALSE(data.empty());
    CoreAttributes attrs{};
    H264Core *core = nullptr;
    ASSERT_EQ(CoreCreate(attrs, &core), 0);
    CorePicture pic;
    int pictures = 0;
    // The flush given with the data holds for the calls after it: they pass no flag, yet the
    // sequence must end in kCoreDrained and not in kCoreNeedMore.
    int rc = CoreDecodeFrame(core, data.data(), int32_t(data.size()), 7, &pic, kCoreFlagFlush);
    while (rc == kCoreOk) {
        ++pictures;
        EXPECT_EQ(pic.width, 176);
        EXPECT_EQ(pic.height, 144);
        EXPECT_EQ(pic.error, 0);
        EXPECT_EQ(pic.userData, nullptr);
        rc = CoreDecodeFrame(core, nullptr, 0, 0, &pic, 0);
    }
    EXPECT_EQ(rc, kCoreDrained);
    EXPECT_EQ(pictures, 17);
    // Draining is repeatable: another flush on a drained core reports the same end again.
    EXPECT_EQ(CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush), kCoreDrained);
    CoreDestroy(core);
}

// Decodes the whole stream under the given limits and counts the pictures. A failed creation gives
// -1, so a result of 0 means that the core was created but delivered nothing.
int CountPictures(const std::vector<uint8_t> &data, int widthMbs, int heightMbs, int refs) {
    CoreAttributes attrs{};
    attrs.word[2] = widthMbs;
    attrs.word[3] = heightMbs;
    attrs.word[4] = refs;
    H264Core *core = nullptr;
    if (CoreCreate(attrs, &core) != 0) return -1;
    CorePicture pic;
    int n = 0;
    int rc = CoreDecodeFrame(core, data.data(), int32_t(data.size()), 0, &pic, kCoreFlagFlush);
    for (; rc == kCoreOk; rc = CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush)) ++n;
    CoreDestroy(core);
    return n;
}

// Parameter sets beyond the size and reference count given at creation are refused.
TEST(CoreApi, AttributesLimitTheStreams) {
    auto qcif = Stream("BA1_Sony_D.jsv");  // 11x9 macroblocks, one reference frame
    ASSERT_FALSE(qcif.empty());
    EXPECT_EQ(CountPictures(qcif, 11, 9, 1), 17);
    // One macroblock too few in either direction refuses the stream, while the exact fit above
    // passes. The stream is 176x144, which is 11x9 macroblocks of 16.
    EXPECT_EQ(CountPictures(qcif, 10, 9, 1), 0);
    EXPECT_EQ(CountPictures(qcif, 11, 8, 1), 0);
    EXPECT_EQ(CountPictures(qcif, 11, 5, 1), 17);  // below 6..256 means the default 68
    EXPECT_EQ(CountPictures(qcif, 1, 9, 1), 17);   // below 2..352 means the default 120
    auto multi = Stream("MR1_BT_A.h264");          // needs more than four reference frames
    ASSERT_FALSE(multi.empty());
    EXPECT_EQ(CountPictures(multi, 0, 0, 0), 0);  // 0 means four
    EXPECT_GT(CountPictures(multi, 0, 0, 16), 0);
}

// SEI payload type 240 becomes the user-data block of the pictures that follow it.
TEST(CoreApi, UserDataFollowsPictures) {
    auto data = Stream("BA1_Sony_D.jsv");
    ASSERT_FALSE(data.empty());
    // Insert the SEI unit before the second slice unit.
    size_t slices = 0, at = 0;
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        // The low five bits of the byte after the start code are the unit type, and 1 to 5 are
        // slice data. The increment comes last in the condition, so parameter sets and other units
        // are not counted.
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) <= 5 &&
            (data[i + 3] & 0x1f) >= 1 && ++slices == 2) {
            at = i;
            break;
        }
    }
    ASSERT_GT(at, 0u);
    // Start code, unit type 6, payload type 240, size 4, four payload bytes, then the stop bit.
    // The payload starts at offset 6, which the comparison below relies on.
    const uint8_t sei[] = {0, 0, 1, 0x06, 240, 4, 0x11, 0x22, 0x33, 0x44, 0x80};
    data.insert(data.begin() + std::ptrdiff_t(at), sei, sei + sizeof(sei));
    CoreAttributes attrs{};
    H264Core *core = nullptr;
    ASSERT_EQ(CoreCreate(attrs, &core), 0);
    CorePicture pic;
    int withData = 0, without = 0;
    int rc = CoreDecodeFrame(core, data.data(), int32_t(data.size()), 0, &pic, kCoreFlagFlush);
    for (; rc == kCoreOk; rc = CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush)) {
        if (pic.userData) {
            ++withData;
            ASSERT_EQ(pic.userDataSize, 4);
            EXPECT_EQ(std::memcmp(pic.userData, sei + 6, 4), 0);
        } else {
            ++without;
        }
    }
    // Of the 17 pictures only the first precedes the unit. The block stays attached to all 16
    // later ones, not just to the next.
    EXPECT_EQ(without, 1);
    EXPECT_EQ(withData, 16);
    CoreDestroy(core);
}

// Each picture carries the pts of the input piece that held its first slice,
// even though a unit completes only when the next start code arrives.
TEST(CoreApi, PtsFollowsThePieceHoldingTheSlice) {
    auto data = Stream("BA1_Sony_D.jsv");
    ASSERT_FALSE(data.empty());
    std::vector<size_t> cuts;
    // The i > 40 condition leaves the first slice without a cut, so it shares piece 0 with the
    // parameter sets and its picture gets pts 0. Each later slice opens a new piece: for a start
    // code at 1000 the cut is at 1002, so two zeros end one piece and the 1 begins the next.
    for (size_t i = 1; i + 3 < data.size(); ++i) {
        int type = data[i + 3] & 0x1f;
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (type == 1 || type == 5) && i > 40)
            cuts.push_back(i + 2);  // split inside the start code on purpose
    }
    cuts.push_back(data.size());
    CoreAttributes attrs{};
    H264Core *core = nullptr;
    ASSERT_EQ(CoreCreate(attrs, &core), 0);
    CorePicture pic;
    std::vector<int64_t> seen;
    size_t pos = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        // Piece k has pts k * 100. The calls without data pass -1, so a picture stamped with the
        // pts of the fetching call would show up in the comparison.
        int rc = CoreDecodeFrame(core, data.data() + pos, int32_t(cuts[k] - pos), int64_t(k) * 100, &pic, 0);
        pos = cuts[k];
        for (; rc == kCoreOk; rc = CoreDecodeFrame(core, nullptr, 0, -1, &pic, 0)) seen.push_back(pic.pts);
    }
    // No start code follows the last slice, so its picture comes out only on flush.
    for (int rc; (rc = CoreDecodeFrame(core, nullptr, 0, -1, &pic, kCoreFlagFlush)) == kCoreOk;)
        seen.push_back(pic.pts);
    CoreDestroy(core);
    ASSERT_EQ(seen.size(), 17u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int64_t(i) * 100) << i;
}

TEST(Robustness, TruncatedStreamsEndCleanly) {
    auto data = Stream("SVA_BA1_B.264");
    ASSERT_FALSE(data.empty());
    int full = DecodeBuffer(data, 4096).pictures;
    // The cuts range from a few bytes at the head of the stream to all but the last 11. How many
    // pictures survive is left open; a shortened stream just may not yield more than the full one.
    for (size_t cut : {size_t(5), size_t(40), data.size() / 7, data.size() / 3, data.size() - 11}) {
        std::vector<uint8_t> part(data.begin(), data.begin() + std::ptrdiff_t(cut));
        DecodeResult r = DecodeBuffer(part, 4096);
        EXPECT_LE(r.pictures, full) << "cut at " << cut;
    }
}

TEST(Robustness, CorruptedStreamsEndCleanly) {
    // A fixed seed makes the same bits flip on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (const char *name : {"BA1_Sony_D.jsv", "MR1_BT_A.h264", "CVPCMNL1_SVA_C.264", "CI_MW_D.264"}) {
        auto data = Stream(name);
        ASSERT_FALSE(data.empty());
        for (int round = 0; round < 6; ++round) {
            auto copy = data;
            // Flips one bit of a random byte, 30 times per copy. The result of the decode is
            // ignored: the test passes if the call returns.
            for (int k = 0; k < 30; ++k) copy[rng() % copy.size()] ^= uint8_t(1u << (rng() % 8));
            DecodeBuffer(copy, 1 + rng() % 8192);
        }
    }
}

// A picture that lost one of its slices is delivered as damaged, its missing
// macroblocks taken from the picture before; the pictures before it are untouched.
TEST(Robustness, APictureMissingASliceIsMarkedDamaged) {
    auto data = Stream("BA1_FT_C.264");  // two slices per P picture
    ASSERT_FALSE(data.empty());
    // Slice units by start, and whether each opens a picture (first_mb_in_slice 0).
    std::vector<size_t> starts;
    // Stops four bytes before the end, since the loop below reads the unit header at +3 and the
    // first slice header byte at +4.
    for (size_t i = 0; i + 4 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i);
    std::vector<size_t> pictureStarts, continuations;
    for (size_t k = 0; k < starts.size(); ++k) {
        // first_mb_in_slice opens the slice header as an Exp-Golomb code, where 0 is the single
        // bit 1. A set top bit therefore means macroblock 0, the start of a picture; other values
        // begin with a 0 bit.
        const int type = data[starts[k] + 3] & 31;
        if (type != 1 && type != 5) continue;
        ((data[starts[k] + 4] & 0x80) ? pictureStarts : continuations).push_back(k);
    }
    ASSERT_GE(pictureStarts.size(), 5u);
    // The second slice of the fourth picture goes missing.
    size_t drop = 0;
    // The lists hold indices into starts, not byte offsets. A match lies beyond pictureStarts[3],
    // so it cannot be 0, and 0 can stand for none found.
    for (size_t k : continuations)
        if (k > pictureStarts[3] && k < pictureStarts[4]) drop = k;
    ASSERT_NE(drop, 0u);
    // Joins the bytes before the dropped unit to those from the next start code on. starts[drop +
    // 1] exists because drop lies below pictureStarts[4].
    std::vector<uint8_t> damaged(data.begin(), data.begin() + std::ptrdiff_t(starts[drop]));
    damaged.insert(damaged.end(), data.begin() + std::ptrdiff_t(starts[drop + 1]), data.end());

    const DecodeResult whole = DecodeBuffer(data, 0, true);
    const DecodeResult lost = DecodeBuffer(damaged, 0, true);
    EXPECT_EQ(whole.damaged, 0);
    EXPECT_EQ(lost.pictures, whole.pictures);
    EXPECT_GE(lost.damaged, 1) << "the picture without its slice counts as damaged";
    // I420 takes one and a half bytes per pixel: 176x144 would make 38016.
    const size_t pictureBytes = size_t(whole.width) * size_t(whole.height) * 3 / 2;
    ASSERT_GE(lost.yuv.size(), 4 * pictureBytes);
    EXPECT_TRUE(std::equal(lost.yuv.begin(), lost.yuv.begin() + std::ptrdiff_t(3 * pictureBytes), whole.yuv.begin()));
    // The fourth picture has to differ, which shows that the removed slice mattered to the output.
    // Like the check of the first three, this counts on pictures leaving in decoding order.
    EXPECT_FALSE(std::equal(lost.yuv.begin() + std::ptrdiff_t(3 * pictureBytes),
                            lost.yuv.begin() + std::ptrdiff_t(4 * pictureBytes),
                            whole.yuv.begin() + std::ptrdiff_t(3 * pictureBytes)));
}

TEST(Robustness, RandomBytesEndCleanly) {
    std::mt19937 rng(99);
    auto sps = Stream("BA1_Sony_D.jsv");
    ASSERT_GT(sps.size(), 40u);
    for (int round = 0; round < 40; ++round) {
        // Valid parameter sets first so that random slices get parsed deeply.
        std::vector<uint8_t> data(sps.begin(), sps.begin() + 30);
        // Between 2000 and 21999 steps, about one in 500 of which writes a start code with a slice
        // header byte: 0x65 is type 5, 0x41 type 1. The random bytes after it are then parsed as a
        // slice.
        size_t n = 2000 + rng() % 20000;
        for (size_t i = 0; i < n; ++i) {
            if (rng() % 500 == 0) {
                const uint8_t sc[] = {0, 0, 1, uint8_t((rng() % 2) ? 0x65 : 0x41)};
                data.insert(data.end(), sc, sc + 4);
            } else {
                data.push_back(uint8_t(rng()));
            }
        }
        // Pieces of 1 to 4096 bytes, so units are also split at arbitrary places.
        DecodeBuffer(data, 1 + rng() % 4096);
    }
}

}  // namespace
}  // namespace vireo::h264::test

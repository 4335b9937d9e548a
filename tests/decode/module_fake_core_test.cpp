// CLS_H264Decoder over a scripted stand-in core: what the module does with the
// pictures a core delivers (packing, field pairs, damaged pictures, user data),
// independent of any real decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/decode/h264/h264_decoder.h"
#include "tests/decode/decode_test_util.h"

namespace {

using namespace vireo::h264;
using dectest::Bytes;

// One answer of the stand-in core: a result and, for 0, the picture.
struct Answer {
    int result;
    CorePicture picture;
};

// The script and the log of one test. Every decoder built in that test shares it, because
// ScriptCreate hands out the same object each time.
struct ScriptedCore {
    std::deque<Answer> answers;  // popped by calls that carry data or follow a delivered picture
    // One entry per decode call, logged before the script is consulted, so its size is the number
    // of calls made.
    std::vector<int32_t> flags;
    CoreAttributes attrs{};
};
// The create callback gets no context argument, so the script reaches it through this pointer. It
// must be set before Build, since ScriptCreate writes through it.
ScriptedCore *g_core = nullptr;

int ScriptCreate(const CoreAttributes &a, H264Core **out) {
    g_core->attrs = a;
    *out = reinterpret_cast<H264Core *>(g_core);
    return 0;
}
// Nothing to free: the handle is the fixture's own member, not an allocation.
void ScriptDestroy(H264Core *) {}
int ScriptDecode(H264Core *core, const uint8_t *, int32_t, int64_t, CorePicture *pic, int32_t flags) {
    auto *s = reinterpret_cast<ScriptedCore *>(core);
    s->flags.push_back(flags);
    // An exhausted script never yields a picture, so a caller that loops until the pictures stop
    // will end, with or without the flush flag.
    if (s->answers.empty()) return (flags & kCoreFlagFlush) ? kCoreDrained : kCoreNeedMore;
    Answer a = s->answers.front();
    s->answers.pop_front();
    // Copies the plane pointers, not the samples, and leaves the caller's picture alone on any
    // other result.
    if (a.result == kCoreOk) *pic = a.picture;
    return a.result;
}

const CoreBinding kScripted{ScriptCreate, ScriptDestroy, ScriptDecode};

// A picture with planes of constant values and a stride wider than the picture.
struct Planes {
    // stride must stay declared before the vectors, whose sizes are computed from it during
    // construction.
    int width, height, stride;
    std::vector<uint8_t> y, cb, cr;
    // For 32x16 the stride is 64, so luma takes 1024 bytes and each chroma plane 512, that is 8
    // rows at the same stride as luma.
    Planes(int w, int h, uint8_t vy, uint8_t vcb, uint8_t vcr)
        : width(w),
          height(h),
          stride(w + 32),
          y(static_cast<size_t>(stride) * h, vy),
          cb(static_cast<size_t>(stride) * h / 2, vcb),
          cr(static_cast<size_t>(stride) * h / 2, vcr) {}
    // The result borrows this object's vectors, so the Planes must outlive the Decode calls that
    // use it. A structure of 0 is a whole frame, 1 the top field and 2 the bottom one; for a
    // field, height counts that field's lines only.
    CorePicture Picture(int structure, int error = 0) {
        CorePicture p{};
        p.plane[0] = y.data();
        p.plane[1] = cb.data();
        p.plane[2] = cr.data();
        p.width = width;
        p.height = height;
        p.strideY = stride;
        p.strideC = stride;
        p.structure = structure;
        p.error = error;
        return p;
    }
};

Bytes Record() {
    return dectest::FrameRecord(Bytes{0, 0, 1, 0x65, 0x88}, 1234);
}

class FakeCoreTest : public testing::Test {
protected:
    void SetUp() override {
        g_core = &core_;
        decoder_ = CLS_H264Decoder::Build(kScripted, DecodeSizeRecord{64, 64});
        ASSERT_TRUE(decoder_);
    }
    // decoder_ is destroyed after this, with the fixture's members; that works because
    // ScriptDestroy does not touch g_core.
    void TearDown() override { g_core = nullptr; }

    int DecodeOnce(DecOut *out) {
        const Bytes rec = Record();
        return decoder_->Decode(rec.data(), static_cast<int32_t>(rec.size()), out);
    }

    ScriptedCore core_;
    // Declared after core_ so that it is destroyed first, while the core it holds still exists.
    std::unique_ptr<CLS_H264Decoder> decoder_;
};

TEST_F(FakeCoreTest, CoreIsCreatedWithTheModulesAttributes) {
    auto other = CLS_H264Decoder::Build(kScripted, DecodeSizeRecord{1920, 1088});
    ASSERT_TRUE(other);
    // Words 2 and 3 are the size in 16-sample macroblocks: 1920 / 16 = 120 and 1088 / 16 = 68.
    const int32_t expected[8] = {0, 0, 120, 68, 4, 0x10, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(core_.attrs.word[i], expected[i]) << "word " << i;
    // Each Build overwrites core_.attrs, so the checks below see this size: 350 / 16 = 21.9 gives
    // 22 and 290 / 16 = 18.1 gives 19.
    auto odd = CLS_H264Decoder::Build(kScripted, DecodeSizeRecord{350, 290});
    ASSERT_TRUE(odd);
    EXPECT_EQ(core_.attrs.word[2], 22);  // rounded up
    EXPECT_EQ(core_.attrs.word[3], 19);
}

TEST_F(FakeCoreTest, FramePictureIsPackedAndTheLastOfTheCallIsKept) {
    Planes first(32, 16, 10, 20, 30), second(48, 32, 50, 60, 70);
    // Both pictures answer a single Decode. A third call finds the script empty and gets
    // kCoreNeedMore, which ends the collecting.
    core_.answers = {{kCoreOk, first.Picture(0)}, {kCoreOk, second.Picture(0)}};
    DecOut out;
    ASSERT_EQ(DecodeOnce(&out), 0);
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.height, 32);
    // 1536 luma bytes plus two chroma planes of 384 make 2304. The source stride of 80 must not
    // show, so Cb starts at 1536 and Cr at 1920.
    EXPECT_EQ(out.pictureSize, 48 * 32 * 3 / 2);
    EXPECT_EQ(out.timestamp, 1234u);
    ASSERT_NE(out.picture, nullptr);
    const uint8_t *p = out.picture;
    EXPECT_TRUE(std::all_of(p, p + 48 * 32, [](uint8_t v) { return v == 50; }));
    EXPECT_TRUE(std::all_of(p + 48 * 32, p + 48 * 32 + 24 * 16, [](uint8_t v) { return v == 60; }));
    EXPECT_TRUE(std::all_of(p + 48 * 32 + 24 * 16, p + 48 * 32 * 3 / 2, [](uint8_t v) { return v == 70; }));
    // Data went in once; every later call only collects.
    EXPECT_EQ(core_.flags, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(FakeCoreTest, DamagedPictureIsDroppedAndTheNextCleanOneDelivered) {
    Planes pic(32, 16, 1, 2, 3);
    core_.answers = {{kCoreOk, pic.Picture(0, 1)}};
    DecOut out;
    EXPECT_EQ(DecodeOnce(&out), -1);
    EXPECT_EQ(out.pictureSize, 0);
    core_.answers = {{kCoreOk, pic.Picture(0)}};
    EXPECT_EQ(DecodeOnce(&out), 0);
    EXPECT_EQ(out.pictureSize, 32 * 16 * 3 / 2);

    // A picture with a plane missing is not taken either.
    CorePicture missing = pic.Picture(0);
    missing.plane[2] = nullptr;
    core_.answers = {{kCoreOk, missing}};
    EXPECT_EQ(DecodeOnce(&out), -1);
}

TEST_F(FakeCoreTest, FieldPairBecomesOneFrameOfTwiceTheFieldHeight) {
    Planes top(32, 16, 100, 110, 120), bottom(32, 16, 200, 210, 220);
    core_.answers = {{kCoreOk, top.Picture(1)}};
    DecOut out;
    EXPECT_EQ(DecodeOnce(&out), -1);  // the first field gives no picture
    EXPECT_EQ(out.pictureSize, 0);

    // The top field has to survive inside the decoder between the two Decode calls, as this script
    // holds only the bottom one.
    core_.answers = {{kCoreOk, bottom.Picture(2)}};
    ASSERT_EQ(DecodeOnce(&out), 0);
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 32);
    EXPECT_EQ(out.pictureSize, 32 * 16 * 3);
    // No earlier pair to compare with: the fields are woven line by line.
    const uint8_t *y = out.picture;
    for (int row = 0; row < 32; ++row) EXPECT_EQ(y[row * 32 + 5], row % 2 ? 200 : 100) << "row " << row;
    const uint8_t *cb = y + 32 * 32;
    for (int row = 0; row < 16; ++row) EXPECT_EQ(cb[row * 16 + 3], row % 2 ? 210 : 110) << "cb row " << row;
    const uint8_t *cr = cb + 16 * 16;
    // Rows are 16 bytes here, so offset 0 is a top-field line and offset 16 the bottom-field line
    // below it.
    EXPECT_EQ(cr[0], 120);
    EXPECT_EQ(cr[16], 220);
}

TEST_F(FakeCoreTest, UserDataBecomesOverlayTextThree) {
    Planes pic(32, 16, 1, 2, 3);
    // Three little-endian 16-bit values, x, y and text length, then the text without a terminator:
    // 6 + 5 = 11 bytes.
    const uint8_t block[] = {16, 0, 16, 0, 5, 0, 'h', 'e', 'l', 'l', 'o'};
    CorePicture withText = pic.Picture(0);
    withText.userData = block;
    withText.userDataSize = sizeof block;
    core_.answers = {{kCoreOk, withText}};
    DecOut out;
    ASSERT_EQ(DecodeOnce(&out), 0);
    EXPECT_STREQ(out.text3, "hello");
    EXPECT_EQ(out.text3X, 16);
    EXPECT_EQ(out.text3Y, 16);
    EXPECT_EQ(out.text1[0], 0);
    EXPECT_EQ(out.text2[0], 0);

    // The text stays with the instance for later records.
    core_.answers = {{kCoreOk, pic.Picture(0)}};
    ASSERT_EQ(DecodeOnce(&out), 0);
    EXPECT_STREQ(out.text3, "hello");
}

TEST(UserDataBlock, AcceptsOnlyBlocksOfSixTo254BytesWithShortText) {
    struct Case {
        int size;
        int textLength;
        bool accepted;
    } cases[] = {
        {11, 5, true},   {6, 0, true},      {254, 247, true}, {5, 0, false},
        {255, 5, false}, {254, 248, false}, {11, 200, true},  // a text longer than its block is cut to the block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " text " << c.textLength);
        // At least six bytes are allocated so that the header writes below stay in bounds for the
        // size 5 case; the parser is still told 5.
        std::vector<uint8_t> block(static_cast<size_t>(std::max(c.size, 6)), 'A');  // the header is always there
        block[0] = 7;
        block[1] = 1;  // x = 263
        block[2] = 9;
        block[3] = 0;
        block[4] = static_cast<uint8_t>(c.textLength);
        block[5] = static_cast<uint8_t>(c.textLength >> 8);
        OverlayText text;
        ASSERT_EQ(ParseUserDataBlock(block.data(), c.size, &text), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(text.x, 263);
        EXPECT_EQ(text.y, 9);
        // The block holds no terminator after its text, so strlen also proves that the parser adds
        // one. For size 11 and length 200 the result is min(200, 5) = 5.
        EXPECT_EQ(std::strlen(text.text), static_cast<size_t>(std::min(c.textLength, c.size - 6)));
    }
}

TEST_F(FakeCoreTest, LengthChecksRefuseTheRecordAndClearDecOut) {
    Bytes rec = Record();
    DecOut out;
    const auto decode = [&](const Bytes &r, size_t passed) {
        // A nonzero fill first, so that zeros afterwards can only come from Decode.
        std::memset(&out, 0xAB, sizeof out);
        return decoder_->Decode(r.data(), static_cast<int32_t>(passed), &out);
    };
    const auto cleared = [&] {
        const auto *b = reinterpret_cast<const uint8_t *>(&out);
        return std::all_of(b, b + sizeof out, [](uint8_t v) { return v == 0; });
    };
    EXPECT_EQ(decode(rec, rec.size() - 1), -1);  // header announces more than was passed
    EXPECT_TRUE(cleared());

    Bytes big = rec;
    // The buffer is larger than the announced length, so the refusal comes from the size limit and
    // not from the check before it.
    big.resize(0x200000 + 64);
    vireo::PutLe32(big.data() + 4, 0x200000);
    EXPECT_EQ(decode(big, big.size()), -1);  // 2 MB or more
    EXPECT_TRUE(cleared());
    vireo::PutLe32(big.data() + 4, 0x200000 - 1);
    // One byte under the limit passes the size check, leaving the video length at offset 20 to
    // fail: 6144 + 10240 + 1 = 16385 for the 64x64 instance.
    vireo::PutLe32(big.data() + 20, 64 * 64 * 3 / 2 + 10240 + 1);
    EXPECT_EQ(decode(big, big.size()), -1);  // video longer than the staging buffer
    EXPECT_TRUE(cleared());
    EXPECT_TRUE(core_.flags.empty());  // the core never saw any of them
}

TEST_F(FakeCoreTest, FeedStreamReportsEveryPictureAndFlushes) {
    Planes a(32, 16, 1, 1, 1), b(32, 16, 2, 2, 2);
    // b sits behind a kCoreNeedMore, so it arrives only if the module keeps calling after that
    // answer, as the requested flush makes it do.
    core_.answers = {{kCoreOk, a.Picture(0)}, {kCoreNeedMore, {}}, {kCoreOk, b.Picture(0)}};
    std::vector<uint8_t> seen;
    // The first luma byte identifies the picture, 1 for a and 2 for b, so seen records both the
    // count and the order.
    const PictureSink sink = [&](const TakenPicture &p) { seen.push_back(p.data[0]); };
    const uint8_t data[] = {0, 0, 1, 0x65};
    decoder_->FeedStream(data, sizeof data, true, sink);
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2}));
    // Three scripted answers take at least three calls; the assertion also guards the element
    // accesses below.
    ASSERT_GE(core_.flags.size(), 3u);
    EXPECT_EQ(core_.flags[0], 0);
    EXPECT_EQ(core_.flags.back(), kCoreFlagFlush);
}

}  // namespace

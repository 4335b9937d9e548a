// The built-in module's exported entry points, and decoding real streams
// through them frame record by frame record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/decode/h264/module_internal.h"
#include "tests/decode/decode_test_util.h"
#include "vireo/h264module.h"

namespace {

using dectest::Bytes;

class ModuleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Initial(), 0); }
    void TearDown() override { Cleanup(); }
};

TEST_F(ModuleTest, SixtyFourHandlesThenNone) {
    std::vector<int32_t> handles;
    for (int i = 0; i < 64; ++i) {
        int32_t h = -1;
        ASSERT_EQ(Create(&h, DecodeSizeRecord{352, 288}), 0) << i;
        EXPECT_EQ(h, i);  // lowest free slot
        handles.push_back(h);
    }
    int32_t h = -1;
    EXPECT_EQ(Create(&h, DecodeSizeRecord{352, 288}), -1);
    Release(17);
    ASSERT_EQ(Create(&h, DecodeSizeRecord{352, 288}), 0);
    EXPECT_EQ(h, 17);
}

TEST_F(ModuleTest, BadHandlesAreRefused) {
    int32_t h = -1;
    ASSERT_EQ(Create(&h, DecodeSizeRecord{352, 288}), 0);
    const Bytes rec = dectest::FrameRecord(Bytes{0, 0, 1, 0x09, 0x10});
    DecOut out{};
    for (int32_t bad : {-1, 64, 5}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Decode(bad, rec.data(), static_cast<int32_t>(rec.size()), &out), -1);
        EXPECT_EQ(ClearBuf(bad), -1);
        Release(bad);  // nothing happens
    }
    EXPECT_EQ(ClearBuf(h), 0);  // the real instance is untouched
}

TEST_F(ModuleTest, CreateAndReleaseOnSeveralThreadsNeverShareASlot) {
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    std::vector<std::atomic<int>> owner(64);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                int32_t h = -1;
                if (Create(&h, DecodeSizeRecord{16, 16}) != 0) continue;
                int expected = 0;
                if (!owner[h].compare_exchange_strong(expected, t + 1)) ++clashes;
                owner[h].store(0);
                Release(h);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(clashes.load(), 0);
}

// Decodes records in turn; collects the pictures DecOut hands out, then the
// pictures a final flush delivers.
struct Decoded {
    std::vector<int> results;
    std::vector<Bytes> pictures;
};

// refs: reference frames the instance accepts (0: the module's own limit).
Decoded DecodeRecords(const std::vector<Bytes> &payloads, DecodeSizeRecord size, bool flush = true, int refs = 0) {
    Decoded d;
    int32_t h = -1;
    if ((refs ? vireo::h264::CreateWithReferenceFrames(&h, size.width, size.height, refs) : Create(&h, size)) != 0)
        return d;
    DecOut out;
    for (const Bytes &p : payloads) {
        const Bytes rec = dectest::FrameRecord(p);
        std::memset(&out, 0, sizeof out);
        d.results.push_back(Decode(h, rec.data(), static_cast<int32_t>(rec.size()), &out));
        if (out.pictureSize > 0) d.pictures.emplace_back(out.picture, out.picture + out.pictureSize);
    }
    if (flush) {
        vireo::h264::FeedStream(h, nullptr, 0, true, [&](const vireo::h264::TakenPicture &p) {
            d.pictures.emplace_back(p.data, p.data + p.size);
        });
    }
    Release(h);
    return d;
}

class StreamTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        const std::string path = dectest::SharedStream("BA1_Sony_D.jsv");
        ASSERT_TRUE(std::filesystem::exists(path)) << "missing test stream " << path;
        nals_ = dectest::SplitNals(dectest::ReadFile(path));
        ASSERT_GT(nals_.size(), 10u);
    }
    std::vector<Bytes> nals_;
};

TEST_F(StreamTest, FirstPictureComesWithTheSecondRecord) {
    const std::vector<Bytes> units = dectest::AccessUnits(nals_);
    const Decoded d = DecodeRecords({units[0], units[1]}, DecodeSizeRecord{352, 288}, false);
    ASSERT_EQ(d.results.size(), 2u);
    EXPECT_EQ(d.results[0], -1);  // its slice waits for the next start code
    EXPECT_EQ(d.results[1], 0);
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].size(), 176u * 144 * 3 / 2);
}

TEST_F(StreamTest, RecordBoundariesDoNotChangeThePictures) {
    const Decoded byPicture = DecodeRecords(dectest::AccessUnits(nals_), DecodeSizeRecord{352, 288});
    ASSERT_GT(byPicture.pictures.size(), 10u);

    // One NAL unit per record, and pairs of units starting at the second one.
    const Decoded byNal = DecodeRecords(nals_, DecodeSizeRecord{352, 288});
    std::vector<Bytes> pairs = {nals_[0]};
    for (size_t i = 1; i < nals_.size(); i += 2) {
        Bytes p = nals_[i];
        if (i + 1 < nals_.size()) p.insert(p.end(), nals_[i + 1].begin(), nals_[i + 1].end());
        pairs.push_back(p);
    }
    const Decoded byPair = DecodeRecords(pairs, DecodeSizeRecord{352, 288});
    EXPECT_TRUE(byNal.pictures == byPicture.pictures);
    EXPECT_TRUE(byPair.pictures == byPicture.pictures);
}

// For each record of an in-order stream, the picture of the record before it,
// as the whole stream decodes: the decoder holds nothing back beyond the last
// slice that waits for the next start code.
void ExpectEachPictureWithTheNextRecord(const std::vector<Bytes> &units, int delay = 0) {
    Bytes whole;
    for (const Bytes &u : units) whole.insert(whole.end(), u.begin(), u.end());
    std::vector<Bytes> reference;
    int32_t h = -1;
    ASSERT_EQ(vireo::h264::CreateWithReferenceFrames(&h, 352, 288, 16, true), 0);
    vireo::h264::FeedStream(
        h, whole.data(), static_cast<int32_t>(whole.size()), true,
        [&](const vireo::h264::TakenPicture &p) { reference.emplace_back(p.data, p.data + p.size); });
    Release(h);
    ASSERT_EQ(reference.size(), units.size());

    ASSERT_EQ(vireo::h264::CreateWithReferenceFrames(&h, 352, 288, 16), 0);
    for (size_t n = 0; n < units.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "record " << n);
        const Bytes rec = dectest::FrameRecord(units[n]);
        DecOut out;
        const int r = Decode(h, rec.data(), static_cast<int32_t>(rec.size()), &out);
        if (n < static_cast<size_t>(delay) + 1) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_EQ(r, 0);
        const size_t shown = n - 1 - static_cast<size_t>(delay);
        EXPECT_TRUE(Bytes(out.picture, out.picture + out.pictureSize) == reference[shown]) << "picture " << shown;
    }
    Release(h);
}

TEST_F(ModuleTest, InOrderStreamsGiveEachPictureWithTheNextRecord) {
    for (const char *name :
         {"BA1_Sony_D.jsv", "BA_MW_D.264", "BANM_MW_D.264", "CI_MW_D.264", "CVPCMNL1_SVA_C.264", "MIDR_MW_D.264",
          "MPS_MW_A.264", "MR1_BT_A.h264", "MR2_MW_A.264", "NRF_MW_E.264", "SVA_BA1_B.264", "SVA_NL2_E.264"}) {
        SCOPED_TRACE(name);
        const std::string path = dectest::SharedStream(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << "missing test stream " << path;
        ExpectEachPictureWithTheNextRecord(dectest::AccessUnits(dectest::SplitNals(dectest::ReadFile(path))));
    }
}

// The sequence parameter set of CVPCMNL1_SVA_C (Main, 352x288, POC type 0, two
// reference frames) with the constraint flags and the VUI's reordering chosen
// here: the same pictures under every output rule.
Bytes CvpcmSps(uint8_t constraints, int vuiReorder) {
    dectest::BitWriter w;
    w.U(8, 77);
    w.U(8, constraints);
    w.U(8, 40);
    w.Ue(0);   // seq_parameter_set_id
    w.Ue(12);  // log2_max_frame_num_minus4
    w.Ue(0);   // pic_order_cnt_type
    w.Ue(4);   // log2_max_pic_order_cnt_lsb_minus4
    w.Ue(2);   // max_num_ref_frames
    w.U(1, 0);
    w.Ue(21);
    w.Ue(17);
    w.U(1, 1);  // frame_mbs_only_flag
    w.U(1, 1);  // direct_8x8_inference_flag
    w.U(1, 0);  // frame_cropping_flag
    w.U(1, vuiReorder >= 0);
    if (vuiReorder >= 0) {
        w.U(8, 0);  // nothing but the bitstream restriction
        w.U(1, 1);
        w.U(1, 1);
        for (uint32_t v : {2u, 1u, 16u, 16u, static_cast<uint32_t>(vuiReorder), 4u}) w.Ue(v);
    }
    return w.Nal(0x27);
}

TEST_F(ModuleTest, MainProfileWithoutReorderingWaitsOnlyWhatItIsTold) {
    const std::string path = dectest::SharedStream("CVPCMNL1_SVA_C.264");
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing test stream " << path;
    std::vector<Bytes> nals = dectest::SplitNals(dectest::ReadFile(path));
    ASSERT_EQ(dectest::NalType(nals[0]), 7);
    // The stream's own set, rebuilt: the builder is right.
    const Bytes own = CvpcmSps(0xE0, -1);
    Bytes first(nals[0].begin() + 3, nals[0].end());  // after the start code
    while (first.back() == 0) first.pop_back();       // the next start code's leading zero
    EXPECT_TRUE(first == Bytes(own.begin() + 4, own.end()));
    struct Case {
        const char *name;
        uint8_t constraints;
        int vuiReorder;
        int delay;
    } cases[] = {
        {"nothing said: the first picture waits for the next", 0x40, -1, 1},
        {"VUI: no reordering", 0x40, 0, 0},
        {"VUI: two pictures of reordering", 0x40, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> units = dectest::AccessUnits(nals);
        for (Bytes &u : units) {
            std::vector<Bytes> parts = dectest::SplitNals(u);
            Bytes rebuilt;
            for (const Bytes &n : parts) {
                const Bytes &use = dectest::NalType(n) == 7 ? CvpcmSps(c.constraints, c.vuiReorder) : n;
                rebuilt.insert(rebuilt.end(), use.begin(), use.end());
            }
            u = rebuilt;
        }
        ExpectEachPictureWithTheNextRecord(units, c.delay);
    }
}

// A B-pyramid stream as x264 writes it (its VUI announces two pictures of
// reordering): each record's picture comes exactly that much later, in order.
TEST_F(ModuleTest, BPyramidStreamWaitsOnlyTheVuiDepth) {
    const auto dir = std::filesystem::temp_directory_path() / ("vireo_bpyramid_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string stream = (dir / "b.264").string();
    const std::string make =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 20 "
        "-pix_fmt yuv420p -f rawvideo - | x264 --quiet --threads 1 --input-res 176x144 --profile "
        "high --bframes 3 --b-pyramid normal --keyint 10 -o " +
        stream + " - > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::vector<Bytes> units = dectest::AccessUnits(dectest::SplitNals(dectest::ReadFile(stream)));
    std::filesystem::remove_all(dir);
    ASSERT_EQ(units.size(), 20u);
    ExpectEachPictureWithTheNextRecord(units, 2);
}

// Streams that reorder, with and without a VUI, IDRs and MMCO 5 among them: one
// access unit per record, then the flush, gives every picture exactly once.
TEST_F(ModuleTest, ReorderingStreamsLoseNoPictureThroughDecode) {
    for (const char *name : {"CABA3_SVA_B.264", "CACQP3_Sony_D.jsv", "CVWP2_TOSHIBA_E.264", "MR1_MW_A.264",
                             "Cisco_Men_whisper_640x320_CABAC_Bframe_9.264"}) {
        SCOPED_TRACE(name);
        const std::string path = dectest::SharedStream(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << "missing test stream " << path;
        const std::vector<Bytes> units = dectest::AccessUnits(dectest::SplitNals(dectest::ReadFile(path)));
        const Decoded d = DecodeRecords(units, DecodeSizeRecord{640, 352}, true, 16);
        EXPECT_EQ(d.pictures.size(), units.size());
    }
}

TEST_F(StreamTest, ClearBufKeepsTheCoreState) {
    const std::vector<Bytes> units = dectest::AccessUnits(nals_);
    int32_t h = -1;
    ASSERT_EQ(Create(&h, DecodeSizeRecord{352, 288}), 0);
    DecOut out;
    const Bytes first = dectest::FrameRecord(units[0]);
    EXPECT_EQ(Decode(h, first.data(), static_cast<int32_t>(first.size()), &out), -1);
    EXPECT_EQ(ClearBuf(h), 0);
    // The pending slice of the first record still completes with the next one.
    const Bytes second = dectest::FrameRecord(units[1]);
    EXPECT_EQ(Decode(h, second.data(), static_cast<int32_t>(second.size()), &out), 0);
}

// SEI of payload type 240 carrying a UserDataBlock, put before the first slice.
Bytes UserDataSei(uint8_t size, uint16_t textLength, const char *text) {
    Bytes sei = {0,
                 0,
                 0,
                 1,
                 0x06,
                 240,
                 size,
                 16,
                 0,
                 16,
                 0,
                 static_cast<uint8_t>(textLength),
                 static_cast<uint8_t>(textLength >> 8)};
    for (int i = 0; i < size - 6; ++i) sei.push_back(static_cast<uint8_t>(text[i % std::strlen(text)]));
    sei.push_back(0x80);  // rbsp trailing bits
    return sei;
}

TEST_F(StreamTest, UserDataBlockSetsTextThree) {
    struct Case {
        uint8_t size;
        uint16_t textLength;
        const char *expect;
    } cases[] = {{11, 5, "hello"}, {255, 5, ""}, {254, 248, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << int(c.size) << " text " << c.textLength);
        std::vector<Bytes> units = dectest::AccessUnits(nals_);
        const Bytes sei = UserDataSei(c.size, c.textLength, "hello");
        units[0].insert(units[0].begin(), sei.begin(), sei.end());
        int32_t h = -1;
        ASSERT_EQ(Create(&h, DecodeSizeRecord{352, 288}), 0);
        DecOut out{};
        // The first picture taken after the block carries its text.
        for (size_t i = 0; i < units.size() && out.pictureSize == 0; ++i) {
            const Bytes rec = dectest::FrameRecord(units[i]);
            Decode(h, rec.data(), static_cast<int32_t>(rec.size()), &out);
        }
        ASSERT_GT(out.pictureSize, 0);
        EXPECT_STREQ(out.text3, c.expect);
        if (*c.expect) {
            EXPECT_EQ(out.text3X, 16);
            EXPECT_EQ(out.text3Y, 16);
        }
        Release(h);
    }
}

}  // namespace

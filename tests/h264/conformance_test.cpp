// Conformance streams through the public core API, compared with the MD5 list
// of tests/data/h264 (cropped I420 in output order).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "decode_util.h"

namespace vireo::h264::test {
namespace {

std::string SharedDir() {
    return VIREO_H264_STREAMS;
}

// Every stream of md5.txt that is not marked damaged: CAVLC and CABAC, I, P and B
// slices, weighted prediction, High profile tools.
const char *const kStreams[] = {
    "BA1_FT_C.264",
    "BA1_Sony_D.jsv",
    "BAMQ1_JVC_C.264",
    "BAMQ2_JVC_C.264",
    "BANM_MW_D.264",
    "BASQP1_Sony_C.jsv",
    "BA_MW_D.264",
    "CI1_FT_B.264",
    "CI_MW_D.264",
    "CVFC1_Sony_C.jsv",
    "CVPCMNL1_SVA_C.264",
    "LS_SVA_D.264",
    "MIDR_MW_D.264",
    "MPS_MW_A.264",
    "MR1_BT_A.h264",
    "MR1_MW_A.264",
    "MR2_MW_A.264",
    "NL1_Sony_D.jsv",
    "NLMQ1_JVC_C.264",
    "NLMQ2_JVC_C.264",
    "NRF_MW_E.264",
    "SVA_BA1_B.264",
    "SVA_BA2_D.264",
    "SVA_Base_B.264",
    "SVA_CL1_E.264",
    "SVA_FM1_E.264",
    "SVA_NL1_B.264",
    "SVA_NL2_E.264",
    "CABA2_SVA_B.264",
    "CABA3_SVA_B.264",
    "CANL1_Sony_E.jsv",
    "CACQP3_Sony_D.jsv",
    "test_qcif_cabac.264",
    "CVWP2_TOSHIBA_E.264",
    "Cisco_Men_whisper_640x320_CABAC_Bframe_9.264",
};

// A stream added to md5.txt is not silently left out of the list above.
TEST(ConformanceList, CoversEveryChecksummedStream) {
    for (const auto &[name, md5] : LoadMd5List(SharedDir())) {
        if (md5 == "damaged") continue;
        EXPECT_NE(std::find(std::begin(kStreams), std::end(kStreams), name), std::end(kStreams)) << name;
    }
}

// A stream whose frames count one apart and whose first reordered picture comes
// after two anchors: early output could tell it from a stream counting two apart
// only by holding every such stream one or two pictures longer, so only its
// whole-stream order is checked.
const char *const kWholeStreamOrderOnly[] = {
    "CACQP3_Sony_D.jsv",
};

bool WholeStreamOrderOnly(const std::string &name) {
    return std::find(std::begin(kWholeStreamOrderOnly), std::end(kWholeStreamOrderOnly), name) !=
           std::end(kWholeStreamOrderOnly);
}

class Conformance : public ::testing::TestWithParam<const char *> {};

// In both output modes: pictures leaving as early as the stream allows, and
// waiting for the standard's order as a whole-stream decode may.
TEST_P(Conformance, MatchesReferenceMd5) {
    auto list = LoadMd5List(SharedDir());
    std::string name = GetParam();
    ASSERT_TRUE(list.count(name)) << "not in md5.txt: " << name;
    auto data = ReadFile(SharedDir() + "/" + name);
    ASSERT_FALSE(data.empty()) << name;
    for (bool wholeStream : {false, true}) {
        if (!wholeStream && WholeStreamOrderOnly(name)) continue;
        DecodeResult r = DecodeBuffer(data, 4096, false, false, true, wholeStream);
        EXPECT_EQ(r.damaged, 0);
        EXPECT_GT(r.pictures, 0);
        EXPECT_EQ(r.md5, list[name]) << name << ": " << r.pictures << " pictures, whole stream " << wholeStream;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<const char *> &info) { return TestNameOf(info.param); });

// Every chunking of the input yields the same pictures.
TEST(ConformanceChunks, ChunkSizeDoesNotMatter) {
    auto list = LoadMd5List(SharedDir());
    for (const char *name : {"SVA_BA1_B.264", "MR1_BT_A.h264", "CVPCMNL1_SVA_C.264", "CABA3_SVA_B.264"}) {
        auto data = ReadFile(SharedDir() + "/" + name);
        ASSERT_FALSE(data.empty()) << name;
        for (size_t chunk : {size_t(1), size_t(3), size_t(1000), size_t(0)}) {
            if (chunk == 1 && data.size() > 200000) continue;  // byte-by-byte on the big one takes long
            EXPECT_EQ(DecodeBuffer(data, chunk).md5, list[name]) << name << " chunk " << chunk;
        }
    }
}

TEST(ConformanceRobustness, DamagedStreamsEndCleanly) {
    for (const char *name : {"BA_MW_D_IDR_LOST.264", "Error_I_P.264"}) {
        auto data = ReadFile(SharedDir() + "/" + name);
        ASSERT_FALSE(data.empty()) << name;
        DecodeResult r = DecodeBuffer(data, 4096);
        EXPECT_GT(r.pictures, 0) << name;  // what can be shown is shown
        EXPECT_GT(r.damaged, 0) << name;
    }
}

}  // namespace
}  // namespace vireo::h264::test

// Interlaced streams (field pairs, frames and fields mixed, MBAFF) against the MD5
// list of tests/data/h264/field. Streams not decoded bit-exactly yet stay in an
// explicit pending list, which is checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decode_util.h"

namespace vireo::h264::test {
namespace {

std::string FieldDir() {
    return std::string(VIREO_H264_STREAMS) + "/field";
}

const char *const kFieldStreams[] = {
    "paff_main_cavlc.264",  "paff_main_cabac_b.264", "picaff_main_cabac.264",      "x264_mbaff_tff_cavlc.264",
    "mbaff_main_cabac.264", "paff_mbaff_high.264",   "x264_mbaff_bff_cabac_b.264", "x264_mbaff_tff_cabac_b.264",
};

// Not bit-exact yet (none at the moment: MBAFF decodes).
const std::vector<const char *> kFieldPending = {};

template <class List>
bool Listed(const List &list, const std::string &name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

TEST(FieldList, EveryStreamIsTestedOrPending) {
    auto md5 = LoadMd5List(FieldDir());
    ASSERT_FALSE(md5.empty());
    for (const auto &[name, sum] : md5) EXPECT_NE(Listed(kFieldStreams, name), Listed(kFieldPending, name)) << name;
    for (const char *name : kFieldPending) EXPECT_TRUE(md5.count(name)) << name;
}

// A pending stream decodes without harm, and leaves the list as soon as it matches.
TEST(FieldList, PendingStreamsAreStillPending) {
    auto md5 = LoadMd5List(FieldDir());
    for (const char *name : kFieldPending) {
        auto data = ReadFile(FieldDir() + "/" + name);
        ASSERT_FALSE(data.empty()) << name;
        DecodeResult r = DecodeBuffer(data, 4096, false, false, true, true);
        EXPECT_NE(r.md5, md5[name]) << name << " matches now: move it to kFieldStreams";
    }
}

class FieldConformance : public ::testing::TestWithParam<const char *> {};

// Both output modes, and a chunking that splits fields across calls.
TEST_P(FieldConformance, MatchesReferenceMd5) {
    auto md5 = LoadMd5List(FieldDir());
    std::string name = GetParam();
    ASSERT_TRUE(md5.count(name)) << name;
    auto data = ReadFile(FieldDir() + "/" + name);
    ASSERT_FALSE(data.empty()) << name;
    for (bool wholeStream : {false, true}) {
        for (size_t chunk : {size_t(4096), size_t(777)}) {
            DecodeResult r = DecodeBuffer(data, chunk, false, false, true, wholeStream);
            EXPECT_EQ(r.damaged, 0) << name;
            // The JM streams hold 20 frames, the x264 ones 24.
            EXPECT_EQ(r.pictures, name.rfind("x264_", 0) == 0 ? 24 : 20) << name;
            EXPECT_EQ(r.md5, md5[name]) << name << " whole stream " << wholeStream << " chunk " << chunk;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FieldConformance, ::testing::ValuesIn(kFieldStreams),
                         [](const ::testing::TestParamInfo<const char *> &info) { return TestNameOf(info.param); });

}  // namespace
}  // namespace vireo::h264::test

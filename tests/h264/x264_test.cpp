// Streams made at run time with x264 (when x264 and ffmpeg are installed) and
// compared with ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "decode_util.h"

namespace vireo::h264::test {
namespace {

bool Have(const char *tool) {
    std::string cmd = std::string("command -v ") + tool + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct X264Case {
    const char *name;
    const char *size;
    const char *options;
};

const X264Case kCases[] = {
    {"baseline", "176x144", "--profile baseline"},
    {"main_cavlc", "176x144", "--profile main --no-cabac --bframes 0 --weightp 0"},
    {"slices4", "176x144", "--profile baseline --slices 4"},
    {"ref4", "176x144", "--profile baseline --ref 4"},
    {"cropped", "200x120", "--profile baseline --ref 2"},
    {"high_cavlc_8x8", "176x144", "--profile high --no-cabac --bframes 0 --weightp 0 --8x8dct"},
    {"high_cavlc_cqm", "176x144", "--profile high --no-cabac --bframes 0 --weightp 0 --8x8dct --cqm jvt"},
    // Lists of our own, so that fall-back between lists matters.
    {"high_cavlc_custom_cqm", "176x144",
     "--profile high --no-cabac --bframes 0 --weightp 0 --8x8dct --cqm4iy "
     "6,9,12,15,18,21,24,27,30,33,36,39,42,45,48,51 --cqm4pc 40,38,36,34,32,30,28,26,24,22,20,18,16,14,12,10 --cqm8p "
     "8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,"
     "46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71"},
};

class X264Streams : public ::testing::TestWithParam<X264Case> {};

TEST_P(X264Streams, MatchFfmpeg) {
    if (!Have("x264") || !Have("ffmpeg")) GTEST_SKIP() << "x264 or ffmpeg not installed";
    const X264Case &c = GetParam();
    auto dir = std::filesystem::temp_directory_path() / ("vireo_x264_" + std::to_string(::getpid()) + "_" + c.name);
    std::filesystem::create_directories(dir);
    std::string raw = (dir / "src.yuv").string(), stream = (dir / "s.264").string(), ref = (dir / "ref.yuv").string();
    std::string gen = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size +
                      ":rate=25 -frames:v 25 -pix_fmt yuv420p -f rawvideo " + raw;
    ASSERT_EQ(std::system(gen.c_str()), 0);
    std::string enc = std::string("x264 --quiet --threads 1 --keyint 12 --input-res ") + c.size + " " + c.options +
                      " -o " + stream + " " + raw + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(enc.c_str()), 0);
    std::string dec = "ffmpeg -v error -y -i " + stream + " -f rawvideo -pix_fmt yuv420p " + ref;
    ASSERT_EQ(std::system(dec.c_str()), 0);
    auto refYuv = ReadFile(ref);
    DecodeResult r = DecodeBuffer(ReadFile(stream), 4096);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.damaged, 0);
    EXPECT_EQ(r.pictures, 25);
    EXPECT_EQ(r.md5, Md5Hex(refYuv.data(), refYuv.size())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Encoded, X264Streams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<X264Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireo::h264::test

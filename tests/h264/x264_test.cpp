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

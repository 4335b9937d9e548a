// Streams made at run time with x264 and compared with ffmpeg's decoding of the
// same stream: the "ci" cases of tests/h264/x264/cases.txt (the 720p and 1080p
// ones are left to scripts/h264-x264-check).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "decode_util.h"

namespace vireo::h264::test {
namespace {

// Encodes short synthetic clips with x264 and checks that the decoder under test gives the same
// pictures as ffmpeg. LoadCases() turns the lines of the case list into X264Case values for one
// set, filling in the placeholders, and gtest makes one test from each "ci" value. A test builds
// two shell commands, the second of which reads the stream the first one wrote, then decodes that
// stream in process. Damage count, picture count and MD5 are compared last, after the temporary
// directory has gone.
struct X264Case {
    std::string name, size, frames, set, source, options;
};

// Test names carry the case name; this keeps the value out of the listing.
void PrintTo(const X264Case &c, std::ostream *os) {
    *os << c.name;
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty, or the loop would keep matching.
std::string Replace(std::string s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::vector<X264Case> LoadCases(const char *set) {
    std::vector<X264Case> cases;
    std::ifstream in(VIREO_X264_CASES);
    std::string line;
    while (std::getline(in, line)) {
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '|')) f.push_back(Trim(field));
        // A line counts only with exactly six fields. getline yields no field after a final '|',
        // so a line ending right there has one fewer than it seems.
        if (f.size() != 6 || f[3] != set) continue;
        std::string dir = std::filesystem::path(VIREO_X264_CASES).parent_path().string();
        cases.push_back({f[0], f[1], f[2], f[3], Replace(f[4], "{size}", f[1]), Replace(f[5], "{dir}", dir)});
    }
    return cases;
}

// An unreadable list gives an empty vector rather than an error, so this test is what reports it.
TEST(X264Cases, ListIsThere) {
    EXPECT_FALSE(LoadCases("ci").empty()) << VIREO_X264_CASES;
    EXPECT_FALSE(LoadCases("large").empty()) << VIREO_X264_CASES;
}

class X264Streams : public ::testing::TestWithParam<X264Case> {};

TEST_P(X264Streams, MatchFfmpeg) {
    const X264Case &c = GetParam();
    auto dir = std::filesystem::temp_directory_path() / ("vireo_x264_" + std::to_string(::getpid()) + "_" + c.name);
    std::filesystem::create_directories(dir);
    std::string stream = (dir / "s.264").string(), ref = (dir / "ref.yuv").string();
    std::string enc = "ffmpeg -nostdin -v error -f lavfi -i '" + c.source + "' -frames:v " + c.frames +
                      " -pix_fmt yuv420p -f rawvideo - | x264 --quiet --threads 1 --keyint 12 --input-res " + c.size +
                      " " + c.options + " -o " + stream + " - > /dev/null 2>&1";
    ASSERT_EQ(std::system(enc.c_str()), 0) << enc;
    std::string dec = "ffmpeg -nostdin -v error -y -i " + stream + " -f rawvideo -pix_fmt yuv420p " + ref;
    ASSERT_EQ(std::system(dec.c_str()), 0) << dec;
    auto refYuv = ReadFile(ref);
    DecodeResult r = DecodeBuffer(ReadFile(stream), 4096);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.damaged, 0);
    EXPECT_EQ(r.pictures, std::atoi(c.frames.c_str()));
    EXPECT_EQ(r.md5, Md5Hex(refYuv.data(), refYuv.size())) << c.name << ": " << c.options;
}

INSTANTIATE_TEST_SUITE_P(Encoded, X264Streams, ::testing::ValuesIn(LoadCases("ci")),
                         [](const ::testing::TestParamInfo<X264Case> &info) { return info.param.name; });

}  // namespace
}  // namespace vireo::h264::test

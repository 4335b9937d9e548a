// Test helpers: run a byte stream through the core API and collect the
// cropped I420 output (or its MD5).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vireo::h264::test {

struct DecodeResult {
    std::string md5;  // of every delivered picture, cropped I420, in output order
    int pictures = 0;
    int damaged = 0;            // pictures delivered with error != 0
    int width = 0, height = 0;  // cropped size of the last picture
    std::vector<uint8_t> yuv;   // filled when keepYuv
};

// Feeds data in pieces of chunk bytes (0: all at once), then flushes.
// hash = false only counts pictures (timing runs). wholeStream: the core's
// whole-stream mode (pictures wait for the standard's order).
DecodeResult DecodeBuffer(const std::vector<uint8_t> &data, size_t chunk, bool keepYuv = false,
                          bool skipDamaged = false, bool hash = true, bool wholeStream = false);
std::vector<uint8_t> ReadFile(const std::string &path);
// The "MD5 NAME" lines of dir/md5.txt, by stream name.
std::map<std::string, std::string> LoadMd5List(const std::string &dir);
// A stream's file name as a test name (every character but letters and digits: '_').
std::string TestNameOf(std::string file);
std::string Md5Hex(const uint8_t *data, size_t len);

class Md5 {
public:
    Md5();
    void Update(const uint8_t *data, size_t len);
    std::string HexDigest();

private:
    void Block(const uint8_t *p);
    uint32_t h_[4];
    uint64_t total_ = 0;
    uint8_t buf_[64];
    size_t used_ = 0;
};

}  // namespace vireo::h264::test

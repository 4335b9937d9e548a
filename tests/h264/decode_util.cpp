/*
 * Feeds a byte stream to the core piece by piece, crops each picture that comes back and reduces
 * the whole run to counts and one checksum. DecodeBuffer drives the calls and owns the core;
 * Consume takes each picture and updates the Md5 and DecodeResult shared across the run. Md5
 * gathers its input into 64-byte blocks, so the digest depends on the bytes alone and not on row
 * or piece lengths. The other helpers load files and checksum lists and form test names.
 */
#include "decode_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "h264core.h"

namespace vireo::h264::test {

namespace {
constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                        14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                        4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
// c must lie in 1..31, since a shift by 32 is undefined; kS holds 4 to 23.
inline uint32_t Rol(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}
}  // namespace

Md5::Md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Folds 64 bytes at p into h_. Words are built low byte first, so neither host byte order nor
// alignment of p matters.
void Md5::Block(const uint8_t *p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[i * 4]) | (uint32_t(p[i * 4 + 1]) << 8) | (uint32_t(p[i * 4 + 2]) << 16) |
               (uint32_t(p[i * 4 + 3]) << 24);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order: here i = 16, 17, 18 read words 1,
            // 6, 11.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rol(a + f + kK[i] + m[g], kS[i]);
        a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
}

void Md5::Update(const uint8_t *data, size_t len) {
    total_ += len;
    while (len > 0) {
        // used_ is below 64 here, so n is at least 1 and the loop ends. With used_ 60 and len 100
        // the steps are 4, 64 and 32, leaving 32 buffered.
        size_t n = std::min(len, 64 - used_);
        std::memcpy(buf_ + used_, data, n);
        used_ += n;
        data += n;
        len -= n;
        if (used_ == 64) {
            Block(buf_);
            used_ = 0;
        }
    }
}

// Padding goes through Update and changes the state, so this ends the object's use: a second call
// would give another digest.
std::string Md5::HexDigest() {
    // Taken before padding, because Update also counts the padding bytes in total_.
    uint64_t bits = total_ * 8;
    uint8_t pad = 0x80;
    Update(&pad, 1);
    // Zeros run up to offset 56, leaving 8 bytes for the length. A 60-byte message has no room:
    // its zeros finish that block and fill 56 bytes of another.
    uint8_t zero = 0;
    while (used_ != 56) Update(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
    Update(len, 8);
    char out[33];
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", (h_[i / 4] >> (8 * (i % 4))) & 0xff);
    return std::string(out, 32);
}

std::string Md5Hex(const uint8_t *data, size_t len) {
    Md5 m;
    m.Update(data, len);
    return m.HexDigest();
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

std::map<std::string, std::string> LoadMd5List(const std::string &dir) {
    std::map<std::string, std::string> m;
    std::ifstream in(dir + "/md5.txt");
    std::string md5, name;
    while (in >> md5 >> name) m[name] = md5;
    return m;
}

std::string TestNameOf(std::string file) {
    for (char &c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return file;
}

namespace {

void Consume(const CorePicture &pic, Md5 &md5, DecodeResult &r, bool keepYuv, bool skipDamaged, bool hash) {
    // Damaged pictures count here even when skipped, while pictures counts only those kept.
    if (pic.error) ++r.damaged;
    if (pic.error && skipDamaged) return;
    ++r.pictures;
    if (!hash) return;
    // The reference MD5s come from ffmpeg, which keeps plane pointers aligned and
    // therefore reduces a left crop that would break the alignment.
    int cropLeft = pic.cropLeft;
    if (cropLeft) {
        // Crop 96 gives log2Crop 5 and minAlign 4, so the mask clears the low 6 bits and leaves
        // 64. Crop 4 becomes 0; crop 64 stays. The 32 stands in for crop 1, whose half is 0, where
        // ctz is undefined.
        int log2Crop = __builtin_ctz(unsigned(cropLeft));
        int minAlign = std::min(log2Crop, (cropLeft >> 1) ? __builtin_ctz(unsigned(cropLeft >> 1)) : 32);
        if (minAlign < 5) cropLeft &= ~((1 << (5 + log2Crop - minAlign)) - 1);
    }
    int w = pic.width - cropLeft - pic.cropRight;
    int h = pic.height - pic.cropTop - pic.cropBottom;
    r.width = w;
    r.height = h;
    for (int c = 0; c < 3; ++c) {
        int sh = c ? 1 : 0;
        int stride = c ? pic.strideC : pic.strideY;
        const uint8_t *p = pic.plane[c] + (pic.cropTop >> sh) * stride + (cropLeft >> sh);
        for (int y = 0; y < (h >> sh); ++y) {
            // Row by row, so that stride padding and cropped samples stay out of the sum.
            md5.Update(p + y * stride, size_t(w >> sh));
            if (keepYuv) r.yuv.insert(r.yuv.end(), p + y * stride, p + y * stride + (w >> sh));
        }
    }
}

}  // namespace

DecodeResult DecodeBuffer(const std::vector<uint8_t> &data, size_t chunk, bool keepYuv, bool skipDamaged, bool hash,
                          bool wholeStream) {
    DecodeResult r;
    CoreAttributes attrs{};
    attrs.word[4] = 16;
    // Field pairs as coded, both fields interleaved (what the checksums are of).
    attrs.word[5] = kCoreModeWeaveFields;
    if (wholeStream) attrs.word[5] |= kCoreModeWholeStream;
    H264Core *core = nullptr;
    // md5 stays empty here, unlike a run without pictures, which yields the digest of no input.
    if (CoreCreate(attrs, &core) != 0) return r;
    Md5 md5;
    CorePicture pic;
    size_t pos = 0;
    if (chunk == 0) chunk = data.size() ? data.size() : 1;
    int64_t pts = 0;
    while (pos < data.size()) {
        size_t n = std::min(chunk, data.size() - pos);
        int rc = CoreDecodeFrame(core, data.data() + pos, int32_t(n), pts++, &pic, 0);
        pos += n;
        // One piece may complete several pictures; calls without data fetch the rest before new
        // input goes in.
        while (rc == kCoreOk) {
            Consume(pic, md5, r, keepYuv, skipDamaged, hash);
            rc = CoreDecodeFrame(core, nullptr, 0, pts, &pic, 0);
        }
    }
    // The bound keeps a core that never reports its end from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        int rc = CoreDecodeFrame(core, nullptr, 0, pts, &pic, kCoreFlagFlush);
        if (rc != kCoreOk) break;
        Consume(pic, md5, r, keepYuv, skipDamaged, hash);
    }
    CoreDestroy(core);
    r.md5 = md5.HexDigest();
    return r;
}

}  // namespace vireo::h264::test

// The colour conversions against hand-computed pixels of the fixed-point forms,
// and every SIMD version against the plain one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/video/yuv_convert.h"

namespace vireo {
namespace {

std::vector<uint8_t> SolidPicture(int w, int h, uint8_t y, uint8_t cb, uint8_t cr) {
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    std::memset(p.data(), y, size_t(w) * h);
    std::memset(p.data() + size_t(w) * h, cb, size_t(w / 2) * (h / 2));
    std::memset(p.data() + size_t(w) * h + size_t(w / 2) * (h / 2), cr, size_t(w / 2) * (h / 2));
    return p;
}

struct Rgb {
    int r, g, b;
};
bool operator==(const Rgb &a, const Rgb &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
void PrintTo(const Rgb &c, std::ostream *os) {
    *os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

struct Case {
    uint8_t y, cb, cr;
    Rgb at32, at24;
    uint16_t at16;
};

// Expected values worked out from the fixed-point forms; each lies within 2 of
// R = 1.164(Y-16) + 1.596(Cr-128), G = 1.164(Y-16) - 0.391(Cb-128) - 0.813(Cr-128),
// B = 1.164(Y-16) + 2.018(Cb-128), clamped.
const Case kCases[] = {
    // white, black: 219 * 9539 >> 13 = 255; 219 * 298 >> 8 = 254
    {235, 128, 128, {255, 255, 255}, {254, 254, 254}, 0xFFDF},
    {16, 128, 128, {0, 0, 0}, {0, 0, 0}, 0x0000},
    // luma below 16: taken as 16 at 32 bits, limited at 24, clamped at 16
    {10, 128, 128, {0, 0, 0}, {0, 0, 0}, 0x0000},
    // red: l = 75, Cr term 112 * 13075 >> 13 = 178 -> 253
    {81, 90, 240, {253, 0, 0}, {254, 0, 0}, 0xF800},
    {145, 54, 34, {0, 255, 0}, {0, 255, 0}, 0x07C0},
    {41, 240, 110, {0, 1, 254}, {0, 0, 255}, 0x001F},
    // l = 112 * 9539 >> 13 = 130; R = 130 + (32 * 13075 >> 13 = 51) = 181;
    // G = 130 - (-28 * 3209 >> 13 = -11) - (32 * 6660 >> 13 = 26) = 115; B = 130 + (-28 * 16525 >> 13 = -57) = 73
    // 16 bits: R = (1072512 + 419936) / 8192 = 182, G = 115, B = 74 -> 10110 01110 0 01001
    {128, 100, 160, {181, 115, 73}, {181, 115, 73}, 0xB389},
    {200, 30, 220, {255, 179, 16}, {255, 177, 16}, 0xFD82},
};

TEST(VideoConvert, FixedPointFormsAtEachDepth) {
    Rgb24Tables tables;
    tables.Build();
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr " << int(c.cr));
        auto pic = SolidPicture(2, 2, c.y, c.cb, c.cr);
        YuvPlanes in = PlanesOfPicture(pic.data(), 2, 2);
        uint8_t px32[2 * 2 * 4], px24[2 * 2 * 3], px16[2 * 2 * 2];
        I420ToRgb32C(in, px32, 8);
        I420ToRgb24(tables, in, px24, 6);
        I420ToRgb565(in, px16, 4);
        EXPECT_EQ((Rgb{px32[2], px32[1], px32[0]}), c.at32);
        EXPECT_EQ(px32[3], 255);
        EXPECT_EQ((Rgb{px24[2], px24[1], px24[0]}), c.at24);
        uint16_t word;
        std::memcpy(&word, px16 + 6, 2);
        EXPECT_EQ(word, c.at16);
    }
}

TEST(VideoConvert, Yuy2SharesChromaOverRowPairs) {
    // 4x3: the third row has no partner and is left alone.
    const uint8_t pic[4 * 3 + 2 * 1 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 200, 201};
    YuvPlanes in{pic, pic + 12, pic + 14, 4, 3, 4, 2};
    std::vector<uint8_t> out(10 * 3, 0xEE);
    I420ToYuy2(in, out.data(), 10);
    const uint8_t row0[] = {1, 100, 2, 200, 3, 101, 4, 201};
    const uint8_t row1[] = {5, 100, 6, 200, 7, 101, 8, 201};
    EXPECT_EQ(0, std::memcmp(out.data(), row0, 8));
    EXPECT_EQ(0, std::memcmp(out.data() + 10, row1, 8));
    EXPECT_EQ(out[8], 0xEE);  // the pitch's padding is not touched
    EXPECT_EQ(out[20], 0xEE);

    const uint8_t one[2 + 1 + 1] = {1, 2, 3, 4};
    out.assign(8, 0xEE);
    I420ToYuy2(YuvPlanes{one, one + 2, one + 3, 2, 1, 2, 1}, out.data(), 4);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(VideoConvert, SimdMatchesPlainOnRandomInput) {
    struct Version {
        const char *name;
        I420ToRgb32Fn fn;
        bool usable;
    };
    const Version versions[] = {{"sse2", I420ToRgb32Sse2, CpuHasSse2()},
                                {"ssse3", I420ToRgb32Ssse3, CpuHasSsse3()},
                                {"avx2", I420ToRgb32Avx2, CpuHasAvx2()}};
    std::mt19937 rng(1234);
    // Widths around the 8- and 16-pixel steps, odd widths and heights, 2x2, a
    // single row, rows with room after them, and aligned and unaligned rows.
    const int sizes[][3] = {{8, 2, 32},  {64, 4, 256}, {37, 5, 150}, {30, 6, 124}, {1920, 4, 7680}, {2, 2, 8},
                            {15, 3, 64}, {16, 2, 64},  {17, 3, 80},  {31, 1, 124}, {33, 7, 140},    {1919, 3, 7700}};
    for (const Version &v : versions) {
        if (!v.usable) continue;
        for (const auto &s : sizes) {
            const int w = s[0], h = s[1], pitch = s[2];
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            std::vector<uint8_t> y(size_t(w) * h), cb(size_t(cw) * ch), cr(size_t(cw) * ch);
            for (auto *plane : {&y, &cb, &cr})
                for (auto &b : *plane) b = uint8_t(rng());
            YuvPlanes in{y.data(), cb.data(), cr.data(), w, h, w, cw};
            // Rows on the 32-byte grid and off it.
            for (size_t shift : {0, 4}) {
                std::vector<uint8_t> plain(size_t(pitch) * h + 128, 0), simd(plain.size(), 0);
                auto at = [&](std::vector<uint8_t> &b) {
                    return b.data() + (64 - reinterpret_cast<uintptr_t>(b.data()) % 64) % 64 + shift;
                };
                I420ToRgb32C(in, at(plain), pitch);
                v.fn(in, at(simd), pitch);
                const size_t bytes = size_t(pitch) * h;
                EXPECT_EQ(std::vector<uint8_t>(at(plain), at(plain) + bytes),
                          std::vector<uint8_t>(at(simd), at(simd) + bytes))
                    << v.name << " " << w << "x" << h << " shifted by " << shift;
            }
        }
    }
}

TEST(VideoConvert, Yuy2SimdMatchesPlain) {
    if (!CpuHasSse2()) GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(99);
    // Around the 16-pixel step, odd sizes (the odd column and row stay untouched),
    // 2x2, a single row (left alone), rows with room after them.
    const int sizes[][3] = {{2, 2, 4},   {16, 2, 32},  {17, 3, 40},    {31, 5, 64},
                            {33, 4, 80}, {64, 1, 128}, {1920, 4, 3900}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1], pitch = s[2];
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> y(size_t(w) * h), cb(size_t(cw) * ch), cr(size_t(cw) * ch);
        for (auto *plane : {&y, &cb, &cr})
            for (auto &b : *plane) b = uint8_t(rng());
        const YuvPlanes in{y.data(), cb.data(), cr.data(), w, h, w, cw};
        std::vector<uint8_t> plain(size_t(pitch) * h + 1, 0xEE), simd(plain);
        I420ToYuy2C(in, plain.data() + 1, pitch);
        I420ToYuy2Sse2(in, simd.data() + 1, pitch);
        EXPECT_EQ(plain, simd) << w << "x" << h;
    }
}

}  // namespace
}  // namespace vireo

// The fused conversion and bilinear scale: against an exact bilinear scale of the
// plainly converted picture, and the SIMD kernels against the plain ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/video/yuv_scale.h"

namespace vireo {
namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> bytes;
    YuvPlanes Planes() const { return PlanesOfPicture(bytes.data(), width, height); }
};

Picture RandomPicture(int w, int h, uint32_t seed) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * h + 2 * size_t(w / 2) * (h / 2))};
    std::mt19937 rng(seed);
    for (auto &b : p.bytes) b = uint8_t(rng());
    return p;
}

std::vector<uint8_t> Scaled(RgbScaler &scaler, const Picture &p, const VQ_RECT &src, int dw, int dh) {
    // Rows with room after them, which must stay untouched.
    const int pitch = dw * 4 + 12;
    std::vector<uint8_t> out(size_t(pitch) * dh, 0xEE);
    EXPECT_TRUE(scaler.Prepare(p.width, p.height, src, dw, dh));
    scaler.Scale(p.Planes(), out.data(), pitch);
    for (int y = 0; y < dh; ++y)
        for (int i = dw * 4; i < pitch; ++i) EXPECT_EQ(out[size_t(y) * pitch + i], 0xEE) << "row " << y;
    // Packed rows from here on.
    std::vector<uint8_t> packed(size_t(dw) * 4 * dh);
    for (int y = 0; y < dh; ++y)
        std::memcpy(packed.data() + size_t(y) * dw * 4, out.data() + size_t(y) * pitch, size_t(dw) * 4);
    return packed;
}

// The bilinear scale in exact arithmetic of the picture converted by the plain
// conversion: centres on centres, edge pixels repeated.
std::vector<double> Reference(const Picture &p, const VQ_RECT &src, int dw, int dh) {
    std::vector<uint8_t> rgb(size_t(p.width) * p.height * 4);
    I420ToRgb32C(p.Planes(), rgb.data(), p.width * 4);
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, sw - 1) + src.left;
        y = std::clamp(y, 0, sh - 1) + src.top;
        return double(rgb[(size_t(y) * p.width + x) * 4 + c]);
    };
    std::vector<double> out(size_t(dw) * dh * 4);
    for (int j = 0; j < dh; ++j) {
        const double sy = std::clamp((j + 0.5) * sh / dh - 0.5, 0.0, double(sh - 1));
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int i = 0; i < dw; ++i) {
            const double sx = std::clamp((i + 0.5) * sw / dw - 0.5, 0.0, double(sw - 1));
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
                const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
                out[(size_t(j) * dw + i) * 4 + c] = top * (1 - fy) + bottom * fy;
            }
        }
    }
    return out;
}

struct ScaleCase {
    const char *name;
    int width, height;
    VQ_RECT src;
    int dw, dh;
};
// Down by 1.5 (the 720p window), up by 2, odd ratios both ways, a crop from an
// odd corner, one row and one column, the same size, one direction only.
const ScaleCase kCases[] = {
    {"down 1.5", 96, 54, {0, 0, 96, 54}, 64, 36},       {"up 2", 38, 22, {0, 0, 38, 22}, 76, 44},
    {"odd down", 100, 60, {0, 0, 100, 60}, 37, 23},     {"odd up", 30, 18, {0, 0, 30, 18}, 71, 41},
    {"odd crop", 64, 48, {5, 3, 58, 44}, 41, 29},       {"one row, one column", 40, 20, {7, 9, 8, 10}, 19, 1},
    {"stretched line", 40, 20, {0, 11, 40, 12}, 23, 5}, {"same size", 34, 18, {1, 1, 34, 18}, 33, 17},
    {"narrow and tall", 18, 60, {0, 0, 18, 60}, 7, 90},
};

TEST(RgbScaler, WithinOneLevelOfTheExactBilinearScale) {
    RgbScaler scaler(ScaleKernelsC());
    uint32_t seed = 1;
    for (const ScaleCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const Picture p = RandomPicture(c.width, c.height, seed++);
        const auto got = Scaled(scaler, p, c.src, c.dw, c.dh);
        const auto want = Reference(p, c.src, c.dw, c.dh);
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LT(worst, 1.0);
    }
}

TEST(RgbScaler, FlatColourStaysExact) {
    // 255 stays 255 and every level keeps its value: the weights add up to one.
    RgbScaler scaler(ScaleKernelsC());
    for (const uint8_t y : {16, 128, 235, 255}) {
        Picture p{62, 34, std::vector<uint8_t>(62 * 34 + 2 * 31 * 17, 128)};
        std::memset(p.bytes.data(), y, 62 * 34);
        std::vector<uint8_t> one(4);
        I420ToRgb32C(YuvPlanes{p.bytes.data(), p.bytes.data() + 62 * 34, p.bytes.data() + 62 * 34, 1, 1, 62, 31},
                     one.data(), 4);
        const auto got = Scaled(scaler, p, VQ_RECT{0, 0, 62, 34}, 41, 23);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], one[i % 4]) << "Y " << int(y) << " byte " << i;
    }
}

TEST(RgbScaler, RefusesRectanglesOutsideThePicture) {
    RgbScaler scaler(ScaleKernelsC());
    const VQ_RECT bad[] = {{0, 0, 0, 10}, {5, 0, 3, 10}, {-1, 0, 10, 10}, {0, 0, 65, 10}, {0, 40, 10, 49}};
    for (const VQ_RECT &r : bad) EXPECT_FALSE(scaler.Prepare(64, 48, r, 10, 10));
    EXPECT_FALSE(scaler.Prepare(64, 48, VQ_RECT{0, 0, 64, 48}, 0, 10));
    EXPECT_TRUE(scaler.Prepare(64, 48, VQ_RECT{0, 0, 64, 48}, 1, 1));
}

TEST(RgbScaler, SimdKernelsGiveThePlainBytes) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    RgbScaler plain(ScaleKernelsC()), simd(ScaleKernelsAvx2());
    uint32_t seed = 100;
    for (const ScaleCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const Picture p = RandomPicture(c.width, c.height, seed++);
        EXPECT_EQ(Scaled(plain, p, c.src, c.dw, c.dh), Scaled(simd, p, c.src, c.dw, c.dh));
    }
    // The window's size, whole steps and tails, and the plan kept from one picture to the next.
    const Picture big = RandomPicture(1920, 1088, 7), next = RandomPicture(1920, 1088, 8);
    for (const Picture *p : {&big, &next})
        for (const auto &[dw, dh] : {std::pair{1280, 720}, std::pair{1283, 717}})
            EXPECT_EQ(Scaled(plain, *p, VQ_RECT{0, 0, 1920, 1080}, dw, dh),
                      Scaled(simd, *p, VQ_RECT{0, 0, 1920, 1080}, dw, dh))
                << dw << "x" << dh;
}

}  // namespace
}  // namespace vireo

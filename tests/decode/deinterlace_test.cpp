// The deinterlace kit: field pairs woven where still, interpolated where moving.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "deinterlace_rows.h"
#include "vireo/deinterlace.h"

namespace {

constexpr int kW = 16, kH = 8;  // field size

struct Field {
    std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), u = std::vector<uint8_t>(kW * kH / 4),
                         v = std::vector<uint8_t>(kW * kH / 4);
    explicit Field(uint8_t value) {
        std::fill(y.begin(), y.end(), value);
        std::fill(u.begin(), u.end(), 128);
        std::fill(v.begin(), v.end(), 128);
    }
};

class DeinterlaceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HI_InitDeinterlace(&handle_, HI_DEINTERLACE_PARAM{kW, kH, kW, kW / 2, kW, kW / 2}), 0);
    }
    void TearDown() override { HI_ReleaseDeinterlace(handle_); }

    void Pair(const Field &top, const Field &bottom) {
        HI_DEINTERLACE_PLANES out{frame_.data(), frame_.data() + 2 * kW * kH,
                                  frame_.data() + 2 * kW * kH + kW * kH / 2};
        ASSERT_EQ(HI_Deinterlace(handle_, out, top.y.data(), top.u.data(), top.v.data(), 1), 0);
        ASSERT_EQ(HI_Deinterlace(handle_, out, bottom.y.data(), bottom.u.data(), bottom.v.data(), 2), 0);
    }
    uint8_t Luma(int x, int row) const { return frame_[static_cast<size_t>(row) * kW + x]; }

    HI_DEINTERLACE_HANDLE handle_ = nullptr;
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(3 * kW * kH);
};

TEST_F(DeinterlaceTest, StillAreasAreWovenAndMovingAreasInterpolated) {
    Field top(60), bottom(80);
    Pair(top, bottom);
    Pair(top, bottom);  // nothing moved: both fields kept as they are
    for (int row = 0; row < 2 * kH; ++row) EXPECT_EQ(Luma(3, row), row % 2 ? 80 : 60) << row;

    // An object enters the left half of both fields.
    Field top2(60), bottom2(80);
    for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW / 2; ++x) {
            top2.y[static_cast<size_t>(r) * kW + x] = 200;
            bottom2.y[static_cast<size_t>(r) * kW + x] = 220;
        }
    Pair(top2, bottom2);
    for (int row = 1; row < 2 * kH - 2; row += 2) {
        EXPECT_EQ(Luma(2, row), 200) << row;  // moving: from the top field lines around it
        EXPECT_EQ(Luma(13, row), 80) << row;  // still: the bottom field's own line
        EXPECT_EQ(Luma(2, row - 1), 200) << row;
    }
}

// The SSE2 row against the plain one: every width class (below one vector, tails),
// with and without a previous pair, on noise and on smooth ramps with edges.
TEST(DeinterlaceKit, SimdRowMatchesPlainRow) {
    std::mt19937 rng(7);
    for (int width : {2, 16, 17, 18, 33, 34, 176, 351, 352, 720}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(static_cast<size_t>(width)));
            for (auto &r : rows)
                for (int x = 0; x < width; ++x)
                    r[static_cast<size_t>(x)] = static_cast<uint8_t>(pattern == 0   ? rng()
                                                                     : pattern == 1 ? (x * 7 + (rng() % 5))
                                                                                    : (x % 11 < 5 ? 30 : 220));
            for (bool history : {false, true}) {
                vireo::deinterlace::RowInput in{rows[0].data(),
                                                rows[1].data(),
                                                rows[2].data(),
                                                history ? rows[3].data() : nullptr,
                                                history ? rows[4].data() : nullptr,
                                                history ? rows[5].data() : nullptr};
                std::vector<uint8_t> plain(static_cast<size_t>(width)), simd(static_cast<size_t>(width));
                vireo::deinterlace::RowPlain(in, plain.data(), width);
                vireo::deinterlace::RowSse2(in, simd.data(), width);
                EXPECT_EQ(plain, simd) << "width " << width << " pattern " << pattern << " history " << history;
            }
        }
    }
}

// Moving diagonal edges follow their direction instead of staircasing.
TEST(DeinterlaceKit, MovingDiagonalIsInterpolatedAlongIt) {
    const int w = 8;
    // Above: edge at x=3; below: edge at x=5 (a line leaning right): the missing
    // sample at x=4 lies on the edge's dark side along the diagonal.
    const uint8_t above[w] = {10, 10, 10, 10, 200, 200, 200, 200};
    const uint8_t below[w] = {10, 10, 10, 10, 10, 10, 200, 200};
    const uint8_t own[w] = {128, 128, 128, 128, 128, 128, 128, 128};
    const uint8_t before[w] = {};  // everything changed since the previous pair
    vireo::deinterlace::RowInput in{above, below, own, before, before, before};
    uint8_t out[w];
    vireo::deinterlace::RowPlain(in, out, w);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[5], 200);  // along the edge (upper left to lower right), not the blurred 105
}

TEST(DeinterlaceKit, RefusesBadArguments) {
    HI_DEINTERLACE_HANDLE h = nullptr;
    EXPECT_NE(HI_InitDeinterlace(&h, HI_DEINTERLACE_PARAM{15, 8, 16, 8, 16, 8}), 0);  // odd width
    EXPECT_NE(HI_InitDeinterlace(&h, HI_DEINTERLACE_PARAM{16, 8, 8, 8, 16, 8}), 0);   // stride below width
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(HI_InitDeinterlace(&h, HI_DEINTERLACE_PARAM{16, 8, 16, 8, 16, 8}), 0);
    uint8_t buf[16 * 8 * 3] = {};
    EXPECT_NE(HI_Deinterlace(h, HI_DEINTERLACE_PLANES{buf, buf, buf}, buf, buf, buf, 0), 0);  // not a field
    EXPECT_NE(HI_GetVersion(), nullptr);
    HI_ReleaseDeinterlace(h);
}

}  // namespace

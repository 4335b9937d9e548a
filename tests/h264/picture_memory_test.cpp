// Sample memory of the picture pool: large pictures on 2 MB boundaries, every
// sample of every pool picture inside its allocation (the sanitizer build checks
// the writes), small pictures in plain memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "decoder.h"
#include "dpb.h"

namespace vireo::h264 {
namespace {

TEST(PictureMemory, SizesFromSmallToHugeAreWholeAndLargeOnesAligned) {
    constexpr size_t kHuge = size_t(2) << 20;
    for (size_t size : {size_t(1), size_t(4096), kHuge - 1, kHuge, kHuge + 1, 3 * kHuge + 12345}) {
        PictureMemory m = AllocatePictureMemory(size);
        ASSERT_NE(m, nullptr) << size;
        std::memset(m.get(), 0x5a, size);
        EXPECT_EQ(m.get()[size - 1], 0x5a);
        if (size >= kHuge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(m.get()) % kHuge, 0u) << size;
        }
    }
}

TEST(PictureMemory, EveryRowOfA1080pPoolPictureAndItsPaddingIsWritable) {
    Dpb dpb;
    ASSERT_TRUE(dpb.Allocate(120, 68, 2));
    for (int k = 0; k < 2; ++k) {
        Picture *pic = dpb.AcquireFree();
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pic->mem.get()) % (size_t(2) << 20), 0u);
        const int rowsY = 68 * 16 + 2 * kPadRowsY, rowsC = 68 * 8 + 2 * kPadRowsC;
        uint8_t *topY = pic->plane[0] - kPadRowsY * pic->strideY - kPadY;
        for (int r = 0; r < rowsY; ++r) std::memset(topY + r * pic->strideY, r & 255, size_t(pic->strideY));
        for (int c = 1; c <= 2; ++c) {
            uint8_t *top = pic->plane[c] - kPadRowsC * pic->strideC - kPadC;
            for (int r = 0; r < rowsC; ++r) std::memset(top + r * pic->strideC, c, size_t(pic->strideC));
        }
        EXPECT_EQ(pic->plane[0][0], kPadRowsY & 255);
        EXPECT_EQ(pic->plane[2][959], 2);
    }
}

}  // namespace
}  // namespace vireo::h264

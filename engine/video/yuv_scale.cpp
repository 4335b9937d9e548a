/*
 * Plans and runs a bilinear scale in two stages. Prepare turns the rectangle and sizes into source
 * positions and weights per output column and row, and sizes the buffers. Scale then walks the
 * output rows, gets converted source rows from SourceRow, blends them into one 16-bit line and
 * filters that line across into the target. A non-empty ring_ marks a usable plan, so Scale writes
 * nothing until Prepare has succeeded.
 */
#include "engine/video/yuv_scale.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vireo {

namespace {

// Where output pixel i of count falls between source pixels of a size-long line:
// the left or upper pixel, and the weight (x scale) of the next one.
void Tap(int64_t i, int64_t size, int64_t count, int64_t scale, int32_t *pixel, int32_t *weight) {
    // The centre mapping as an exact fraction num / den. With size 4, count 8 and scale 16384, i =
    // 1 gives 4 / 16: pixel 0, weight 4096.
    const int64_t num = (2 * i + 1) * size - count, den = 2 * count;
    int64_t p = 0, w = 0;
    if (num > 0) {
        p = num / den;
        w = ((num % den) * scale + count) / den;
        // Rounding can lift the weight to the full scale; carrying it into the pixel keeps it
        // below, as 32768 would turn negative in a signed 16-bit lane.
        if (w == scale) {
            ++p;
            w = 0;
        }
    }
    if (p >= size - 1) {
        p = size - 1;
        w = 0;
    }
    *pixel = int32_t(p);
    *weight = int32_t(w);
}

bool SameRect(const VQ_RECT &a, const VQ_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void BlendRowsC(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v) {
    for (int i = 0; i < 4 * pixels; ++i) {
        // For bytes 100 and 200 with f = 8192, a quarter, v is 12800 + 3200 = 16000, which is 125
        // * 128.
        const int a = r0[i] << 7, d = (r1[i] - r0[i]) << 7;
        v[i] = int16_t(a + ((d * f + 16384) >> 15));
    }
}

void FilterColumnsC(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst) {
    for (int i = 0; i < count; ++i) {
        const int16_t *p = v + 4 * x[i];
        const int w0 = int(w[i] & 0xFFFF), w1 = int(w[i] >> 16);
        // The weights sum to 16384, so the result cannot pass 255 and needs no clamp.
        for (int c = 0; c < 4; ++c) dst[4 * i + c] = uint8_t((p[c] * w0 + p[c + 4] * w1 + (1 << 20)) >> 21);
    }
}

ScaleKernels ScaleKernelsC() {
    return ScaleKernels{&I420ToRgb32C, &BlendRowsC, &FilterColumnsC};
}

ScaleKernels ScaleKernelsAvx2() {
    return ScaleKernels{I420ToRgb32Best(), &BlendRowsAvx2, &FilterColumnsAvx2};
}

ScaleKernels ScaleKernelsBest() {
    if (CpuHasAvx2()) return ScaleKernelsAvx2();
    return ScaleKernels{I420ToRgb32Best(), &BlendRowsC, &FilterColumnsC};
}

bool RgbScaler::Prepare(int pictureWidth, int pictureHeight, const VQ_RECT &src, int dstWidth, int dstHeight) {
    if (src.left < 0 || src.top < 0 || src.right > pictureWidth || src.bottom > pictureHeight ||
        src.right <= src.left || src.bottom <= src.top || dstWidth <= 0 || dstHeight <= 0)
        return false;
    if (SameRect(src, src_) && pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_ &&
        dstWidth == dstWidth_ && dstHeight == dstHeight_ && !ring_.empty())
        return true;
    // Emptied before the plan is overwritten, so that a failed allocation cannot leave a
    // half-written plan that looks usable.
    ring_.clear();
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    try {
        columnX_.resize(size_t(dstWidth));
        columnW_.resize(size_t(dstWidth));
        for (int i = 0; i < dstWidth; ++i) {
            int32_t w = 0;
            Tap(i, sw, dstWidth, 16384, &columnX_[size_t(i)], &w);
            columnW_[size_t(i)] = uint32_t(16384 - w) | uint32_t(w) << 16;
        }
        rowY_.resize(size_t(dstHeight));
        rowF_.resize(size_t(dstHeight));
        for (int j = 0; j < dstHeight; ++j) {
            Tap(j, sh, dstHeight, 32768, &rowY_[size_t(j)], &rowF_[size_t(j)]);
            rowY_[size_t(j)] += src.top;
        }
        // A chroma sample spans two columns, so conversion starts on an even one. For left = 5 it
        // starts at 4, and SourceRow skips one pixel.
        convertLeft_ = src.left & ~1;
        convertWidth_ = src.right - convertLeft_;
        // Room for the SIMD kernels to read a step past the last pixel.
        rowBytes_ = (convertWidth_ + 16) * 4;
        ring_.assign(size_t(rowBytes_) * 4, 0);
        // The column filter reads the pixel right of the last one (weight 0).
        blended_.assign(size_t(sw + 16) * 4, 0);
    } catch (const std::bad_alloc &) {
        ring_.clear();
        return false;
    }
    ringPair_[0] = ringPair_[1] = -1;
    src_ = src;
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    dstWidth_ = dstWidth;
    dstHeight_ = dstHeight;
    return true;
}

const uint8_t *RgbScaler::SourceRow(const YuvPlanes &picture, int row) {
    // Both rows of a pair share a chroma row and are converted together. Neighbouring pairs take
    // different slots, so fetching the lower row leaves the upper pointer valid: rows 5 and 6 are
    // pairs 2 and 3, slots 0 and 1.
    const int pair = row / 2, slot = pair & 1;
    uint8_t *base = ring_.data() + size_t(slot) * 2 * rowBytes_;
    if (ringPair_[slot] != pair) {
        const YuvPlanes rows{picture.y + ptrdiff_t(2 * pair) * picture.yPitch + convertLeft_,
                             picture.cb + ptrdiff_t(pair) * picture.cPitch + convertLeft_ / 2,
                             picture.cr + ptrdiff_t(pair) * picture.cPitch + convertLeft_ / 2,
                             convertWidth_,
                             std::min(2, pictureHeight_ - 2 * pair),
                             picture.yPitch,
                             picture.cPitch};
        kernels_.convert(rows, base, rowBytes_);
        ringPair_[slot] = pair;
    }
    return base + (row & 1) * rowBytes_ + (src_.left - convertLeft_) * 4;
}

void RgbScaler::Scale(const YuvPlanes &picture, uint8_t *dst, int32_t pitch) {
    if (ring_.empty()) return;
    // The picture's pixels change between calls: nothing converted is kept.
    ringPair_[0] = ringPair_[1] = -1;
    const int sw = src_.right - src_.left;
    for (int j = 0; j < dstHeight_; ++j) {
        const int f = rowF_[size_t(j)];
        const uint8_t *upper = SourceRow(picture, rowY_[size_t(j)]);
        // Tap gives the last source row weight 0, so the row below the rectangle is never fetched.
        const uint8_t *lower = f ? SourceRow(picture, rowY_[size_t(j)] + 1) : upper;
        kernels_.blend(upper, lower, f, sw, blended_.data());
        kernels_.filter(blended_.data(), columnX_.data(), columnW_.data(), dstWidth_, dst + ptrdiff_t(j) * pitch);
    }
}

}  // namespace vireo

// A bilinear scale of part of a planar 4:2:0 picture into 32-bit pixels, fused
// with the conversion: the picture's rows are converted only as the output needs
// them, into a ring of two row pairs, and filtered straight into the target, so
// that no picture-sized 32-bit copy is ever written and read again.
//
// The filter: output pixel centres map onto source pixel centres
// (x' = (x + 0.5) * sw / dw - 0.5), the two nearest source pixels of each
// direction are weighted by their distance, and positions outside the first and
// last source pixel take the edge pixel. Rows are weighted first, at 15 bits,
// into 16-bit values with 7 fraction bits; columns then at 14 bits, rounded once
// at the end, so a result is within one level of the exact bilinear value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/video/yuv_convert.h"
#include "vireo/vireo_video.h"

namespace vireo {

// v[i] = (r0[i] << 7) + round((r1[i] - r0[i]) * 128 * f / 32768) for the 4 * pixels
// bytes of two converted rows; f in [0, 32767]. Rounding as a 16-bit
// multiply-high with rounding does it: (x * f + 16384) >> 15.
using BlendRowsFn = void (*)(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v);
// Output pixel i, per byte: (v[x[i]] * w0 + v[x[i] + 1] * w1 + (1 << 20)) >> 21, with
// w = w0 | w1 << 16 and w0 + w1 = 16384. v[x[i] + 1] is read even when w1 is 0.
using FilterColumnsFn = void (*)(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst);

void BlendRowsC(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v);
void FilterColumnsC(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst);
void BlendRowsAvx2(const uint8_t *r0, const uint8_t *r1, int f, int pixels, int16_t *v);
void FilterColumnsAvx2(const int16_t *v, const int32_t *x, const uint32_t *w, int count, uint8_t *dst);

struct ScaleKernels {
    I420ToRgb32Fn convert;
    BlendRowsFn blend;
    FilterColumnsFn filter;
};
ScaleKernels ScaleKernelsC();
ScaleKernels ScaleKernelsAvx2();  // only where CpuHasAvx2(); the best conversion
ScaleKernels ScaleKernelsBest();

class RgbScaler {
public:
    explicit RgbScaler(ScaleKernels kernels = ScaleKernelsBest()) : kernels_(kernels) {}

    // Plans the scale of src (picture pixels) of a pictureWidth x pictureHeight
    // picture to dstWidth x dstHeight; the plan is kept while the sizes stay. False
    // when the rectangle is empty or outside the picture, or the row buffers
    // cannot be had.
    bool Prepare(int pictureWidth, int pictureHeight, const VQ_RECT &src, int dstWidth, int dstHeight);
    // Writes the prepared scale of a picture of the prepared size at dst.
    void Scale(const YuvPlanes &picture, uint8_t *dst, int32_t pitch);

private:
    const uint8_t *SourceRow(const YuvPlanes &picture, int row);

    ScaleKernels kernels_;
    // The plan, kept while the sizes stay.
    VQ_RECT src_{};
    int pictureWidth_ = 0, pictureHeight_ = 0;
    int dstWidth_ = 0, dstHeight_ = 0;
    std::vector<int32_t> columnX_;
    std::vector<uint32_t> columnW_;
    std::vector<int32_t> rowY_;  // picture row of the upper source row
    std::vector<int32_t> rowF_;  // weight of the lower one, x 32768
    // Converted rows from an even column at or left of src.left: two row pairs.
    int convertLeft_ = 0, convertWidth_ = 0, rowBytes_ = 0;
    std::vector<uint8_t> ring_;
    int ringPair_[2] = {-1, -1};
    std::vector<int16_t> blended_;  // one row of source columns, 4 values each
};

}  // namespace vireo

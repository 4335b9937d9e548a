// Planar YUV 4:2:0 pictures (rows packed: Y, then Cb and Cr at half size) into
// the off-screen surface formats: YUY2, and BT.601 limited-range RGB at 32, 24 and
// 16 bits in the fixed-point forms the renderer has always used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireo {

struct YuvPlanes {
    const uint8_t *y;
    const uint8_t *cb;
    const uint8_t *cr;
    int32_t width;
    int32_t height;
    int32_t yPitch;
    int32_t cPitch;
};
// The engine's picture layout: width x height luma bytes, then the two chroma planes.
YuvPlanes PlanesOfPicture(const uint8_t *picture, int32_t width, int32_t height);

// Y0 Cb Y1 Cr for each pixel pair, the chroma row shared by a row pair. A picture
// of height 1 or less is left alone.
using I420ToYuy2Fn = void (*)(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToYuy2C(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToYuy2Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
I420ToYuy2Fn I420ToYuy2Best();
inline void I420ToYuy2(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToYuy2Best()(in, dst, pitch);
}

// 32 bits: bytes B, G, R, 255. Coefficients x 8192 (9539, 13075, 3209, 6660,
// 16525), each product shifted down by 13 as a 16-bit multiply-high does, luma
// below 16 taken as 16.
using I420ToRgb32Fn = void (*)(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToRgb32C(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToRgb32Sse2(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToRgb32Ssse3(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
void I420ToRgb32Avx2(const YuvPlanes &in, uint8_t *dst, int32_t pitch);
// The best version the processor runs.
I420ToRgb32Fn I420ToRgb32Best();
inline void I420ToRgb32(const YuvPlanes &in, uint8_t *dst, int32_t pitch) {
    I420ToRgb32Best()(in, dst, pitch);
}
// Processor support of each SIMD version (tests skip what the machine lacks).
bool CpuHasSse2();
bool CpuHasSsse3();
bool CpuHasAvx2();

// 24 bits: bytes B, G, R. Five tables of coefficient x 256 (298 luma, 408 Cr to
// red, 208 Cr to green, 100 Cb to green, 517 Cb to blue); inputs limited to 16..240.
struct Rgb24Tables {
    int32_t y[256];
    int32_t crToR[256];
    int32_t crToG[256];
    int32_t cbToG[256];
    int32_t cbToB[256];
    void Build();
};
void I420ToRgb24(const Rgb24Tables &tables, const YuvPlanes &in, uint8_t *dst, int32_t pitch);

// 16 bits: 5-6-5 words, red on top, green's lowest bit 0. Coefficients x 8192
// (9576, 13123, 3218, 6686, 16591), the sums divided by 8192 toward zero.
void I420ToRgb565(const YuvPlanes &in, uint8_t *dst, int32_t pitch);

}  // namespace vireo

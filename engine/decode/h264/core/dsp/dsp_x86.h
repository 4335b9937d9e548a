// Table fillers of the x86 kernels, one per instruction set level. Each replaces
// only the entries it has a version for, so applying them in order of increasing
// level on top of DspInitC gives the best table; the tests apply them one level
// at a time to compare every level with the plain kernels.
#pragma once

#include "dsp.h"

#if defined(__x86_64__) || defined(__i386__)
#define VIREO_H264_DSP_X86 1

namespace vireo::h264 {

void DspInitSse2(Dsp *dsp);
void DspInitSsse3(Dsp *dsp);
void DspInitAvx2(Dsp *dsp);

// The SSE2 luma interpolation, which the AVX2 one uses for blocks narrower than 16.
void LumaMcSse2(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int dx, int dy);

}  // namespace vireo::h264
#endif

// AVX2 kernels (none yet beyond the SSE2/SSSE3 ones).
#include "dsp_x86.h"

#ifdef VIREO_H264_DSP_X86
namespace vireo::h264 {

void DspInitAvx2(Dsp *dsp) { (void)dsp; }

}  // namespace vireo::h264
#endif

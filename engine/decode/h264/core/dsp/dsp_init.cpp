#include "dsp.h"
#include "dsp_x86.h"

namespace vireo::h264 {

void DspInit(Dsp *dsp) {
    DspInitC(dsp);
#ifdef VIREO_H264_DSP_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        DspInitSse2(dsp);
    if (__builtin_cpu_supports("ssse3"))
        DspInitSsse3(dsp);
    if (__builtin_cpu_supports("avx2"))
        DspInitAvx2(dsp);
#endif
}

}  // namespace vireo::h264

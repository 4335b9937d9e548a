#include <cstdlib>
#include <cstring>

#include "dsp.h"
#include "dsp_x86.h"

namespace vireo::h264 {

namespace {

// VIREO_H264_DSP=c|sse2|ssse3|avx2 caps the instruction set level, so that a
// picture difference can be pinned on one level's kernels.
int LevelCap() {
    const char *v = std::getenv("VIREO_H264_DSP");
    if (!v) return 3;
    const char *names[] = {"c", "sse2", "ssse3", "avx2"};
    for (int i = 0; i < 4; i++)
        if (std::strcmp(v, names[i]) == 0) return i;
    return 3;
}

}  // namespace

void DspInit(Dsp *dsp) {
    DspInitC(dsp);
#ifdef VIREO_H264_DSP_X86
    const int cap = LevelCap();
    __builtin_cpu_init();
    if (cap >= 1 && __builtin_cpu_supports("sse2")) DspInitSse2(dsp);
    if (cap >= 2 && __builtin_cpu_supports("ssse3")) DspInitSsse3(dsp);
    if (cap >= 3 && __builtin_cpu_supports("avx2")) DspInitAvx2(dsp);
#endif
}

}  // namespace vireo::h264

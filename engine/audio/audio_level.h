// The audio level record handed with decoded PCM: per channel the highest and
// the deepest sample (full scale 300) and whether the signal rises at the end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vireo/vireo.h"

namespace vireo {

VQ_AUDIO_LEVEL AudioLevelOf(const int16_t *pcm, int samples);

}  // namespace vireo

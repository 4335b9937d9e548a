// Built only while the tree has no h264core target: every core instance is
// refused, so Create fails cleanly and the library still links.
#include "engine/decode/h264/core/h264core.h"

namespace vireo::h264 {

int CoreCreate(const CoreAttributes &, H264Core **out) {
    if (out) *out = nullptr;
    return -1;
}

void CoreDestroy(H264Core *) {}

int CoreDecodeFrame(H264Core *, const uint8_t *, int32_t, int64_t, CorePicture *, int32_t) { return kCoreBadArgs; }

}  // namespace vireo::h264

// What a player draws over its pictures: the play rectangles the application
// set, and the three overlay texts the decoder reported with the last picture.
#pragma once

#include <cstdint>

#include "vireo/vireo_video.h"

namespace vireo {

struct OverlayText {
    char text[256] = {};
    int32_t x = 0;
    int32_t y = 0;
    bool show = false;
};

struct OverlayState {
    uint32_t playRectMask = 1;
    VQ_RECT playRects[VQ_PLAY_RECT_COUNT] = {};
    OverlayText texts[3];
};

}  // namespace vireo

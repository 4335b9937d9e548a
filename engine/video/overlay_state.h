// What a player draws over its pictures: the play rectangles the application
// set, and the three overlay texts the decoder reported with the last picture.
#pragma once

#include <cstdint>
#include <mutex>

#include "vireo/vireo_video.h"

struct DecOut;

namespace vireo {

struct OverlayText {
    char text[256] = {};
    int32_t x = 0;
    int32_t y = 0;
    bool show = false;     // the text is not empty
    bool changed = false;  // text or position differ from the picture before
};

struct OverlayState {
    uint32_t playRectMask = 1;
    VQ_RECT playRects[VQ_PLAY_RECT_COUNT] = {};
    OverlayText texts[3];
    // The play thread writes the texts while a display thread draws them.
    mutable std::mutex textLock;
};

// After each decoded picture (the player holds DisplayLock): takes texts 1 to 3
// and their positions from DecOut, with their show and changed flags.
void TakeOverlayTexts(OverlayState *state, const DecOut &out);
// The black picture shows no texts.
void HideOverlayTexts(OverlayState *state);
// A consistent copy of the three texts, for one draw.
void CopyOverlayTexts(const OverlayState &state, OverlayText out[3]);

}  // namespace vireo

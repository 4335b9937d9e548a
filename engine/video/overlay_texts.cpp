// The overlay texts a decoder hands out with each picture, kept in the player's
// overlay state for the renderers and the snapshots.
#include <cstring>

#include "engine/video/overlay_state.h"
#include "vireo/h264module.h"

namespace vireo {

void TakeOverlayTexts(OverlayState *state, const DecOut &out) {
    const char *texts[3] = {out.text1, out.text2, out.text3};
    const int32_t xy[3][2] = {{out.text1X, out.text1Y}, {out.text2X, out.text2Y}, {out.text3X, out.text3Y}};
    std::lock_guard lock(state->textLock);
    for (int i = 0; i < 3; ++i) {
        OverlayText &t = state->texts[i];
        // A module may leave a text unterminated: only its 255 first bytes count.
        const size_t length = strnlen(texts[i], sizeof t.text - 1);
        const bool same = std::strlen(t.text) == length && std::memcmp(t.text, texts[i], length) == 0 &&
                          t.x == xy[i][0] && t.y == xy[i][1];
        if (!same) {
            std::memset(t.text, 0, sizeof t.text);
            std::memcpy(t.text, texts[i], length);
            t.x = xy[i][0];
            t.y = xy[i][1];
        }
        t.changed = !same;
        t.show = t.text[0] != 0;
    }
}

void HideOverlayTexts(OverlayState *state) {
    std::lock_guard lock(state->textLock);
    for (OverlayText &t : state->texts) t.show = false;
}

void CopyOverlayTexts(const OverlayState &state, OverlayText out[3]) {
    std::lock_guard lock(state.textLock);
    for (int i = 0; i < 3; ++i) out[i] = state.texts[i];
}

}  // namespace vireo

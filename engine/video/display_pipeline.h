// Handing a decoded picture on: to the display and to the decoded-frame callbacks.
#pragma once

#include "engine/core/player.h"

namespace vireo {

// -1 when the player's DecOut holds no picture; otherwise the picture is handed
// on and the video callbacks run: 0.
int ShowFrame(CLS_Player *p);
// The decoded-frame callbacks for the picture in DecOut (under the callback lock).
void DeliverVideoCallbacks(CLS_Player *p);

}  // namespace vireo

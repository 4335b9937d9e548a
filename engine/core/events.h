// Event delivery to the application: posted window message, play-to-end
// callback, common callback, then the player's own callback, for each active view.
#pragma once

#include "engine/core/player.h"

namespace vireo {

void RaiseEvent(CLS_Player *player, unsigned code);

}  // namespace vireo

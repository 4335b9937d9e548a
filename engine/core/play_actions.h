// The playback actions the play thread performs, one pass at a time.
#pragma once

#include "engine/core/player.h"

namespace vireo {

// Performs one pass of the action (clearing the pacing reference where due).
void RunAction(CLS_Player *p, int action);

// Positioning passes (defined with the position calls).
void ActGoBegin(CLS_Player *p, int action);
void ActGoEnd(CLS_Player *p, int action);
void ActSeek(CLS_Player *p);
void ActSeekEx(CLS_Player *p);
void ActLocate(CLS_Player *p);

}  // namespace vireo

// Stream-mode playing: the play thread takes its frames from the frame list and
// paces them by the queue depth (live) or by the frame interval (buffered).
#pragma once

#include <cstdint>

#include "engine/core/player.h"

namespace vireo {

// The refill step of GetOneFrame for stream players: the front frame of the
// frame list becomes the work buffer's content. 0, -18 when the list is empty,
// -13 when it is empty and the source said it is over.
int StreamRefill(CLS_Player *p);
// One pass of action 1 for a stream player.
void ActPlayStream(CLS_Player *p);

}  // namespace vireo

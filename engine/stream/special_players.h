// The special players: decode-only file (kind 0) and stream (kind 1) players,
// and the raw picture player (kind 2).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/player.h"

namespace vireo {

// VQ_CreatePlayerForSpecialNeeds. `beforeStart`, when given, runs with the new
// slot after the set-up and before decoding starts (so that a caller's callbacks
// see the first picture).
int32_t Inner_CreatePlayerForSpecialNeeds(int32_t kind, const void *data, int32_t size,
                                          const std::function<void(int32_t slot)> &beforeStart = {});

// The raw picture path of VQ_PutStreamToPlayer: 0, or -3 for a length other than
// one whole picture.
int32_t PutRawPicture(CLS_Player *p, const uint8_t *data, int32_t length);

}  // namespace vireo

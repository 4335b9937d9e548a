// The content searches (actions 15 to 19): from a frame onward, the first frame
// where a tracked target is inside a region, enters or leaves it, or crosses a line.
#pragma once

#include "engine/core/player.h"

namespace vireo {

enum : int {
    ACT_VCA_INSIDE = 15,
    ACT_VCA_ENTER = 16,
    ACT_VCA_LEAVE = 17,
    ACT_VCA_CROSS = 18,
    ACT_VCA_CROSS_DIRECTED = 19,
};

inline bool IsVcaAction(int action) {
    return action >= ACT_VCA_INSIDE && action <= ACT_VCA_CROSS_DIRECTED;
}

// One search, run on the play thread; wakes the caller when it returns.
void ActSearchVCA(CLS_Player *p, int action);
// Before any other action: a search whose action a later command pushed out of
// the queue will never run; its caller is woken instead of waiting for ever.
void DropDisplacedSearch(CLS_Player *p);

}  // namespace vireo

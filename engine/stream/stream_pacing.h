// How long a stream player waits between pictures. Pure functions.
#pragma once

#include <cstdint>

#include "engine/core/frame_interval.h"
#include "engine/stream/stream_state.h"

namespace vireo {

// Live timing: the deeper the queue, the faster it plays. Rule 33 slows down
// below a fifth of a second queued, plays at the frame rate up to a third,
// at twice the rate up to two seconds and drains beyond; rule 32 drains as soon
// as more than one frame waits.
inline uint32_t LivePacingDue(int rule, int queued, int frameRate) {
    const int t = StreamFrameInterval(frameRate);
    if (rule == kSmoothTwoStep) return queued <= 1 ? static_cast<uint32_t>(t) : 2;
    if (queued <= frameRate / 5) return static_cast<uint32_t>(2 * t);
    if (queued <= frameRate / 3) return static_cast<uint32_t>(t);
    if (queued <= 2 * frameRate) return static_cast<uint32_t>(t / 2);
    return 2;
}

// The previous cycle's overrun comes off the interval only when it is smaller.
// The comparison is unsigned: a negative overrun (a cycle that ended early)
// counts as huge and leaves the interval whole.
inline int TakeOffOverrun(int interval, int overrun) {
    if (static_cast<uint32_t>(overrun) < static_cast<uint32_t>(interval)) return interval - overrun;
    return interval;
}

}  // namespace vireo

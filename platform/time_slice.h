// Scheduler hint for threads that work without a deadline.
#pragma once

#include <cstdint>

namespace vireo {

// Asks the kernel to let the calling thread run up to `ms` milliseconds before
// another thread of its priority takes the processor (Linux 6.12 and later honour
// it; older kernels accept the call and keep their own slice). False when the
// call was refused.
bool RequestTimeSlice(uint32_t ms);
// The slice the kernel keeps for the calling thread, in nanoseconds; 0 when the
// kernel keeps no slice of its own for it or cannot say.
uint64_t CurrentTimeSliceNs();

}  // namespace vireo

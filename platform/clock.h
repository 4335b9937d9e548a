// The engine's millisecond clock: monotonic, wraps like a 32-bit tick count.
#pragma once

#include <cstdint>

namespace vireo {

uint32_t TickMs();
void SleepMs(uint32_t ms);

}  // namespace vireo

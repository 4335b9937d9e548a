// The PCM dump: every block pushed to any player, appended to the file named by
// AUDEX_PCM_DUMP (off when unset). Touched only under the manager's lock.
#pragma once

#include <cstdint>

namespace vireo::audex {

void DumpPcm(const uint8_t *data, int len);
// A successful stop of any player closes it; the next push starts the file anew.
void ClosePcmDump();

}  // namespace vireo::audex

// System processor times from /proc/stat, for the load monitor.
#pragma once

#include <cstdint>

namespace vireo {

struct CpuTimes {
    uint64_t idle = 0;   // idle + iowait, in clock ticks, summed over all processors
    uint64_t total = 0;  // all states, in clock ticks, summed over all processors
};

int ProcessorCount();
bool ReadCpuTimes(CpuTimes *out);
// Load in percent between two samples, rounded to the nearest integer.
int LoadPercent(const CpuTimes &before, const CpuTimes &after);

}  // namespace vireo

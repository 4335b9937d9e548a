/*
 * Turns the kernel's running tick counters into a load percentage: take two ReadCpuTimes samples
 * some time apart and pass them to LoadPercent, older first.
 */
#include "platform/cpuload.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace vireo {

int ProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool ReadCpuTimes(CpuTimes *out) {
    FILE *f = std::fopen("/proc/stat", "r");
    if (!f) return false;
    char line[512];
    bool ok = false;
    if (std::fgets(line, sizeof line, f) && std::strncmp(line, "cpu ", 4) == 0) {
        unsigned long long v[10] = {};
        int n = std::sscanf(line + 4, "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        // The fourth field is idle, so fewer are useless; *out is then left alone.
        if (n >= 4) {
            // guest times (8, 9) are already counted in user and nice
            uint64_t total = 0;
            for (int i = 0; i < n && i < 8; ++i) total += v[i];
            out->idle = v[3] + (n > 4 ? v[4] : 0);
            out->total = total;
            ok = true;
        }
    }
    std::fclose(f);
    return ok;
}

int LoadPercent(const CpuTimes &before, const CpuTimes &after) {
    // Equal samples would divide by zero below.
    if (after.total <= before.total) return 0;
    double idle = static_cast<double>(after.idle - before.idle);
    double total = static_cast<double>(after.total - before.total);
    // The 0.5 makes the cast round: 1 idle tick of 3 gives 67. With no idle ticks it reaches
    // 100.5, hence the clamp.
    double load = 100.0 - idle / total * 100.0 + 0.5;
    if (load < 0) load = 0;
    if (load > 100) load = 100;
    return static_cast<int>(load);
}

}  // namespace vireo

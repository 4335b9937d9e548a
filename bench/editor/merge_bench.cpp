// Merges two recordings through the exported interface and reports the time, the
// throughput and the process's peak memory; with --abort-at P it aborts once the
// progress reaches P and reports how much was written after the abort and how long
// the job took to stop.
// Usage: editor_merge_bench A.sdv B.sdv OUT.sdv [--abort-at PERCENT]
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vireo/vireo.h"

namespace {

// Gives -1 when stat fails, so a missing output shows up as a negative size rather than as an
// empty file.
long long SizeOf(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Starts at 1, which the abort branch reads as "no callback yet"; a completed merge must bring it
// to 0.
int32_t g_result = 1;
void OnDone(int32_t result) {
    g_result = result;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--abort-at") == 0)) {
        std::fprintf(stderr, "usage: editor_merge_bench A.sdv B.sdv OUT.sdv [--abort-at PERCENT]\n");
        return 2;
    }
    // -1 turns the abort off. Text that is not a number becomes 0, which aborts at the first poll
    // that finds the job running.
    const int abortAt = argc == 6 ? std::atoi(argv[5]) : -1;
    VQ_RegisterVECallBack(OnDone);
    const auto start = std::chrono::steady_clock::now();
    const int32_t rc = VQ_Combine(argv[3], argv[1], 0, 0, argv[2], 0, 0);
    if (rc != 0) {
        std::fprintf(stderr, "VQ_Combine refused: %d\n", rc);
        return 1;
    }
    int32_t state = 1, progress = 0;
    while (true) {
        VQ_GetVEState(&state, &progress);
        // A job that ends before a poll sees the threshold leaves here too, and is reported as an
        // ordinary merge.
        if (state != 1) break;
        if (abortAt >= 0 && progress >= abortAt) {
            const long long before = SizeOf(argv[3]);
            const auto asked = std::chrono::steady_clock::now();
            VQ_VEAbort();
            // Taken once the abort call has returned, so bytes written during that call are not
            // counted as written after the abort; the stop time does include the call.
            const long long atAbort = SizeOf(argv[3]);
            while (VQ_GetVEState(&state, nullptr) == 0 && state == 1) std::this_thread::yield();
            const double stopMs = Seconds(asked) * 1000;
            const long long after = SizeOf(argv[3]);
            std::printf("abort at %d%%: output %lld bytes when asked, %lld when the flag was set, %lld at the end\n",
                        progress, before, atAbort, after);
            std::printf(
                "written after the abort: %lld bytes (one chunk is 32768); stopped in %.3f ms; "
                "callback %s\n",
                after - atAbort, stopMs, g_result == 1 ? "not called" : "CALLED");
            VQ_VECleanup();
            // Passes with at most one chunk of growth: from 1000000 to 1032768 bytes is accepted,
            // one byte more is not.
            return after - atAbort <= 32768 && g_result == 1 ? 0 : 1;
        }
        // The shorter sleep keeps the abort close to the requested percentage.
        std::this_thread::sleep_for(std::chrono::milliseconds(abortAt >= 0 ? 1 : 20));
    }
    const double seconds = Seconds(start);
    VQ_VECleanup();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const long long size = SizeOf(argv[3]);
    // Megabytes are decimal here: 500000000 bytes in 2.5 s print as 200 MB/s.
    std::printf("merged %lld bytes in %.2f s (%.0f MB/s, data flushed to the disk); peak memory %ld KB; result %d\n",
                size, seconds, size / seconds / 1e6, ru.ru_maxrss, g_result);
    return state == 0 && g_result == 0 ? 0 : 1;
}

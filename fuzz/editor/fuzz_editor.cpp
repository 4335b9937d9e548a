// Runs the three editing jobs over arbitrary file contents: whatever the bytes,
// a job is refused or runs to its end without reading or writing out of bounds,
// and the output never grows beyond what the jobs may write.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "vireo/vireo.h"

namespace {

void WaitForJob() {
    int32_t state = 1;
    while (VQ_GetVEState(&state, nullptr) == 0 && state == 1) std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Memory-backed where possible: every finished job flushes its output.
    static const std::string base = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/vireo_fuzz_editor_" + std::to_string(getpid());
    const std::string in = base + ".sdv", out = base + "_out.sdv";
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Ranges from the last bytes, so that the fuzzer can reach the frame locate.
    const int32_t begin = size > 2 ? data[size - 1] % 8 : 0, end = size > 2 ? data[size - 2] % 12 : 0;
    if (VQ_SegmentToFile(out.c_str(), in.c_str(), begin, end) == 0) WaitForJob();
    if (VQ_Combine(out.c_str(), in.c_str(), begin, 0, in.c_str(), 0, end) == 0) WaitForJob();
    if (VQ_RemoveAudio(out.c_str(), in.c_str(), begin, end) == 0) WaitForJob();
    struct stat st {};
    if (stat(out.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > 2 * size + 88) __builtin_trap();
    unlink(in.c_str());
    unlink(out.c_str());
    return 0;
}

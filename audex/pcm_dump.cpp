/*
 * Appends pushed PCM to one file shared by the process, opened on first use and kept open between
 * calls until ClosePcmDump or process exit.
 */
#include "audex/pcm_dump.h"

#include <cstdio>
#include <cstdlib>

namespace vireo::audex {

namespace {

struct Dump {
    FILE *file = nullptr;
    ~Dump() {
        if (file) std::fclose(file);
    }
};

Dump &TheDump() {
    static Dump d;
    return d;
}

}  // namespace

void DumpPcm(const uint8_t *data, int len) {
    const char *path = std::getenv("AUDEX_PCM_DUMP");
    if (!path || !*path) return;
    Dump &d = TheDump();
    // A failed open leaves the pointer null, so the next call tries again.
    if (!d.file) d.file = std::fopen(path, "wb");
    if (d.file) std::fwrite(data, 1, static_cast<size_t>(len), d.file);
}

void ClosePcmDump() {
    Dump &d = TheDump();
    if (d.file) {
        std::fclose(d.file);
        d.file = nullptr;
    }
}

}  // namespace vireo::audex

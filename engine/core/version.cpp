// VQ_GetVersion: the version compiled into the library, read once and cached.
#include "engine/core/version.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/dynlib.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

struct VersionCache {
    std::mutex lock;
    uint16_t major = 0, minor = 0, build = 0;
    char text[260] = {};
    bool toRead = true;
    std::atomic<int> reads{0};
};

VersionCache &Cache() {
    static VersionCache c;
    return c;
}

void CopyOut(const VersionCache &c, VQ_VERSION_INFO *out) {
    out->major = c.major;
    out->minor = c.minor;
    out->build = c.build;
    out->text = c.text;
}

}  // namespace

int VersionReadCount() {
    return Cache().reads;
}

}  // namespace vireo

using namespace vireo;

extern "C" VQ_API int32_t VQ_GetVersion(VQ_VERSION_INFO *version) {
    if (!version) return -1;
    VersionCache &c = Cache();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.toRead) {
        CopyOut(c, version);
        return 0;
    }
    try {
        // The module's own file stands where the version resource was kept; a library
        // that cannot name its file still answers with the base version.
        std::string path = ModulePathOf(reinterpret_cast<const void *>(&VQ_GetVersion));
        if (path.empty()) {
            static const char kEmpty[] = "";
            version->major = 3;
            version->minor = 2;
            version->build = 0;
            version->text = kEmpty;
            return 0;
        }
        ++c.reads;
        c.major = VIREO_VERSION_MAJOR;
        c.minor = VIREO_VERSION_MINOR;
        c.build = VIREO_VERSION_BUILD;
        std::snprintf(c.text, sizeof c.text, "%d.%d.%d.%d", VIREO_VERSION_MAJOR, VIREO_VERSION_MINOR,
                      VIREO_VERSION_BUILD, VIREO_VERSION_REVISION);
        c.toRead = false;
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_GetVersion");
        return -5;
    }
    CopyOut(c, version);
    return 0;
}

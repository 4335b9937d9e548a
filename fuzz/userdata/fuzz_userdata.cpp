// The KVST reader over arbitrary frame payloads: whatever the bytes, it reads
// nothing outside the payload, and a target record it fills stays within its
// 16 targets.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/stream/user_data.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly the input's size, so any read beyond it is caught.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(payload.get(), data, size);
    UserDataItems items;
    if (!ParseUserData(payload.get(), size, &items)) return 0;
    if (items.hasText && items.textLength > kMaxUserText) std::abort();
    if (items.hasTargets) {
        const VcaTargets t = TargetsOf(items.targets);
        if (t.count > kVcaMaxTargets) std::abort();
    }
    return 0;
}

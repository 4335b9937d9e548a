// What a player keeps for the content searches: the region and the line the
// caller asked for, and the call waiting for the play thread to finish one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/vca_geometry.h"
#include "platform/sync.h"

namespace vireo {

constexpr int32_t kVcaPolygonRecordSize = 288;
constexpr int32_t kVcaLineRecordSize = 40;
constexpr int32_t kVcaMaxPoints = 32;

// One waiting VQ_SearchVCAInfo. Shared between the caller and the player, so a
// player deleted meanwhile still leaves the caller something to wake on.
struct VcaSearchCall {
    Event done{true, false};
    std::atomic<int32_t> result{0};
    std::atomic<bool> dropped{false};  // displaced from the queue before it ran
    int action = 0;
};

struct VcaSearchState {
    VcaSearchState() = default;
    VcaSearchState(const VcaSearchState &) = delete;
    VcaSearchState &operator=(const VcaSearchState &) = delete;
    ~VcaSearchState() {
        if (!call) return;
        call->dropped = true;  // the player went before its search ran
        call->done.Set();
    }

    CriticalSection lock;  // everything below
    std::shared_ptr<VcaSearchCall> call;
    std::atomic<bool> pending{false};  // call is set: looked at without the lock
    uint8_t polygon[kVcaPolygonRecordSize] = {};
    uint8_t line[kVcaLineRecordSize] = {};
    std::unique_ptr<std::vector<VcaPoint>> region;  // made on the first polygon search
    bool regionValid = false;
    int32_t startIndex = 0;
    int32_t continueValue = 0;
};

}  // namespace vireo

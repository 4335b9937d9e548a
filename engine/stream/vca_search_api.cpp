// VQ_SearchVCAInfo: the caller's thread checks the request, hands it to the play
// thread as one of the actions 15 to 19 and waits until the search has run.
#include <cstring>
#include <new>

#include "engine/core/play_thread.h"
#include "engine/core/slots.h"
#include "engine/stream/vca_search.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

// CLS_Player::Inner_SearchVCAPolygon: copies the record and makes the region. The
// action to post, or a negative result.
int Inner_SearchVCAPolygon(CLS_Player *p, int32_t startIndex, const uint8_t *record, int32_t length) {
    if (length != kVcaPolygonRecordSize) return -3;
    VcaSearchState &v = p->m_Vca;
    std::memcpy(v.polygon, record, kVcaPolygonRecordSize);
    try {
        if (!v.region) v.region = std::make_unique<std::vector<VcaPoint>>();
        v.region->reserve(kVcaMaxPoints);
    } catch (const std::bad_alloc &) {
        EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", 3183,
                  "_ZN5vireo10CLS_Player22Inner_SearchVCAPolygonEiPKhi");
        return -5;
    }
    // A region needs three corners; the record has room for 32.
    const auto count = static_cast<int32_t>(Le32(v.polygon + 28));
    v.regionValid = count >= 3 && count <= kVcaMaxPoints;
    if (!v.regionValid) return -4;
    v.region->clear();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *pt = v.polygon + 32 + i * 8;
        v.region->push_back(VcaPoint{static_cast<int32_t>(Le32(pt)), static_cast<int32_t>(Le32(pt + 4))});
    }
    if (startIndex < 0 || startIndex > FrameCountOf(p)) return -3;
    switch (static_cast<int32_t>(Le32(v.polygon + 8))) {
        case 0: return ACT_VCA_INSIDE;
        case 1: return ACT_VCA_ENTER;
        case 2: return ACT_VCA_LEAVE;
        default: return -4;
    }
}

int Inner_SearchVCALine(CLS_Player *p, const uint8_t *record, int32_t length) {
    if (length != kVcaLineRecordSize) return -3;
    std::memcpy(p->m_Vca.line, record, kVcaLineRecordSize);
    return static_cast<int32_t>(Le32(p->m_Vca.line + 4)) == 1 ? ACT_VCA_CROSS : ACT_VCA_CROSS_DIRECTED;
}

int32_t SearchVCAInfo(int32_t id, int32_t type, int32_t startIndex, const void *record, int32_t length,
                      int32_t continueValue, int32_t *result) {
    CLS_Player *p = PlayerOf(id);
    if (!p || type < 0 || type > 2 || !record) return -1;
    if (type == 0) return -2;
    if (result) *result = 0;
    auto call = std::make_shared<VcaSearchCall>();
    VcaSearchState &v = p->m_Vca;
    {
        ScopedLock g(v.lock);
        if (v.call) return -4;  // one search at a time per player
        const auto *bytes = static_cast<const uint8_t *>(record);
        const int action =
            type == 1 ? Inner_SearchVCAPolygon(p, startIndex, bytes, length) : Inner_SearchVCALine(p, bytes, length);
        if (action < 0) return action;
        v.startIndex = startIndex;
        v.continueValue = continueValue;
        call->action = action;
        // Posted under the search lock, so the play thread never sees the call
        // without its action queued.
        if (Act(p, action) != 0) return -4;
        v.call = call;
        v.pending = true;
    }
    // From here on the player may be deleted: only the call is touched.
    EngineLog("开始等待定位vca信息结束");
    call->done.Wait();
    EngineLog("定位vca信息成功结束");
    if (result) *result = call->result;
    return call->dropped ? -4 : 0;
}

}  // namespace

}  // namespace vireo

extern "C" VQ_API int32_t VQ_SearchVCAInfo(int32_t id, int32_t type, int32_t startIndex, const void *record,
                                           int32_t length, int32_t continueValue, int32_t *result) {
    try {
        return vireo::SearchVCAInfo(id, type, startIndex, record, length, continueValue, result);
    } catch (const std::bad_alloc &) {
        return -5;
    } catch (...) {
        return -1;
    }
}

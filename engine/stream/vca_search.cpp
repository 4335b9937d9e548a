#include "engine/stream/vca_search.h"

#include <algorithm>
#include <cstring>

#include "engine/core/events.h"
#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/stream/frame_cipher.h"
#include "engine/stream/user_data.h"
#include "engine/video/display_pipeline.h"
#include "platform/log.h"

namespace vireo {

namespace {

// What the action works with, copied from the caller's request at its start.
struct SearchParams {
    std::vector<VcaPoint> region;
    VcaPoint lineFrom, lineTo;
    int32_t ruleDirection = 0;
    int32_t startIndex = 0;
    int32_t continueValue = 0;
};

enum class Outcome { kFound, kGateClosed, kNoFind };

const VcaTarget *SameTarget(const VcaTargets &targets, uint32_t id) {
    for (size_t i = 0; i < targets.count; ++i)
        if (targets.t[i].id == id) return &targets.t[i];
    return nullptr;
}

VcaPoint PointOf(const VcaTarget &t) {
    return VcaPoint{t.x, t.y};
}

// The rule of the action between this frame's targets and the previous tested ones.
bool RuleHolds(int action, const SearchParams &s, int lineAngle, const VcaTargets &now, const VcaTargets &before) {
    const auto inRegion = [&s](const VcaTarget &t) {
        return PointInPolygon(s.region.data(), s.region.size(), PointOf(t));
    };
    for (size_t i = 0; i < now.count; ++i) {
        const VcaTarget &t = now.t[i];
        if (action == ACT_VCA_INSIDE) {
            if (inRegion(t)) return true;
            continue;
        }
        // The other rules compare a target with itself one tested frame earlier.
        const VcaTarget *prev = SameTarget(before, t.id);
        if (!prev) continue;
        switch (action) {
            case ACT_VCA_ENTER:
                if (inRegion(t) && !inRegion(*prev)) {
                    EngineLog("进入\n");
                    return true;
                }
                break;
            case ACT_VCA_LEAVE:
                if (!inRegion(t) && inRegion(*prev)) return true;
                break;
            case ACT_VCA_CROSS:
                if (SegmentsCross(PointOf(*prev), PointOf(t), s.lineFrom, s.lineTo)) {
                    EngineLog("绊线\n");
                    return true;
                }
                break;
            default:
                if (SegmentsCross(PointOf(*prev), PointOf(t), s.lineFrom, s.lineTo) &&
                    DirectionMatches(lineAngle, s.ruleDirection, t.direction)) {
                    const int e = lineAngle;
                    const int w = s.ruleDirection;
                    EngineLog(e < w && w < e + 180 ? "s2绊线\n" : "s绊线\n");
                    return true;
                }
                break;
        }
    }
    return false;
}

// After a find, the player shows the frame found and plays on from it: the
// decoder starts again at the key frame before it.
void ShowFoundFrame(CLS_Player *p, uint32_t found, int64_t foundEnd) {
    ResetDecoder(p);
    SetPosition(p, foundEnd, kPosSearch);
    FramePos key;
    if (!GetPrevIFramePos(SearchSource(p), found + 1, &key)) return;
    SetPosition(p, key.offset, kPosMain);
    p->m_uPrevFrameNum = 0;
    while (!p->m_bStop) {
        const uint8_t *f;
        uint32_t num = 0;
        if (!DecodeNextFrame(p, &f, &num)) break;
        if (num >= found) {
            p->m_iCurFrameNum = num;
            const int type = FrameType(f, p->m_iVideoMode);
            if (ShowDecodedFrame(p) == 0 || type == 0 || type == 5) break;
        }
        if (num >= p->m_uLastFrameNum) break;
    }
}

// Reads frames from the start frame on until the rule holds. The result is the
// found frame's distance from the first key frame.
Outcome Search(CLS_Player *p, int action, const SearchParams &s, int32_t *result) {
    const uint32_t first = p->m_FirstKey.number;
    // Index 0 is accepted by the interface: it means the first frame, as index 1 does.
    const uint32_t start = first + static_cast<uint32_t>(std::max(s.startIndex, 1)) - 1;
    const int64_t at = LocateFrame(SearchSource(p), start, first, p->m_uLastFrameNum,
                                   static_cast<uint32_t>(std::max(FrameCountOf(p), 0)));
    if (at < 0) {
        Post(p, ACT_PLAY);
        return Outcome::kNoFind;
    }
    SetPosition(p, at, kPosMain);
    p->m_uPrevFrameNum = 0;  // a jump: frame continuity starts again here
    const int angle = LineAngle(s.lineFrom, s.lineTo);
    VcaTargets before;
    uint8_t record[kVcaRecordSize];
    while (!p->m_bStop) {
        const uint8_t *f;
        uint32_t len = 0, num = 0;
        const int r = GetOneFrame(p, &f, &len, &num);
        if (r == kFrameLost) continue;
        if (r != kFrameOk) {
            // The end of the data (a growing file that stopped growing included):
            // nothing found, and play goes on from there.
            Post(p, ACT_PLAY);
            return Outcome::kNoFind;
        }
        p->m_iCurFrameNum = num;
        const bool present = p->m_UserData.targetsPresent;
        {
            ScopedLock g(p->m_UserData.lock);
            std::memcpy(record, p->m_UserData.targets, sizeof record);
        }
        if (!DecryptAllowsPlaying(p->m_iDecryptState)) return Outcome::kGateClosed;
        if (!present) continue;
        const VcaTargets now = TargetsOf(record);
        if (RuleHolds(action, s, angle, now, before)) {
            *result = static_cast<int32_t>(num - first);
            EngineTrace("--------------------------------find VCA info at frame %d\n", *result);
            return Outcome::kFound;
        }
        before = now;
    }
    return Outcome::kNoFind;  // the player is being deleted: nothing more to post or tell
}

}  // namespace

void ActSearchVCA(CLS_Player *p, int action) {
    VcaSearchState &v = p->m_Vca;
    std::shared_ptr<VcaSearchCall> call;
    SearchParams s;
    bool haveRegion = false;
    {
        ScopedLock g(v.lock);
        call = v.call;
        haveRegion = v.region && v.regionValid;
        if (haveRegion) s.region = *v.region;
        s.ruleDirection = static_cast<int32_t>(Le32(v.line + 20));
        s.lineFrom = {static_cast<int32_t>(Le32(v.line + 24)), static_cast<int32_t>(Le32(v.line + 28))};
        s.lineTo = {static_cast<int32_t>(Le32(v.line + 32)), static_cast<int32_t>(Le32(v.line + 36))};
        s.startIndex = v.startIndex;
        s.continueValue = v.continueValue;
    }
    int32_t result = 0;
    Outcome outcome = Outcome::kGateClosed;
    int64_t foundEnd = -1;
    if (!GateOpen(p)) {
        PlayerSleep(p, 1);
    } else if (action <= ACT_VCA_LEAVE && !haveRegion) {
        PostIdle(p);  // nothing to search with; an action left current would repeat
        outcome = Outcome::kNoFind;
    } else {
        outcome = Search(p, action, s, &result);
        foundEnd = p->m_i64MainPos;
    }
    if (outcome != Outcome::kNoFind) {
        if (s.continueValue == 0) {
            Post(p, ACT_STOP);
            RaiseEvent(p, LPARAM_PLAY_END);
        } else {
            if (outcome == Outcome::kFound) ShowFoundFrame(p, p->m_FirstKey.number + result, foundEnd);
            Post(p, ACT_PLAY);
        }
    }
    if (call) {
        call->result = result;
        ScopedLock g(v.lock);
        if (v.call == call) {
            v.call.reset();
            v.pending = false;
        }
        call->done.Set();
    }
}

void DropDisplacedSearch(CLS_Player *p) {
    VcaSearchState &v = p->m_Vca;
    if (!v.pending) return;
    ScopedLock g(v.lock);
    if (!v.call || p->m_Actions.Contains(v.call->action)) return;
    // The caller may look at the state as soon as it wakes: clear it first.
    std::shared_ptr<VcaSearchCall> call = std::move(v.call);
    v.pending = false;
    call->dropped = true;
    call->done.Set();
}

}  // namespace vireo

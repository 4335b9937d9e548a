/*
 * Builds the table that steps a packed context state on after a likely or an unlikely symbol, and
 * sets a slice's starting context states from its QP.
 */
#include "cabac.h"

#include <algorithm>

namespace vireo::h264 {

namespace {

CabacTransitions MakeTransitions() {
    CabacTransitions t{};
    for (int s = 0; s < 64; ++s) {
        for (int mps = 0; mps < 2; ++mps) {
            int packed = s << 1 | mps;
            t.next[packed] = uint8_t(kTransIdxMps[s] << 1 | mps);
            // An LPS in the equiprobable state swaps which symbol is the likely one.
            int nextMps = s == 0 ? 1 - mps : mps;
            t.next[128 + packed] = uint8_t(kTransIdxLps[s] << 1 | nextMps);
        }
    }
    return t;
}

}  // namespace

const CabacTransitions kCabacNext = MakeTransitions();

void InitCabacContexts(uint8_t *states, int initSet, int sliceQp) {
    int qp = std::clamp(sliceQp, 0, 51);
    const int8_t(*mn)[2] = kCabacInitMN[initSet];
    for (int i = 0; i < kCabacContexts; ++i) {
        // With m = 20, n = -15 and QP 26, 520 >> 4 is 32, pre is 17 and the packed state is (63 -
        // 17) << 1 = 92.
        int pre = std::clamp(((mn[i][0] * qp) >> 4) + mn[i][1], 1, 126);
        states[i] = pre <= 63 ? uint8_t((63 - pre) << 1) : uint8_t((pre - 64) << 1 | 1);
    }
}

}  // namespace vireo::h264

/*
 * Fills a missing row column by column in plain C++ and picks the row function to use. RowPlain is
 * RowRange over the full width; RowRange chooses per column between the own sample and Directed's
 * average. RowSse2 also calls RowRange for its edge columns, so both versions must do the same
 * arithmetic or seams would show.
 */
#include <algorithm>
#include <cstdlib>

#include "deinterlace_rows.h"

namespace vireo::deinterlace {

namespace {

// The edge-directed average at x; columns past the edges repeat the edge.
inline uint8_t Directed(const uint8_t *a, const uint8_t *b, int x, int width) {
    const int l = x > 0 ? x - 1 : 0, r = x + 1 < width ? x + 1 : width - 1;
    const int c0 = std::abs(a[x] - b[x]);
    const int cl = std::abs(a[l] - b[r]);  // the line leans from upper left to lower right
    const int cr = std::abs(a[r] - b[l]);
    int pa = a[x], pb = b[x], best = c0;
    if (cl < best) {
        best = cl;
        pa = a[l];
        pb = b[r];
    }
    if (cr < best) {
        pa = a[r];
        pb = b[l];
    }
    // Rounds halves up, as _mm_avg_epu8 does in the SSE2 version.
    return static_cast<uint8_t>((pa + pb + 1) >> 1);
}

}  // namespace

void RowPlain(const RowInput &in, uint8_t *out, int width) {
    RowRange(in, out, width, 0, width);
}

void RowRange(const RowInput &in, uint8_t *out, int width, int from, int to) {
    const bool history = in.prevAbove != nullptr;
    // Bytes differ by at most 255, so without history the comb test cannot fire.
    const int combLimit = history ? kCombThreshold : kCombThresholdFirst;
    for (int x = from; x < to; ++x) {
        const int a = in.above[x], b = in.below[x], o = in.own[x];
        // Zero inside the neighbours' range: a 100, b 120, o 170 gives 50, above 40, so the column
        // is interpolated.
        const int comb = std::max({o - std::max(a, b), std::min(a, b) - o, 0});
        bool moving = comb > combLimit;
        if (history) {
            const int t =
                std::max({std::abs(a - in.prevAbove[x]), std::abs(b - in.prevBelow[x]), std::abs(o - in.prevOwn[x])});
            moving = moving || t > kTemporalThreshold;
        }
        out[x] = moving ? Directed(in.above, in.below, x, width) : static_cast<uint8_t>(o);
    }
}

RowFn SelectRow() {
    const char *force = std::getenv("VIREO_DEINTERLACE_SIMD");
    if (force && force[0] == 'c') return RowPlain;
#if defined(__SSE2__)
    return RowSse2;
#else
    return RowPlain;
#endif
}

}  // namespace vireo::deinterlace

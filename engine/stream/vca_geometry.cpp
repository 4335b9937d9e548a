#include "engine/stream/vca_geometry.h"

#include <algorithm>
#include <cmath>

namespace vireo {

namespace {

// The sign of the cross product (b - a) x (c - a): which side of a-b c lies on.
// Coordinates come from callers as any 32-bit values: products need 128 bits.
using Wide = __int128;

int Side(VcaPoint a, VcaPoint b, VcaPoint c) {
    const Wide v = Wide(b.x - a.x) * (c.y - a.y) - Wide(b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

bool PointInPolygon(const VcaPoint *points, size_t count, VcaPoint q) {
    bool inside = false;
    if (count < 3) return false;
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
        const VcaPoint a = points[i], b = points[j];
        if ((a.y > q.y) == (b.y > q.y)) continue;
        // Where the edge meets the row of q, compared without division:
        // q.x < a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y).
        const Wide num = Wide(q.y - a.y) * (b.x - a.x);
        const int64_t den = b.y - a.y;
        const Wide lhs = Wide(q.x - a.x) * den;
        if (den > 0 ? lhs < num : lhs > num) inside = !inside;
    }
    return inside;
}

bool SegmentsCross(VcaPoint a, VcaPoint b, VcaPoint c, VcaPoint d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    return Side(a, b, c) * Side(a, b, d) <= 0 && Side(c, d, a) * Side(c, d, b) <= 0;
}

int LineAngle(VcaPoint first, VcaPoint second) {
    // The recorders' own constant for pi: the rule directions are counted with it.
    auto e = static_cast<int>(
        std::atan2(static_cast<double>(first.y - second.y), static_cast<double>(first.x - second.x)) * 180 / 3.14);
    if (e < 0)
        e = -e;
    else if (e > 0)
        e = 180 - e;
    return e;
}

bool DirectionMatches(int angle, int64_t rule, int64_t target) {
    const int64_t e = angle, s = angle + 180;
    if ((0 < rule && rule < e) || (s < rule && rule < 360))
        return (0 < target && target < e) || (s < target && target < 360);
    if (e < rule && rule < s) return e < target && target < s;
    return true;
}

}  // namespace vireo

// The geometry of the content searches: a point in a polygon with alternate
// (even-odd) filling, a segment crossing a line, and the direction rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireo {

struct VcaPoint {
    int64_t x = 0, y = 0;
};

// Even-odd rule, as a polygon region with alternate filling holds its pixels:
// points on a left or top edge are inside, on a right or bottom edge outside.
bool PointInPolygon(const VcaPoint *points, size_t count, VcaPoint q);
// The segments a-b and c-d cross or touch: their bounding boxes overlap and
// neither has both ends strictly on one side of the other.
bool SegmentsCross(VcaPoint a, VcaPoint b, VcaPoint c, VcaPoint d);
// The line's angle E in whole degrees, 0 to 180, as the rule direction counts it.
int LineAngle(VcaPoint first, VcaPoint second);
// Whether a target moving in direction `target` satisfies the rule direction
// `rule` against a line of angle `angle`. Rule directions on the line itself
// (E, E + 180) or 0 put no condition on the target.
bool DirectionMatches(int angle, int64_t rule, int64_t target);

}  // namespace vireo

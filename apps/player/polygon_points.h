// The closed point list of the polygon dialog: up to 32 entries whose last one
// repeats the first, points closer than 14 (horizontal plus vertical distance)
// to an existing one refused.
#pragma once

#include <array>

#include "vireo/vireo_video.h"

class PolygonPoints {
public:
    static constexpr int kMaxEntries = 32;
    static constexpr int kMinDistance = 14;

    // Adds a point in picture pixels; false when it was refused.
    bool Add(int x, int y);
    void Clear();

    int Count() const { return m_count; }
    const VQ_POINT *Data() const { return m_points.data(); }

private:
    std::array<VQ_POINT, kMaxEntries + 1> m_points{};  // one spare for the closing entry
    int m_count = 0;
};

// A position inside the video area (clamped to it) scaled to picture pixels.
VQ_POINT AreaToPicture(int x, int y, int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

/*
 * Keeps a polygon closed while it grows and scales positions in a video area to picture pixels.
 */
#include "apps/player/polygon_points.h"

#include <algorithm>
#include <cstdlib>

bool PolygonPoints::Add(int x, int y) {
    for (int i = 0; i < m_count; ++i) {
        // With a point at (100, 100), (106, 107) is refused at distance 13 and (107, 107) taken at
        // 14.
        if (std::abs(m_points[i].x - x) + std::abs(m_points[i].y - y) < kMinDistance) return false;
    }
    if (m_count >= kMaxEntries) return false;
    // The list stays closed: the entry that repeats the first point moves behind the new one.
    if (m_count > 1) --m_count;
    // The first point makes 2 entries, the second 3; 32 entries hold 31 distinct points.
    m_points[m_count++] = VQ_POINT{x, y};
    m_points[m_count++] = m_points[0];
    return true;
}

void PolygonPoints::Clear() {
    m_points.fill(VQ_POINT{0, 0});
    m_count = 0;
}

VQ_POINT AreaToPicture(int x, int y, int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
    if (areaWidth <= 0 || areaHeight <= 0) return VQ_POINT{0, 0};
    x = std::clamp(x, 0, areaWidth);
    y = std::clamp(y, 0, areaHeight);
    // Widened because the product may overflow int; x 176 of 352 on a 704 wide picture gives 352.
    return VQ_POINT{static_cast<int>(static_cast<long long>(x) * pictureWidth / areaWidth),
                    static_cast<int>(static_cast<long long>(y) * pictureHeight / areaHeight)};
}

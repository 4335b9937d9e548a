/*
 * Computes panel layouts, zoom rectangles, slider positions, labels and speed steps. Nothing here
 * keeps state, so each result depends on the arguments alone. Products of picture sizes or frame
 * counts are widened to 64 bits where they could overflow an int before the division.
 */
#include "apps/player/geometry.h"

#include <algorithm>
#include <cmath>

namespace geometry {

QRect GridPanelRect(int n, int row, int column, QSize client, int strip) {
    // n must not be 0. A client of 802 x 700 with n = 2 and strip 100 has cells of 400 x 300;
    // panel (1, 1) starts at (402, 302) and measures 398 x 298, which leaves 2 pixels between
    // neighbours.
    const int cellW = (client.width() - 2) / n;
    const int cellH = (client.height() - strip) / n;
    const int left = column * cellW + 2, top = row * cellH + 2;
    const int right = (column + 1) * cellW, bottom = (row + 1) * cellH;
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QRect SinglePanelRect(QSize client, int strip) {
    return QRect(2, 2, std::max(0, client.width() - 4), std::max(0, client.height() - strip - 4));
}

QSize ZoomVideoArea(QSize video, QSize limit) {
    long long w = std::max(1, video.width()), h = std::max(1, video.height());
    // 352 x 288 becomes 692 x 566. Raising the height afterwards only widens the picture, so the
    // minimum width still holds.
    if (w < kMinZoomWidth) {
        h = h * kMinZoomWidth / w;
        w = kMinZoomWidth;
    }
    if (h < kMinZoomHeight) {
        w = w * kMinZoomHeight / h;
        h = kMinZoomHeight;
    }
    // The limit comes last and cuts each side by itself, so it can override both the minimum and
    // the aspect.
    w = std::min<long long>(w, limit.width());
    h = std::min<long long>(h, limit.height());
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

ZoomRect WheelZoom(ZoomRect zoom, int a, int width, int height) {
    if (width <= 0 || height <= 0) return zoom;
    // For 1920 x 1080 and a = 12, dx is 21, and the full picture shrinks to (21, 12, 1899, 1068).
    const int dx = static_cast<int>(static_cast<long long>(a) * width / height);
    ZoomRect r{zoom.left + dx, zoom.top + a, zoom.right - dx, zoom.bottom - a};
    // Clamping keeps the edges inside the picture, but a large a can still make them cross; the
    // result is then Empty().
    r.left = std::clamp(r.left, 0, width);
    r.right = std::clamp(r.right, 0, width);
    r.top = std::clamp(r.top, 0, height);
    r.bottom = std::clamp(r.bottom, 0, height);
    return r;
}

bool DragZoom(ZoomRect zoom, int dx, int dy, int width, int height, ZoomRect *moved) {
    const ZoomRect r{zoom.left + dx, zoom.top + dy, zoom.right + dx, zoom.bottom + dy};
    // A move past the border is refused whole, not clipped, so the zoom size never changes by
    // dragging.
    if (r.Empty() || r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) return false;
    *moved = r;
    return true;
}

int SliderPercent(int x, int sliderWidth) {
    const int span = sliderWidth - 18;
    if (span <= 0) return 0;
    // A width of 218 gives a span of 200, so x = 109 is 50 percent. Outside the groove the result
    // falls below 0 or above 100.
    return static_cast<int>(std::lround((x - 9) * 100.0 / span));
}

int SeekTarget(int percent, int frameCount) {
    const long long target = static_cast<long long>(percent) * frameCount / 100;
    // 1 percent of 50 frames rounds down to 0 and becomes 1.
    return target == 0 ? 1 : static_cast<int>(target);
}

int PositionPercent(int playingFrame, int frameCount) {
    if (frameCount <= 0) return 0;
    return static_cast<int>(static_cast<long long>(playingFrame) * 100 / frameCount);
}

QString TimeLabel(int played, int total) {
    played = std::max(0, played);
    total = std::max(0, total);
    // 3725 seconds read 01:02:05.
    return QString::asprintf("%02d:%02d:%02d/%02d:%02d:%02d", played / 3600, played / 60 % 60, played % 60,
                             total / 3600, total / 60 % 60, total % 60);
}

QString FrameLabel(int playingFrame, int frameCount) {
    // Before the first picture the engine answers a negative number; the label
    // shows the first frame then, as it does for 0.
    return QStringLiteral("%1/%2").arg(playingFrame <= 0 ? 1 : playingFrame).arg(frameCount);
}

QSize RawSnapshotSize(QSize video) {
    int w = video.width(), h = video.height();
    // 704 x 288 becomes 704 x 576, while 704 x 576 stays as it is.
    if (w >= 2 * h)
        h *= 2;
    else if (h >= 2 * w)
        w *= 2;
    return QSize(w, h);
}

SpeedCall SpeedCallFor(int step) {
    // The argument is the distance from 5: step 7 gives {1, 2}, step 2 gives {-1, 3}.
    if (step > 5) return {1, step - 5};
    if (step < 5) return {-1, 5 - step};
    return {0, 0};
}

double SpeedRate(int step) {
    // Each step doubles the rate: 7 gives 4, 3 gives 0.25.
    return std::ldexp(1.0, std::clamp(step, 1, 9) - 5);
}

}  // namespace geometry

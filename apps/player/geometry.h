// The arithmetic of the player's windows, kept apart from the widgets so that
// it can be checked on its own: panel grids, window zoom, electronic zoom
// gestures, the position slider and the transport labels.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace geometry {

// Height of the transport panel and the strip the grid leaves for it.
constexpr int kTransportHeight = 98;
constexpr int kTransportStrip = 100;
// The smallest video area window zoom gives.
constexpr int kMinZoomWidth = 692;
constexpr int kMinZoomHeight = 438;

// Panel (row, column) of an n x n grid over a client area whose bottom `strip`
// pixels belong to the transport panel.
QRect GridPanelRect(int n, int row, int column, QSize client, int strip = kTransportStrip);
// The single panel of layout 1: the client area less the strip, inset by 2.
QRect SinglePanelRect(QSize client, int strip = kTransportStrip);

// The video area window zoom asks for a picture of w x h: at least 692 wide and
// 438 high (keeping the aspect), at most `limit`.
QSize ZoomVideoArea(QSize video, QSize limit);

// A zoom rectangle in picture pixels (right and bottom exclusive).
struct ZoomRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const ZoomRect &) const = default;
};
// One wheel step of a (delta / 10; negative enlarges): shrinks the rectangle by a
// at top and bottom and by a * w / h at left and right, clipped to the picture.
ZoomRect WheelZoom(ZoomRect zoom, int a, int width, int height);
// Moves the rectangle by (dx, dy); false (and nothing changed) when it would
// leave the picture or be empty.
bool DragZoom(ZoomRect zoom, int dx, int dy, int width, int height, ZoomRect *moved);

// Position slider: percent under the cursor x (in the slider's parent), for a
// slider of the given width whose groove starts 9 pixels in.
int SliderPercent(int x, int sliderWidth);
// The frame index a seek to `percent` aims at (never 0).
int SeekTarget(int percent, int frameCount);
// Position in percent of a playing frame.
int PositionPercent(int playingFrame, int frameCount);

// "hh:mm:ss/hh:mm:ss" of the played and total seconds.
QString TimeLabel(int playedSeconds, int totalSeconds);
// "frame/count", the frame shown as 1 before the first picture.
QString FrameLabel(int playingFrame, int frameCount);

// The picture size a raw snapshot is taken at: a field-sized picture (one side at
// least twice the other) has its short side doubled.
QSize RawSnapshotSize(QSize video);

// The engine call a speed step (1..9, 5 = normal) makes: 1 FastForward, 0 Play,
// -1 SlowForward, with its argument.
struct SpeedCall {
    int kind;
    int argument;
};
SpeedCall SpeedCallFor(int step);
// Playing rate of a speed step relative to normal speed (1/16 .. 16).
double SpeedRate(int step);

}  // namespace geometry

// Overlay drawing into a locked off-screen surface (YUY2, or RGB at 32, 24 or 16
// bits), point by point. Lines and rectangles are magenta with a black shadow;
// texts take a colour word (luma in bits 16 to 23, Cb in 8 to 15, Cr in 0 to 7).
// Everything outside the surface is skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/video/display/display.h"
#include "engine/video/overlay_state.h"
#include "engine/video/text_layout.h"

namespace vireo {

constexpr uint32_t kOverlayTextColour = 0xFF7F7F;  // the decoder's texts: white

// A point at (x, y), unless it is (0, 0). In YUY2 the four bytes from the
// point's pixel become luma 119, 255, luma 119, 255 and the luma below it 0; in
// RGB the point is magenta and the pixels right of it and below it black.
void PaintPoint(const display::LockedBits &s, int32_t x, int32_t y);
// From one end to the other, equal ends draw nothing. Along the longer axis in
// steps of 0.2, both coordinates truncated.
void PaintSegment(const display::LockedBits &s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Two strokes of 5 (segments up to 10 long) or 10 back from (x1, y1), 15 degrees
// either side of the segment.
void PaintArrowHead(const display::LockedBits &s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Four edges; vertical edges drawn thickX more times on each side, horizontal
// ones thickY more times.
void PaintRectangle(const display::LockedBits &s, const VQ_RECT &r, int thickX, int thickY);
// Each font pixel as a block of the picture's text scale.
void PaintFontPixels(const display::LockedBits &s, const std::vector<FontPixel> &pixels, uint32_t colourWord);
// Texts 1 and 2 on one line each and text 3 in lines, those shown, without any
// cache (snapshots).
void PaintOverlayTexts(const display::LockedBits &s, const OverlayText texts[3]);

}  // namespace vireo

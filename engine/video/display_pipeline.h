// The player's side of video output: decoded pictures go from the play thread
// into a ring of three, and the display thread draws the oldest waiting one
// into every enabled view on the play pacing.
#pragma once

#include "engine/core/player.h"

namespace vireo {

// Last picture, optional ring, and the view-0 renderer on the window (none for window 0).
bool InitialVShowParam(CLS_Player *p, VQ_HWND window, bool withRing);
// -1 when DecOut holds no picture (or the ring cannot be had); else the picture
// enters the ring (unless two already wait), the video callbacks run: 0.
int ShowFrame(CLS_Player *p);
// The display thread's body: display steps until the player stops.
void DisplayThread(CLS_Player *p);
// Draws the black picture into every enabled view.
void BlackPicture(CLS_Player *p);
// The size probe found a new picture size: store it and rebuild the ring.
void PictureSizeChanged(CLS_Player *p, int width, int height);
// Releases the renderers of both views.
void ReleaseRenderers(CLS_Player *p);

// The decoded-frame callbacks for the picture in DecOut (under the callback lock).
void DeliverVideoCallbacks(CLS_Player *p);

}  // namespace vireo

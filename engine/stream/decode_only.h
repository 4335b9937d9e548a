// The decode-only players (special kinds 0 and 1): one thread decodes frames as
// fast as they come and hands every picture to the decoded-frame callbacks, with
// no pacing and no window.
#pragma once

#include "engine/core/player.h"

namespace vireo {

// Posts play, sets buffered timing and starts the decode-only thread. 0, or -1
// when a thread already runs or cannot be started.
int StartDecodeOnly(CLS_Player *p);
// One decode-only step: the next frame decoded and delivered. 0, or the frame
// reading result (-16 and -15 at the end of a file, -13 at the end of a stream,
// -18 while the stream has no frame).
int ActDecodeOnly(CLS_Player *p);

}  // namespace vireo

// Pushing data into a stream player: bytes cut into frames, or whole frames,
// and the rules by which frames join the frame list.
#pragma once

#include <cstdint>

#include "engine/core/player.h"

namespace vireo {

struct StreamState;

// The byte path of VQ_PutStreamToPlayer, the slot lock held: the fill code
// measured before cutting, or -11 with nothing kept.
int32_t PutStream(CLS_Player *p, StreamState &s, const uint8_t *data, int32_t length);
// Cuts the whole frames out of the stream buffer (its lock held); the result of
// the last AddToFrameList, 0 when there was none.
int CutFrames(CLS_Player *p, StreamState &s);
// Skip flags, backlog drop, continuity; 0 (stored or dropped), -1 for a length
// that is no frame's.
int AddToFrameList(CLS_Player *p, StreamState &s, const uint8_t *frame, int64_t length, int frameType,
                   uint32_t frameNumber);
// Empties the frame list and the stream buffer; the next frame must follow number 1
// or be a key frame.
void CleanStreamBuffers(StreamState &s);

}  // namespace vireo

// Setting up stream players: the header and buffers (InitStreamPlayParam), the
// decoder with its work buffer, and the creation shared by the interface calls.
#pragma once

#include <cstdint>

#include "engine/core/player.h"

namespace vireo {

struct StreamState;

// Builds the header of a stream that came without one: H.264 (mode 21), 25 fps,
// the given size, the current UTC time and the "S MULTI-" title.
void BuildStreamDefaultHeader(uint8_t *out88, int width, int height);

// Header checks, play parameters, stream buffer and frame list. 0, -1 (logged) or
// -5 when memory runs out.
int InitStreamPlayParam(CLS_Player *p, const uint8_t *header, int32_t length, int64_t streamBufferSize);
// Decoder for the header's format and the work buffer the play thread copies
// each frame into. False (logged) on failure.
bool InitialStreamDecode(CLS_Player *p);

// VQ_CreatePlayerFromStreamEx, and with `vod` the VOD player: the slot or an error code.
int32_t CreateStreamPlayer(VQ_HWND window, const uint8_t *header, int32_t length, int32_t streamBufferSize, bool vod);

// Stream buffer: a pool block while the size fits one, else a buffer of its own.
// Keeps the bytes held. False when memory runs out. Caller holds the stream buffer lock.
bool ReserveStreamBuffer(StreamState &s, int64_t size);

}  // namespace vireo

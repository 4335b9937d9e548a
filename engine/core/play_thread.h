// The play thread and the frame reading and decoding steps every action uses.
#pragma once

#include <cstdint>

#include "engine/core/player.h"

namespace vireo {

// Frame-reading results.
enum : int {
    kFrameOk = 0,
    kFrameStreamOver = -13,
    kFrameEndOfCount = -15,
    kFrameEndOfFile = -16,
    kFrameWaitData = -17,
    kFrameListEmpty = -18,
    kFrameLost = -19,
};

// Starts the play thread and waits until it runs. 0, or -1.
int StartPlayerThreads(CLS_Player *p);
// Sets the stop flag, wakes and joins the threads.
void StopPlayerThreads(CLS_Player *p);

// Posts an action code (refusals as the interface defines them). 0 or -1.
int Act(CLS_Player *p, int code);
// Queues an action from the play thread itself (no refusals: 24 to 27 are its own).
inline void Post(CLS_Player *p, int code) {
    p->m_Actions.Post(code);
}
// Ends an action in idle, unless the caller has queued a command meanwhile: that
// command follows and must not be cut short by an idle queued behind it.
inline void PostIdle(CLS_Player *p) {
    if (p->m_Actions.Size() == 0) p->m_Actions.Post(0);
}
// The interface's posting calls: -1 for a bad id, else 0 (even when refused).
int32_t PostForId(int32_t id, int code);
// Speeds -4 to 8 except 0. Wide enough for any speed the interface can be asked for.
int SetForwardSpeed(CLS_Player *p, int64_t speed);

// Reads the next frame through the read buffer.
int GetOneFrame(CLS_Player *p, const uint8_t **frame, uint32_t *length, uint32_t *number);
// Decodes the frame last taken into the player's DecOut; true when Decode returned 0.
bool DecodeCurrentFrame(CLS_Player *p);
// Empties the decoder's staging state before a jump.
void ResetDecoder(CLS_Player *p);
// When the decryption state forbids playing and no resume is pending: false.
bool GateOpen(CLS_Player *p);
// The frame's picture becomes the current one; first-key-frame bookkeeping.
void NoteDecodedFrame(CLS_Player *p);
// Takes the next frame, decodes it and notes it (the three above); false when no
// frame could be taken or the decryption state shuts the gate.
bool DecodeNextFrame(CLS_Player *p, const uint8_t **frame, uint32_t *number);
// True when the frame last taken is the last frame of a file.
bool AtLastFrame(const CLS_Player *p);
// Shows every picture the decoder still holds (each through ShowFrame); at the
// end of a file the last frame's picture comes only this way. Their number.
int ShowHeldPictures(CLS_Player *p);
// ShowFrame for the frame just decoded, then, at the last frame of a file, the
// pictures the decoder still holds. 0 when a picture was shown, else -1.
int ShowDecodedFrame(CLS_Player *p);
// Sleeps, but returns at once when the player is being stopped.
void PlayerSleep(CLS_Player *p, uint32_t ms);

// Frame counting as the interface sees it.
int32_t FrameCountOf(const CLS_Player *p);
int32_t PlayingFrameIndex(CLS_Player *p);

}  // namespace vireo

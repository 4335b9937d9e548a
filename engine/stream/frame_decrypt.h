// Deciphering as players do it: the report rules that turn each frame's result
// into the player's decryption state and edge-triggered events, what a file
// player does with a frame it cannot decipher, and the key calls of the interface.
#pragma once

#include <cstdint>

namespace vireo {

class CLS_Player;

struct DecryptReport {
    int state = 0;        // the player's decryption state after the frame
    bool report = false;  // raise the state's event
};

// Stream players (the refill step): deciphers the frame in the work buffer and
// sets the state. The event is left to the caller, to be raised once it holds
// no lock.
DecryptReport CA_DecryptStreamFrame(CLS_Player *p, uint8_t *frame, uint32_t length);
// Raises a stream frame's event when it goes out of scope: declared before a
// lock, it raises the event after the lock is released.
class DeferredDecryptEvent {
public:
    explicit DeferredDecryptEvent(CLS_Player *p) : m_pPlayer(p) {}
    ~DeferredDecryptEvent();
    DeferredDecryptEvent(const DeferredDecryptEvent &) = delete;
    DeferredDecryptEvent &operator=(const DeferredDecryptEvent &) = delete;
    // Keeps the report; returns its state.
    int Take(const DecryptReport &r) {
        m_Report = r;
        return r.state;
    }

private:
    CLS_Player *m_pPlayer;
    DecryptReport m_Report;
};

// File players, for every frame read: deciphers it in the read buffer and sets
// the state; a frame that cannot be played sends the player back to the key
// frame at or before it and leaves it idle, so play after a new key starts there.
void CA_DecryptFileFrame(CLS_Player *p, uint8_t *frame, uint32_t length, uint32_t number);
// The event of a state: 0 success, -2 a key is needed, -4 the key failed; others none.
void RaiseDecryptEvent(CLS_Player *p, int state);

}  // namespace vireo

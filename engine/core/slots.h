// The engine's player table: 128 slots with their locks, the engine lock, the
// slot cursor, and id validation (id = slot + 128 * view).
#pragma once

#include <atomic>

#include "engine/core/player.h"
#include "platform/sync.h"

namespace vireo {

struct EngineState {
    std::atomic<int> g_IsInitAll{0};
    CLS_Player *players[kMaxPlayers] = {};
    CriticalSection slotLock[kMaxPlayers];
    CriticalSection engineLock;
    int nextSlot = 0;
    std::atomic<int> cpuLoad{0};
};

EngineState &Engine();

// True when the id is not negative, addresses view 0 or 1, and its slot holds a player.
bool IsValidId(int id);
// The player of a valid id, else null.
CLS_Player *PlayerOf(int id);
inline int SlotOf(int id) {
    return id % kMaxPlayers;
}
inline int ViewOf(int id) {
    return id / kMaxPlayers;
}

// Under the engine lock: takes the next free slot from the cursor on, creates a
// player there and returns the slot; -2 when every slot is taken, -5 when the
// player cannot be allocated (the slot stays empty).
int Inner_CreateNewPlayerInFreeSlot();
CLS_Player *Inner_CreateNewPlayer(int slot);

// Stops a player as a whole and destroys it; the caller holds the engine and slot locks.
void Inner_DestroyPlayer(int slot);

}  // namespace vireo

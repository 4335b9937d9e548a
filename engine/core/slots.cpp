/*
 * Keeps the process-wide table of players and hands out, looks up and empties its slots. An id
 * folds slot and view into one number, so lookups split it before they touch the table. Creation
 * takes the engine lock itself, while destruction relies on locks its caller already holds.
 */
#include "engine/core/slots.h"

#include <new>

#include "engine/audio/audio_output.h"
#include "engine/core/play_thread.h"
#include "engine/stream/muxel_binding.h"
#include "engine/video/display_pipeline.h"
#include "platform/log.h"

namespace vireo {

EngineState &Engine() {
    static EngineState state;
    return state;
}

bool IsValidId(int id) {
    // The sign goes first, as a negative id could leave a negative remainder as the index. With
    // 128 slots, id 130 is view 1 of slot 2, and id 256 would be view 2 and is refused.
    if (id < 0 || ViewOf(id) > 1) return false;
    return Engine().players[SlotOf(id)] != nullptr;
}

CLS_Player *PlayerOf(int id) {
    return IsValidId(id) ? Engine().players[SlotOf(id)] : nullptr;
}

CLS_Player *Inner_CreateNewPlayer(int slot) {
    try {
        return new CLS_Player(slot);
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("?Inner_CreateNewPlayer@@YAPAVCLS_Player@@H@Z");
        return nullptr;
    }
}

int Inner_CreateNewPlayerInFreeSlot() {
    EngineState &e = Engine();
    ScopedLock engine(e.engineLock);
    int slot = -1;
    for (int i = 0; i < kMaxPlayers; ++i) {
        // After the last slot was taken the cursor equals kMaxPlayers; the modulo wraps it to 0.
        int s = (e.nextSlot + i) % kMaxPlayers;
        if (!e.players[s]) {
            slot = s;
            break;
        }
    }
    if (slot < 0) return -2;
    CLS_Player *p = Inner_CreateNewPlayer(slot);
    if (!p) return -5;  // the cursor stays where it was
    e.nextSlot = slot + 1;
    e.players[slot] = p;
    return slot;
}

void Inner_DestroyPlayer(int slot) {
    EngineState &e = Engine();
    CLS_Player *p = e.players[slot];
    if (!p) return;
    StopPlayerThreads(p);
    DestroyPacker(slot);
    ReleaseAudioOutput(p);
    // A raw picture player has no display thread to blank its views as it ends.
    if (p->m_iSpecialKind == 2 && (p->m_iKeepLastPicture & 1)) BlackPicture(p);
    ReleaseRenderers(p);
    e.players[slot] = nullptr;
    delete p;
}

}  // namespace vireo

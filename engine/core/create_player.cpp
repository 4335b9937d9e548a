// Creating file players.
#include <new>

#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/core/slots.h"
#include "platform/log.h"
#include "vireo/vireo.h"

using namespace vireo;

// Returns the slot number as the player's id, or a negative code: the slot search's own code when
// it finds none, -2 when the file cannot be set up, -3 when the threads do not start, and -5 when
// memory runs out.
extern "C" VQ_API int32_t VQ_CreatePlayerFromFile(VQ_HWND window, const char *fileName, int32_t knownLength,
                                                  int32_t fileLength, int32_t reserved1, int32_t frameCount,
                                                  int32_t reserved2) {
    (void)reserved1;
    (void)reserved2;
    try {
        EngineState &e = Engine();
        // Held to the end, so the slot search, the set-up and any undoing are one step to others
        // taking this lock.
        ScopedLock engine(e.engineLock);
        const int cursor = e.nextSlot;
        const int slot = Inner_CreateNewPlayerInFreeSlot();
        if (slot < 0) return slot;
        // A separate inner block, because undoing needs the slot number, which exists only from
        // here on.
        try {
            CLS_Player *p = e.players[slot];
            p->m_iWidth = p->m_iHeight = 0;
            // Zero selects the plain set-up; any other value passes on the caller's file length
            // and frame count.
            const int r = knownLength == 0 ? InitialFilePlay(p, fileName, window)
                                           : InitialKnownLengthFilePlay(p, fileName, window, fileLength, frameCount);
            if (r != 0) {
                Inner_DestroyPlayer(slot);
                return -2;
            }
            if (StartPlayerThreads(p) != 0) {
                Inner_DestroyPlayer(slot);
                return -3;
            }
        } catch (const std::bad_alloc &) {
            // Nothing of the half-made player stays: its descriptors, threads and
            // slot go, and the cursor is where it was before the call.
            Inner_DestroyPlayer(slot);
            e.nextSlot = cursor;
            throw;
        }
        return slot;
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_CreatePlayerFromFile");
        return -5;
    }
}

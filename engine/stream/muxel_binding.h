// The program-stream packer binding: libmuxel.so, loaded by name through the
// dynamic loader's search path when the engine starts, with its eight entry
// points, one packer handle per player slot and the process-wide callback.
// Without the library nothing is packed and playing is unaffected.
//
// Packers are made, fed and (on a change of picture size) destroyed on the
// player's play thread: at ShowFrame under DisplayLock (made), after every
// shown picture under the callback lock (video) and after every played audio
// block (audio). Player deletion destroys the slot's packer after its threads
// have ended; VQ_DeleteSystem unloads the library after every player is gone.
#pragma once

#include "vireo/muxel.h"

namespace vireo {

class CLS_Player;

// LoadMuxelDll: does nothing while the library is loaded.
void LoadMuxelDll();
// Muxel_Cleanup, then the library is unloaded.
void UnloadMuxelDll();
bool MuxelLoaded();
// A callback is registered and the library is loaded.
bool MuxelWanted();

// ShowFrame, under DisplayLock: gives the player's slot a packer for the
// player's picture size when it has none (a failure tries again next time).
void EnsurePacker(CLS_Player *p);
// After a shown picture (under the callback lock) and after played audio.
void PackVideo(CLS_Player *p);
void PackAudio(CLS_Player *p);
void DestroyPacker(int slot);
// The slot's packer handle, -1 for none.
int PackerOf(int slot);

// The two records Muxel_Create receives, for a picture of that size.
void FillMuxelRecords(int width, int height, MUXEL_VIDEO_RECORD *video, MUXEL_AUDIO_RECORD *audio);

// Tests: the name the next load opens (null restores "libmuxel.so").
void SetMuxelLibraryNameForTest(const char *name);

}  // namespace vireo

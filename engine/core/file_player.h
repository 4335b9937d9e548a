// Setting a file player up from a file name, tearing it down, and the file
// positions the play thread and the position calls move.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/player.h"

namespace vireo {

// Opens and checks the file and learns its first and last frames, marks and audio
// rate. 0 or -1 (logged, everything released).
int InitFilePlayParam(CLS_Player *p, const char *fileName);
// The decoder for the player's header (InitialDecodeParam), for every kind of player;
// `frameBuffer` as there.
bool InitialPlayerDecode(CLS_Player *p, std::vector<uint8_t> *frameBuffer);
// Decoder set-up for the header's format (the renderer joins here when a window is given).
bool InitialCommon(CLS_Player *p, VQ_HWND window);
// InitFilePlayParam then InitialCommon. 0 or -1.
int InitialFilePlay(CLS_Player *p, const char *fileName, VQ_HWND window);
// The same for a file of known or growing length (kind 1).
int InitialKnownLengthFilePlay(CLS_Player *p, const char *fileName, VQ_HWND window, int32_t fileLength,
                               int32_t frameCount);
// Releases everything the set-up acquired, in order; safe to call twice.
void TeardownPlayer(CLS_Player *p);

// Kind 1 with no given length: the file's present size; otherwise the stored length.
int64_t DataLength(CLS_Player *p);
enum : int { kPosMain = 0, kPosSearch = 1, kPosSearchToMain = 2 };
// Moves the main handle (emptying the read buffer) or the search handle.
int SetPosition(CLS_Player *p, int64_t offset, int which);
// The main handle's logical position: where the next unread buffered byte lies in the file.
int64_t MainPosition(const CLS_Player *p);
ScanSource SearchSource(CLS_Player *p);

// Marks: loaded when a complete file opens, written back at teardown when changed.
void LoadMarks(CLS_Player *p);
void SaveMarks(CLS_Player *p);

}  // namespace vireo

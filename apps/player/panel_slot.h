// The state the main window keeps for each of its 16 panels.
#pragma once

#include <QString>

#include "apps/player/geometry.h"

class CDlgPlaybackPanel;

enum PlayState : int { kIdle = 0, kPlaying = 1, kFramePlay = 2, kFastBackward = 3, kPaused = 4 };
enum SourceKind : int { kRecordingFile = 0, kStreamFile = 1, kYuvFile = 2 };

struct PanelSlot {
    CDlgPlaybackPanel *panel = nullptr;
    int speedStep = 5;  // 1 .. 9, 5 = normal speed
    int playerId = -1;
    int playState = kIdle;
    int sourceKind = kRecordingFile;
    bool audioOn = false;  // the user wants this panel's sound
    int zoomId = -1;
    geometry::ZoomRect zoom;
    QString path;  // the recording, for the synchronised panels
};

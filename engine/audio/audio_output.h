// The engine's audio path: each player's Audex audio player, the hand-off of
// decoded PCM after every played frame, and the rules the play actions follow
// (a pause pauses the sound, leaving normal play drops what is queued).
#pragma once

#include "engine/core/player.h"

namespace vireo {

// Engine start and stop (the engine's own Audex start-up, counted once per engine).
void StartEngineAudio();
void StopEngineAudio();

// Replaces the player's audio player by a new one for its audio format.
void InitialAShowParam(CLS_Player *p);
// Stops and deletes the player's audio player (the player is going away).
void ReleaseAudioOutput(CLS_Player *p);
// Drops the queued sound; audio stays on.
void StopAudioOutput(CLS_Player *p);
// On the play thread: pause (when audio is on) and mark it, or resume a marked pause.
void PauseAudioOutput(CLS_Player *p);
void ResumeAudioOutput(CLS_Player *p);
// On the play thread after a decoded frame: plays its PCM when audio is on and
// hands it to the decoded-audio callbacks.
void AudioStep(CLS_Player *p);
// A new file header was stored: take its audio format and make the audio player anew.
void AudioHeaderChanged(CLS_Player *p);

// The decoded-audio callbacks, with the audio level record of the PCM.
void DeliverAudioCallbacks(CLS_Player *p);

}  // namespace vireo

/*
 * Audex: audio players on the sound card and microphone capture.
 *
 * Up to 64 players (ids 0 to 63), each taking blocks of linear PCM and playing
 * them through a looping device buffer of 50 blocks. Playback starts once four
 * blocks are queued; a backlog of more than half the queue is cut back to eight
 * blocks. Capture hands the microphone's PCM to one callback in blocks of 640
 * bytes. The sound backend is SDL's (SDL_AUDIODRIVER chooses it).
 *
 * Results: 0 (or a count) for success; -1 bad argument, -2 no memory, -3 no such
 * player or its device could not be set up, -4 .. -10 device set-up steps (only
 * from AudexStopAudio), -11 pause refused, -12 resume refused, -13 volume query
 * refused, -14 volume refused. Every int is 32 bits. Compiles as C and as C++.
 */
#ifndef VIREO_AUDEX_H
#define VIREO_AUDEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AUDEX_API __attribute__((visibility("default")))
#else
#define AUDEX_API
#endif

/* AudexDeletePlayer: every player, and the manager with them. */
#define AUDEX_ALL_PLAYERS 0xFFFF

typedef void (*AUDEX_CAPTURE_CALLBACK)(unsigned char *data, int32_t length, void *user);

/* 0 when the default capture device opened, else -1. Counted: one AudexCleanup each. */
AUDEX_API int32_t AudexStartup(void);
AUDEX_API int32_t AudexCleanup(void);

/* Block size is 4 * blockUnit bytes. Returns the player id, or -1 (no free slot),
 * -2 (no memory), -3 (device set-up failed). */
AUDEX_API int32_t AudexCreatePlayer(int32_t blockUnit, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);
AUDEX_API int32_t AudexDeletePlayer(int32_t id);
/* Returns the bytes accepted (the free queue space at most). */
AUDEX_API int32_t AudexPlayAudio(int32_t id, unsigned char *data, int32_t length, void *reserved);
AUDEX_API int32_t AudexPauseAudio(int32_t id);
AUDEX_API int32_t AudexResumeAudio(int32_t id);
/* Drops the queued sound; the player accepts new data at once. */
AUDEX_API int32_t AudexStopAudio(int32_t id);
/* Volume 0 (silent) to 65535 (full), applied as an attenuation of 0 to -100 dB. */
AUDEX_API int32_t AudexGetVolume(int32_t id, int32_t *volume);
AUDEX_API int32_t AudexSetVolume(int32_t id, int32_t volume);
/* Queued bytes, and the bytes written and read since the last normalisation. */
AUDEX_API int32_t AudexGetBufferSize(int32_t id, int32_t *pending, int32_t *writeCount, int32_t *readCount);
AUDEX_API int32_t AudexRotate(void);
AUDEX_API int32_t AudexFrame(void);

AUDEX_API int32_t AudexStartRecord(int32_t id, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);
AUDEX_API int32_t AudexStopRecord(int32_t id);
AUDEX_API int32_t AudexSetAudioCapCallback(int32_t id, AUDEX_CAPTURE_CALLBACK callback, void *user);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_AUDEX_H */

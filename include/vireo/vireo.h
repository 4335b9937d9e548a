/*
 * Vireo playback engine: the exported interface.
 *
 * Every function returns a 32-bit signed result unless noted: 0 (or a slot number)
 * for success, a negative code for failure (-1 invalid id or argument, -2 not
 * allowed / no free slot / set-up failed, -3 threads could not start or value out of
 * the allowed set, -5 out of memory). Player ids are slot + 128 * view.
 * Compiles as C and as C++.
 */
#ifndef VIREO_VIREO_H
#define VIREO_VIREO_H

#include <stdint.h>

#include "vireo/vireo_video.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQ_API __attribute__((visibility("default")))
#else
#define VQ_API
#endif

/* An X11 window id (0 = none). */
typedef uintptr_t VQ_HWND;

/* Event codes, delivered as the window message's lParam and the callbacks' code. */
enum {
    LPARAM_PLAY_END = 0,
    LPARAM_FILE_DATA_WAIT = 1,
    LPARAM_NEED_DECRYPT_KEY = 2,
    LPARAM_DECRYPT_KEY_FAILED = 3,
    LPARAM_DECRYPT_SUCCESS = 4,
    LPARAM_STREAM_SEARCH_END = 5,
    LPARAM_STREAM_OVER = 6
};

/* Default number of the event message (see VQ_RegisterEventMsg). Events reach the
 * registered window as an X11 ClientMessage of format 32 whose type is the atom
 * "VIREO_EVENT" and whose data holds the message number, wParam (player id) and
 * lParam (event code). */
#define VQ_DEFAULT_EVENT_MSG 0x5FF

typedef struct VQ_VERSION_INFO {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    const char *text; /* "major.minor.build.revision", owned by the engine */
} VQ_VERSION_INFO;

/* Records handed to the decoded-frame callbacks; valid only during the call.
 * Pointers are 8 bytes wide; every other field is 32 bits. */
typedef struct VQ_AUDIO_LEVEL {
    int32_t channels;  /* always 1 */
    int32_t level1[2]; /* channel 1: two level values, full scale 300 */
    int32_t flag1;
    int32_t level2[2]; /* channel 2 (0 for one channel) */
    int32_t flag2;
} VQ_AUDIO_LEVEL;

typedef struct VQ_DECAV_EXTRA {
    uint32_t timestamp;          /* of the frame, from its header */
    int32_t frameRate;           /* the player's */
    const VQ_AUDIO_LEVEL *level; /* audio only */
} VQ_DECAV_EXTRA;

typedef struct VQ_DECAV_INFO {
    int32_t kind; /* 0 video, 1 audio */
    int32_t reserved;
    int32_t width; /* 0 for audio */
    int32_t height;
    const uint8_t *data; /* planar YUV 4:2:0 picture, or 16-bit PCM */
    int32_t size;        /* bytes */
    int32_t extraSize;   /* 8 for video, 16 for audio */
    const VQ_DECAV_EXTRA *extra;
} VQ_DECAV_INFO;

typedef struct VQ_AUDIO_LEVEL_REF {
    int32_t size; /* 28, the size of the level record */
    const VQ_AUDIO_LEVEL *level;
} VQ_AUDIO_LEVEL_REF;

typedef struct VQ_DEC_FRAME_INFO {
    int32_t width; /* 0 for audio */
    int32_t height;
    uint32_t timestamp;
    int32_t kind; /* 1 video, 0 audio */
    int32_t frameRate;
    int32_t reserved;
    const VQ_AUDIO_LEVEL_REF *audio; /* null for video */
} VQ_DEC_FRAME_INFO;

/* Both run on the player's play thread; the slot number is id % 128; results are ignored. */
typedef int32_t (*VQ_DECAV_CALLBACK)(int32_t slot, const VQ_DECAV_INFO *info);
typedef int32_t (*VQ_DEC_CALLBACK)(int32_t slot, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info,
                                   void *user);

typedef void (*VQ_PLAY_TO_END_CALLBACK)(int32_t id);
typedef int32_t (*VQ_EVENT_CALLBACK)(int32_t id, uint32_t code, void *user);

/* Engine and version */
VQ_API int32_t VQ_CreateSystem(void);
VQ_API int32_t VQ_DeleteSystem(void);
VQ_API int32_t VQ_GetVersion(VQ_VERSION_INFO *version);
VQ_API int32_t VQ_StartMonitorCPU(void);
VQ_API int32_t VQ_StopMonitorCPU(void);

/* Players. VQ_CreatePlayerFromFile: known-length flag 0 = a complete file; otherwise
 * the file may still grow: fileLength > 0 is its length (0 = look up its present
 * size), frameCount > 0 its frame count (0 = the header's). Returns the slot. */
VQ_API int32_t VQ_CreatePlayerFromFile(VQ_HWND window, const char *fileName, int32_t knownLength, int32_t fileLength,
                                       int32_t reserved1, int32_t frameCount, int32_t reserved2);
/* Not from the player's own callbacks (they run on its threads): -1 there. */
VQ_API int32_t VQ_DeletePlayer(int32_t id);
/* A second view of the player in another window: returns slot + 128. */
VQ_API int32_t VQ_CreateDuplicatePlayer(int32_t id, VQ_HWND window);
/* As VQ_DeletePlayer for the whole player; flags bit 0 clear keeps the last picture on screen. */
VQ_API int32_t VQ_DeletePlayerEx(int32_t id, int32_t flags);

/* Playback actions: posted to the player's play thread; 0, or -1 for a bad id.
 * VQ_FastForward speed 1..8 plays 2^speed times faster (4 and above: key frames
 * only), -4..-1 plays 2^-speed times slower; VQ_SlowForward n 1..4 plays 2^n
 * times slower, -8..-1 plays 2^-n times faster (every frame decoded). A speed of
 * 0, or one outside these ranges, gives -2. */
VQ_API int32_t VQ_Play(int32_t id);
VQ_API int32_t VQ_Pause(int32_t id);
VQ_API int32_t VQ_Stop(int32_t id);
VQ_API int32_t VQ_StepForward(int32_t id);
VQ_API int32_t VQ_StepBackward(int32_t id);
VQ_API int32_t VQ_FastForward(int32_t id, int32_t speed);
VQ_API int32_t VQ_SlowForward(int32_t id, int32_t n);
VQ_API int32_t VQ_FastBackward(int32_t id);

/* Position, time and marks. Frame indexes count from 1 at the first key frame
 * (VQ_Seek counts from 0). */
VQ_API int32_t VQ_Seek(int32_t id, int32_t index);
VQ_API int32_t VQ_SeekEx(int32_t id, int32_t index);
VQ_API int32_t VQ_Locate(int32_t id, int32_t *index);
VQ_API int32_t VQ_GoBegin(int32_t id);
VQ_API int32_t VQ_GoEnd(int32_t id);
VQ_API int32_t VQ_GetPlayTime(int32_t id);
VQ_API int32_t VQ_GetPlayingFrameNum(int32_t id);
VQ_API int32_t VQ_GetFrameCount(int32_t id);
VQ_API int32_t VQ_GetFrameRate(int32_t id);
VQ_API int32_t VQ_GetBeginEnd(int32_t id, int32_t *begin, int32_t *end);
VQ_API int32_t VQ_GetBeginEndTimeStamp(int32_t id, uint32_t *begin, uint32_t *end);
VQ_API int32_t VQ_GetFileName(int32_t id, char *name256);
VQ_API int32_t VQ_GetVideoParam(int32_t id, int32_t *width, int32_t *height, int32_t *frameRate);
VQ_API int32_t VQ_GetMarkInfo(int32_t id, int32_t *indexes, int32_t sizeInBytes);
VQ_API int32_t VQ_SetMarkInfo(int32_t id, int32_t index, int32_t state);
VQ_API int32_t VQ_SeekMark(int32_t id, int32_t index);
VQ_API int32_t VQ_SetFileHeader(int32_t id, const uint8_t *header, int32_t size);

/* Display: flag must be 0; turns every view black. */
VQ_API int32_t VQ_RefreshPlay(int32_t id, int32_t flag, int32_t reserved1, int32_t reserved2);

/* Windows, rectangles and monitors (act on the view the id selects). Play
 * rectangles are in screen coordinates, the source rectangle in picture pixels
 * (all zero: the whole picture). */
VQ_API int32_t VQ_SetPlayRect(int32_t id, const VQ_RECT *rect);
VQ_API int32_t VQ_SetPlayRectEx(int32_t id, const VQ_RECT *rects32, uint32_t mask);
VQ_API int32_t VQ_SetSrcRect(int32_t id, const VQ_RECT *rect);
VQ_API int32_t VQ_ResetPlayWnd(int32_t id, VQ_HWND window);
VQ_API int32_t VQ_ChangeMonitor(int32_t id, int32_t monitorIndex);
VQ_API int32_t VQ_GetMonitorCount(void);
VQ_API int32_t VQ_GetMonitorInfo(int32_t index, MonitorInfoRecord *info);
VQ_API int32_t VQ_UpdateMonitor(void);
VQ_API int32_t VQ_SetVerticalSync(int32_t id, int32_t value);
VQ_API int32_t VQ_GetVerticalSync(int32_t id, int32_t *value);
VQ_API int32_t VQ_RegisterDrawFun(int32_t id, VQ_DRAW_CALLBACK callback, void *user);
VQ_API int32_t VQ_RegisterDrawFunEx(int32_t id, VQ_DRAW_CALLBACK callback, void *user, const int32_t *options,
                                    int32_t optionsSize);

/* Overlays drawn into every picture of the view the id selects, in picture
 * pixels, and electronic zoom windows that show parts of it.
 * - VQ_DrawRect: up to 396 rectangles replace the list (count limited to 0..396).
 * - VQ_DrawPolygonOnLocalVideo: up to 32 points, an open polyline; flags bit 0
 *   arrow heads, bit 1 keep the other polylines, bit 2 replace the one added
 *   last. Returns its place 0..24, -1 when all 25 are in use.
 * - VQ_ClearPolyLocalVideo: place 0..24, or -1 for all.
 * - VQ_DrawText: the first 95 characters (GB2312 pairs draw Chinese); x, y kept
 *   when negative; colour 0xYYUUVV (luma, Cb, Cr), negative for the default.
 * - VQ_AddEZoom: window and its destination rectangle in screen coordinates
 *   (all zero: the whole window); returns the entry 0..9, -2 when all are used.
 *   VQ_SetEZoom chooses the part of the picture it shows. */
VQ_API int32_t VQ_DrawRect(int32_t id, const VQ_RECT *rects, int32_t count);
VQ_API int32_t VQ_DrawPolygonOnLocalVideo(int32_t id, const VQ_POINT *points, int32_t count, int32_t flags);
VQ_API int32_t VQ_ClearPolyLocalVideo(int32_t id, int32_t place);
VQ_API int32_t VQ_DrawText(int32_t id, int32_t x, int32_t y, const char *text, int32_t colour);
VQ_API int32_t VQ_AddEZoom(int32_t id, VQ_HWND window, const VQ_RECT *dst, int32_t reserved);
VQ_API int32_t VQ_SetEZoom(int32_t id, int32_t index, int32_t left, int32_t top, int32_t right, int32_t bottom);
VQ_API int32_t VQ_ResetEZoom(int32_t id, int32_t index);
VQ_API int32_t VQ_RemoveEZoom(int32_t id, int32_t index);

/* Snapshots of the picture on screen: packed YUY2 in a buffer the player owns
 * (returns its size), or a 24-bit BMP file (returns the file size; -2 when the
 * file cannot be created, -3 when writing fails). */
VQ_API int32_t VQ_CapturePic(int32_t id, uint8_t **picture);
VQ_API int32_t VQ_CaptureBmpPic(int32_t id, const char *path);

/* Decoded frames: display 0 = decode without showing. */
VQ_API int32_t VQ_RegisterNotifyGetDecAV(int32_t id, VQ_DECAV_CALLBACK callback, uint8_t display);
VQ_API int32_t VQ_SetDecCallBack(int32_t id, VQ_DEC_CALLBACK callback, void *user);

/* Audio. Volumes run from 0 (silent) to 65535 (full). VQ_SetAudioVolume (also
 * spelt VQ_SetAudioVolumn) sets the first audio player's volume. */
typedef void (*VQ_VOICE_CALLBACK)(const uint8_t *pcm, int32_t length);
typedef void (*VQ_AUDIO_CAPTURE_CALLBACK)(const uint8_t *frame, int32_t length, void *user);
VQ_API int32_t VQ_PlayAudio(int32_t id);
VQ_API int32_t VQ_StopAudio(int32_t id);
VQ_API int32_t VQ_SetAudioVolume(int32_t volume);
VQ_API int32_t VQ_SetAudioVolumn(int32_t volume);
VQ_API int32_t VQ_SetAudioVolumeEx(int32_t id, int32_t volume);
VQ_API int32_t VQ_GetAudioVolumeEx(int32_t id, uint16_t *volume);
VQ_API int32_t VQ_SetAudioPlayParam(int32_t id, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);
/* Microphone: mode 1 captures (mode 0 does nothing); raw 640-byte PCM blocks go to
 * the voice callback, code-3 voice frames of 48 bytes (four per block) to the
 * capture callback. Both run on the capture thread. */
VQ_API int32_t VQ_StartAudioCapture(int32_t reserved1, int32_t mode, int32_t reserved2);
VQ_API int32_t VQ_StopAudioCapture(int32_t reserved);
VQ_API int32_t VQ_RecordAudio(int32_t start);
VQ_API int32_t VQ_RegisterNotifyAudioCapture(VQ_AUDIO_CAPTURE_CALLBACK callback, void *user);
VQ_API int32_t VQ_RegisterNotifyGetVoice(VQ_VOICE_CALLBACK callback);

/* Event registration */
VQ_API void VQ_RegisterEventMsg(VQ_HWND window, uint32_t message);
VQ_API int32_t VQ_RegisterNotifyPlayToEnd(VQ_PLAY_TO_END_CALLBACK callback);
VQ_API int32_t VQ_RegisterCommonEventCallBackEx(VQ_EVENT_CALLBACK callback, void *user);
VQ_API int32_t VQ_RegisterCommonEventCallBack_V4(int32_t id, VQ_EVENT_CALLBACK callback, void *user);

/* Stream players, fed by the caller with the bytes of a recording after its 88-byte
 * header. header null (or an empty text) with headerLength 0 stands for a default
 * H.264 header (25 fps). Creation returns the slot, or -1 bad arguments, -2 no free
 * slot, -3 set-up failed (header refused), -4 threads not started, -5 out of memory.
 * streamBufferSize 0 keeps the default of 3 MB. */
VQ_API int32_t VQ_CreatePlayerFromStream(VQ_HWND window, const uint8_t *header, int32_t headerLength);
VQ_API int32_t VQ_CreatePlayerFromStreamEx(VQ_HWND window, const uint8_t *header, int32_t headerLength,
                                           int32_t streamBufferSize);
/* As VQ_CreatePlayerFromStream, paced by the frame interval instead of the queue depth. */
VQ_API int32_t VQ_CreatePlayerFromVoD(VQ_HWND window, const uint8_t *header, int32_t headerLength);

/* Special players. kind 0: decode-only file player, data = the file name (size: its
 * length, or 0 for a terminated text); kind 1: decode-only stream player, data = an
 * 88-byte header with size 88, or null with size 0; kind 2: raw picture player,
 * data = a VQ_RAW_PICTURE_PLAYER record with size 16. Decode-only players decode
 * as fast as they can from creation on and hand every picture to the decoded-frame
 * callbacks; register those before pushing data into a kind-1 player. Returns the
 * slot, or -1 (set-up failed or another kind), -2 (no free slot or start failed), -5. */
typedef struct VQ_RAW_PICTURE_PLAYER {
    int32_t count;   /* must be above 3 */
    uint32_t window; /* X11 window id, 0 = none */
    int32_t width;
    int32_t height;
} VQ_RAW_PICTURE_PLAYER;
VQ_API int32_t VQ_CreatePlayerForSpecialNeeds(int32_t kind, const void *data, int32_t size, int32_t reserved);
VQ_API int32_t VQ_CreatePlayer(int32_t kind, const void *data, int32_t size, int32_t reserved);

/* Fill codes: every accepted push and VQ_GetStreamPlayBufferState say where the
 * queued frames stand against the frame list size. */
enum {
    VQ_STREAM_REFUSED = -11,   /* full: nothing of the push was kept, push it again later */
    VQ_STREAM_FILL_HIGH = -18, /* above 3/4: push more slowly */
    VQ_STREAM_FILL_LOW = -19,  /* below 1/4: push faster */
    VQ_STREAM_FILL_NORMAL = -20
};
/* Bytes in any chunking; garbage between frames is skipped. A raw picture player
 * takes one whole I420 picture per call (0, or -3 for another length). */
VQ_API int32_t VQ_PutStreamToPlayer(int32_t id, const uint8_t *data, int32_t length);
/* One whole frame (header included): 0 when examined, -1 for a bad call or sync word. */
VQ_API int32_t VQ_PutFrameToPlayer(int32_t id, const uint8_t *frame, int32_t length);
/* size at least 10 MB (else -2); frameCountLimit 0 or negative: no limit. */
VQ_API int32_t VQ_SetFrameListBufferSize(int32_t id, int32_t size, int32_t frameCountLimit);
/* The stream buffer only grows (-2 for a smaller size). */
VQ_API int32_t VQ_SetStreamBufferSize(int32_t id, int32_t size);
VQ_API int32_t VQ_GetStreamPlayBufferState(int32_t id, int32_t *fillCode);
VQ_API int32_t VQ_CleanStreamBuffer(int32_t id);

/* Stream playing. VQ_SetModeRule: 16 paces by the frame interval, 17 by the queue
 * depth (live), 32/33 choose the live smoothing; 0 or 1 set a flag kept for callers.
 * VQ_VODPlayerControl code 0: input is a 32-bit value, the VOD-over flag becomes
 * (value != 0); code 1: empties the buffers. Once the VOD-over flag is set, an empty
 * queue ends playing with LPARAM_STREAM_OVER. */
typedef int32_t (*VQ_RAW_FRAME_CALLBACK)(int32_t id, const uint8_t *frame, int32_t length, void *user);
VQ_API int32_t VQ_SetModeRule(int32_t id, int32_t rule);
VQ_API int32_t VQ_EnablePlayStreamCtrl(int32_t id, int32_t flag);
VQ_API int32_t VQ_SetVoDPlayerOver(int32_t id);
VQ_API int32_t VQ_SetCleanVoDBuffer(int32_t id);
VQ_API int32_t VQ_VODPlayerControl(int32_t id, int32_t code, const void *input, int32_t inputLength, int32_t reserved);
/* Called on the play thread after every frame played, with the whole frame. */
VQ_API int32_t VQ_RegisterRawFrameCallback(int32_t id, VQ_RAW_FRAME_CALLBACK callback, void *user);

/* Enciphered frames. A recorder may encipher the first 64 bytes behind the header
 * of a frame (AES-128, the frame number as the counter block; flags bits 0-1 = 2).
 * VQ_SetVideoDecryptKey keeps the first 64 bytes of the key (a longer one is cut;
 * a null key or a length of 0 or below clears it), wipes the key it replaces, and
 * makes the player report its next result and take up gated actions again; play
 * after it. The cipher key is the first 16 key bytes, padded with 0xFF when the key
 * is shorter: bytes 17 to 64 are kept and given back by VQ_GetVideoDecryptKey but
 * take no part in deciphering, so keys that agree in their first 16 bytes decipher
 * alike (a recorder enciphers with no more than 16). A frame whose payload is
 * shorter than 64 bytes is deciphered up to its end only. Frames that cannot be
 * deciphered are not shown: a file or VOD player rests until a key is set and play
 * is posted (a file takes up again from the key frame before that frame, a VOD
 * player from that frame), a live player drops them. Events 2 (a key is needed),
 * 3 (the key failed) and 4 (deciphered) are raised when the result changes, and
 * once after each new key and each VQ_Play. The key is wiped when the player is
 * deleted and never logged.
 * VQ_SetVideoDecryptKey: 0, -1 bad id. VQ_GetVideoDecryptKey copies the key (nothing
 * when none is set): 0; -2 when the buffer is shorter than the key; -1 bad id, null
 * buffer or size 0 or below. */
VQ_API int32_t VQ_SetVideoDecryptKey(int32_t id, const char *key, int32_t length);
VQ_API int32_t VQ_GetVideoDecryptKey(int32_t id, char *buffer, int32_t size);

/* Editing recordings in the background, one job at a time, without a player.
 * Ranges count frames from the first key frame (1 = the first key frame); begin 0
 * starts at the first key frame, end 0 runs to the end of the last complete frame;
 * the end frame itself is not copied. A job function returns 0 once its thread has
 * started, else: -1 a null path, a negative value, end < begin (cut) or a job still
 * running; -2 the output is one of the sources (under any name); -3 a file cannot
 * be opened; -4 a source is not a valid recording; -5 a range out of bounds or
 * empty; -6 (merge) the sources differ in frame rate, size or Header Mode; -7
 * (remove audio) the source has no audio; -8 out of memory; -9 the thread cannot
 * start; -10 too large. Refused jobs leave an existing output file untouched.
 * The completion callback runs on the editor thread with 0 when a job finished and
 * -1 when it failed (a read or write error such as a full disk: the output is left
 * empty); it is not called after VQ_VEAbort, which leaves the partial output. */
typedef void (*VQ_VE_CALLBACK)(int32_t result);
VQ_API int32_t VQ_RegisterVECallBack(VQ_VE_CALLBACK callback);
VQ_API int32_t VQ_RegisterVECallBackEx(VQ_VE_CALLBACK callback);
VQ_API int32_t VQ_SegmentToFile(const char *output, const char *source, int32_t begin, int32_t end);
VQ_API int32_t VQ_Combine(const char *output, const char *source1, int32_t begin1, int32_t end1, const char *source2,
                          int32_t begin2, int32_t end2);
VQ_API int32_t VQ_RemoveAudio(const char *output, const char *source, int32_t begin, int32_t end);
/* state: 1 a job runs, 0 idle, -1 the last job failed; progress 0 to 100. Either
 * pointer may be null, not both (-1). */
VQ_API int32_t VQ_GetVEState(int32_t *state, int32_t *progress);
/* 0 after asking the running job to stop at its next chunk; -1 when none runs. */
VQ_API int32_t VQ_VEAbort(void);
/* Stops a running job, waits for it and frees the editor; not from the callback (-1). */
VQ_API int32_t VQ_VECleanup(void);

/* Capture of what a player plays. mode 0: a recording file of the frames as read,
 * from the next key frame on (its length and frame count are written at the
 * stop); 4: a WAV file of the decoded audio; 5: an MP3 file of it (mono, 64
 * kbit/s). Modes 1 to 3 are accepted and record nothing. The file is created at
 * exactly the path given (replacing a file of that name, never the player's own
 * source); when it cannot be created or written the log says so and nothing (more)
 * is recorded. A capture that recorded nothing leaves no file. Start: 0, or -1 for
 * a bad id. Stop: 0; -1 for modes 1 and 2 or a bad id. A new start stops the
 * running capture first; deleting the player stops it too. */
VQ_API int32_t VQ_StartCaptureFile(int32_t id, const char *path, int32_t mode);
VQ_API int32_t VQ_StopCaptureFile(int32_t id);

/* Program-stream output: with libmuxel.so present, every shown picture and every
 * played audio block of every player is re-encoded (H.264, MP3) and handed
 * over as MPEG-2 program-stream packs, on the player's play thread. A null
 * callback turns it off. Always 0. */
typedef struct VQ_MUXEL_INFO {
    int32_t width; /* 0 for audio */
    int32_t height;
    uint32_t timestamp;
    int32_t encoderValue; /* video: 1 for a key frame, else 0; audio: 0 */
    int32_t frameRate;
} VQ_MUXEL_INFO;
typedef void (*VQ_MUXEL_CALLBACK)(int32_t id, const uint8_t *packet, int32_t length, const VQ_MUXEL_INFO *info,
                                  void *user);
VQ_API int32_t VQ_RegisterMuxelCallBack(VQ_MUXEL_CALLBACK callback, void *user);
/* Kept for callers; they do nothing and return 0. */
VQ_API int32_t VQ_RawStreamToPackStream(void);
VQ_API int32_t VQ_PackStreamToRawStream(void);

/* User data and content (VCA) search.
 *
 * Recorders carry user data in the H.264 video of a frame: an SEI NAL unit
 * 00 00 00 01 06 F0 (payload type 240), the payload size in the SEI manner (bytes
 * of 255 add up; at most 1024), then the payload with emulation prevention:
 * "KVST", a 16-bit item count, a 16-bit items length L (payload size = L + 8) and
 * the items. An item is a 32-bit little-endian head, the type in its low 16 bits
 * (signed) and the data length n in its high 16 bits, then n bytes:
 *   1     the user text, n <= 64 (longer texts are ignored)
 *   -301  the user-data time, 32 bits
 *   -302  the VCA targets of the frame: n = 16 x k bytes, k targets (only the
 *         first 16 count), each: left, top, right, bottom, direction in degrees,
 *         16-bit 0 (all 16-bit, picture pixels), 32-bit target id. An item with
 *         n = 0 says the frame has no targets. Readers that do not know this
 *         item skip it (sdvtool make --targets writes it).
 *   -300, -303  skipped
 * Any other type ends the items of that unit.
 *
 * VQ_GetUserDataInfo (selector, type, record, size):
 *   type 0, size 4: selector -1 the current user-data time, -2 the first one
 *                   (other selectors -5, other sizes -4);
 *   types 1, 2: -3;
 *   type 3, size 328: selector -1 copies the VQ_VCA_TARGETS of the frame read
 *                   last (other selectors -5; other sizes: 0, nothing copied);
 *   type 4: a VQ_USER_TEXT whose size field is 72 (else -1);
 *   -1 bad id or null record, -2 type above 4.
 *
 * VQ_SearchVCAInfo (type 1 polygon with a VQ_VCA_POLYGON_SEARCH of 288 bytes,
 * type 2 line with a VQ_VCA_LINE_SEARCH of 40 bytes): searches a file player's
 * frames from the start index (1 = the first key frame; 0 counts as 1) for the
 * first frame whose targets meet the rule, and blocks until the player's play
 * thread has searched. *result = the found frame's index - 1, or 0 when nothing
 * was found (the player then plays on from the end, which ends playing). After a
 * find, continueValue 0 stops the player and raises LPARAM_PLAY_END; any other
 * value shows the frame found and plays on from it. Returns 0 when the search
 * ran; -1 bad id, type or null record; -2 type 0; -3 wrong length or a start
 * index outside 0 to the frame count (polygon); -4 no region (fewer than 3 or
 * more than 32 points), an unknown mode, a stream player, a search already
 * waiting on this player, or a search pushed out by a later seek before it ran;
 * -5 out of memory. Never call it from the player's own callbacks. */
typedef struct VQ_VCA_TARGET {
    uint16_t left, top, right, bottom;
    uint32_t reserved1;
    uint16_t direction; /* degrees */
    uint16_t reserved2;
    uint32_t id;
} VQ_VCA_TARGET;
typedef struct VQ_VCA_TARGETS {
    uint32_t reserved1;
    uint16_t count; /* at most 16 */
    uint16_t reserved2;
    VQ_VCA_TARGET targets[16];
} VQ_VCA_TARGETS;
typedef struct VQ_USER_TEXT {
    int32_t size; /* 72 */
    char text[64];
    int32_t length;
} VQ_USER_TEXT;
typedef struct VQ_VCA_POINT {
    int32_t x, y;
} VQ_VCA_POINT;
typedef struct VQ_VCA_POLYGON_SEARCH {
    int32_t reserved1[2];
    int32_t mode; /* 0 a target inside, 1 entering, 2 leaving */
    int32_t reserved2[4];
    int32_t count; /* points, 3 to 32; the region fills alternately (even-odd) */
    VQ_VCA_POINT points[32];
} VQ_VCA_POLYGON_SEARCH;
typedef struct VQ_VCA_LINE_SEARCH {
    int32_t reserved1;
    int32_t kind; /* 1 any crossing, else crossing in the rule direction */
    int32_t reserved2[3];
    int32_t direction; /* rule direction, degrees */
    int32_t x1, y1, x2, y2;
} VQ_VCA_LINE_SEARCH;
enum { VQ_VCA_SEARCH_POLYGON = 1, VQ_VCA_SEARCH_LINE = 2 };
VQ_API int32_t VQ_GetUserDataInfo(int32_t id, int32_t selector, int32_t type, void *record, int32_t size);
VQ_API int32_t VQ_SearchVCAInfo(int32_t id, int32_t type, int32_t startIndex, const void *record, int32_t length,
                                int32_t continueValue, int32_t *result);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define VQ_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VQ_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
VQ_LAYOUT_ASSERT(sizeof(VQ_AUDIO_LEVEL) == 28, "VQ_AUDIO_LEVEL");
VQ_LAYOUT_ASSERT(sizeof(VQ_DECAV_INFO) == 40, "VQ_DECAV_INFO");
VQ_LAYOUT_ASSERT(sizeof(VQ_DECAV_EXTRA) == 16, "VQ_DECAV_EXTRA");
VQ_LAYOUT_ASSERT(sizeof(VQ_DEC_FRAME_INFO) == 32, "VQ_DEC_FRAME_INFO");
VQ_LAYOUT_ASSERT(sizeof(VQ_RAW_PICTURE_PLAYER) == 16, "VQ_RAW_PICTURE_PLAYER");
VQ_LAYOUT_ASSERT(sizeof(VQ_MUXEL_INFO) == 20, "VQ_MUXEL_INFO");
VQ_LAYOUT_ASSERT(sizeof(VQ_VCA_TARGET) == 20, "VQ_VCA_TARGET");
VQ_LAYOUT_ASSERT(sizeof(VQ_VCA_TARGETS) == 328, "VQ_VCA_TARGETS");
VQ_LAYOUT_ASSERT(sizeof(VQ_USER_TEXT) == 72, "VQ_USER_TEXT");
VQ_LAYOUT_ASSERT(sizeof(VQ_VCA_POLYGON_SEARCH) == 288, "VQ_VCA_POLYGON_SEARCH");
VQ_LAYOUT_ASSERT(sizeof(VQ_VCA_LINE_SEARCH) == 40, "VQ_VCA_LINE_SEARCH");
#undef VQ_LAYOUT_ASSERT

#endif /* VIREO_VIREO_H */

/*
 * libmuxel: the program-stream packer the engine loads by name ("libmuxel.so",
 * through the dynamic loader's search path). It encodes pictures (H.264) and
 * 16-bit PCM (MPEG audio Layer III) and packs each into MPEG-2 program-stream
 * packs.
 *
 * The engine resolves the eight entry points by name; the typedefs give their
 * exact types. The two creation records are passed by pointer to Muxel_Create;
 * their layouts bind (all values 32-bit little-endian unless noted) and are
 * checked below. Compiles as C and as C++.
 */
#ifndef VIREO_MUXEL_H
#define VIREO_MUXEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MUXEL_API __attribute__((visibility("default")))
#else
#define MUXEL_API
#endif

/* Results of the entry points other than Muxel_Create: 0, or one of these. */
enum {
    MUXEL_E_HANDLE = -1,   /* no such packer */
    MUXEL_E_ARGUMENT = -2, /* a missing pointer, or a picture or PCM length that does not fit */
    MUXEL_E_ENCODER = -3,  /* the encoder failed */
    MUXEL_E_MEMORY = -5    /* out of memory */
};

/* Video creation record, 1236 bytes. The engine fills the values named in the
 * comments and leaves everything else zero. The packer reads the picture size,
 * the frame rate, the bit rate and the key-frame interval; the other values are
 * carried as the engine sets them. */
typedef struct MUXEL_VIDEO_RECORD {
    int32_t reserved0[2]; /* 0 */
    int32_t streamKind;   /* 8: 2 */
    int32_t width;        /* 12: picture width */
    int32_t height;       /* 16: picture height */
    int32_t reserved20[6];
    int32_t param44; /* 44: 150 */
    int32_t param48; /* 48: 100 */
    float frameRate; /* 52: 25.0, 32-bit floating point */
    uint8_t reserved56[1044];
    int32_t param1100; /* 1100: 100 */
    int32_t reserved1104;
    int32_t param1108; /* 1108: 1 */
    int32_t param1112; /* 1112: 1 */
    uint8_t reserved1116[40];
    int32_t param1156; /* 1156: 1 */
    int32_t reserved1160[2];
    int32_t param1168; /* 1168: 20 */
    int32_t reserved1172[3];
    int32_t param1184;       /* 1184: 16 */
    int32_t param1188;       /* 1188: 100 */
    int32_t param1192;       /* 1192: 100 */
    int32_t bitRate;         /* 1196: 800, kbit/s */
    int32_t param1200;       /* 1200: 2 */
    int32_t param1204;       /* 1204: 1 */
    int32_t keyInterval;     /* 1208: 25, pictures */
    int32_t qualityRange[6]; /* 1212..1235: 2, 31, 2, 31, 2, 31 */
} MUXEL_VIDEO_RECORD;

/* Audio creation record: 1, 3, 16000, 32. The packer always takes 8000 Hz mono
 * 16-bit PCM and carries it as MPEG audio Layer III (40 kbit/s). */
typedef struct MUXEL_AUDIO_RECORD {
    int32_t channels;       /* 1 */
    int32_t format;         /* 3 */
    int32_t bytesPerSecond; /* 16000 */
    int32_t param12;        /* 32 */
} MUXEL_AUDIO_RECORD;

/* Resolved by the engine but never called; harmless to call. 0. */
typedef int32_t (*MUXEL_INIT)(void);
/* A packer handle (0 or more), or -1 when the records are refused or the
 * encoder cannot be set up. */
typedef int32_t (*MUXEL_CREATE)(const MUXEL_VIDEO_RECORD *video, const MUXEL_AUDIO_RECORD *audio);
/* Encodes one planar YUV 4:2:0 picture of the record's size (size must be
 * width * height * 3 / 2) and packs it. encodedBytes receives the size of the
 * coded picture, keyFrame 1 for a key frame (with system header and stream map
 * in front), else 0. 0, or negative on failure (no packet). */
typedef int32_t (*MUXEL_ENCODE_VIDEO)(int32_t handle, const uint8_t *picture, int32_t size, int32_t *encodedBytes,
                                      int32_t *keyFrame, int32_t flags);
/* Encodes 16-bit PCM (an even length in bytes) and packs the whole MP3 frames it
 * completes; the pack is empty while no frame is complete. 0, or negative. */
typedef int32_t (*MUXEL_ENCODE_AUDIO)(int32_t handle, const uint8_t *pcm, int32_t length);
/* The pack made by the last encode of that kind: valid until the next call on
 * the handle. 0, or negative for an unknown handle (then *packet is null and
 * *length 0). */
typedef int32_t (*MUXEL_GET_PS)(int32_t handle, uint8_t **packet, int32_t *length);
typedef int32_t (*MUXEL_DESTROY)(int32_t handle);
/* Destroys every remaining handle; called before the library is unloaded. */
typedef int32_t (*MUXEL_CLEANUP)(void);

MUXEL_API int32_t Muxel_Init(void);
MUXEL_API int32_t Muxel_Create(const MUXEL_VIDEO_RECORD *video, const MUXEL_AUDIO_RECORD *audio);
MUXEL_API int32_t Muxel_EncodeVideo(int32_t handle, const uint8_t *picture, int32_t size, int32_t *encodedBytes,
                                    int32_t *keyFrame, int32_t flags);
MUXEL_API int32_t Muxel_EncodeAudio(int32_t handle, const uint8_t *pcm, int32_t length);
MUXEL_API int32_t Muxel_GetPsVideo(int32_t handle, uint8_t **packet, int32_t *length);
MUXEL_API int32_t Muxel_GetPsAudio(int32_t handle, uint8_t **packet, int32_t *length);
MUXEL_API int32_t Muxel_Destroy(int32_t handle);
MUXEL_API int32_t Muxel_Cleanup(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define MUXEL_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define MUXEL_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
MUXEL_LAYOUT_ASSERT(sizeof(MUXEL_VIDEO_RECORD) == 1236, "MUXEL_VIDEO_RECORD size");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, streamKind) == 8, "streamKind");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, width) == 12, "width");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, height) == 16, "height");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param44) == 44, "param44");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param48) == 48, "param48");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, frameRate) == 52 && sizeof(float) == 4, "frameRate");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1100) == 1100, "param1100");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1108) == 1108, "param1108");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1112) == 1112, "param1112");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1156) == 1156, "param1156");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1168) == 1168, "param1168");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1184) == 1184, "param1184");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1188) == 1188, "param1188");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1192) == 1192, "param1192");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, bitRate) == 1196, "bitRate");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1200) == 1200, "param1200");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, param1204) == 1204, "param1204");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, keyInterval) == 1208, "keyInterval");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_VIDEO_RECORD, qualityRange) == 1212, "qualityRange");
MUXEL_LAYOUT_ASSERT(sizeof(MUXEL_AUDIO_RECORD) == 16, "MUXEL_AUDIO_RECORD size");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_AUDIO_RECORD, bytesPerSecond) == 8, "bytesPerSecond");
MUXEL_LAYOUT_ASSERT(offsetof(MUXEL_AUDIO_RECORD, param12) == 12, "param12");
#undef MUXEL_LAYOUT_ASSERT

#endif /* VIREO_MUXEL_H */

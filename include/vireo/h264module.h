/*
 * The decoder module interface, and the built-in H.264 module that implements it.
 *
 * A decoder module is a set of plain functions. The engine hands it whole frame
 * records (32-byte frame header followed by the payload) and gets back one DecOut
 * record: the decoded picture, the PCM of the frame's audio blocks and up to three
 * overlay texts. The built-in module manages 64 decoder instances addressed by
 * handle (0 to 63). Every int is 32 bits.
 *
 * Compiles as C and as C++.
 */
#ifndef VIREO_H264MODULE_H
#define VIREO_H264MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VIREO_MODULE_API __attribute__((visibility("default")))
#else
#define VIREO_MODULE_API
#endif

/* Picture size a decoder instance is created for. */
typedef struct DecodeSizeRecord {
    int32_t width;
    int32_t height;
} DecodeSizeRecord;

/* Output of Decode. Picture and PCM memory belong to the decoder instance and stay
 * valid until the next Decode, ClearBuf or Release on the same handle. */
typedef struct DecOut {
    uint8_t *picture;    /* planar 4:2:0: Y (w*h), Cb (w/2*h/2), Cr; rows packed */
    int32_t pictureSize; /* bytes; 0: this call produced no picture */
    int32_t width;
    int32_t height;
    int32_t reserved0;   /* 0 */
    int16_t *pcm;        /* 16-bit samples decoded from the frame's audio blocks */
    int32_t pcmLength;   /* bytes; 0 when none */
    uint32_t timestamp;  /* copied from the frame header */
    int32_t reserved[2]; /* the built-in module leaves them 0 */
    char text1[256];     /* overlay texts, NUL-terminated, positions in picture pixels */
    int32_t text1X, text1Y;
    char text2[256];
    int32_t text2X, text2Y;
    char text3[256]; /* the built-in module fills only this one, from the stream's user data */
    int32_t text3X, text3Y;
} DecOut;

/* The layout binds: other programs drive the module through it. */
#ifdef __cplusplus
#define VIREO_DECOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VIREO_DECOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
VIREO_DECOUT_ASSERT(sizeof(void *) == 8, "DecOut layout is fixed for 64-bit pointers");
VIREO_DECOUT_ASSERT(offsetof(DecOut, picture) == 0, "DecOut.picture");
VIREO_DECOUT_ASSERT(offsetof(DecOut, pictureSize) == 8, "DecOut.pictureSize");
VIREO_DECOUT_ASSERT(offsetof(DecOut, width) == 12, "DecOut.width");
VIREO_DECOUT_ASSERT(offsetof(DecOut, height) == 16, "DecOut.height");
VIREO_DECOUT_ASSERT(offsetof(DecOut, reserved0) == 20, "DecOut.reserved0");
VIREO_DECOUT_ASSERT(offsetof(DecOut, pcm) == 24, "DecOut.pcm");
VIREO_DECOUT_ASSERT(offsetof(DecOut, pcmLength) == 32, "DecOut.pcmLength");
VIREO_DECOUT_ASSERT(offsetof(DecOut, timestamp) == 36, "DecOut.timestamp");
VIREO_DECOUT_ASSERT(offsetof(DecOut, reserved) == 40, "DecOut.reserved");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text1) == 48, "DecOut.text1");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text1X) == 304, "DecOut.text1X");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text1Y) == 308, "DecOut.text1Y");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text2) == 312, "DecOut.text2");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text2X) == 568, "DecOut.text2X");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text3) == 576, "DecOut.text3");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text3X) == 832, "DecOut.text3X");
VIREO_DECOUT_ASSERT(offsetof(DecOut, text3Y) == 836, "DecOut.text3Y");
VIREO_DECOUT_ASSERT(sizeof(DecOut) == 840, "DecOut size");
#undef VIREO_DECOUT_ASSERT

/* The entry points of a decoder module, as the decoder manager binds them. */
typedef int32_t (*DecoderInitialFn)(void);
typedef int32_t (*DecoderCreateFn)(int32_t *handle, DecodeSizeRecord size);
typedef int32_t (*DecoderDecodeFn)(int32_t handle, const uint8_t *frame, int32_t length, DecOut *out);
typedef int32_t (*DecoderClearBufFn)(int32_t handle);
typedef void (*DecoderReleaseFn)(int32_t handle);
typedef void (*DecoderCleanupFn)(void);
typedef int32_t (*AudioEncResetFn)(int32_t codec);
typedef int32_t (*AudioEncEncodeFn)(const int16_t *pcm, uint8_t *frame, int32_t samples);

/* The built-in module's entry points. */

/* 0 ready (also when already initialised), -1 out of memory. */
VIREO_MODULE_API int32_t Initial(void);
/* Creates an instance for the given size and stores its handle: 0, -1 no free
 * slot or instance could not be built, -2 module not initialised. */
VIREO_MODULE_API int32_t Create(int32_t *handle, DecodeSizeRecord size);
/* Decodes one frame record of `length` bytes: 0 when `out` holds a picture, -1
 * otherwise (no picture yet, bad handle, refused record). */
VIREO_MODULE_API int32_t Decode(int32_t handle, const uint8_t *frame, int32_t length, DecOut *out);
/* Zeroes the instance's staging buffer (the decoder's references stay): 0, -1 bad handle. */
VIREO_MODULE_API int32_t ClearBuf(int32_t handle);
/* Destroys the instance; nothing for a bad handle. */
VIREO_MODULE_API void Release(int32_t handle);
/* Destroys every instance and uninitialises the module; nothing if not initialised. */
VIREO_MODULE_API void Cleanup(void);

/* Microphone encoding through the voice kit (codes 1..7, 21, 35..39). Reset: 0,
 * -1 module not ready, -2 kit entry missing, -3 code not accepted (the same code
 * again returns 0 at once). Encode: the kit's result (0 for success), -1 module
 * not ready, -2 kit entry missing, -3 no encoder set. */
VIREO_MODULE_API int32_t AudioEncReset(int32_t codec);
VIREO_MODULE_API int32_t AudioEncEncode(const int16_t *pcm, uint8_t *frame, int32_t samples);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_H264MODULE_H */

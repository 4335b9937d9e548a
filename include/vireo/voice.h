/*
 * Voice kit: the speech codecs of recordings and of microphone capture.
 *
 * Framed codecs (HI_VOICE_*): every frame starts with a 4-byte header
 * 0, 1, w, 0 where w is the payload length in 16-bit words (at most 255),
 * followed by 2 * w payload bytes. All codecs run at 8000 samples per second,
 * one channel, 16-bit samples. Samples per frame by codec (w = payload words):
 *
 *   1  G.711 A-law                            2w
 *   2  G.711 mu-law                           2w
 *   3  DVI4 ADPCM: 4-byte state (predicted    4w - 8
 *      sample big-endian, step index, 0), then 4-bit codes, high nibble first
 *   4..7   G.726 at 16/24/32/40 kbit/s,       8w, 16w/3, 4w, 16w/5
 *          code words packed from the low bit of each byte (RFC 3551)
 *   35 IMA ADPCM: first sample (little-endian) and step index in a 4-byte
 *      state, then 4-bit codes, low nibble first    4(w - 2) + 1
 *   36..39 G.726 as 4..7, code words packed from the high bit of each byte
 *
 * AMR-NB (AMR_*): 160 samples per frame, frames in the storage format of
 * RFC 4867 (a table-of-contents byte, then the speech bits), no kit header.
 *
 * Every int is 32 bits. Compiles as C and as C++.
 */
#ifndef VIREO_VOICE_H
#define VIREO_VOICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define HI_VOICE_API __attribute__((visibility("default")))
#else
#define HI_VOICE_API
#endif

/* Codec codes, as carried in byte 28 of a frame header. */
enum {
    HI_VOICE_G711A = 1,
    HI_VOICE_G711U = 2,
    HI_VOICE_DVI4 = 3,
    HI_VOICE_G726_16K = 4,
    HI_VOICE_G726_24K = 5,
    HI_VOICE_G726_32K = 6,
    HI_VOICE_G726_40K = 7,
    HI_VOICE_AMRNB = 21,
    HI_VOICE_IMA = 35,
    HI_VOICE_G726_16K_MSB = 36,
    HI_VOICE_G726_24K_MSB = 37,
    HI_VOICE_G726_32K_MSB = 38,
    HI_VOICE_G726_40K_MSB = 39
};

enum {
    HI_VOICE_OK = 0,
    HI_VOICE_ERR_PARAM = -1, /* null pointer, or a sample count the codec cannot frame */
    HI_VOICE_ERR_CODEC = -2, /* code not supported, or state not reset */
    HI_VOICE_ERR_FRAME = -3  /* header does not match, or length does not suit the codec */
};

/* Largest payload (255 words) and the most samples one frame can carry (G.726 at 16 kbit/s). */
#define HI_VOICE_MAX_FRAME_BYTES 514
#define HI_VOICE_MAX_SAMPLES 2040

/* Codec state, owned by the caller; one per direction. Prepare it with a reset. */
typedef struct HI_VOICE_STATE {
    uint64_t opaque[64];
} HI_VOICE_STATE;

/* Prepare a state for a codec code (1..7, 35..39): 0 or a negative error. */
HI_VOICE_API int32_t HI_VOICE_EncReset(HI_VOICE_STATE *state, int32_t codec);
HI_VOICE_API int32_t HI_VOICE_DecReset(HI_VOICE_STATE *state, int32_t codec);
/* Encodes `samples` samples into one frame (header included, at most
 * HI_VOICE_MAX_FRAME_BYTES). 0 or a negative error. */
HI_VOICE_API int32_t HI_VOICE_EncodeFrame(HI_VOICE_STATE *state, const int16_t *pcm, uint8_t *frame, int32_t samples);
/* Decodes one frame; `pcm` holds HI_VOICE_MAX_SAMPLES. Sets *samples (0 on error).
 * 0 or a negative error. */
HI_VOICE_API int32_t HI_VOICE_DecodeFrame(HI_VOICE_STATE *state, const uint8_t *frame, int16_t *pcm, int32_t *samples);
/* "HI_VOICE_VERSION=..." */
HI_VOICE_API const char *HI_VOICE_GetVersion(void);

/* AMR-NB modes: 0 (4.75 kbit/s) to 7 (12.2 kbit/s). */
enum { AMR_MODE_MR122 = 7 };

/* Creates an encoder state into *state (dtx: discontinuous transmission on).
 * 0, or -1 (no memory / null pointer). */
HI_VOICE_API int32_t AMR_Encode_Init(void **state, int32_t dtx);
/* Encodes 160 samples into one frame of AMR_Get_Length(mode) bytes. 0 or -1. */
HI_VOICE_API int32_t AMR_Encode_Frame(void *state, const int16_t *pcm, uint8_t *frame, int32_t mode,
                                      int32_t forceSpeech);
/* Frees the state and clears *state. 0. */
HI_VOICE_API int32_t AMR_Encode_Exit(void **state);
HI_VOICE_API int32_t AMR_Decode_Init(void **state);
/* Decodes one frame into 160 samples; the frame must hold the bytes its first
 * byte announces (AMR_Get_Length of its mode). bfi: 1 marks a bad frame. 0 or -1. */
HI_VOICE_API int32_t AMR_Decode_Frame(void *state, const uint8_t *frame, int16_t *pcm, int32_t bfi);
HI_VOICE_API int32_t AMR_Decode_Exit(void **state);
/* Bytes of a frame of the mode, its first byte included; -1 for a bad mode. */
HI_VOICE_API int32_t AMR_Get_Length(int32_t mode);
/* "HI_AMRNB_VERSION=..." */
HI_VOICE_API const char *HI_AMRNB_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_VOICE_H */

// AMR-NB over opencore-amrnb. Frames are in the storage format (a table-of-
// contents byte, then the speech bits), as recordings carry them.
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

#include "vireo/voice.h"

namespace {

// Frame bytes by mode, the table-of-contents byte included.
constexpr int32_t kFrameBytes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
constexpr int kSamples = 160;

}  // namespace

extern "C" {

HI_VOICE_API int32_t AMR_Encode_Init(void **state, int32_t dtx) {
    if (!state) return -1;
    *state = Encoder_Interface_init(dtx != 0);
    return *state ? 0 : -1;
}

HI_VOICE_API int32_t AMR_Encode_Frame(void *state, const int16_t *pcm, uint8_t *frame, int32_t mode,
                                      int32_t forceSpeech) {
    if (!state || !pcm || !frame || mode < 0 || mode > 7) return -1;
    // The encoder works in place on its input: give it a copy, the caller's samples stay as they are.
    short speech[kSamples];
    std::memcpy(speech, pcm, sizeof speech);
    const int n = Encoder_Interface_Encode(state, static_cast<Mode>(mode), speech, frame, forceSpeech);
    return n > 0 ? 0 : -1;
}

HI_VOICE_API int32_t AMR_Encode_Exit(void **state) {
    if (state && *state) {
        Encoder_Interface_exit(*state);
        *state = nullptr;
    }
    return 0;
}

HI_VOICE_API int32_t AMR_Decode_Init(void **state) {
    if (!state) return -1;
    *state = Decoder_Interface_init();
    return *state ? 0 : -1;
}

HI_VOICE_API int32_t AMR_Decode_Frame(void *state, const uint8_t *frame, int16_t *pcm, int32_t bfi) {
    if (!state || !frame || !pcm) return -1;
    Decoder_Interface_Decode(state, frame, pcm, bfi);
    return 0;
}

HI_VOICE_API int32_t AMR_Decode_Exit(void **state) {
    if (state && *state) {
        Decoder_Interface_exit(*state);
        *state = nullptr;
    }
    return 0;
}

HI_VOICE_API int32_t AMR_Get_Length(int32_t mode) {
    return mode >= 0 && mode < 8 ? kFrameBytes[mode] : -1;
}

HI_VOICE_API const char *HI_AMRNB_GetVersion(void) {
    return "HI_AMRNB_VERSION=Hi3511_VOICELIB_V1.0.0.0";
}

}  // extern "C"

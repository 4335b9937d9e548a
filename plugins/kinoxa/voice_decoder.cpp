#include "plugins/kinoxa/voice_decoder.h"

#include "plugins/kinoxa/audio_blocks.h"

namespace kinoxa {

bool VoiceDecoder::CanDecode(int codec) {
    return codec == kCodecALaw || codec == kCodecULaw;
}

bool VoiceDecoder::Decode(int codec, std::span<const uint8_t> block, std::vector<int16_t> *pcm) {
    const std::span<const uint8_t> payload = VoicePayload(block, codec);
    if (codec == kCodecALaw) {
        if (!alawOpen_) alawOpen_ = alaw_.Open(AV_CODEC_ID_PCM_ALAW, 8000, 1);
        return alawOpen_ && alaw_.Decode(payload.data(), payload.size(), pcm);
    }
    if (codec == kCodecULaw) {
        if (!ulawOpen_) ulawOpen_ = ulaw_.Open(AV_CODEC_ID_PCM_MULAW, 8000, 1);
        return ulawOpen_ && ulaw_.Decode(payload.data(), payload.size(), pcm);
    }
    return false;
}

}  // namespace kinoxa

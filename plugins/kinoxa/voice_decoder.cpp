#include "plugins/kinoxa/voice_decoder.h"

#include "plugins/kinoxa/audio_blocks.h"

namespace kinoxa {

VoiceDecoder::~VoiceDecoder() {
    if (amr_) AMR_Decode_Exit(&amr_);
}

bool VoiceDecoder::CanDecode(int codec) {
    return (codec >= HI_VOICE_G711A && codec <= HI_VOICE_G726_40K) || codec == HI_VOICE_AMRNB ||
           (codec >= HI_VOICE_IMA && codec <= HI_VOICE_G726_40K_MSB);
}

bool VoiceDecoder::Decode(int codec, std::span<const uint8_t> block, std::vector<int16_t> *pcm) {
    if (!CanDecode(codec) || block.empty()) return false;
    if (codec == HI_VOICE_AMRNB) {
        if (!amr_ && AMR_Decode_Init(&amr_) != 0) return false;
        // The frame must hold what its first byte announces.
        const int32_t need = AMR_Get_Length((block[0] >> 3) & 0x0F);
        if (need <= 0 || static_cast<size_t>(need) > block.size()) return false;
        int16_t out[160];
        if (AMR_Decode_Frame(amr_, block.data(), out, 0) != 0) return false;
        pcm->insert(pcm->end(), out, out + 160);
        return true;
    }
    if (codec != codec_) {
        if (HI_VOICE_DecReset(&voice_, codec) != HI_VOICE_OK) return false;
        codec_ = codec;
    }
    int16_t out[HI_VOICE_MAX_SAMPLES];
    int32_t samples = 0;
    if (HI_VOICE_DecodeFrame(&voice_, block.data(), out, &samples) != HI_VOICE_OK || samples <= 0) return false;
    pcm->insert(pcm->end(), out, out + samples);
    return true;
}

}  // namespace kinoxa

// Decodes the recording's voice frames (audio blocks) to 16-bit PCM at 8000
// samples per second, one channel, with the voice kit: G.711, G.726 in both
// packings, DVI4 and IMA ADPCM, and AMR-NB.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vireo/voice.h"

namespace kinoxa {

class VoiceDecoder {
public:
    VoiceDecoder() = default;
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder &) = delete;
    VoiceDecoder &operator=(const VoiceDecoder &) = delete;

    static bool CanDecode(int codec);
    // One block, kit header included (AMR: the frame as it is); appends its
    // samples. False when the block cannot be decoded. A change of codec resets
    // the decoder once.
    bool Decode(int codec, std::span<const uint8_t> block, std::vector<int16_t> *pcm);

private:
    int codec_ = 0;  // the code the voice state was reset for
    HI_VOICE_STATE voice_{};
    void *amr_ = nullptr;
};

}  // namespace kinoxa

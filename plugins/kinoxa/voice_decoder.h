// Decodes the recording's voice frames (audio blocks) to 16-bit PCM at 8000
// samples per second, one channel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plugins/kinoxa/audio_codec.h"

namespace kinoxa {

class VoiceDecoder {
public:
    static bool CanDecode(int codec);
    // One block, kit header included; appends its samples. False when the block
    // cannot be decoded.
    bool Decode(int codec, std::span<const uint8_t> block, std::vector<int16_t> *pcm);

private:
    AudioDecoder alaw_, ulaw_;
    bool alawOpen_ = false, ulawOpen_ = false;
};

}  // namespace kinoxa

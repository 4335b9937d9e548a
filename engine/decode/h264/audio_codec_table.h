// The module's audio half: AudioCodecTable binds the voice kit, holds the
// module-wide encoder and AMR states and the current encoder and decoder codes,
// and decodes the audio blocks of a frame record under ModuleLock.
#pragma once

#include <cstdint>

#include "vireo/voice.h"

namespace vireo::h264 {

// Per decoder instance.
struct InstanceAudio {
    int32_t lastCodec = 0;
    HI_VOICE_STATE voice{};
};

constexpr int32_t kMaxAudioPcmBytes = 19200;

// Made by Initial, destroyed by Cleanup. 0, or -1 out of memory.
int CreateAudioCodecTable();
void DestroyAudioCodecTable();

// Decodes the audio blocks of one frame record (32-byte header, video, audio
// blocks; `length` bytes available) into `pcm` (kMaxAudioPcmBytes). Returns the
// PCM bytes produced.
int32_t DecodeFrameAudio(InstanceAudio &instance, const uint8_t *frame, int32_t length, int16_t *pcm);

}  // namespace vireo::h264

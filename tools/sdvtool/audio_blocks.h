// Audio for sdvtool make: a WAV file's samples cut into voice frames of one
// codec, and handed out frame by frame along the video's timeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vireo/voice.h"

namespace sdvtool {

// 16-bit mono PCM at 8000 samples per second; false with a message otherwise.
bool ReadWav(const std::string &path, std::vector<int16_t> *samples, std::string *error);

class AudioBlocks {
public:
    // False for a codec the engine does not play.
    bool Init(int codec, std::vector<int16_t> samples, std::string *error);
    int Codec() const { return codec_; }
    int BlockSize() const { return blockBytes_; }
    // Encoded blocks whose first sample lies before `endSample`, in order.
    bool TakeUntil(int64_t endSample, std::vector<uint8_t> *out, int *count, std::string *error);
    bool Done() const { return next_ >= samples_.size(); }

private:
    int codec_ = 0;
    int blockSamples_ = 0;
    int blockBytes_ = 0;
    std::vector<int16_t> samples_;
    size_t next_ = 0;
    HI_VOICE_STATE voice_{};
    void *amr_ = nullptr;

public:
    AudioBlocks() = default;
    ~AudioBlocks();
    AudioBlocks(const AudioBlocks &) = delete;
    AudioBlocks &operator=(const AudioBlocks &) = delete;
};

}  // namespace sdvtool

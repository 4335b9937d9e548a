// One packer: a video encoder for the picture size of its creation record, an
// MP3 encoder for the sound, the program-stream packer and the last pack of each
// kind. Presentation times come from one steady clock started at creation,
// so picture and sound keep the timing with which the player handed them over
// (pauses included).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/stream/mp3_encoder.h"
#include "plugins/muxel/ps_packer.h"
#include "plugins/muxel/video_encoder.h"
#include "vireo/muxel.h"

namespace muxel {

class MuxelInstance {
public:
    // Null when the records are unusable or the encoder cannot be set up.
    static std::unique_ptr<MuxelInstance> Create(const MUXEL_VIDEO_RECORD &video, const MUXEL_AUDIO_RECORD &audio);
    ~MuxelInstance() = default;

    // Results as the exported functions give them (0 or a MUXEL_E_ code).
    int EncodeVideo(const uint8_t *picture, int32_t size, int32_t *encodedBytes, int32_t *keyFrame);
    int EncodeAudio(const uint8_t *pcm, int32_t length);
    const std::vector<uint8_t> &VideoPack() const { return videoPack_; }
    const std::vector<uint8_t> &AudioPack() const { return audioPack_; }

    // Serialises the calls of one handle.
    std::mutex lock;

private:
    MuxelInstance(std::unique_ptr<VideoEncoder> video, std::unique_ptr<vireo::Mp3Encoder> audio, uint32_t muxRate);
    uint64_t Now90k() const;
    uint64_t NextVideoPts();

    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<vireo::Mp3Encoder> audio_;
    size_t pendingSamples_ = 0;
    ProgramStreamPacker packer_;
    std::chrono::steady_clock::time_point origin_;
    std::vector<int16_t> aligned_;  // the samples of the current call
    std::vector<uint8_t> coded_;
    std::vector<uint8_t> videoPack_;
    uint64_t videoPeriod_ = 3600;
    uint64_t lastVideoPts_ = 0;
    std::vector<uint8_t> audioPack_;
};

}  // namespace muxel

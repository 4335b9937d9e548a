#include "plugins/muxel/muxel_instance.h"

#include <spandsp.h>

#include <cstring>
#include <new>

namespace muxel {

void ToAlaw(const int16_t *pcm, size_t samples, uint8_t *out) {
    for (size_t i = 0; i < samples; ++i) out[i] = linear_to_alaw(pcm[i]);
}

std::unique_ptr<MuxelInstance> MuxelInstance::Create(const MUXEL_VIDEO_RECORD &video, const MUXEL_AUDIO_RECORD &) {
    VideoSettings s;
    s.width = video.width;
    s.height = video.height;
    s.frameRate = video.frameRate;
    s.bitRateKbps = video.bitRate;
    s.keyInterval = video.keyInterval;
    std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Create(s);
    if (!encoder) return nullptr;
    // The multiplex bound: the video's rate with room for its peaks, and the sound.
    const uint32_t kbps = static_cast<uint32_t>(s.bitRateKbps >= 16 && s.bitRateKbps <= 100000 ? s.bitRateKbps : 800);
    const uint32_t muxRate = (kbps * 2 + 64 + 64) * 1000 / 8;
    return std::unique_ptr<MuxelInstance>(new (std::nothrow) MuxelInstance(std::move(encoder), muxRate));
}

MuxelInstance::MuxelInstance(std::unique_ptr<VideoEncoder> video, uint32_t muxRate)
    : video_(std::move(video)), packer_(muxRate), origin_(std::chrono::steady_clock::now()) {}

uint64_t MuxelInstance::Now90k() const {
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    return ProgramStreamPacker::kScrLead +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * 9 / 100;
}

int MuxelInstance::EncodeVideo(const uint8_t *picture, int32_t size, int32_t *encodedBytes, int32_t *keyFrame) {
    const int64_t expected = static_cast<int64_t>(video_->Width()) * video_->Height() * 3 / 2;
    if (!picture || size != expected) return MUXEL_E_ARGUMENT;
    const uint8_t *coded = nullptr;
    int bytes = 0;
    bool key = false;
    if (!video_->Encode(picture, &coded, &bytes, &key)) return MUXEL_E_ENCODER;
    if (bytes > 0)
        packer_.PackVideo(coded, static_cast<size_t>(bytes), Now90k(), key, &videoPack_);
    else
        videoPack_.clear();
    if (encodedBytes) *encodedBytes = bytes;
    if (keyFrame) *keyFrame = key ? 1 : 0;
    return 0;
}

int MuxelInstance::EncodeAudio(const uint8_t *pcm, int32_t length) {
    if (!pcm || length <= 0 || length % 2) return MUXEL_E_ARGUMENT;
    const size_t samples = static_cast<size_t>(length) / 2;
    alaw_.resize(samples);
    std::vector<int16_t> aligned(samples);  // the caller's bytes need not be aligned
    std::memcpy(aligned.data(), pcm, samples * 2);
    ToAlaw(aligned.data(), samples, alaw_.data());
    packer_.PackAudio(alaw_.data(), samples, Now90k(), &audioPack_);
    return 0;
}

}  // namespace muxel

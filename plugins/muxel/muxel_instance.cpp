#include "plugins/muxel/muxel_instance.h"

#include <cstring>
#include <new>

namespace muxel {

namespace {

// The packer takes the engine's sound as it plays it: 8000 Hz mono.
constexpr int kAudioRate = 8000;

}  // namespace

std::unique_ptr<MuxelInstance> MuxelInstance::Create(const MUXEL_VIDEO_RECORD &video, const MUXEL_AUDIO_RECORD &) {
    VideoSettings s;
    s.width = video.width;
    s.height = video.height;
    s.frameRate = video.frameRate;
    s.bitRateKbps = video.bitRate;
    s.keyInterval = video.keyInterval;
    std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Create(s);
    if (!encoder) return nullptr;
    std::unique_ptr<vireo::Mp3Encoder> audio = vireo::Mp3Encoder::Create(kAudioRate);
    if (!audio) return nullptr;
    // The multiplex bound: the video's rate with room for its peaks, and the sound.
    const uint32_t kbps = static_cast<uint32_t>(UsableBitRate(s.bitRateKbps));
    const uint32_t muxRate = (kbps * 2 + 64 + 64) * 1000 / 8;
    std::unique_ptr<MuxelInstance> m(new (std::nothrow) MuxelInstance(std::move(encoder), std::move(audio), muxRate));
    if (m) m->videoPeriod_ = static_cast<uint64_t>(90000.0f / UsableFrameRate(s.frameRate));
    return m;
}

// The clock, but never closer to the previous picture than one frame period:
// pictures handed over in a burst (a player catching up) keep their order and
// spacing, and the clock takes over again at the next gap.
uint64_t MuxelInstance::NextVideoPts() {
    const uint64_t now = Now90k();
    lastVideoPts_ = lastVideoPts_ == 0 || now >= lastVideoPts_ + videoPeriod_ ? now : lastVideoPts_ + videoPeriod_;
    return lastVideoPts_;
}

MuxelInstance::MuxelInstance(std::unique_ptr<VideoEncoder> video, std::unique_ptr<vireo::Mp3Encoder> audio,
                             uint32_t muxRate)
    : video_(std::move(video)), audio_(std::move(audio)), packer_(muxRate), origin_(std::chrono::steady_clock::now()) {}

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
        packer_.PackVideo(coded, static_cast<size_t>(bytes), NextVideoPts(), key, &videoPack_);
    else
        videoPack_.clear();
    if (encodedBytes) *encodedBytes = bytes;
    if (keyFrame) *keyFrame = key ? 1 : 0;
    return 0;
}

int MuxelInstance::EncodeAudio(const uint8_t *pcm, int32_t length) {
    if (!pcm || length <= 0 || length % 2) return MUXEL_E_ARGUMENT;
    const size_t samples = static_cast<size_t>(length) / 2;
    // The samples still waiting in the encoder began that much earlier.
    const uint64_t waiting = static_cast<uint64_t>(pendingSamples_) * 90000 / kAudioRate;
    aligned_.resize(samples);  // the caller's bytes need not be aligned
    std::memcpy(aligned_.data(), pcm, samples * 2);
    coded_.clear();
    audio_->Encode(aligned_.data(), samples, &coded_);
    const size_t block = static_cast<size_t>(audio_->SamplesPerBlock());
    pendingSamples_ = (pendingSamples_ + samples) % block;
    const uint64_t now = Now90k();
    if (coded_.empty())
        audioPack_.clear();  // no whole MP3 frame yet: nothing to hand over this time
    else
        packer_.PackAudio(coded_.data(), coded_.size(), now > waiting ? now - waiting : 0, &audioPack_);
    return 0;
}

}  // namespace muxel

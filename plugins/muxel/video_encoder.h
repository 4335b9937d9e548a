// H.264 through libx264, tuned for low latency: no B pictures, no lookahead,
// one thread, so every picture in gives its coded picture out at once. Annex B
// output with the parameter sets in front of every key picture.
#pragma once

#include <cstdint>
#include <memory>

struct x264_t;

namespace muxel {

struct VideoSettings {
    int width = 0;
    int height = 0;
    float frameRate = 25.0f;
    int bitRateKbps = 800;
    int keyInterval = 25;
};

// The record's frame rate, or 25 when it is no usable rate.
float UsableFrameRate(float frameRate);
// The record's bit rate in kbit/s, or 800 when it is no usable rate.
int UsableBitRate(int kbps);

class VideoEncoder {
public:
    // Null for a size x264 cannot take (odd, empty or too large) or a failed set-up.
    static std::unique_ptr<VideoEncoder> Create(const VideoSettings &settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Encodes one I420 picture of the encoder's size. The coded picture stays
    // valid until the next call; *size 0 when x264 held it back. false on failure.
    bool Encode(const uint8_t *picture, const uint8_t **coded, int *size, bool *key);

private:
    struct Closer {
        void operator()(x264_t *e) const;
    };
    VideoEncoder(x264_t *e, int width, int height);

    std::unique_ptr<x264_t, Closer> encoder_;
    int width_;
    int height_;
    int64_t pts_ = 0;
};

}  // namespace muxel

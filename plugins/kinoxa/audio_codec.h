// libavcodec's audio decoders and encoders behind one plain interface of
// interleaved 16-bit samples, with the sample-format conversion they need.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plugins/kinoxa/av_util.h"

namespace kinoxa {

class AudioDecoder {
public:
    // par, when given, carries the stream's own parameters (extradata and all).
    bool Open(AVCodecID id, int rate, int channels, const AVCodecParameters *par = nullptr);
    // Decodes one packet; appends interleaved samples at the decoder's rate and channels.
    bool Decode(const uint8_t *data, size_t size, std::vector<int16_t> *out);
    // A demuxed packet, with its side data (the samples to skip at the start and end).
    bool Decode(const AVPacket *packet, std::vector<int16_t> *out);
    int rate() const { return ctx_ ? ctx_->sample_rate : 0; }
    int channels() const { return ctx_ ? ctx_->ch_layout.nb_channels : 0; }

private:
    bool Receive(std::vector<int16_t> *out);

    CodecContextPtr ctx_;
    SwrPtr swr_;
    FramePtr frame_;
    PacketPtr pkt_;
};

using PacketSink = std::function<bool(AVPacket *)>;

class AudioEncoder {
public:
    bool Open(AVCodecID id, int rate, int channels, int bitRate, bool globalHeader);
    const AVCodecContext *context() const { return ctx_.get(); }
    // Encodes interleaved samples; finished packets (times in 1/rate) go to the sink.
    bool Encode(const int16_t *samples, size_t frames, const PacketSink &sink);
    // Encodes what is left and drains the encoder.
    bool Drain(const PacketSink &sink);

private:
    // Encodes the fifo's first `samples` samples as one frame.
    bool EncodeFromFifo(int samples, const PacketSink &sink);
    bool EncodeFrame(AVFrame *frame, const PacketSink &sink);

    CodecContextPtr ctx_;
    SwrPtr swr_;
    FifoPtr fifo_;
    FramePtr frame_;
    PacketPtr pkt_;
    int64_t pts_ = 0;
};

}  // namespace kinoxa

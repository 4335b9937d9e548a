/*
 * Turns coded audio packets into interleaved 16-bit samples and such samples back into packets.
 * The decoder sends one packet and then collects frames until the codec asks for more input, so
 * the codec is ready for the next packet. The encoder gathers samples in a fifo, cuts them into
 * frames of the size the codec wants and hands each finished packet to the caller's sink. Both
 * need a successful Open first, and the encoder needs a Drain at the end to release its last
 * samples.
 */
#include "plugins/kinoxa/audio_codec.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace kinoxa {

namespace {

AVChannelLayout DefaultLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

}  // namespace

bool AudioDecoder::Open(AVCodecID id, int rate, int channels, const AVCodecParameters *par) {
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec) return false;
    ctx_.reset(avcodec_alloc_context3(codec));
    frame_ = NewFrame();
    pkt_ = NewPacket();
    if (!ctx_ || !frame_ || !pkt_) return false;
    // The stream's own parameters replace rate and channels altogether; those two arguments count
    // only when there are none.
    if (par && avcodec_parameters_to_context(ctx_.get(), par) < 0) return false;
    if (!par) {
        ctx_->sample_rate = rate;
        av_channel_layout_uninit(&ctx_->ch_layout);
        ctx_->ch_layout = DefaultLayout(channels);
    }
    return avcodec_open2(ctx_.get(), codec, nullptr) >= 0 && ctx_->sample_rate > 0 && ctx_->ch_layout.nb_channels > 0;
}

bool AudioDecoder::Decode(const uint8_t *data, size_t size, std::vector<int16_t> *out) {
    if (!ctx_) return false;
    av_packet_unref(pkt_.get());
    // av_new_packet adds the zeroed padding that libavcodec's decoders may read beyond the data,
    // which the caller's buffer need not have.
    if (av_new_packet(pkt_.get(), static_cast<int>(size)) < 0) return false;
    std::copy(data, data + size, pkt_->data);
    if (avcodec_send_packet(ctx_.get(), pkt_.get()) < 0) return false;
    return Receive(out);
}

// A null packet puts the decoder into draining, after which it takes no further packets.
bool AudioDecoder::Decode(const AVPacket *packet, std::vector<int16_t> *out) {
    if (!ctx_ || avcodec_send_packet(ctx_.get(), packet) < 0) return false;
    return Receive(out);
}

bool AudioDecoder::Receive(std::vector<int16_t> *out) {
    for (;;) {
        const int rc = avcodec_receive_frame(ctx_.get(), frame_.get());
        // Neither code is an error: the decoder needs another packet or has been drained. A packet
        // may thus succeed without adding any samples.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        const int channels = frame_->ch_layout.nb_channels;
        const size_t at = out->size();
        out->resize(at + static_cast<size_t>(frame_->nb_samples) * static_cast<size_t>(channels));
        if (frame_->format == AV_SAMPLE_FMT_S16) {
            const auto *s = reinterpret_cast<const int16_t *>(frame_->data[0]);
            std::copy(s, s + frame_->nb_samples * channels, out->data() + at);
        } else {
            // The converter is built from the first frame that is not interleaved 16-bit and kept
            // for the later ones. Both sides have the same rate, so only the sample format and
            // channel order can change, not the tempo.
            if (!swr_) {
                SwrContext *swr = nullptr;
                AVChannelLayout layout = DefaultLayout(channels);
                if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, frame_->sample_rate, &frame_->ch_layout,
                                        static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0,
                                        nullptr) < 0)
                    return false;
                swr_.reset(swr);
                if (swr_init(swr) < 0) return false;
            }
            uint8_t *dst = reinterpret_cast<uint8_t *>(out->data() + at);
            const int n = swr_convert(swr_.get(), &dst, frame_->nb_samples,
                                      const_cast<const uint8_t **>(frame_->extended_data), frame_->nb_samples);
            if (n < 0) return false;
            // The buffer was sized for the whole frame; this cuts it back to the samples the
            // converter really delivered.
            out->resize(at + static_cast<size_t>(n) * static_cast<size_t>(channels));
        }
        av_frame_unref(frame_.get());
    }
}

bool AudioEncoder::Open(AVCodecID id, int rate, int channels, int bitRate, bool globalHeader) {
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec) return false;
    ctx_.reset(avcodec_alloc_context3(codec));
    frame_ = NewFrame();
    pkt_ = NewPacket();
    if (!ctx_ || !frame_ || !pkt_) return false;
    ctx_->sample_rate = rate;
    av_channel_layout_uninit(&ctx_->ch_layout);
    ctx_->ch_layout = DefaultLayout(channels);
    // Takes the first format the encoder lists. If that is not interleaved 16-bit, a converter is
    // set up below once the encoder is open.
    ctx_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // One tick is one sample per channel, so the timestamps can be plain sample counts.
    ctx_->time_base = AVRational{1, rate};
    if (bitRate > 0) ctx_->bit_rate = bitRate;
    // Puts the codec's setup data into the context's extradata, for containers that store it once
    // in their header.
    if (globalHeader) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) return false;
    if (ctx_->sample_fmt != AV_SAMPLE_FMT_S16) {
        SwrContext *swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &ctx_->ch_layout, ctx_->sample_fmt, rate, &ctx_->ch_layout, AV_SAMPLE_FMT_S16,
                                rate, 0, nullptr) < 0)
            return false;
        swr_.reset(swr);
        if (swr_init(swr) < 0) return false;
    }
    // This is only a starting capacity: the fifo grows when a write needs more room.
    fifo_.reset(av_audio_fifo_alloc(ctx_->sample_fmt, channels, std::max(ctx_->frame_size, 1024)));
    return fifo_ != nullptr;
}

bool AudioEncoder::Encode(const int16_t *samples, size_t frames, const PacketSink &sink) {
    if (!ctx_) return false;
    if (frames > 0) {
        // The fifo holds samples in the encoder's own format.
        const int n = static_cast<int>(frames);
        if (swr_) {
            uint8_t **planes = nullptr;
            int lineSize = 0;
            if (av_samples_alloc_array_and_samples(&planes, &lineSize, ctx_->ch_layout.nb_channels, n, ctx_->sample_fmt,
                                                   0) < 0)
                return false;
            const uint8_t *in = reinterpret_cast<const uint8_t *>(samples);
            const int got = swr_convert(swr_.get(), planes, n, &in, n);
            const bool ok = got >= 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(planes), got) == got;
            // The sample data is one block that starts at the first plane, and the array of plane
            // pointers is another, so each is freed by itself.
            av_freep(&planes[0]);
            av_freep(&planes);
            if (!ok) return false;
        } else {
            void *in = const_cast<int16_t *>(samples);
            if (av_audio_fifo_write(fifo_.get(), &in, n) != n) return false;
        }
    }
    // A codec without a fixed frame size takes all that has gathered as one frame. With a frame
    // size of 1024, 2500 samples make two frames and 452 wait for the next call.
    const int frameSize = ctx_->frame_size > 0 ? ctx_->frame_size : av_audio_fifo_size(fifo_.get());
    while (frameSize > 0 && av_audio_fifo_size(fifo_.get()) >= frameSize) {
        if (!EncodeFromFifo(frameSize, sink)) return false;
        if (ctx_->frame_size <= 0) break;
    }
    return true;
}

bool AudioEncoder::Drain(const PacketSink &sink) {
    if (!ctx_) return false;
    const int left = av_audio_fifo_size(fifo_.get());
    // The remainder goes out as one shorter frame. The null frame after it tells the encoder that
    // no more will come, so that it releases the packets it has held back.
    if (left > 0 && !EncodeFromFifo(left, sink)) return false;
    return EncodeFrame(nullptr, sink);
}

bool AudioEncoder::EncodeFromFifo(int samples, const PacketSink &sink) {
    // The encoder may still hold a reference to the previous frame's buffers, so every frame gets
    // new ones.
    av_frame_unref(frame_.get());
    frame_->nb_samples = samples;
    frame_->format = ctx_->sample_fmt;
    frame_->sample_rate = ctx_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->data), samples) != samples) return false;
    // Each frame is stamped with the number of samples before it: 0, 1024, 2048 for frames of
    // 1024.
    frame_->pts = pts_;
    pts_ += samples;
    return EncodeFrame(frame_.get(), sink);
}

bool AudioEncoder::EncodeFrame(AVFrame *frame, const PacketSink &sink) {
    int rc = avcodec_send_frame(ctx_.get(), frame);
    // End of file here means the encoder is already draining, so a second Drain succeeds with
    // nothing to do.
    if (rc < 0 && rc != AVERROR_EOF) return false;
    for (;;) {
        rc = avcodec_receive_packet(ctx_.get(), pkt_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        // The packet is reused for the next one, so a sink must copy or reference whatever it
        // wants to keep. A sink that returns false ends the encoding with a failure.
        if (!sink(pkt_.get())) return false;
        av_packet_unref(pkt_.get());
    }
}

}  // namespace kinoxa

/*
 * Feeds one audio stream of the output file, whose form decides the path. Law bytes and 16-bit
 * samples gather in a buffer until Flush writes them as one packet, while AAC goes through the
 * encoder and is written as its packets are finished. A running count of samples written gives the
 * buffered packets their times. Open must come first, and the last Flush must pass end, or the AAC
 * encoder keeps its remaining samples.
 */
#include "plugins/kinoxa/audio_track.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace kinoxa {

bool AudioTrack::Open(MediaWriter *writer, AudioForm form, int rate, int channels) {
    writer_ = writer;
    form_ = form;
    rate_ = rate;
    channels_ = channels;
    AVCodecParameters *par = avcodec_parameters_alloc();
    if (!par) return false;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->sample_rate = rate;
    av_channel_layout_default(&par->ch_layout, channels);
    switch (form) {
        case AudioForm::ALaw:
        case AudioForm::ULaw:
            par->codec_id = form == AudioForm::ALaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
            par->bits_per_coded_sample = 8;
            par->block_align = channels;
            // Bytes already in this law bypass the encoder; it is opened for samples that arrive
            // through AddPcm.
            encoderOpen_ = encoder_.Open(par->codec_id, rate, channels, 0, false);
            break;
        case AudioForm::Pcm16:
            par->codec_id = AV_CODEC_ID_PCM_S16LE;
            par->bits_per_coded_sample = 16;
            par->block_align = 2 * channels;
            break;
        case AudioForm::Aac: {
            const bool globalHeader = (writer->container() != Container::Avi);
            encoderOpen_ = encoder_.Open(AV_CODEC_ID_AAC, rate, channels, 32000 * channels, globalHeader);
            // The parameters are copied from the opened encoder because its extradata exists only
            // after opening.
            if (!encoderOpen_ || avcodec_parameters_from_context(par, encoder_.context()) < 0) {
                avcodec_parameters_free(&par);
                return false;
            }
            break;
        }
    }
    stream_ = writer->AddStream(par, AVRational{1, rate});
    avcodec_parameters_free(&par);
    return stream_ >= 0 && (form == AudioForm::Pcm16 || encoderOpen_);
}

void AudioTrack::AddCoded(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Both laws use one byte per sample: 320 bytes in stereo are 160 samples per channel.
    pendingSamples_ += static_cast<int64_t>(bytes.size()) / channels_;
}

bool AudioTrack::AddPcm(const int16_t *samples, size_t frames) {
    if (frames == 0) return true;
    if (form_ == AudioForm::Pcm16) {
        const size_t bytes = frames * static_cast<size_t>(channels_) * 2;
        const size_t at = pending_.size();
        pending_.resize(at + bytes);
        std::memcpy(pending_.data() + at, samples, bytes);  // little-endian host
        pendingSamples_ += static_cast<int64_t>(frames);
        return true;
    }
    // The G.711 encoders have no fixed frame size, so each call returns all its bytes at once, in
    // order with those added by AddCoded. That is why Flush need not drain the encoder for these
    // forms.
    if (copies()) {
        // Samples of another codec join the stream in its own law.
        return encoder_.Encode(samples, frames, [this](AVPacket *pkt) {
            AddCoded(std::span<const uint8_t>(pkt->data, static_cast<size_t>(pkt->size)));
            return true;
        });
    }
    return encoder_.Encode(samples, frames, [this](AVPacket *pkt) { return WriteEncoded(pkt); });
}

bool AudioTrack::WriteEncoded(AVPacket *pkt) {
    // Read before the packet is handed over, so the count does not depend on what Write does with
    // it.
    const int64_t duration = pkt->duration;
    if (!writer_->Write(pkt, stream_, AVRational{1, rate_})) return false;
    written_ += duration;
    return true;
}

bool AudioTrack::WritePending() {
    if (pending_.empty()) return true;
    PacketPtr pkt = NewPacket();
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(pending_.size())) < 0) return false;
    std::memcpy(pkt->data, pending_.data(), pending_.size());
    // The time is the count before this packet: after one of 160 samples the next starts at 160.
    pkt->pts = pkt->dts = written_;
    pkt->duration = pendingSamples_;
    pkt->flags |= AV_PKT_FLAG_KEY;
    // The count advances and the buffer empties before the write, so a failed write is not
    // repeated by the next Flush.
    written_ += pendingSamples_;
    pending_.clear();
    pendingSamples_ = 0;
    return writer_->Write(pkt.get(), stream_, AVRational{1, rate_});
}

bool AudioTrack::Flush(bool end) {
    if (form_ == AudioForm::Aac) {
        // Finished AAC packets were already written during AddPcm. Draining earlier would close
        // the encoder to later samples.
        if (!end) return true;
        return encoder_.Drain([this](AVPacket *pkt) { return WriteEncoded(pkt); });
    }
    return WritePending();
}

}  // namespace kinoxa

/*
 * Copies a media file's video into a new container without re-encoding it, and decodes its audio
 * to store it in a form chosen for that container. OpenSource and OpenOutput must both succeed
 * before Run, which sets up the streams, writes the header and then handles packets in the order
 * the source gives them. Errors inside Run pass through Fail, which also drops the unfinished
 * output.
 */
#include "plugins/kinoxa/media_remux.h"

#include <vector>

#include "plugins/kinoxa/audio_codec.h"
#include "plugins/kinoxa/audio_track.h"
#include "plugins/kinoxa/media_writer.h"

namespace kinoxa {

// The text is copied before the abort, since it may be the writer's own message.
bool MediaRemux::Fail(const std::string &what) {
    error_ = what;
    writer_.Abort();
    return false;
}

// On failure avformat_open_input frees the context itself, so input_ takes ownership only after
// success.
bool MediaRemux::OpenSource(const std::string &source) {
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, source.c_str(), nullptr, nullptr) < 0) return false;
    input_.reset(ic);
    return true;
}

bool MediaRemux::OpenOutput(const std::string &output) {
    if (!writer_.Open(output)) return Fail(writer_.Error());
    return true;
}

bool MediaRemux::Run(const std::atomic<bool> &cancel, const std::function<void(int64_t, int64_t)> &progress) {
    if (!input_) return Fail("the source is not open");
    MediaWriter &writer = writer_;
    const Container container = writer.container();
    AVFormatContext *ic = input_.get();
    if (avformat_find_stream_info(ic, nullptr) < 0) return Fail("the source's streams cannot be read");
    const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return Fail("the source has no video");
    const int audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);

    // AVI keeps H.264 and HEVC in start-code form, MP4 in length-prefixed form.
    const AVCodecParameters *vpar = ic->streams[video]->codecpar;
    BsfPtr bsf;
    // A first byte of 1 is the version of an MP4-style configuration record; start-code data
    // begins with zero bytes instead.
    const bool lengthPrefixed = vpar->extradata_size > 0 && vpar->extradata[0] == 1;
    if (container == Container::Avi && lengthPrefixed &&
        (vpar->codec_id == AV_CODEC_ID_H264 || vpar->codec_id == AV_CODEC_ID_HEVC)) {
        const AVBitStreamFilter *filter =
            av_bsf_get_by_name(vpar->codec_id == AV_CODEC_ID_H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb");
        AVBSFContext *b = nullptr;
        if (!filter || av_bsf_alloc(filter, &b) < 0) return Fail("out of memory");
        // Owned from here on, so the returns below release it. The input parameters and time base
        // have to be set before av_bsf_init, which works out par_out from them.
        bsf.reset(b);
        if (avcodec_parameters_copy(b->par_in, vpar) < 0) return Fail("out of memory");
        b->time_base_in = ic->streams[video]->time_base;
        if (av_bsf_init(b) < 0) return Fail("the video cannot be prepared for AVI");
    }
    // AVI has no time stamps, only a frame rate: its packets count frames.
    const AVStream *vst = ic->streams[video];
    // Falls back from the average rate to r_frame_rate, then to 25 frames a second, so that the
    // inverse below is usable.
    AVRational rate = vst->avg_frame_rate.num > 0 ? vst->avg_frame_rate : vst->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    const bool countFrames = container == Container::Avi;
    // For AVI one tick is one frame: a rate of 30000/1001 gives a base of 1001/30000, which puts
    // packet 30 at 1.001 seconds.
    const AVRational videoBase = countFrames ? av_inv_q(rate) : vst->time_base;
    // With the filter in use, the stream must be described by the filter's output, whose extradata
    // matches the converted packets.
    const int outVideo = writer.AddStream(bsf ? bsf->par_out : vpar, videoBase);
    if (outVideo < 0) return Fail("cannot add the video stream");

    AudioDecoder decoder;
    AudioTrack track;
    bool hasAudio = false;
    if (audio >= 0) {
        const AVCodecParameters *apar = ic->streams[audio]->codecpar;
        // Audio that the decoder cannot open is left out and the video is converted without sound.
        if (decoder.Open(apar->codec_id, apar->sample_rate, apar->ch_layout.nb_channels, apar)) {
            const AudioForm form = container == Container::Mp4 ? AudioForm::Aac : AudioForm::Pcm16;
            if (!track.Open(&writer, form, decoder.rate(), decoder.channels()))
                return Fail("cannot set up the audio stream");
            hasAudio = true;
        }
    }
    // All streams must exist by now, because AddStream refuses new ones once the header is
    // written.
    if (!writer.Begin()) return Fail(writer.Error());

    const int64_t total = avio_size(ic->pb);
    PacketPtr pkt = NewPacket();
    if (!pkt) return Fail("out of memory");
    std::vector<int16_t> pcm;
    // For AVI the source's times are replaced by a running count in packet order. The count is
    // kept for other containers too, as the check for missing video relies on it.
    auto writeVideo = [&](AVPacket *p) {
        if (countFrames) {
            p->pts = p->dts = videoPackets_;
            p->duration = 1;
        }
        ++videoPackets_;
        return writer.Write(p, outVideo, videoBase);
    };
    for (;;) {
        if (cancel.load()) return Fail("stopped");
        av_packet_unref(pkt.get());
        const int rc = av_read_frame(ic, pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return Fail("reading the source failed: " + AvError(rc));
        if (pkt->stream_index == video) {
            if (bsf) {
                // Sending moves the data into the filter and leaves pkt blank, so the same packet
                // can receive the results. One packet in may give none or several out, hence the
                // loop.
                if (av_bsf_send_packet(bsf.get(), pkt.get()) < 0) return Fail("the video cannot be prepared for AVI");
                while (av_bsf_receive_packet(bsf.get(), pkt.get()) == 0)
                    if (!writeVideo(pkt.get())) return Fail(writer.Error());
            } else if (!writeVideo(pkt.get())) {
                return Fail(writer.Error());
            }
        } else if (hasAudio && pkt->stream_index == audio) {
            pcm.clear();
            // A damaged audio packet costs its own sound only.
            if (decoder.Decode(pkt.get(), &pcm) && !pcm.empty()) {
                // Passes samples per channel: 2048 decoded values in two channels count as 1024.
                if (!track.AddPcm(pcm.data(), pcm.size() / static_cast<size_t>(decoder.channels())))
                    return Fail("encoding the audio failed");
                if (!track.Flush(false)) return Fail(writer.Error());
            }
        }
        av_packet_unref(pkt.get());
        if (progress) progress(avio_tell(ic->pb), total);
    }
    // A null packet tells the filter that the input has ended, so it gives up whatever it still
    // holds.
    if (bsf) {
        av_bsf_send_packet(bsf.get(), nullptr);
        while (av_bsf_receive_packet(bsf.get(), pkt.get()) == 0)
            if (!writeVideo(pkt.get())) return Fail(writer.Error());
    }
    // The last audio has to be written before Finish adds the trailer.
    if (hasAudio && !track.Flush(true)) return Fail("writing the audio failed");
    if (videoPackets_ == 0) return Fail("the source holds no video");
    if (!writer.Finish()) return Fail(writer.Error());
    return true;
}

}  // namespace kinoxa

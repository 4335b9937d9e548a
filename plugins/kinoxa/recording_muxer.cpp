#include "plugins/kinoxa/recording_muxer.h"

#include <cstring>

#include "plugins/kinoxa/audio_blocks.h"

namespace kinoxa {

using namespace vireo;

namespace {

// How far the streams' set-up looks ahead for audio after the first key frame.
constexpr size_t kLookAheadFrames = 64;
constexpr size_t kLookAheadBytes = 8u << 20;

}  // namespace

bool RecordingMuxer::Fail(const std::string &what) {
    if (!failed_) error_ = what;
    failed_ = true;
    writer_.Abort();
    return false;
}

void RecordingMuxer::SetHeader(const HeaderInfo &header) {
    header_ = header;
    frameRate_ = header.header.frameRate > 0 ? header.header.frameRate : 25;
}

bool RecordingMuxer::Open(const std::string &output) {
    if (!writer_.Open(output)) return Fail(writer_.Error());
    return true;
}

bool RecordingMuxer::AddFrame(const RecordingFrame &frame) {
    if (failed_) return false;
    if (!IsCompactMode(header_.header.headerMode) && IsSkipped(frame.flags)) return true;
    if (!IsCompactMode(header_.header.headerMode) && IsEnciphered(frame.flags))
        return Fail("the recording is enciphered; it cannot be converted without its key");
    if (!sawKey_) {
        if (!frame.key || frame.video.empty()) return true;
        sawKey_ = true;
    }
    if (started_) return WriteFrame(frame);
    held_.emplace_back(frame.bytes.begin(), frame.bytes.end());
    heldBytes_ += frame.bytes.size();
    const bool audio = !ReadAudioBlocks(frame.bytes, header_.header.headerMode).blocks.empty();
    if (audio || held_.size() >= kLookAheadFrames || heldBytes_ >= kLookAheadBytes) return Start();
    return true;
}

bool RecordingMuxer::Start() {
    started_ = true;
    const int mode = header_.header.headerMode;
    const RecordingFrame first = DescribeFrame(held_.front(), mode);
    VideoSetup setup = ProbeVideo(VideoCodecForMode(mode), first.video, header_.header.width, header_.header.height);
    const bool separateHeaders = writer_.container() != Container::Avi;
    if (separateHeaders && setup.extradata.empty()) return Fail("the first key frame carries no stream headers");

    AVCodecParameters *par = avcodec_parameters_alloc();
    if (!par) return Fail("out of memory");
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = setup.codec;
    par->width = setup.width;
    par->height = setup.height;
    if (separateHeaders) {
        par->extradata = static_cast<uint8_t *>(av_mallocz(setup.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata) {
            std::memcpy(par->extradata, setup.extradata.data(), setup.extradata.size());
            par->extradata_size = static_cast<int>(setup.extradata.size());
        }
    }
    videoStream_ = writer_.AddStream(par, AVRational{1, frameRate_});
    avcodec_parameters_free(&par);
    if (videoStream_ < 0) return Fail("cannot add the video stream");
    if (!timing_.Open(setup.codec, separateHeaders)) return Fail("out of memory");

    int codec = 0;
    for (const std::vector<uint8_t> &f : held_) {
        const AudioBlocks a = ReadAudioBlocks(f, mode);
        if (!a.blocks.empty()) {
            codec = a.codec;
            break;
        }
    }
    if (codec != 0) {
        AudioForm form = AudioForm::Pcm16;
        if (writer_.container() == Container::Avi && codec == HI_VOICE_G711A)
            form = AudioForm::ALaw;
        else if (writer_.container() == Container::Avi && codec == HI_VOICE_G711U)
            form = AudioForm::ULaw;
        else if (writer_.container() == Container::Mp4)
            form = AudioForm::Aac;
        const bool usable = form == AudioForm::ALaw || form == AudioForm::ULaw || VoiceDecoder::CanDecode(codec);
        if (usable) {
            // Every voice codec runs at 8000 samples per second, one channel.
            if (!audio_.Open(&writer_, form, 8000, 1)) return Fail("cannot set up the audio stream");
            hasAudio_ = true;
        }
    }
    if (!writer_.Begin()) return Fail(writer_.Error());
    std::vector<std::vector<uint8_t>> held;
    held.swap(held_);
    heldBytes_ = 0;
    for (const std::vector<uint8_t> &f : held)
        if (!WriteFrame(DescribeFrame(f, mode))) return false;
    return true;
}

bool RecordingMuxer::WriteVideo(std::vector<PacketPtr> *ready) {
    for (PacketPtr &pkt : *ready) {
        if (!writer_.Write(pkt.get(), videoStream_, AVRational{1, frameRate_})) return Fail(writer_.Error());
        ++videoFrames_;
    }
    ready->clear();
    return true;
}

bool RecordingMuxer::WriteFrame(const RecordingFrame &frame) {
    const int mode = header_.header.headerMode;
    if (!frame.video.empty()) {
        PacketPtr pkt = NewPacket();
        if (!pkt || av_new_packet(pkt.get(), static_cast<int>(frame.video.size())) < 0) return Fail("out of memory");
        std::memcpy(pkt->data, frame.video.data(), frame.video.size());
        if (frame.key) pkt->flags |= AV_PKT_FLAG_KEY;
        std::vector<PacketPtr> ready;
        timing_.Add(std::move(pkt), &ready);
        if (!WriteVideo(&ready)) return false;
    }
    const AudioBlocks a = ReadAudioBlocks(frame.bytes, mode);
    if (a.blocks.empty()) return true;
    if (!hasAudio_) {
        droppedAudio_ += static_cast<int64_t>(a.blocks.size());
        return true;
    }
    const bool same = (audio_.form() == AudioForm::ALaw && a.codec == HI_VOICE_G711A) ||
                      (audio_.form() == AudioForm::ULaw && a.codec == HI_VOICE_G711U);
    for (std::span<const uint8_t> block : a.blocks) {
        if (same) {
            audio_.AddCoded(VoicePayload(block, a.codec));
            continue;
        }
        pcm_.clear();
        if (!voice_.Decode(a.codec, block, &pcm_)) {
            ++droppedAudio_;
            continue;
        }
        if (!audio_.AddPcm(pcm_.data(), pcm_.size())) return Fail("encoding the audio failed");
    }
    if (!audio_.Flush(false)) return Fail(writer_.Error().empty() ? "writing the audio failed" : writer_.Error());
    return true;
}

bool RecordingMuxer::Finish() {
    if (failed_) return false;
    if (!sawKey_) return Fail("the recording holds no key frame");
    if (!started_ && !Start()) return false;
    std::vector<PacketPtr> ready;
    timing_.Flush(&ready);
    if (!WriteVideo(&ready)) return false;
    if (hasAudio_ && !audio_.Flush(true)) return Fail("writing the audio failed");
    if (!writer_.Finish()) return Fail(writer_.Error());
    return true;
}

void RecordingMuxer::Abort() {
    writer_.Abort();
}

}  // namespace kinoxa

#include "plugins/kinoxa/video_track.h"

#include <algorithm>

#include "engine/core/file_format.h"

namespace kinoxa {

namespace {

// Longest stretch of pictures held back before their display order is settled,
// and how many the decode-to-display delay is learnt from.
constexpr size_t kHoldLimit = 256;
constexpr size_t kWarmUp = 32;

// Calls fn(type, unit) for every NAL unit of an Annex B access unit (unit = the
// bytes from its start code to the next).
template <typename Fn>
void ForEachNal(std::span<const uint8_t> au, Fn fn) {
    const size_t n = au.size();
    auto nextStart = [&](size_t from) {
        for (size_t k = from; k + 2 < n; ++k)
            if (au[k] == 0 && au[k + 1] == 0 && au[k + 2] == 1) return k;
        return n;
    };
    size_t sc = nextStart(0);
    while (sc < n) {
        const size_t payload = sc + 3;
        size_t next = nextStart(payload);
        size_t end = next;
        while (end > payload && next < n && au[end - 1] == 0) --end;  // zeros before the next start code
        if (payload < end) fn(au[payload] & 0x1F, au.subspan(payload, end - payload));
        sc = next;
    }
}

}  // namespace

AVCodecID VideoCodecForMode(int headerMode) {
    return vireo::IsCompactMode(headerMode) ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_H264;
}

bool HasIdrSlice(std::span<const uint8_t> au) {
    bool idr = false;
    ForEachNal(au, [&](int type, std::span<const uint8_t>) { idr |= type == 5; });
    return idr;
}

VideoSetup ProbeVideo(AVCodecID codec, std::span<const uint8_t> keyFrame, int headerWidth, int headerHeight) {
    VideoSetup v;
    v.codec = codec;
    v.width = headerWidth;
    v.height = headerHeight;
    if (codec == AV_CODEC_ID_H264) {
        ForEachNal(keyFrame, [&](int type, std::span<const uint8_t> unit) {
            if (type != 7 && type != 8) return;
            static const uint8_t kStart[4] = {0, 0, 0, 1};
            v.extradata.insert(v.extradata.end(), kStart, kStart + 4);
            v.extradata.insert(v.extradata.end(), unit.begin(), unit.end());
        });
    } else {
        // Everything before the first picture (00 00 01 B6): the sequence and object layer headers.
        for (size_t k = 0; k + 3 < keyFrame.size(); ++k) {
            if (keyFrame[k] == 0 && keyFrame[k + 1] == 0 && keyFrame[k + 2] == 1 && keyFrame[k + 3] == 0xB6) {
                v.extradata.assign(keyFrame.begin(), keyFrame.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        }
    }
    ParserPtr parser(av_parser_init(codec));
    CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    if (parser && ctx && !keyFrame.empty()) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        // The parser reads ahead past the data it is given, into padding that
        // libavcodec's buffers carry: give it a copy that has it.
        std::vector<uint8_t> padded(keyFrame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(keyFrame.begin(), keyFrame.end(), padded.begin());
        uint8_t *out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, padded.data(), static_cast<int>(keyFrame.size()),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        const int w = parser->width > 0 ? parser->width : ctx->width;
        const int h = parser->height > 0 ? parser->height : ctx->height;
        if (w > 0 && h > 0) {
            v.width = w;
            v.height = h;
        }
    }
    return v;
}

bool VideoTiming::Open(AVCodecID codec, bool reorder) {
    reorder_ = reorder && codec == AV_CODEC_ID_H264;
    if (!reorder_) return true;
    parser_.reset(av_parser_init(codec));
    ctx_.reset(avcodec_alloc_context3(nullptr));
    if (!parser_ || !ctx_) return false;
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    return true;
}

void VideoTiming::Add(PacketPtr pkt, std::vector<PacketPtr> *ready) {
    if (!reorder_) {
        pkt->pts = pkt->dts = added_++;
        pkt->duration = 1;
        ready->push_back(std::move(pkt));
        return;
    }
    uint8_t *out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser_.get(), ctx_.get(), &out, &outSize, pkt->data, pkt->size, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                     0);
    if (HasIdrSlice(std::span<const uint8_t>(pkt->data, static_cast<size_t>(pkt->size)))) periodBase_ = added_;
    const int poc = parser_->output_picture_number;
    held_.push_back(Held{std::move(pkt), poc, added_++, periodBase_});
    if (delay_ < 0) {
        if (held_.size() < kWarmUp) return;
        ComputeDelay();
    }
    size_t complete = 0;  // pictures of periods that have ended
    while (complete < held_.size() && held_[complete].periodBase < periodBase_) ++complete;
    if (complete > 0) Settle(complete, ready);
    if (held_.size() >= kHoldLimit) Settle(kHoldLimit / 2, ready);
}

void VideoTiming::Flush(std::vector<PacketPtr> *ready) {
    if (!reorder_) return;
    if (delay_ < 0) ComputeDelay();
    Settle(held_.size(), ready);
}

// A picture's display position: the first index of its period plus the number of
// pictures of that period before it in picture order. Pictures handed out earlier
// (further back than any reordering reaches) all come before it.
int64_t VideoTiming::Display(size_t j) const {
    const Held &h = held_[j];
    int64_t rank = h.periodBase == settledPeriod_ ? settledInPeriod_ : 0;
    for (const Held &k : held_)
        if (k.periodBase == h.periodBase && k.poc < h.poc) ++rank;
    return h.periodBase + rank;
}

void VideoTiming::ComputeDelay() {
    int64_t need = 0;
    for (size_t j = 0; j < held_.size(); ++j) need = std::max(need, held_[j].decode - Display(j));
    delay_ = static_cast<int>(std::min<int64_t>(need, 16));
}

void VideoTiming::Settle(size_t count, std::vector<PacketPtr> *ready) {
    std::vector<int64_t> display(count);
    for (size_t j = 0; j < count; ++j) display[j] = Display(j);
    for (size_t j = 0; j < count; ++j) {
        Held h = std::move(held_.front());
        held_.pop_front();
        h.pkt->dts = h.decode - delay_;
        h.pkt->pts = std::max(display[j], h.pkt->dts);
        h.pkt->duration = 1;
        if (h.periodBase != settledPeriod_) {
            settledPeriod_ = h.periodBase;
            settledInPeriod_ = 0;
        }
        ++settledInPeriod_;
        ready->push_back(std::move(h.pkt));
    }
}

}  // namespace kinoxa

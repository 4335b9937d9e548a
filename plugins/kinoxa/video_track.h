// The output's video stream: the recording's access units copied as they are.
// The stream parameters come from the first key frame (picture size through
// libavcodec's parser, and the parameter sets for containers that store them
// apart); display times are worked out from the H.264 picture order where the
// container keeps them (MP4, Matroska).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "plugins/kinoxa/av_util.h"

namespace kinoxa {

// H.264 for every Header Mode but 11 (MPEG-4).
AVCodecID VideoCodecForMode(int headerMode);

struct VideoSetup {
    AVCodecID codec = AV_CODEC_ID_H264;
    int width = 0, height = 0;
    std::vector<uint8_t> extradata;  // SPS and PPS (H.264) or the headers before the first picture (MPEG-4)
};

// Reads what the container needs from the first key frame; the header's size
// stands where the stream does not tell.
VideoSetup ProbeVideo(AVCodecID codec, std::span<const uint8_t> keyFrame, int headerWidth, int headerHeight);

// Whether an H.264 access unit holds an IDR picture.
bool HasIdrSlice(std::span<const uint8_t> au);

// Gives each access unit (in decode order) its decode and display time in frame
// periods. Without reordering both are the frame's index.
class VideoTiming {
public:
    bool Open(AVCodecID codec, bool reorder);
    // Takes one access unit; packets whose times are settled are appended to ready.
    void Add(PacketPtr pkt, std::vector<PacketPtr> *ready);
    void Flush(std::vector<PacketPtr> *ready);

private:
    struct Held {
        PacketPtr pkt;
        int poc;
        int64_t decode;      // decode index
        int64_t periodBase;  // decode index of the first picture of its picture order period
    };
    int64_t Display(size_t j) const;
    void ComputeDelay();
    void Settle(size_t count, std::vector<PacketPtr> *ready);

    bool reorder_ = false;
    ParserPtr parser_;
    CodecContextPtr ctx_;
    std::deque<Held> held_;
    int64_t added_ = 0;
    int64_t periodBase_ = 0;       // of the newest period
    int64_t settledPeriod_ = -1;   // period of the pictures handed out last
    int64_t settledInPeriod_ = 0;  // how many of that period were handed out
    int delay_ = -1;               // decode-to-display delay, fixed once enough pictures were seen
};

}  // namespace kinoxa

/*
 * Keeps unread bytes in buffer_ from start_ onwards. Push appends, and Next moves start_ on by a
 * whole frame or by one damaged byte; only Push and Finish remove bytes, so returned spans survive
 * further Next calls.
 */
#include "plugins/kinoxa/frame_cutter.h"

#include "engine/core/file_format.h"

namespace kinoxa {

using namespace vireo;

// The bytes must cover the header and h.videoLength, as subspan checks nothing. Compact frames
// treat everything after the header as video.
RecordingFrame DescribeFrame(std::span<const uint8_t> bytes, int headerMode) {
    RecordingFrame f;
    f.bytes = bytes;
    const uint8_t *p = bytes.data();
    f.number = FrameNumber(p, headerMode);
    if (IsCompactMode(headerMode)) {
        f.key = FrameType(p, headerMode) == 0;
        f.video = bytes.subspan(kCompactHeaderSize);
    } else {
        const FrameHeader h = ParseFrameHeader(p);
        f.key = IsKeyFrameType(h.frameType);
        f.flags = h.flags;
        f.video = bytes.subspan(kFrameHeaderSize, h.videoLength);
    }
    return f;
}

// Erasing waits until the front is worth moving: with 600 of 1000 bytes consumed it happens, with
// 400 it does not.
void FrameCutter::Push(const uint8_t *data, size_t size) {
    // Frames handed out earlier die here, so the consumed front can go.
    if (start_ > 0 && (start_ >= buffer_.size() / 2 || start_ >= (1u << 20))) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

bool FrameCutter::Next(RecordingFrame *frame) {
    const size_t headerSize = FrameHeaderSize(headerMode_);
    while (buffer_.size() - start_ >= headerSize) {
        const uint8_t *p = buffer_.data() + start_;
        const size_t avail = buffer_.size() - start_;
        uint32_t length = 0;
        if (IsValidFrameHeader(p, avail, headerMode_)) length = FrameLength(p, headerMode_);
        // An invalid header leaves length at 0, so without this branch start_ would never advance.
        if (length < headerSize) {
            ++start_;
            ++skipped_;
            continue;
        }
        if (avail < length) return false;
        *frame = DescribeFrame(std::span<const uint8_t>(p, length), headerMode_);
        start_ += length;
        return true;
    }
    return false;
}

void FrameCutter::Finish() {
    skipped_ += buffer_.size() - start_;
    buffer_.clear();
    start_ = 0;
}

}  // namespace kinoxa

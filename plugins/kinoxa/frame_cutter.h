// Cuts recording frames out of a byte stream that arrives in pieces of any size
// (a file read in blocks, or bytes pushed by a caller). Bytes that do not start a
// valid frame header are skipped one at a time until the next one, as the player
// does on damaged files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinoxa {

struct RecordingFrame {
    std::span<const uint8_t> bytes;  // the whole frame, header included
    std::span<const uint8_t> video;  // the video data
    bool key = false;                // key or standalone frame
    uint32_t number = 0;
    uint8_t flags = 0;  // standard frames only
};

class FrameCutter {
public:
    explicit FrameCutter(int headerMode) : headerMode_(headerMode) {}

    void Push(const uint8_t *data, size_t size);
    // The next whole frame, or false when more bytes are needed. The frame's spans
    // stay valid until the next Push.
    bool Next(RecordingFrame *frame);
    // No more bytes will come: what is left is a cut frame or damage.
    void Finish();

    uint64_t SkippedBytes() const { return skipped_; }
    size_t Buffered() const { return buffer_.size() - start_; }

private:
    int headerMode_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    uint64_t skipped_ = 0;
};

// Splits a frame's parts for the frame's Header Mode (whole frame given).
RecordingFrame DescribeFrame(std::span<const uint8_t> bytes, int headerMode);

}  // namespace kinoxa

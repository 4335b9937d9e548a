/*
 * Finds the audio blocks behind a frame's video data and strips their headers. The spans returned
 * point into the caller's frame, which must outlive them.
 */
#include "plugins/kinoxa/audio_blocks.h"

#include "engine/core/file_format.h"

namespace kinoxa {

using namespace vireo;

AudioBlocks ReadAudioBlocks(std::span<const uint8_t> frame, int headerMode) {
    AudioBlocks out;
    if (IsCompactMode(headerMode) || frame.size() < kFrameHeaderSize) return out;
    const uint8_t *p = frame.data();
    const unsigned count = Le16(p + 24);
    const size_t size = Le16(p + 26);
    out.codec = p[28];
    if (count == 0 || count > kMaxAudioBlocks || size < 4 || size > kMaxAudioBlockSize) return out;
    size_t at = kFrameHeaderSize + Le32(p + 20);
    for (unsigned i = 0; i < count; ++i, at += size) {
        // Testing the offset first keeps the subtraction from wrapping when it lies past the
        // frame's end.
        if (at > frame.size() || frame.size() - at < size) break;
        std::span<const uint8_t> block = frame.subspan(at, size);
        // A 164-byte block, for example, must state 80 payload words.
        if (out.codec != HI_VOICE_AMRNB &&
            (block[0] != 0 || block[1] != 1 || block[2] != (size - 4) / 2 || block[3] != 0))
            break;
        out.blocks.push_back(block);
    }
    return out;
}

std::span<const uint8_t> VoicePayload(std::span<const uint8_t> block, int codec) {
    if (codec == HI_VOICE_AMRNB) return block;
    // The block must hold at least 4 bytes here. An odd last byte is dropped: 165 bytes give a
    // payload of 160.
    return block.subspan(4, (block.size() - 4) / 2 * 2);
}

}  // namespace kinoxa

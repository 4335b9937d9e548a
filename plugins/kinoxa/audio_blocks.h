// The audio blocks that follow a frame's video data, read as the player's
// decoding module reads them: a 16-bit block count at byte 24 (1 to 30), the block
// size at 26 (at most 1280), the codec code at 28, and in front of every block but
// AMR's the voice kit's 4-byte header (0, 1, payload words, 0).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vireo/voice.h"

namespace kinoxa {

constexpr int kMaxAudioBlocks = 30;
constexpr int kMaxAudioBlockSize = 1280;

struct AudioBlocks {
    int codec = 0;
    // Each block whole (kit header included). Reading stops at the first block
    // that breaks the rules; the ones before it count.
    std::vector<std::span<const uint8_t>> blocks;
};

// A standard frame's audio (the whole frame given); empty for compact frames.
AudioBlocks ReadAudioBlocks(std::span<const uint8_t> frame, int headerMode);

// The payload of a block after the kit header: (size - 4) / 2 words; AMR blocks whole.
std::span<const uint8_t> VoicePayload(std::span<const uint8_t> block, int codec);

}  // namespace kinoxa

// The 44-byte header of a mono 16-bit PCM WAV file.
#pragma once

#include <cstdint>

#include "engine/core/file_format.h"

namespace vireo {

constexpr int kWavHeaderSize = 44;

// Writes the 44 bytes at fixed offsets, so out needs no clearing first.
inline void MakeWavHeader(uint8_t out[kWavHeaderSize], int sampleRate, uint32_t dataBytes) {
    auto put4cc = [&](int at, const char *s) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(s[i]);
    };
    put4cc(0, "RIFF");
    // The RIFF size leaves out its own first eight bytes: 16000 data bytes give 16036.
    PutLe32(out + 4, dataBytes + kWavHeaderSize - 8);
    put4cc(8, "WAVE");
    put4cc(12, "fmt ");
    PutLe32(out + 16, 16);
    PutLe16(out + 20, 1);  // PCM
    PutLe16(out + 22, 1);  // one channel
    PutLe32(out + 24, static_cast<uint32_t>(sampleRate));
    // Bytes per second, at two bytes a sample: 8000 Hz gives 16000.
    PutLe32(out + 28, static_cast<uint32_t>(sampleRate) * 2);
    PutLe16(out + 32, 2);
    PutLe16(out + 34, 16);
    put4cc(36, "data");
    PutLe32(out + 40, dataBytes);
}

}  // namespace vireo

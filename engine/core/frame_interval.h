// Nominal frame periods by frame rate, used to pace playback.
#pragma once

#include <cstdint>

namespace vireo {

// Period in ms, indexed by frames per second; index 0 stands for 25 fps.
inline constexpr int FrameIntervalTable[51] = {
    40, 990, 370, 240, 180, 180, 170, 143, 125, 111, 100, 91, 83, 77, 71, 67, 63, 59, 56, 53, 50, 48, 45, 43, 42, 40,
    38, 37,  36,  34,  33,  33,  32,  31,  30,  30,  29,  28, 27, 26, 26, 25, 25, 24, 23, 23, 22, 21, 20, 19, 18};

// The file players' period: their header's rate is taken modulo 31, so 31 fps
// plays as the rate-0 entry.
inline int NominalFrameInterval(uint16_t frameRate) {
    return FrameIntervalTable[frameRate % 31];
}

// Stream pacing uses the whole table; rates outside it play at 40 ms.
inline int StreamFrameInterval(int frameRate) {
    return frameRate >= 0 && frameRate <= 50 ? FrameIntervalTable[frameRate] : 40;
}

// Key-frame spacing in ms, from two key frames' timestamps.
inline int KeyFrameInterval(uint32_t now, uint32_t before) {
    const uint32_t d = now - before;
    return (d < 16 || d > 16015) ? 300 : static_cast<int>(d / 16);
}

}  // namespace vireo

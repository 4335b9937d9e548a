// Macroblock-level state shared by the syntax (mb.cpp) and reconstruction
// (recon.cpp) stages.
#pragma once

#include <cstdint>

#include "decoder.h"

namespace vireo::h264 {

// Neighbour addresses of the current macroblock (-1 when unavailable: outside
// the picture or another slice).
struct MbNeighbours {
    int a = -1, b = -1, c = -1, d = -1;
};

// Dequantised residual of one macroblock. Kernels clear what they consume, so
// buffers stay zero between macroblocks.
struct alignas(32) MbResidual {
    int16_t luma[16][16];  // per 4x4 block (raster block index), raster coefficients
    int16_t luma8[4][64];  // per 8x8 block when transform_size_8x8_flag
    int16_t chroma[2][4][16];
    uint32_t lumaMask;       // 4x4 blocks (raster) needing the inverse transform
    uint32_t chromaMask[2];  // 4x4 blocks of each chroma plane
};

struct MbState {
    int addr = 0;
    int mbx = 0, mby = 0;
    MbNeighbours nb;
    MbInfo *info = nullptr;
    int i16Mode = 0;
    int chromaMode = 0;
    int subType[4] = {};
};

// recon.cpp
void ReconIntra(DecodeContext &ctx, const MbState &mb, MbResidual &res);
void ReconInter(DecodeContext &ctx, const MbState &mb, MbResidual &res);
void ReconPcm(DecodeContext &ctx, const MbState &mb, const uint8_t *samples);

}  // namespace vireo::h264

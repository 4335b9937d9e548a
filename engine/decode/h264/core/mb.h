// The macroblock record between the syntax readers (mb_cavlc, mb_cabac) and the
// stages that do not care which entropy coder read it: motion derivation
// (mvpred), dequantisation (residual) and reconstruction (recon).
#pragma once

#include <algorithm>
#include <cstdint>

#include "decoder.h"
#include "scale.h"
#include "tables.h"

namespace vireo::h264 {

// Neighbour addresses of the current macroblock (-1 when unavailable: outside
// the picture or another slice).
struct MbNeighbours {
    int a = -1, b = -1, c = -1, d = -1;
};

// Prediction list flags of a partition: bit 0 list 0, bit 1 list 1; 0 is direct.
enum : uint8_t { kPredL0 = 1, kPredL1 = 2, kPredBi = 3, kPredDirect = 0 };
// Sub-macroblock shapes (the P sub_mb_type numbering).
enum : uint8_t { kSub8x8 = 0, kSub8x4 = 1, kSub4x8 = 2, kSub4x4 = 3 };

// Table 7-14: B macroblock types 0..22 (kind, prediction of partitions 0 and 1).
struct BMbType {
    uint8_t kind, pred0, pred1;
};
inline constexpr BMbType kBMbTypes[23] = {
    {kMbBDirect16x16, kPredDirect, kPredDirect},
    {kMbB16x16, kPredL0, 0},
    {kMbB16x16, kPredL1, 0},
    {kMbB16x16, kPredBi, 0},
    {kMbB16x8, kPredL0, kPredL0},
    {kMbB8x16, kPredL0, kPredL0},
    {kMbB16x8, kPredL1, kPredL1},
    {kMbB8x16, kPredL1, kPredL1},
    {kMbB16x8, kPredL0, kPredL1},
    {kMbB8x16, kPredL0, kPredL1},
    {kMbB16x8, kPredL1, kPredL0},
    {kMbB8x16, kPredL1, kPredL0},
    {kMbB16x8, kPredL0, kPredBi},
    {kMbB8x16, kPredL0, kPredBi},
    {kMbB16x8, kPredL1, kPredBi},
    {kMbB8x16, kPredL1, kPredBi},
    {kMbB16x8, kPredBi, kPredL0},
    {kMbB8x16, kPredBi, kPredL0},
    {kMbB16x8, kPredBi, kPredL1},
    {kMbB8x16, kPredBi, kPredL1},
    {kMbB16x8, kPredBi, kPredBi},
    {kMbB8x16, kPredBi, kPredBi},
    {kMbB8x8, 0, 0},
};
// Table 7-18: B sub-macroblock types 0..12 (shape, prediction).
struct SubMbType {
    uint8_t shape, pred;
};
inline constexpr SubMbType kBSubTypes[13] = {
    {kSub8x8, kPredDirect}, {kSub8x8, kPredL0}, {kSub8x8, kPredL1}, {kSub8x8, kPredBi}, {kSub8x4, kPredL0},
    {kSub4x8, kPredL0},     {kSub8x4, kPredL1}, {kSub4x8, kPredL1}, {kSub8x4, kPredBi}, {kSub4x8, kPredBi},
    {kSub4x4, kPredL0},     {kSub4x4, kPredL1}, {kSub4x4, kPredBi},
};
inline constexpr uint8_t kPMbKinds[5] = {kMbP16x16, kMbP16x8, kMbP8x16, kMbP8x8, kMbP8x8Ref0};

inline int NumParts(int kind) {
    return (kind == kMbP16x16 || kind == kMbB16x16)                                         ? 1
           : (kind == kMbP16x8 || kind == kMbP8x16 || kind == kMbB16x8 || kind == kMbB8x16) ? 2
                                                                                            : 4;
}
inline int NumSubParts(int shape) {
    return shape == kSub8x8 ? 1 : shape == kSub4x4 ? 4 : 2;
}

// Non-zero coefficient levels of one block: scanning positions (as the syntax
// numbers them) and values, in no particular order.
struct CoeffList {
    uint8_t n;
    uint8_t pos[16];
    int32_t level[16];
};

// The 4x4 blocks' levels go straight into the residual as they are read; of those
// blocks only the counts stay here.
struct MbCoeffs {
    uint8_t lumaN[16];  // 4x4 blocks by raster index (Intra16x16: the AC blocks)
    CoeffList lumaDc;   // Intra16x16 DC
    CoeffList chromaDc[2];
    uint8_t chromaAcN[2][4];
    uint8_t n8[4];  // 8x8 blocks (transform_size_8x8_flag): positions in the 8x8 scan
    uint8_t pos8[4][64];
    int32_t level8[4][64];
};

// What a syntax reader hands over for one macroblock.
struct MbSyntax {
    uint8_t kind;  // MbKind
    uint8_t t8x8;  // transform_size_8x8_flag
    uint8_t cbp;   // coded_block_pattern (Intra16x16: derived from mb_type)
    uint8_t chromaMode;
    uint8_t i16Mode;
    int8_t qpDelta;
    uint8_t partPred[4];      // per macroblock partition, or per 8x8 for P_8x8 / B_8x8
    uint8_t subShape[4];      // P_8x8 / B_8x8
    int8_t intraPred[16];     // -1: the predicted mode, else rem_intra_pred_mode; block order of the syntax
    int8_t refIdx[2][4];      // per partition (per 8x8 for the 8x8 kinds)
    int16_t mvd[2][4][4][2];  // [list][partition][sub-partition][component]
    MbCoeffs coeffs;
    uint8_t pcm[384];
};

// Dequantised residual of one macroblock. Kernels clear what they consume, so
// buffers stay zero between macroblocks.
struct alignas(32) MbResidual {
    int16_t luma[16][16];  // per 4x4 block (raster block index), raster coefficients
    int16_t luma8[4][64];  // per 8x8 block when transform_size_8x8_flag
    int16_t chroma[2][4][16];
    uint32_t lumaMask;       // 4x4 blocks (raster) needing the inverse transform
    uint32_t chromaMask[2];  // 4x4 blocks of each chroma plane
    // Of those, the blocks whose only coefficient is the DC one (the cheaper transform).
    uint32_t lumaDcOnly;
    uint32_t chromaDcOnly[2];
};

struct MbState {
    int addr = 0;        // raster address (record, motion)
    int seq = 0;         // decoding address (MBAFF: pairs)
    bool field = false;  // a field macroblock (every macroblock of a field picture)
    int mbx = 0, mby = 0;
    MbNeighbours nb;
    // Left neighbour of each row of 4x4 blocks: macroblock and its block row; the
    // block row of neighbour D (nb.d). Progressive: nb.a, the same row, 3.
    int aAddr[4] = {-1, -1, -1, -1};
    int aRow[4] = {0, 1, 2, 3};
    int dRow = 3;
    // Where the samples go: the picture, or for a field macroblock of an MBAFF
    // frame the field view of its parity; pixY its macroblock row there.
    Picture *pix = nullptr;
    int pixY = 0;
    // MBAFF frames: the pair's place, and the top macroblocks (raster) of the
    // neighbouring pairs A..D (-1: not available).
    bool mbaff = false;
    bool top = true;
    int pairTop = 0;
    int pairA = -1, pairB = -1, pairC = -1, pairD = -1;
    MbInfo *info = nullptr;
    int i16Mode = 0;
    int chromaMode = 0;
    int subType[4] = {};  // sub-macroblock shapes
    int subPred[4] = {};  // their prediction lists (kPredDirect: direct)
};

// mvpred.cpp: motion vectors and reference indexes of an inter macroblock (or a
// skipped one), written into the current picture's motion field.
void DeriveMotion(DecodeContext &ctx, const MbState &mb, const MbSyntax &rec);
// Per-slice values of temporal direct prediction (after the reference lists).
void PrepareDirect(DecodeContext &ctx);

// residual.cpp: dequantises rec's levels (with the DC transforms) into res.
void Dequantise(const DecodeContext &ctx, const MbState &mb, const MbSyntax &rec, MbResidual &res);

// recon.cpp
void ReconIntra(DecodeContext &ctx, const MbState &mb, MbResidual &res);
void ReconPcm(DecodeContext &ctx, const MbState &mb, const uint8_t *samples);
// Inverse transforms of the residual added to the prediction at dst / in the picture.
void AddLumaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res, uint8_t *dst, int stride);
void AddChromaResidual(DecodeContext &ctx, const MbState &mb, MbResidual &res);
// One 4x4 (raster index blk) or 8x8 block of luma residual added at dst.
inline void AddLuma4x4(const Dsp &dsp, MbResidual &res, int blk, uint8_t *dst, int stride) {
    if (res.lumaDcOnly & (1u << blk))
        dsp.idct4x4_dc_add(dst, stride, res.luma[blk]);
    else
        dsp.idct4x4_add(dst, stride, res.luma[blk]);
}
inline void AddLuma8x8(const Dsp &dsp, MbResidual &res, int b8, uint8_t *dst, int stride) {
    if (res.lumaDcOnly & (1u << b8))
        dsp.idct8x8_dc_add(dst, stride, res.luma8[b8]);
    else
        dsp.idct8x8_add(dst, stride, res.luma8[b8]);
}

// inter.cpp: motion-compensated (and weighted) prediction plus residual.
void ReconInter(DecodeContext &ctx, const MbState &mb, MbResidual &res);
// Asks for the samples a few macroblocks ahead of mb: those of the first
// reference, where the vectors of a camera picture mostly point, and those the
// picture's own macroblocks will be written into, so that they arrive from
// memory before prediction needs them.
void PrefetchSamplesAhead(const DecodeContext &ctx, const MbState &mb);
// Per-slice implicit bi-prediction weights (after the reference lists).
void PrepareImplicitWeights(DecodeContext &ctx);

// A macroblock's QP from the one before it and its mb_qp_delta, and the QP of
// chroma plane c (0: Cb, 1: Cr) that follows from it.
inline int NextMbQp(int prevQp, int qpDelta) {
    return (prevQp + qpDelta + 52) % 52;
}
inline int ChromaQpOf(const Pps &pps, int qp, int c) {
    return kChromaQp[std::clamp(qp + pps.chromaQpIndexOffset[c], 0, 51)];
}

// How the levels of a macroblock's 4x4 luma blocks (without the 8x8 transform), of
// its 8x8 luma blocks and of the chroma AC blocks of plane c are scaled.
inline BlockScale Luma4x4Scale(const DecodeContext &ctx, bool field, bool intra, int qp) {
    return {field ? kFieldScan4x4 : kZigzag4x4, ctx.dq.ls4[intra ? 0 : 3][qp % 6], Scaler(qp / 6, 4)};
}
inline BlockScale Luma8x8Scale(const DecodeContext &ctx, bool field, bool intra, int qp) {
    return {field ? kFieldScan8x8 : kZigzag8x8, ctx.dq.ls8[intra ? 0 : 1][qp % 6], Scaler(qp / 6, 6)};
}
inline BlockScale ChromaAcScale(const DecodeContext &ctx, bool field, bool intra, int c, int qpc) {
    return {field ? kFieldScan4x4 : kZigzag4x4, ctx.dq.ls4[(intra ? 1 : 4) + c][qpc % 6], Scaler(qpc / 6, 4)};
}

}  // namespace vireo::h264

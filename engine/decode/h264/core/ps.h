// Sequence and picture parameter sets.
#pragma once

#include <cstdint>

#include "bitreader.h"

namespace vireo::h264 {

struct SpsLimits {
    int maxWidthMbs;
    int maxHeightMbs;
    int maxRefFrames;
};

struct Sps {
    bool valid = false;
    int profileIdc = 0;
    int constraintFlags = 0;
    int levelIdc = 0;
    int id = 0;
    int chromaFormatIdc = 1;
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    bool transformBypass = false;
    bool scalingMatrixPresent = false;
    bool scalingListPresent[12] = {};
    uint8_t scaling4x4[6][16] = {};  // zig-zag order, after fall-back rule A
    uint8_t scaling8x8[6][64] = {};
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int offsetForNonRefPic = 0;
    int offsetForTopToBottomField = 0;
    int numRefFramesInPocCycle = 0;
    int offsetForRefFrame[256] = {};
    int maxNumRefFrames = 0;
    bool gapsAllowed = false;
    int widthMbs = 0;
    int heightMbs = 0;  // frame height in macroblocks
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    bool direct8x8Inference = false;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // luma pixels
    bool vuiPresent = false;
    bool bitstreamRestriction = false;
    int maxNumReorderFrames = -1;
    int maxDecFrameBuffering = -1;
};

struct Pps {
    bool valid = false;
    int id = 0;
    int spsId = 0;
    bool entropyCodingMode = false;
    bool bottomFieldPicOrderPresent = false;
    int numRefIdxDefault[2] = {1, 1};
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    int picInitQp = 26;
    int picInitQs = 26;
    int chromaQpIndexOffset[2] = {0, 0};
    bool deblockingFilterControlPresent = false;
    bool constrainedIntraPred = false;
    bool redundantPicCntPresent = false;
    bool transform8x8Mode = false;
    bool scalingMatrixPresent = false;
    bool scalingListPresent[12] = {};
    uint8_t scalingList4x4[6][16] = {};  // raw lists as sent (zig-zag order)
    uint8_t scalingList8x8[6][64] = {};
    bool useDefault[12] = {};
};

// Both return false (and leave valid = false) for a set outside the supported subset.
bool ParseSps(BitReader &br, const SpsLimits &limits, Sps *sps);
bool ParsePps(BitReader &br, const Sps *spsTable, Pps *pps);

// Final scaling matrices (zig-zag order) for a picture using sps and pps.
void ResolveScaling(const Sps &sps, const Pps &pps, uint8_t out4x4[6][16], uint8_t out8x8[6][64]);

}  // namespace vireo::h264

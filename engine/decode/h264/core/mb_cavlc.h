// Macroblock syntax of CAVLC slices (Exp-Golomb and CAVLC residual blocks).
#pragma once

#include "bitreader.h"
#include "mb.h"
#include "scale.h"

namespace vireo::h264 {

class CavlcMbReader {
public:
    // The 4x4 blocks' levels (luma without the 8x8 transform, chroma AC) are scaled
    // straight into res, with its masks; the record keeps their counts only.
    CavlcMbReader(DecodeContext &ctx, BitReader &br, MbResidual &res) : ctx_(ctx), br_(br), res_(res) {}

    // Reads the next macroblock of the slice (skipped ones included) into rec and
    // its CAVLC neighbour data (coefficient counts) into mb.info. False: damaged.
    bool Read(MbState &mb, MbSyntax &rec);
    // True once the slice data holds no further macroblock.
    bool Ended() const { return ended_; }

private:
    bool ReadCoded(const MbState &mb, MbSyntax &rec);
    bool ReadInterPred(MbSyntax &rec);
    bool ReadRef(int numRef, int8_t *ref);
    bool ReadResidual(const MbState &mb, MbSyntax &rec);
    bool ReadLuma(const MbState &mb, MbSyntax &rec, int bx, int by, bool i16, const BlockScale &bs);
    int LumaNC(const MbState &mb, int bx, int by) const;
    int ChromaNC(const MbState &mb, int c, int bx, int by) const;

    DecodeContext &ctx_;
    BitReader &br_;
    MbResidual &res_;
    uint32_t run_ = 0;
    bool inRun_ = false;
    bool ended_ = false;
    int fieldRefs_ = 0;  // 1: reference indexes count fields (twice the list)
};

}  // namespace vireo::h264

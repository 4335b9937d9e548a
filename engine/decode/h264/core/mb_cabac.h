// Macroblock syntax of CABAC slices.
#pragma once

#include "bitreader.h"
#include "cabac.h"
#include "mb.h"
#include "scale.h"

namespace vireo::h264 {

class CabacMbReader {
public:
    // br stands at the first bit of the slice data. The AC and 8x8 levels are
    // scaled into res as they are read; rec.coeffs keeps only their counts (and
    // the DC levels, which take their transform first).
    CabacMbReader(DecodeContext &ctx, BitReader &br, MbResidual &res);

    // Reads the next macroblock of the slice into rec and its CABAC neighbour data
    // into mb.info. False: damaged data.
    bool Read(MbState &mb, MbSyntax &rec);
    bool Ended() const { return ended_; }

private:
    bool ReadCoded(const MbState &mb, MbSyntax &rec);
    int ReadMbTypeI(const MbState &mb);
    int ReadIntraSuffix(int offset);
    int ReadMbTypeP();
    int ReadMbTypeB(const MbState &mb);
    int ReadSubTypeP();
    int ReadSubTypeB();
    bool ReadInterPred(const MbState &mb, MbSyntax &rec);
    int ReadRefIdx(const MbState &mb, int list, int x, int y);
    int ReadMvd(const MbState &mb, int list, int comp, int x, int y);
    int ReadCbp(const MbState &mb);
    int ReadQpDelta();
    bool ReadResidual(const MbState &mb, MbSyntax &rec);
    // One residual_block_cabac of ctxBlockCat Cat; returns the number of coefficients
    // or -1. pos receives the scan positions; put(k, level) takes the level of pos[k].
    template <int Cat, class Put>
    int ReadBlock(int cbfInc, uint8_t *pos, Put put);
    // The levels into level[], in the order of pos.
    template <int Cat>
    int ReadLevels(int cbfInc, uint8_t *pos, int32_t *level) {
        return ReadBlock<Cat>(cbfInc, pos, [level](int k, int v) { level[k] = v; });
    }
    // The levels scaled into the raster coefficients dst of the block; first: the scan
    // position of the block's first level (1 for AC blocks). *dcOnly: only a DC level.
    template <int Cat>
    int ReadScaled(int cbfInc, const BlockScale &bs, int first, int16_t *dst, bool *dcOnly);
    int CbfInc(const MbState &mb, int bitA, int bitB, int ownA, int ownB) const {
        return CbfInc(mb, mb.nb.a, bitA, bitB, ownA, ownB);
    }
    int CbfInc(const MbState &mb, int nbA, int bitA, int bitB, int ownA, int ownB) const;
    int SkipInc(const MbState &mb) const;
    // MBAFF: mb_field_decoding_flag of the pair of mb, which is then set up with it.
    void ReadFieldFlag(MbState &mb);
    // A field neighbour of a frame macroblock (or the other way round) in an MBAFF frame.
    bool FrameOverField(const MbState &mb, int n) const { return mb.mbaff && !mb.field && ctx_.mbs[size_t(n)].field; }
    bool FieldOverFrame(const MbState &mb, int n) const { return mb.mbaff && mb.field && !ctx_.mbs[size_t(n)].field; }
    void SetMvd(MbInfo *info, int list, int x, int y, int w, int h, int mvdx, int mvdy);
    bool Intra(const MbInfo &m) const { return m.intra != 0; }

    DecodeContext &ctx_;
    MbResidual &res_;
    CabacEngine eng_;
    const uint8_t *end_;
    uint8_t st_[kCabacContexts];
    bool ended_ = false;
    bool prevQpDelta_ = false;  // the previous macroblock of the slice sent a nonzero mb_qp_delta
    bool curIntra_ = false;
    bool field_ = false;       // the macroblock being read is a field macroblock
    int fieldRefs_ = 0;        // 1: reference indexes count fields (field macroblocks of MBAFF frames)
    bool topSkipped_ = false;  // MBAFF: the pair's top macroblock was skipped
    bool nextSkip_ = false;    // ... and the bottom one's mb_skip_flag, read with it
};

}  // namespace vireo::h264

// Macroblock syntax of CABAC slices.
#pragma once

#include "bitreader.h"
#include "cabac.h"
#include "mb.h"

namespace vireo::h264 {

class CabacMbReader {
public:
    // br stands at the first bit of the slice data.
    CabacMbReader(DecodeContext &ctx, BitReader &br);

    // Reads the next macroblock of the slice into rec and its CABAC neighbour data
    // into mb.info. False: damaged data.
    bool Read(const MbState &mb, MbSyntax &rec);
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
    // One residual_block_cabac of ctxBlockCat Cat; returns the number of coefficients or -1.
    template <int Cat>
    int ReadBlock(int cbfInc, uint8_t *pos, int32_t *level);
    int CbfInc(const MbState &mb, int bitA, int bitB, int ownA, int ownB) const;
    void SetMvd(MbInfo *info, int list, int x, int y, int w, int h, int mvdx, int mvdy);
    bool Intra(const MbInfo &m) const { return m.intra != 0; }

    DecodeContext &ctx_;
    CabacEngine eng_;
    const uint8_t *end_;
    uint8_t st_[kCabacContexts];
    bool ended_ = false;
    bool prevQpDelta_ = false;  // the previous macroblock of the slice sent a nonzero mb_qp_delta
    bool curIntra_ = false;
    bool field_ = false;  // the macroblock being read is a field macroblock
};

}  // namespace vireo::h264

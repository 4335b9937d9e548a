// Slice data: each macroblock is read by the slice's syntax reader into the
// macroblock record, then decoded from the record alone.
#include <algorithm>
#include <cstring>

#include "decoder.h"
#include "mb.h"
#include "mb_cabac.h"
#include "mb_cavlc.h"
#include "mbaff.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

class SliceDecoder {
public:
    explicit SliceDecoder(DecodeContext &ctx) : ctx_(ctx) {}

    template <class Reader>
    bool Run(Reader &reader);
    MbResidual &Residual() { return res_; }

private:
    void Setup(int addr);
    bool Avail(int addr) const { return addr >= 0 && ctx_.mbs[size_t(addr)].slice == ctx_.sliceNum; }
    void Decode();
    void ResolveIntraModes();
    void FinishInfo();

    DecodeContext &ctx_;
    MbState mb_;
    bool pairField_ = false;  // MBAFF: mb_field_decoding_flag of the current pair
    MbSyntax rec_{};
    MbResidual res_{};
};

void SliceDecoder::Setup(int seq) {
    if (ctx_.mbaff) {
        if ((seq & 1) == 0) {
            mb_.top = true;
            // Before its flag is read (or for a skipped pair) a pair is what its neighbours are.
            SetupMbaffMb(ctx_, mb_, seq, false);
            pairField_ = InferMbaffField(ctx_, mb_);
            if (pairField_) SetMbaffField(ctx_, mb_, true);
        } else {
            SetupMbaffMb(ctx_, mb_, seq, pairField_);
        }
    } else {
        int addr = seq;
        mb_.addr = addr;
        mb_.seq = addr;
        mb_.field = ctx_.cur->parity >= 0;
        mb_.mbx = addr % ctx_.widthMbs;
        mb_.mby = addr / ctx_.widthMbs;
        mb_.pix = ctx_.cur;
        mb_.pixY = mb_.mby;
        int w = ctx_.widthMbs;
        mb_.nb.a = mb_.mbx > 0 ? addr - 1 : -1;
        mb_.nb.b = mb_.mby > 0 ? addr - w : -1;
        mb_.nb.c = (mb_.mby > 0 && mb_.mbx < w - 1) ? addr - w + 1 : -1;
        mb_.nb.d = (mb_.mby > 0 && mb_.mbx > 0) ? addr - w - 1 : -1;
        if (!Avail(mb_.nb.a)) mb_.nb.a = -1;
        if (!Avail(mb_.nb.b)) mb_.nb.b = -1;
        if (!Avail(mb_.nb.c)) mb_.nb.c = -1;
        if (!Avail(mb_.nb.d)) mb_.nb.d = -1;
        for (int i = 0; i < 4; ++i) mb_.aAddr[i] = mb_.nb.a;
    }
    MbInfo *info = &ctx_.mbs[size_t(mb_.addr)];
    mb_.info = info;
    std::memset(info->ipred, 2, sizeof(info->ipred));
    info->cbfMask = 0;
    info->t8x8 = 0;
    info->filterIdc = uint8_t(ctx_.sh.disableDeblock);
    info->alphaOffset = int8_t(ctx_.sh.alphaOffset);
    info->betaOffset = int8_t(ctx_.sh.betaOffset);
    MbCoeffs &co = rec_.coeffs;
    std::memset(co.lumaN, 0, sizeof(co.lumaN));
    co.lumaDc.n = co.chromaDc[0].n = co.chromaDc[1].n = 0;
    std::memset(co.chromaAcN, 0, sizeof(co.chromaAcN));
    std::memset(co.n8, 0, sizeof(co.n8));
}

// The modes of intra 4x4 / 8x8 blocks from their predicted modes and the syntax.
void SliceDecoder::ResolveIntraModes() {
    MbInfo *info = mb_.info;
    bool t8x8 = info->kind == kMbI8x8;
    int count = t8x8 ? 4 : 16;
    // With constrained intra prediction an inter neighbour counts as missing.
    bool constrained = ctx_.pps.constrainedIntraPred;
    for (int k = 0; k < count; ++k) {
        int bx, by;
        if (t8x8) {
            bx = (k & 1) * 2;
            by = (k >> 1) * 2;
        } else {
            bx = (k & 4 ? 2 : 0) + (k & 1);
            by = (k & 8 ? 2 : 0) + ((k >> 1) & 1);
        }
        int ma = -1, mbm = -1;
        if (bx > 0)
            ma = info->ipred[by * 4 + bx - 1];
        else if (mb_.aAddr[by] >= 0 && (!constrained || ctx_.mbs[size_t(mb_.aAddr[by])].intra))
            ma = ctx_.mbs[size_t(mb_.aAddr[by])].ipred[mb_.aRow[by] * 4 + 3];
        if (by > 0)
            mbm = info->ipred[(by - 1) * 4 + bx];
        else if (mb_.nb.b >= 0 && (!constrained || ctx_.mbs[size_t(mb_.nb.b)].intra))
            mbm = ctx_.mbs[size_t(mb_.nb.b)].ipred[12 + bx];
        int pred = (ma < 0 || mbm < 0) ? 2 : std::min(ma, mbm);
        int rem = rec_.intraPred[k];
        int mode = rem < 0 ? pred : rem < pred ? rem : rem + 1;
        if (t8x8) {
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) info->ipred[(by + j) * 4 + bx + i] = int8_t(mode);
        } else {
            info->ipred[by * 4 + bx] = int8_t(mode);
        }
    }
}

void SliceDecoder::FinishInfo() {
    MbInfo *info = mb_.info;
    info->qp = int8_t(info->kind == kMbIPCM ? 0 : ctx_.qp);
    for (int c = 0; c < 2; ++c) info->qpc[c] = int8_t(ChromaQpOf(ctx_.pps, info->qp, c));
    MbMotion &m = ctx_.cur->motion[size_t(mb_.addr)];
    info->field = uint8_t(mb_.field);
    const bool fieldOfFrame = mb_.field && ctx_.mbaff;
    m.fieldMb = uint8_t(fieldOfFrame);
    for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 4; ++k) {
            int r = m.ref[l][k];
            Picture *p;
            if (fieldOfFrame) {
                // Field macroblocks of MBAFF frames: index 2i is frame i's field of
                // the macroblock's parity, 2i + 1 the other one.
                p = (r >= 0 && r < 2 * kMaxRefs) ? ctx_.refList[l][r >> 1] : nullptr;
                if (p) p = p->field[(mb_.top ? 0 : 1) ^ (r & 1)].get();
            } else {
                p = (r >= 0 && r < kMaxRefs) ? ctx_.refList[l][r] : nullptr;
            }
            info->refPic[l][k] = int8_t(p ? p->refId : -1);
            m.refUid[l][k] = p ? p->uid : -1;
        }
    }
    if (!ctx_.Decoded(*info)) ++ctx_.decodedMbs;
    info->slice = ctx_.sliceNum;
}

void SliceDecoder::Decode() {
    MbInfo *info = mb_.info;
    int kind = rec_.kind;
    info->kind = uint8_t(kind);
    info->intra = IsIntraKind(kind);
    info->t8x8 = rec_.t8x8;
    info->cbp = rec_.cbp;
    MbMotion &motion = ctx_.cur->motion[size_t(mb_.addr)];
    if (info->intra) {
        std::memset(motion.ref, -1, sizeof(motion.ref));
        std::memset(motion.mv, 0, sizeof(motion.mv));
    } else {
        DeriveMotion(ctx_, mb_, rec_);
    }
    if (kind == kMbIPCM) {
        info->cbfMask = 0xffff;
        FinishInfo();
        ReconPcm(ctx_, mb_, rec_.pcm);
        return;
    }
    ctx_.qp = NextMbQp(ctx_.qp, rec_.qpDelta);
    FinishInfo();
    // Without a branch per block: whether a block has coefficients is as good as random.
    unsigned coded = 0;
    if (rec_.t8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
            coded |= unsigned(rec_.coeffs.n8[b8] != 0) * (0x33u << ((b8 >> 1) * 8 + (b8 & 1) * 2));
    } else if (rec_.cbp & 15) {
        for (int blk = 0; blk < 16; ++blk) coded |= unsigned(rec_.coeffs.lumaN[blk] != 0) << blk;
    }
    info->cbfMask |= uint16_t(coded);
    if (rec_.cbp || kind == kMbI16x16) Dequantise(ctx_, mb_, rec_, res_);
    if (info->intra) {
        if (kind != kMbI16x16) ResolveIntraModes();
        mb_.i16Mode = rec_.i16Mode;
        mb_.chromaMode = rec_.chromaMode;
        ReconIntra(ctx_, mb_, res_);
    } else {
        for (int i = 0; i < 4; ++i) {
            mb_.subType[i] = rec_.subShape[i];
            mb_.subPred[i] = rec_.partPred[i];
        }
        ReconInter(ctx_, mb_, res_);
    }
}

template <class Reader>
bool SliceDecoder::Run(Reader &reader) {
    int addr = ctx_.sh.firstMb;
    ctx_.qp = ctx_.sh.qp;
    for (;;) {
        if (addr >= ctx_.mbCount) return false;
        Setup(addr);
        // Before the read: a reader may scale levels into the residual as it reads.
        res_.lumaMask = res_.chromaMask[0] = res_.chromaMask[1] = 0;
        res_.lumaDcOnly = res_.chromaDcOnly[0] = res_.chromaDcOnly[1] = 0;
        if (ctx_.mbaff && !mb_.top && ctx_.mbs[size_t(mb_.addr - ctx_.widthMbs)].slice != ctx_.sliceNum) return false;
        if (!reader.Read(mb_, rec_)) {
            // Leave the buffers clean for the next slice.
            std::memset(&res_, 0, sizeof(res_));
            // A macroblock an earlier slice of this picture decoded counts no more.
            if (ctx_.Decoded(*mb_.info)) --ctx_.decodedMbs;
            mb_.info->slice = -1;
            return false;
        }
        if (ctx_.mbaff && mb_.top) pairField_ = mb_.field;
        // Pictures with a reference only: there its rows are what prediction waits for.
        if (ctx_.sh.sliceType != kSliceI) PrefetchSamplesAhead(ctx_, mb_);
        Decode();
        if (mb_.mbx == ctx_.widthMbs - 1 && !ctx_.mbaff) DeblockReadyRows(ctx_);
        ++addr;
        if (reader.Ended()) return true;
    }
}

}  // namespace

bool DecodeSliceData(DecodeContext &ctx, BitReader &br) {
    SliceDecoder dec(ctx);
    if (ctx.pps.entropyCodingMode) {
        CabacMbReader reader(ctx, br, dec.Residual());
        return dec.Run(reader);
    }
    CavlcMbReader reader(ctx, br, dec.Residual());
    return dec.Run(reader);
}

}  // namespace vireo::h264

/*
 * Parses the macroblocks of a CAVLC slice, one per call of Read, into a syntax record and scaled
 * coefficients. Read either uses up one macroblock of a skip run or hands over to ReadCoded, which
 * takes type, prediction, coded block pattern and QP delta in bitstream order, then the residual.
 * Each residual block picks its code table from the coefficient counts of its left and upper
 * neighbours, so macroblocks must be read in slice order and their counts kept in nz. Damaged data
 * makes a helper return false, which is passed up through Read.
 */
#include "mb_cavlc.h"

#include <algorithm>
#include <cstring>

#include "cavlc.h"
#include "mbaff.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

// Motion vector differences beyond the level limits only come from damaged data.
inline int16_t Mvd(BitReader &br) {
    // Saturates before the cast, so that 40000 becomes 32767 and not the wrapped -25536.
    return int16_t(std::clamp(br.Se(), -32768, 32767));
}

}  // namespace

// A skip run is spread over several calls. With a run of 2, the first call reads it and both that
// call and the next return a skipped macroblock; the third finds run_ at 0 with inRun_ still set,
// so it reads no new run and goes on to the coded macroblock.
bool CavlcMbReader::Read(MbState &mb, MbSyntax &rec) {
    int type = ctx_.sh.sliceType;
    if (type != kSliceI && !inRun_) {
        run_ = br_.Ue();
        if (br_.Overrun() || run_ > uint32_t(ctx_.mbCount - mb.seq)) return false;
        inRun_ = true;
    }
    if (inRun_ && run_ > 0) {
        --run_;
        rec.kind = type == kSliceB ? kMbBSkip : kMbPSkip;
        rec.t8x8 = 0;
        rec.cbp = 0;
        rec.qpDelta = 0;
        std::memset(mb.info->nz, 0, sizeof(mb.info->nz));
        // A slice may end with a skip run, so the check for more data is due as soon as the run is
        // used up.
        ended_ = run_ == 0 && !br_.MoreRbspData();
        // A skipped top macroblock above a coded bottom one: the pair's flag comes
        // with the bottom one, and the top one is predicted with it.
        if (mb.mbaff && mb.top && run_ == 0 && !ended_) SetMbaffField(ctx_, mb, br_.U(1) != 0);
        return true;
    }
    inRun_ = false;
    // A bottom macroblock reads no flag here: its pair's flag was taken with the top one, in this
    // line or in the skip branch above.
    if (mb.mbaff && mb.top) SetMbaffField(ctx_, mb, br_.U(1) != 0);
    if (!ReadCoded(mb, rec)) return false;
    ended_ = !br_.MoreRbspData();
    return !(ended_ && br_.Overrun());
}

bool CavlcMbReader::ReadCoded(const MbState &mb, MbSyntax &rec) {
    MbInfo *info = mb.info;
    fieldRefs_ = mb.mbaff && mb.field;  // field macroblocks of MBAFF frames index fields
    // Blocks that are not coded never write their count, yet later blocks and macroblocks look it
    // up, so all counts start at 0.
    std::memset(info->nz, 0, sizeof(info->nz));
    uint32_t mbType = br_.Ue();
    int sliceType = ctx_.sh.sliceType;
    int kind = -1;
    // P and B slices put their own types first and the intra types after them. A kind still at -1
    // below means that mbType now holds an intra type: 23 in a P slice becomes 18.
    if (sliceType == kSliceP) {
        if (mbType < 5)
            kind = kPMbKinds[mbType];
        else
            mbType -= 5;
    } else if (sliceType == kSliceB) {
        if (mbType < 23) {
            const BMbType &t = kBMbTypes[mbType];
            kind = t.kind;
            rec.partPred[0] = t.pred0;
            rec.partPred[1] = t.pred1;
        } else {
            mbType -= 23;
        }
    }
    int i16Type = 0;
    if (kind < 0) {
        if (mbType == 0)
            kind = kMbI4x4;
        else if (mbType < 25)
            kind = kMbI16x16, i16Type = int(mbType);
        else if (mbType == 25)
            kind = kMbIPCM;
        else
            return false;
    }
    rec.kind = uint8_t(kind);
    rec.t8x8 = 0;
    rec.cbp = 0;
    rec.qpDelta = 0;
    if (kind == kMbIPCM) {
        br_.AlignByte();
        for (int i = 0; i < 384; ++i) rec.pcm[i] = uint8_t(br_.U(8));
        // Raw samples have no coefficient counts; neighbours must see 16, the largest count, in
        // every block.
        std::memset(info->nz, 16, sizeof(info->nz));
        return !br_.Overrun();
    }
    bool intra = IsIntraKind(kind);
    bool transform8x8Mode = ctx_.pps.transform8x8Mode;
    if (kind == kMbI4x4) {
        if (transform8x8Mode && br_.U(1)) {
            rec.t8x8 = 1;
            kind = kMbI8x8;
            rec.kind = uint8_t(kind);
        }
        int count = rec.t8x8 ? 4 : 16;
        // -1 stands for the predicted mode; otherwise three bits follow.
        for (int k = 0; k < count; ++k) rec.intraPred[k] = br_.U(1) ? int8_t(-1) : int8_t(br_.U(3));
    } else if (kind == kMbI16x16) {
        // The type packs three values. For 18: mode 17 % 4 = 1, chroma (17 / 4) % 3 = 1, and luma
        // 15 because 18 >= 13, giving a cbp of 31.
        rec.i16Mode = uint8_t((i16Type - 1) % 4);
        int cbpC = ((i16Type - 1) / 4) % 3;
        int cbpL = i16Type >= 13 ? 15 : 0;
        rec.cbp = uint8_t(cbpL | (cbpC << 4));
    } else if (kind != kMbBDirect16x16) {
        if (!ReadInterPred(rec)) return false;
    }
    if (intra) {
        uint32_t cm = br_.Ue();
        if (cm > 3) return false;
        rec.chromaMode = uint8_t(cm);
    }
    if (kind != kMbI16x16) {
        uint32_t code = br_.Ue();
        if (code > 47) return false;
        rec.cbp = kCbpFromCode[code][intra ? 0 : 1];
        // Inter macroblocks send the 8x8 transform flag only after the cbp, and only if no
        // partition is smaller than 8x8. Direct partitions count as 8x8 only with
        // direct8x8Inference. Reading the flag when it is absent would shift all later syntax by a
        // bit.
        if ((rec.cbp & 15) && transform8x8Mode && !intra) {
            bool small = false;
            if (kind == kMbP8x8 || kind == kMbP8x8Ref0 || kind == kMbB8x8) {
                for (int i = 0; i < 4; ++i)
                    small |= rec.partPred[i] == kPredDirect ? !ctx_.sps.direct8x8Inference : rec.subShape[i] != kSub8x8;
            } else if (kind == kMbBDirect16x16) {
                small = !ctx_.sps.direct8x8Inference;
            }
            if (!small && br_.U(1)) rec.t8x8 = 1;
        }
    }
    // kMbI16x16 sends a QP delta even with a cbp of 0, since its DC block always follows.
    if (rec.cbp || kind == kMbI16x16) {
        int dqp = br_.Se();
        if (dqp < -26 || dqp > 25) return false;
        rec.qpDelta = int8_t(dqp);
        if (!ReadResidual(mb, rec)) return false;
    }
    return !br_.Overrun();
}

// Callers skip this when only one reference is active: no index is sent then, and the zero set
// beforehand stands.
bool CavlcMbReader::ReadRef(int numRef, int8_t *ref) {
    uint32_t r = br_.Te(uint32_t(numRef - 1));
    if (r >= uint32_t(numRef)) return false;
    *ref = int8_t(r);
    return true;
}

// The syntax is grouped by element, not by partition: all sub-types, then all reference indexes,
// then all vector differences, with list 0 before list 1. Bit l of partPred tells whether a
// partition uses list l. Differences of unused lists are left untouched.
bool CavlcMbReader::ReadInterPred(MbSyntax &rec) {
    int kind = rec.kind;
    bool pSlice = ctx_.sh.sliceType == kSliceP;
    std::memset(rec.refIdx, 0, sizeof(rec.refIdx));
    if (kind == kMbP8x8 || kind == kMbP8x8Ref0 || kind == kMbB8x8) {
        for (int i = 0; i < 4; ++i) {
            uint32_t t = br_.Ue();
            if (pSlice) {
                if (t > 3) return false;
                rec.subShape[i] = uint8_t(t);
                rec.partPred[i] = kPredL0;
            } else {
                if (t > 12) return false;
                rec.subShape[i] = kBSubTypes[t].shape;
                rec.partPred[i] = kBSubTypes[t].pred;
            }
        }
        for (int l = 0; l < 2; ++l) {
            // Each frame reference counts as two fields in a field macroblock of an MBAFF frame: 3
            // active become 6.
            int numRef = ctx_.sh.numRefIdxActive[l] << fieldRefs_;
            if (numRef <= 1 || kind == kMbP8x8Ref0) continue;
            for (int i = 0; i < 4; ++i)
                if ((rec.partPred[i] >> l) & 1)
                    if (!ReadRef(numRef, &rec.refIdx[l][i])) return false;
        }
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i) {
                if (!((rec.partPred[i] >> l) & 1)) continue;
                for (int s = 0, n = NumSubParts(rec.subShape[i]); s < n; ++s) {
                    rec.mvd[l][i][s][0] = Mvd(br_);
                    rec.mvd[l][i][s][1] = Mvd(br_);
                }
            }
        return !br_.Overrun();
    }
    int parts = NumParts(kind);
    if (pSlice) rec.partPred[0] = rec.partPred[1] = kPredL0;
    for (int l = 0; l < 2; ++l) {
        int numRef = ctx_.sh.numRefIdxActive[l] << fieldRefs_;
        if (numRef <= 1) continue;
        for (int p = 0; p < parts; ++p)
            if ((rec.partPred[p] >> l) & 1)
                if (!ReadRef(numRef, &rec.refIdx[l][p])) return false;
    }
    for (int l = 0; l < 2; ++l)
        for (int p = 0; p < parts; ++p) {
            if (!((rec.partPred[p] >> l) & 1)) continue;
            rec.mvd[l][p][0][0] = Mvd(br_);
            rec.mvd[l][p][0][1] = Mvd(br_);
        }
    return !br_.Overrun();
}

// Averages the left and upper counts, rounding up: 3 and 4 give 4. With one neighbour its count is
// taken alone, with none 0. The left one is looked up per row, through aAddr and aRow, as its
// macroblock and row may differ from row to row.
int CavlcMbReader::LumaNC(const MbState &mb, int bx, int by) const {
    const MbInfo *cur = mb.info;
    int na = -1, nb = -1;
    if (bx > 0)
        na = cur->nz[by * 4 + bx - 1];
    else if (mb.aAddr[by] >= 0)
        na = ctx_.mbs[size_t(mb.aAddr[by])].nz[mb.aRow[by] * 4 + 3];
    if (by > 0)
        nb = cur->nz[(by - 1) * 4 + bx];
    else if (mb.nb.b >= 0)
        nb = ctx_.mbs[size_t(mb.nb.b)].nz[12 + bx];
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    if (na >= 0) return na;
    if (nb >= 0) return nb;
    return 0;
}

int CavlcMbReader::ChromaNC(const MbState &mb, int c, int bx, int by) const {
    const MbInfo *cur = mb.info;
    int base = 16 + 4 * c;
    int na = -1, nb = -1;
    if (bx > 0)
        na = cur->nz[base + by * 2];
    else if (mb.aAddr[2 * by] >= 0)
        na = ctx_.mbs[size_t(mb.aAddr[2 * by])].nz[base + (mb.aRow[2 * by] >> 1) * 2 + 1];
    if (by > 0)
        nb = cur->nz[base + bx];
    else if (mb.nb.b >= 0)
        nb = ctx_.mbs[size_t(mb.nb.b)].nz[base + 2 + bx];
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    if (na >= 0) return na;
    if (nb >= 0) return nb;
    return 0;
}

// Without the 8x8 transform the levels go scaled into res_ and the masks note which blocks have
// any. With it they are only gathered in rec.coeffs, unscaled. Masks and n8 are added to, not
// reset, so they must be clear when the macroblock begins.
bool CavlcMbReader::ReadLuma(const MbState &mb, MbSyntax &rec, int bx, int by, bool i16, const BlockScale &bs) {
    if (!rec.t8x8) {
        const int blk = by * 4 + bx;
        const int nC = LumaNC(mb, bx, by);
        if (ReadEmptyBlock(br_, nC)) return true;  // its counts are 0 already
        bool dcOnly = false;
        int n = ReadScaledBlock(br_, nC, i16 ? 15 : 16, i16 ? 1 : 0, bs, res_.luma[blk], &dcOnly);
        if (n < 0) return false;
        mb.info->nz[blk] = uint8_t(n);
        rec.coeffs.lumaN[blk] = uint8_t(n);
        if (n) {
            res_.lumaMask |= 1u << blk;
            if (dcOnly) res_.lumaDcOnly |= 1u << blk;
        }
        return true;
    }
    int32_t levels[16];
    uint8_t pos[16];
    int n = ReadResidualBlock(br_, LumaNC(mb, bx, by), i16 ? 15 : 16, levels, pos);
    if (n < 0) return false;
    mb.info->nz[by * 4 + bx] = uint8_t(n);
    // The four 4x4 parts of an 8x8 block arrive interleaved.
    int b8 = (by >> 1) * 2 + (bx >> 1);
    int sub = (by & 1) * 2 + (bx & 1);
    uint8_t &cnt = rec.coeffs.n8[b8];
    for (int i = 0; i < n; ++i) {
        // Part sub holds every fourth scan position of the 8x8 block: position 3 of part 2 is 4 *
        // 3 + 2 = 14.
        rec.coeffs.pos8[b8][cnt] = uint8_t(4 * pos[i] + sub);
        rec.coeffs.level8[b8][cnt++] = levels[i];
    }
    return true;
}

bool CavlcMbReader::ReadResidual(const MbState &mb, MbSyntax &rec) {
    MbCoeffs &co = rec.coeffs;
    int cbp = rec.cbp;
    bool i16 = rec.kind == kMbI16x16;
    // The macroblock's QP is known from here on: the levels are scaled as they come.
    const int qp = NextMbQp(ctx_.qp, rec.qpDelta);
    const bool intra = IsIntraKind(rec.kind);
    if (i16) {
        // The DC block borrows the context of block 0. Its count stays out of nz, which holds only
        // the AC counts for kMbI16x16.
        int n = ReadResidualBlock(br_, LumaNC(mb, 0, 0), 16, co.lumaDc.level, co.lumaDc.pos);
        if (n < 0) return false;
        co.lumaDc.n = uint8_t(n);
    }
    if (cbp & 15) {
        const BlockScale bs = Luma4x4Scale(ctx_, mb.field, intra, qp);
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!(cbp & (1 << b8))) continue;
            for (int b4 = 0; b4 < 4; ++b4) {
                // Blocks go 8x8 by 8x8, so the left and upper ones inside the macroblock are read
                // before they are needed. b8 = 1, b4 = 2 gives bx = 2, by = 1.
                int bx = (b8 & 1) * 2 + (b4 & 1), by = (b8 >> 1) * 2 + (b4 >> 1);
                if (!ReadLuma(mb, rec, bx, by, i16, bs)) return false;
            }
        }
    }
    int cbpC = cbp >> 4;
    if (cbpC) {
        for (int c = 0; c < 2; ++c) {
            // Chroma DC has a code table of its own, chosen by -1 instead of a neighbour count.
            // Both planes' DC blocks precede any AC block.
            int n = ReadResidualBlock(br_, -1, 4, co.chromaDc[c].level, co.chromaDc[c].pos);
            if (n < 0) return false;
            co.chromaDc[c].n = uint8_t(n);
        }
    }
    // A chroma cbp of 1 means DC levels only, 2 means DC and AC.
    if (cbpC & 2) {
        for (int c = 0; c < 2; ++c) {
            const BlockScale bs = ChromaAcScale(ctx_, mb.field, intra, c, ChromaQpOf(ctx_.pps, qp, c));
            for (int b = 0; b < 4; ++b) {
                const int nC = ChromaNC(mb, c, b & 1, b >> 1);
                if (ReadEmptyBlock(br_, nC)) continue;
                bool dcOnly = false;
                int n = ReadScaledBlock(br_, nC, 15, 1, bs, res_.chroma[c][b], &dcOnly);
                if (n < 0) return false;
                mb.info->nz[16 + 4 * c + b] = uint8_t(n);
                co.chromaAcN[c][b] = uint8_t(n);
                if (n) res_.chromaMask[c] |= 1u << b;
            }
        }
    }
    return true;
}

}  // namespace vireo::h264

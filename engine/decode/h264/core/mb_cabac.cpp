/*
 * Decodes one macroblock's syntax from the arithmetic-coded slice data into an MbSyntax record,
 * scaling AC and plain 4x4/8x8 levels straight into the shared MbResidual. Read is called once per
 * macroblock in decoding order: it settles the skip and field flags, then ReadCoded reads type,
 * prediction, coded block pattern, QP delta and residual in bitstream order. Contexts depend on
 * neighbours, so each macroblock leaves traces in its MbInfo (cbf, refGt0, refGt1, absMvd,
 * chromaMode) for later ones. The kind, cbp and t8x8 that neighbours also consult are stored by
 * the caller's decode step, which must therefore run before the next Read.
 */
#include "mb_cabac.h"

#include <algorithm>
#include <cstring>

#include "mbaff.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

// ctxIdxOffset of the syntax elements (Table 9-34).
enum : int {
    kCtxMbTypeI = 3,
    kCtxSkipP = 11,
    kCtxMbTypeP = 14,
    kCtxMbTypePIntra = 17,
    kCtxSubP = 21,
    kCtxSkipB = 24,
    kCtxMbTypeB = 27,
    kCtxFieldFlag = 70,
    kCtxMbTypeBIntra = 32,
    kCtxSubB = 36,
    kCtxMvd = 40,  // 47 for the vertical component
    kCtxRefIdx = 54,
    kCtxQpDelta = 60,
    kCtxChroma = 64,
    kCtxPrevIntra = 68,
    kCtxRemIntra = 69,
    kCtxCbpLuma = 73,
    kCtxCbpChroma = 77,
    kCtxCbf = 85,
    kCtxSig = 105,
    kCtxLast = 166,
    kCtxAbs = 227,
    kCtxT8x8 = 399,
    kCtxSig8x8 = 402,
    kCtxLast8x8 = 417,
    // Field macroblocks code significance with contexts of their own.
    kCtxSigField = 277,
    kCtxLastField = 338,
    kCtxSig8x8Field = 436,
    kCtxLast8x8Field = 451,
    kCtxAbs8x8 = 426,
};

// Bits of MbInfo::cbf.
constexpr int kCbfLumaDc = 16;
// Bits 0..15 are the luma 4x4 blocks in raster order. The chroma DC flags take bits 17 and 18, one
// per plane.
constexpr int kCbfChromaDc = 17;
// Four bits per plane: 19..22 for the first and 23..26 for the second, which makes 27 bits in use.
constexpr int kCbfChromaAc = 19;

inline bool IsSkip(int kind) {
    return kind == kMbPSkip || kind == kMbBSkip;
}

}  // namespace

// The slice's contexts and arithmetic decoder are set up here, so a reader serves one slice. The
// residual is borrowed from the caller and must outlive the reader.
CabacMbReader::CabacMbReader(DecodeContext &ctx, BitReader &br, MbResidual &res) : ctx_(ctx), res_(res) {
    br.AlignByte();  // cabac_alignment_one_bit
    // Stepping back by the bytes already consumed gives the start of the buffer. end_ is then one
    // past the byte holding the end bit position, the limit for both the engine and raw PCM
    // samples.
    const uint8_t *base = br.BytePtr() - (br.Pos() >> 3);
    end_ = base + (br.End() >> 3) + 1;
    eng_.Init(br.BytePtr(), end_);
    int initSet = ctx.sh.sliceType == kSliceI ? 0 : 1 + ctx.sh.cabacInitIdc;
    InitCabacContexts(st_, initSet, ctx.sh.qp);
}

// Context increment 0..2: one for each of the left and upper neighbours that is available and not
// skipped.
int CabacMbReader::SkipInc(const MbState &mb) const {
    return (mb.nb.a >= 0 && !IsSkip(ctx_.mbs[size_t(mb.nb.a)].kind)) +
           (mb.nb.b >= 0 && !IsSkip(ctx_.mbs[size_t(mb.nb.b)].kind));
}

// The increment counts neighbouring pairs, left and above, that are field pairs, looking at the
// top macroblock of each. SetMbaffField then changes mb for the decoded flag, and field_ must
// follow because Read copied it before the flag was known.
void CabacMbReader::ReadFieldFlag(MbState &mb) {
    int inc = (mb.pairA >= 0 && ctx_.mbs[size_t(mb.pairA)].field) + (mb.pairB >= 0 && ctx_.mbs[size_t(mb.pairB)].field);
    SetMbaffField(ctx_, mb, eng_.Decision(&st_[kCtxFieldFlag + inc]) != 0);
    field_ = mb.field;
}

bool CabacMbReader::Read(MbState &mb, MbSyntax &rec) {
    field_ = mb.field;
    MbInfo *info = mb.info;
    // Cleared before anything is read, since later macroblocks take contexts from these fields
    // whatever the kind. A skipped macroblock, or a list a partition does not use, thus counts as
    // zero differences and index 0.
    info->cbf = 0;
    info->refGt0 = 0;
    info->refGt1 = 0;
    info->chromaMode = 0;
    std::memset(info->absMvd, 0, sizeof(info->absMvd));
    int type = ctx_.sh.sliceType;
    bool skip = false;
    const int skipCtx = type == kSliceB ? kCtxSkipB : kCtxSkipP;
    if (type != kSliceI) {
        // The bottom flag was already decoded along with a skipped top macroblock; decoding it
        // again would consume bits of the next element.
        if (mb.mbaff && !mb.top && topSkipped_)
            skip = nextSkip_;
        else
            skip = eng_.Decision(&st_[skipCtx + SkipInc(mb)]) != 0;
    }
    if (mb.mbaff && mb.top) topSkipped_ = skip;
    if (skip) {
        rec.kind = type == kSliceB ? kMbBSkip : kMbPSkip;
        rec.t8x8 = 0;
        rec.cbp = 0;
        rec.qpDelta = 0;
        prevQpDelta_ = false;
        if (mb.mbaff && mb.top) {
            // The bottom macroblock's mb_skip_flag follows, and when it is coded, the
            // pair's flag, which the skipped top one is predicted with.
            info->kind = rec.kind;
            // A copy is set up as the bottom macroblock so that mb itself still describes the top
            // one. The top's kind had to be stored first, because it can be the bottom's upper
            // neighbour when the skip context is formed.
            MbState bottom = mb;
            SetupMbaffMb(ctx_, bottom, mb.seq + 1, mb.field);
            nextSkip_ = eng_.Decision(&st_[skipCtx + SkipInc(bottom)]) != 0;
            // With both macroblocks skipped no flag is coded and the pair keeps its inferred mode.
            // When it is read here, the bottom macroblock does not read it again: only a top one
            // does.
            if (!nextSkip_) ReadFieldFlag(mb);
        }
    } else {
        if (mb.mbaff && mb.top) ReadFieldFlag(mb);
        if (!ReadCoded(mb, rec)) return false;
    }
    // end_of_slice_flag follows the bottom macroblock of a pair only.
    ended_ = (mb.mbaff && mb.top) ? false : eng_.Terminate() != 0;
    // Running past the data is tested once per macroblock, so values decoded before this point may
    // come from beyond the end and are rejected together here.
    return !eng_.Overrun();
}

int CabacMbReader::ReadMbTypeI(const MbState &mb) {
    auto notNxN = [&](int n) {
        if (n < 0) return 0;
        int k = ctx_.mbs[size_t(n)].kind;
        return (k == kMbI4x4 || k == kMbI8x8) ? 0 : 1;
    };
    int inc = notNxN(mb.nb.a) + notNxN(mb.nb.b);
    if (!eng_.Decision(&st_[kCtxMbTypeI + inc])) return 0;
    // PCM is signalled by a terminate decision, not by a context-coded one.
    if (eng_.Terminate()) return 25;
    int luma = eng_.Decision(&st_[kCtxMbTypeI + 3]);
    int chroma = eng_.Decision(&st_[kCtxMbTypeI + 4]);
    if (chroma) chroma += eng_.Decision(&st_[kCtxMbTypeI + 5]);
    int mode = eng_.Decision(&st_[kCtxMbTypeI + 6]) << 1;
    mode |= eng_.Decision(&st_[kCtxMbTypeI + 7]);
    return 1 + mode + 4 * chroma + 12 * luma;
}

// The I macroblock types inside P and B slices (after their prefix).
int CabacMbReader::ReadIntraSuffix(int offset) {
    // Same numbering as ReadMbTypeI, but with fewer contexts: the first decision ignores the
    // neighbours, both chroma decisions share one context and both mode decisions share another.
    if (!eng_.Decision(&st_[offset])) return 0;
    if (eng_.Terminate()) return 25;
    int luma = eng_.Decision(&st_[offset + 1]);
    int chroma = eng_.Decision(&st_[offset + 2]);
    if (chroma) chroma += eng_.Decision(&st_[offset + 2]);
    int mode = eng_.Decision(&st_[offset + 3]) << 1;
    mode |= eng_.Decision(&st_[offset + 3]);
    return 1 + mode + 4 * chroma + 12 * luma;
}

// Returns 0..3 as an index into kPMbKinds, or 5 plus the intra type. After the leading 0, the
// decisions 00 give 0, 01 give 3, 11 give 1 and 10 give 2. The value 4 is not produced, so
// kMbP8x8Ref0 does not come from this reader.
int CabacMbReader::ReadMbTypeP() {
    if (eng_.Decision(&st_[kCtxMbTypeP])) return 5 + ReadIntraSuffix(kCtxMbTypePIntra);
    if (!eng_.Decision(&st_[kCtxMbTypeP + 1])) return eng_.Decision(&st_[kCtxMbTypeP + 2]) ? 3 : 0;
    return eng_.Decision(&st_[kCtxMbTypeP + 3]) ? 1 : 2;
}

// Returns 0..22 as an index into kBMbTypes, or 23 plus the intra type. The context counts
// available neighbours that are neither skipped nor wholly direct.
int CabacMbReader::ReadMbTypeB(const MbState &mb) {
    auto notDirect = [&](int n) {
        if (n < 0) return 0;
        int k = ctx_.mbs[size_t(n)].kind;
        return (k == kMbBSkip || k == kMbBDirect16x16) ? 0 : 1;
    };
    int inc = notDirect(mb.nb.a) + notDirect(mb.nb.b);
    if (!eng_.Decision(&st_[kCtxMbTypeB + inc])) return 0;
    if (!eng_.Decision(&st_[kCtxMbTypeB + 3])) return 1 + eng_.Decision(&st_[kCtxMbTypeB + 5]);
    // Four decisions form a number. Below 8 it is complete and maps to 3..10; 13, 14 and 15 are
    // escapes for intra, type 11 and type 22.
    int bits = eng_.Decision(&st_[kCtxMbTypeB + 4]) << 3;
    bits |= eng_.Decision(&st_[kCtxMbTypeB + 5]) << 2;
    bits |= eng_.Decision(&st_[kCtxMbTypeB + 5]) << 1;
    bits |= eng_.Decision(&st_[kCtxMbTypeB + 5]);
    if (bits < 8) return bits + 3;
    if (bits == 13) return 23 + ReadIntraSuffix(kCtxMbTypeBIntra);
    if (bits == 14) return 11;
    if (bits == 15) return 22;
    // The values 8..12 take one more decision and cover types 12..21: bits 10 followed by a 1
    // gives 12 + (4 | 1) = 17.
    return 12 + ((bits - 8) << 1 | eng_.Decision(&st_[kCtxMbTypeB + 5]));
}

// The decisions 1, 00, 011 and 010 give 0, 1, 2 and 3, which are already the kSub shape numbers.
int CabacMbReader::ReadSubTypeP() {
    if (eng_.Decision(&st_[kCtxSubP])) return 0;
    if (!eng_.Decision(&st_[kCtxSubP + 1])) return 1;
    return eng_.Decision(&st_[kCtxSubP + 2]) ? 2 : 3;
}

// Every path ends in 0..12, so the result can index kBSubTypes unchecked. The decisions 1 1 1 0 1
// 0 start from v = 7 and give 7 + 2 + 0 = 9.
int CabacMbReader::ReadSubTypeB() {
    if (!eng_.Decision(&st_[kCtxSubB])) return 0;
    if (!eng_.Decision(&st_[kCtxSubB + 1])) return 1 + eng_.Decision(&st_[kCtxSubB + 3]);
    int v;
    if (eng_.Decision(&st_[kCtxSubB + 2])) {
        if (eng_.Decision(&st_[kCtxSubB + 3])) return 11 + eng_.Decision(&st_[kCtxSubB + 3]);
        v = 7;
    } else {
        v = 3;
    }
    v += eng_.Decision(&st_[kCtxSubB + 3]) << 1;
    return v + eng_.Decision(&st_[kCtxSubB + 3]);
}

// Here x and y are in 4x4 blocks, while the flags hold one bit per 8x8 block and list: bit list *
// 4 + row * 2 + column. For list 1 at x = 2, y = 0 the left block is bit 4. Inside the macroblock
// the current flags serve, at its edge those of the neighbour.
int CabacMbReader::ReadRefIdx(const MbState &mb, int list, int x, int y) {
    const MbInfo *cur = mb.info;
    int a = 0, b = 0;
    // A field neighbour of a frame macroblock counts from index 2 (its indexes count fields).
    auto gt = [&](int n) { return FrameOverField(mb, n) ? ctx_.mbs[size_t(n)].refGt1 : ctx_.mbs[size_t(n)].refGt0; };
    if (x > 0)
        a = (cur->refGt0 >> (list * 4 + (y >> 1) * 2 + ((x - 1) >> 1))) & 1;
    else if (mb.aAddr[y] >= 0)
        a = (gt(mb.aAddr[y]) >> (list * 4 + (mb.aRow[y] >> 1) * 2 + 1)) & 1;
    if (y > 0)
        b = (cur->refGt0 >> (list * 4 + ((y - 1) >> 1) * 2 + (x >> 1))) & 1;
    else if (mb.nb.b >= 0)
        b = (gt(mb.nb.b) >> (list * 4 + 2 + (x >> 1))) & 1;
    if (!eng_.Decision(&st_[kCtxRefIdx + a + 2 * b])) return 0;
    int v = 1;
    uint8_t *ctx = &st_[kCtxRefIdx + 4];
    while (eng_.Decision(ctx)) {
        ctx = &st_[kCtxRefIdx + 5];
        // The limit ends the unary code on damaged data; callers reject -1 and also check the
        // index against the active count.
        if (++v > 2 * kMaxRefs) return -1;  // field macroblocks of MBAFF frames index up to 63
    }
    return v;
}

// The first decision's context comes from the summed magnitudes of the left and upper differences.
// The magnitude is a unary prefix of up to 9, then an Exp-Golomb suffix of order 3, then a sign.
int CabacMbReader::ReadMvd(const MbState &mb, int list, int comp, int x, int y) {
    const MbInfo *cur = mb.info;
    int a = 0, b = 0;
    // Vertical differences between frame and field macroblocks scale (9-15, 9-16).
    auto scaled = [&](int n, int v) {
        if (comp == 1 && FrameOverField(mb, n)) return v * 2;
        if (comp == 1 && FieldOverFrame(mb, n)) return v / 2;
        return v;
    };
    if (x > 0)
        a = cur->absMvd[list][y * 4 + x - 1][comp];
    else if (mb.aAddr[y] >= 0)
        a = scaled(mb.aAddr[y], ctx_.mbs[size_t(mb.aAddr[y])].absMvd[list][mb.aRow[y] * 4 + 3][comp]);
    if (y > 0)
        b = cur->absMvd[list][(y - 1) * 4 + x][comp];
    else if (mb.nb.b >= 0)
        b = scaled(mb.nb.b, ctx_.mbs[size_t(mb.nb.b)].absMvd[list][12 + x][comp]);
    int sum = a + b;
    int base = kCtxMvd + 7 * comp;
    if (!eng_.Decision(&st_[base + (sum < 3 ? 0 : sum <= 32 ? 1 : 2)])) return 0;
    // Entry 0 is not used, because the first decision took its context from the sum.
    static constexpr uint8_t kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
    int v = 1;
    while (v < 9 && eng_.Decision(&st_[base + kInc[v]])) ++v;
    if (v >= 9) {
        // After the prefix of 9, the bits 1 0 add 8 and leave k = 4; the four bits 0101 then add
        // 5, for a magnitude of 22. The limit on k keeps the shifts and the sum within an int.
        int k = 3;
        while (eng_.Bypass()) {
            v += 1 << k;
            if (++k > 24) return 0;
        }
        while (k--) v += eng_.Bypass() << k;
    }
    // A zero difference has returned already, so a sign bit is always present here.
    return eng_.Bypass() ? -v : v;
}

// Magnitudes are capped to fit a byte. This cannot alter a context: even halved, 255 stays above
// the highest threshold of 32 in ReadMvd.
void CabacMbReader::SetMvd(MbInfo *info, int list, int x, int y, int w, int h, int mvdx, int mvdy) {
    uint8_t ax = uint8_t(std::min(std::abs(mvdx), 255)), ay = uint8_t(std::min(std::abs(mvdy), 255));
    // All 4x4 blocks of the partition get the value, since a neighbour may border on any of them.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            info->absMvd[list][j * 4 + i][0] = ax;
            info->absMvd[list][j * 4 + i][1] = ay;
        }
}

// The syntax groups elements by type: sub-macroblock types first, then the reference indexes of
// list 0 and list 1, then the vector differences of both lists. The loops cannot be merged without
// reading the stream out of order.
bool CabacMbReader::ReadInterPred(const MbState &mb, MbSyntax &rec) {
    MbInfo *info = mb.info;
    int kind = rec.kind;
    bool pSlice = ctx_.sh.sliceType == kSliceP;
    // An index that is not coded means 0, so the array is cleared instead of being filled on each
    // path that skips reading.
    std::memset(rec.refIdx, 0, sizeof(rec.refIdx));
    if (kind == kMbP8x8 || kind == kMbB8x8) {
        for (int i = 0; i < 4; ++i) {
            if (pSlice) {
                rec.subShape[i] = uint8_t(ReadSubTypeP());
                rec.partPred[i] = kPredL0;
            } else {
                int t = ReadSubTypeB();
                rec.subShape[i] = kBSubTypes[t].shape;
                rec.partPred[i] = kBSubTypes[t].pred;
            }
        }
        for (int l = 0; l < 2; ++l) {
            // A field macroblock of an MBAFF frame indexes single fields, which doubles the range.
            // With only one possible reference no index is coded.
            int numRef = ctx_.sh.numRefIdxActive[l] << fieldRefs_;
            if (numRef <= 1) continue;
            for (int i = 0; i < 4; ++i) {
                // Direct blocks have no list bit set, so they are passed over for both lists and
                // leave their context flags at zero.
                if (!((rec.partPred[i] >> l) & 1)) continue;
                int r = ReadRefIdx(mb, l, (i & 1) * 2, (i >> 1) * 2);
                if (r < 0 || r >= numRef) return false;
                rec.refIdx[l][i] = int8_t(r);
                // Set at once, because the next block's index takes its context from these flags.
                if (r > 0) info->refGt0 |= uint8_t(1u << (l * 4 + i));
                if (r > 1) info->refGt1 |= uint8_t(1u << (l * 4 + i));
            }
        }
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i) {
                if (!((rec.partPred[i] >> l) & 1)) continue;
                int shape = rec.subShape[i];
                // Sizes and positions count 4x4 blocks. The second 8x4 part of block 3 has w = 2,
                // h = 1 and lies at x = 2, y = 2 + 1 = 3.
                int w = (shape == kSub8x8 || shape == kSub8x4) ? 2 : 1;
                int h = (shape == kSub8x8 || shape == kSub4x8) ? 2 : 1;
                for (int s = 0, n = NumSubParts(shape); s < n; ++s) {
                    int x = (i & 1) * 2 + (w == 2 ? 0 : (s & 1));
                    int y = (i >> 1) * 2 + (h == 2 ? 0 : (w == 2 ? s : (s >> 1)));
                    int dx = ReadMvd(mb, l, 0, x, y);
                    int dy = ReadMvd(mb, l, 1, x, y);
                    // A long suffix can exceed 16 bits, so the value is clamped before it is
                    // narrowed.
                    rec.mvd[l][i][s][0] = int16_t(std::clamp(dx, -32768, 32767));
                    rec.mvd[l][i][s][1] = int16_t(std::clamp(dy, -32768, 32767));
                    SetMvd(info, l, x, y, w, h, dx, dy);
                }
            }
        return true;
    }
    int parts = NumParts(kind);
    // In B slices ReadCoded has already filled these from kBMbTypes.
    if (pSlice) rec.partPred[0] = rec.partPred[1] = kPredL0;
    bool wide = kind == kMbP16x8 || kind == kMbB16x8;
    bool tall = kind == kMbP8x16 || kind == kMbB8x16;
    // Rectangle of partition p in 4x4 blocks: the second half of a 16x8 split is x = 0, y = 2, w =
    // 4, h = 2.
    auto geom = [&](int p, int *x, int *y, int *w, int *h) {
        *x = tall ? p * 2 : 0;
        *y = wide ? p * 2 : 0;
        *w = tall ? 2 : 4;
        *h = wide ? 2 : 4;
    };
    for (int l = 0; l < 2; ++l) {
        int numRef = ctx_.sh.numRefIdxActive[l] << fieldRefs_;
        if (numRef <= 1) continue;
        for (int p = 0; p < parts; ++p) {
            if (!((rec.partPred[p] >> l) & 1)) continue;
            int x, y, w, h;
            geom(p, &x, &y, &w, &h);
            int r = ReadRefIdx(mb, l, x, y);
            if (r < 0 || r >= numRef) return false;
            rec.refIdx[l][p] = int8_t(r);
            if (r > 0) {
                // Halving turns 4x4 units into 8x8 blocks. That lower 16x8 half marks bits 2 and 3
                // of its list's group.
                for (int j = y >> 1; j < (y + h) >> 1; ++j)
                    for (int i = x >> 1; i < (x + w) >> 1; ++i) {
                        info->refGt0 |= uint8_t(1u << (l * 4 + j * 2 + i));
                        if (r > 1) info->refGt1 |= uint8_t(1u << (l * 4 + j * 2 + i));
                    }
            }
        }
    }
    for (int l = 0; l < 2; ++l)
        for (int p = 0; p < parts; ++p) {
            if (!((rec.partPred[p] >> l) & 1)) continue;
            int x, y, w, h;
            geom(p, &x, &y, &w, &h);
            int dx = ReadMvd(mb, l, 0, x, y);
            int dy = ReadMvd(mb, l, 1, x, y);
            rec.mvd[l][p][0][0] = int16_t(std::clamp(dx, -32768, 32767));
            rec.mvd[l][p][0][1] = int16_t(std::clamp(dy, -32768, 32767));
            SetMvd(info, l, x, y, w, h, dx, dy);
        }
    return true;
}

// Returns luma bits 0..3, one per 8x8 block, with the chroma value 0..2 above them. Missing
// neighbours add nothing to a context. PCM macroblocks count as fully coded through the 0x2f that
// ReadCoded gives them.
int CabacMbReader::ReadCbp(const MbState &mb) {
    const MbInfo *a = mb.nb.a >= 0 ? &ctx_.mbs[size_t(mb.nb.a)] : nullptr;
    const MbInfo *b = mb.nb.b >= 0 ? &ctx_.mbs[size_t(mb.nb.b)] : nullptr;
    int luma = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
        int bx = b8 & 1, by = b8 >> 1;
        // A neighbouring 8x8 block without coefficients raises the context.
        int condA;
        if (bx) {
            condA = !((luma >> (b8 - 1)) & 1);
        } else {
            // The left block goes through aAddr and aRow because in MBAFF frames it can belong to
            // different macroblocks for the two rows. Without MBAFF, block 2 looks at bit 3 of the
            // left macroblock.
            int na = mb.aAddr[2 * by];
            condA = na >= 0 ? !((ctx_.mbs[size_t(na)].cbp >> ((mb.aRow[2 * by] >> 1) * 2 + 1)) & 1) : 0;
        }
        // The blocks above 0 and 1 are the upper macroblock's 2 and 3, hence b8 + 2.
        int condB = by ? !((luma >> (b8 - 2)) & 1) : (b ? !((b->cbp >> (b8 + 2)) & 1) : 0);
        luma |= eng_.Decision(&st_[kCtxCbpLuma + condA + 2 * condB]) << b8;
    }
    // The first chroma decision asks whether neighbours have any chroma coefficients, the second
    // whether they have AC ones (value 2).
    int ca = a && (a->cbp >> 4) != 0, cb = b && (b->cbp >> 4) != 0;
    int chroma = 0;
    if (eng_.Decision(&st_[kCtxCbpChroma + ca + 2 * cb])) {
        ca = a && (a->cbp >> 4) == 2;
        cb = b && (b->cbp >> 4) == 2;
        chroma = 1 + eng_.Decision(&st_[kCtxCbpChroma + 4 + ca + 2 * cb]);
    }
    return luma | chroma << 4;
}

// The unary count k maps to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2. The first context
// depends on whether the preceding macroblock had a non-zero delta.
int CabacMbReader::ReadQpDelta() {
    if (!eng_.Decision(&st_[kCtxQpDelta + (prevQpDelta_ ? 1 : 0)])) return 0;
    int k = 1;
    uint8_t *ctx = &st_[kCtxQpDelta + 2];
    while (eng_.Decision(ctx)) {
        ctx = &st_[kCtxQpDelta + 3];
        // 1000 lies outside the range ReadCoded accepts, so an overlong code fails there.
        if (++k > 104) return 1000;
    }
    return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

// ctxIdxInc of coded_block_flag: own* >= 0 picks a block of the current macroblock,
// otherwise bit* of the neighbouring macroblock.
int CabacMbReader::CbfInc(const MbState &mb, int nbA, int bitA, int bitB, int ownA, int ownB) const {
    const MbInfo *cur = mb.info;
    auto cond = [&](int nb, int bit, int own) -> int {
        if (own >= 0) return (cur->cbf >> own) & 1;
        // A missing neighbour counts as coded for an intra macroblock and as not coded for an
        // inter one, so curIntra_ must be set before any residual is read.
        if (nb < 0) return curIntra_ ? 1 : 0;
        return (ctx_.mbs[size_t(nb)].cbf >> bit) & 1;
    };
    return cond(nbA, bitA, ownA) + 2 * cond(mb.nb.b, bitB, ownB);
}

// Reads one block: coded flag, significance map, then levels from the last position back to the
// first. pos is complete and ascending before put(k, level) is first called, so put may look up
// pos[k]. Returns the number of levels, 0 for an uncoded block, or -1 for an overlong level.
template <int Cat, class Put>
int CabacMbReader::ReadBlock(int cbfInc, uint8_t *pos, Put put) {
    // Table 9-42 and 9-40 for the block categories of 4:2:0 (5: 8x8 luma, no coded_block_flag).
    constexpr int kMax = Cat == 0 || Cat == 2 ? 16 : Cat == 3 ? 4 : Cat == 5 ? 64 : 15;
    constexpr int kSigOff[6] = {0, 15, 29, 44, 47, 0};
    constexpr int kAbsOff[6] = {0, 10, 20, 30, 39, 0};
    constexpr int kCbfOff[5] = {0, 4, 8, 12, 16};
    // The engine works on a local copy: every context and position store is a byte
    // store that could alias the member, which would then be reloaded after each
    // decision instead of living in registers for the whole block.
    CabacEngine eng = eng_;
    if constexpr (Cat != 5) {
        if (!eng.Decision(&st_[kCtxCbf + kCbfOff[Cat] + cbfInc])) {
            // Each exit must store the local engine back, or the next element would be decoded
            // from a stale position.
            eng_ = eng;
            return 0;
        }
    }
    const bool field = field_;
    uint8_t *sig =
        &st_[(Cat == 5 ? (field ? kCtxSig8x8Field : kCtxSig8x8) : (field ? kCtxSigField : kCtxSig)) + kSigOff[Cat]];
    uint8_t *last =
        &st_[(Cat == 5 ? (field ? kCtxLast8x8Field : kCtxLast8x8) : (field ? kCtxLastField : kCtxLast)) + kSigOff[Cat]];
    const uint8_t *sigInc8x8 = kSigCoeffInc8x8[field ? 1 : 0];
    int n = 0;
    int i = 0;
    for (; i < kMax - 1; ++i) {
        int sigInc = Cat == 5 ? sigInc8x8[i] : Cat == 3 ? std::min(i, 2) : i;
        int lastInc = Cat == 5 ? kLastCoeffInc8x8[i] : sigInc;
        if (eng.Decision(&sig[sigInc])) {
            pos[n++] = uint8_t(i);
            if (eng.Decision(&last[lastInc])) break;
        }
    }
    // Reaching the final position without a last flag means that it is significant; the stream
    // does not code this. A block that passed its coded flag thus has at least one level.
    if (i == kMax - 1) pos[n++] = uint8_t(i);
    uint8_t *abs = &st_[(Cat == 5 ? kCtxAbs8x8 : kCtxAbs) + kAbsOff[Cat]];
    constexpr int kGt1Cap = Cat == 3 ? 3 : 4;
    int eq1 = 0, gt1 = 0;
    for (int k = n - 1; k >= 0; --k) {
        int v = 0;
        // Context 0 is used once a level above 1 has been seen. Until then the context is 1 plus
        // the number of ones so far, up to 4.
        if (eng.Decision(&abs[gt1 ? 0 : std::min(4, 1 + eq1)])) {
            uint8_t *ctx = &abs[5 + std::min(kGt1Cap, gt1)];
            v = 1;
            while (v < 14 && eng.Decision(ctx)) ++v;
            // v is the magnitude minus one. At 14 an Exp-Golomb suffix of order 0 follows: the
            // bits 1 0 1 add 1 and then 1, so v = 16 and the magnitude is 17.
            if (v == 14) {
                int e = 0;
                while (eng.Bypass()) {
                    v += 1 << e;
                    if (++e > 24) {
                        eng_ = eng;
                        return -1;
                    }
                }
                while (e--) v += eng.Bypass() << e;
            }
            ++gt1;
        } else {
            ++eq1;
        }
        // neg is 0 or -1, which negates without a branch: for v = 2 and neg = -1, 3 ^ -1 is -4,
        // and adding 1 gives -3.
        const int neg = -eng.Bypass();
        put(k, ((v + 1) ^ neg) - neg);
    }
    eng_ = eng;
    return n;
}

// Writes only the non-zero coefficients, so dst must be zero beforehand. first is 1 for AC blocks,
// whose positions start after the DC one; dcOnly then stays false. After a failure dst may be
// partly filled, and the slice loop clears the residual.
template <int Cat>
int CabacMbReader::ReadScaled(int cbfInc, const BlockScale &bs, int first, int16_t *dst, bool *dcOnly) {
    uint8_t pos[64];
    const BlockScale s = bs;
    const int n = ReadBlock<Cat>(cbfInc, pos, [&](int k, int v) {
        const int r = s.scan[pos[k] + first];
        // The product is taken in 64 bits because a damaged level can be very large; the scaled
        // result is saturated to fit the residual.
        dst[r] = Sat16(s.scale(int64_t(v) * s.ls[r]));
    });
    *dcOnly = n == 1 && pos[0] + first == 0;
    return n;
}

bool CabacMbReader::ReadResidual(const MbState &mb, MbSyntax &rec) {
    MbInfo *info = mb.info;
    MbCoeffs &co = rec.coeffs;
    int cbp = rec.cbp;
    bool i16 = rec.kind == kMbI16x16;
    // The macroblock's QP is known from here on: the levels are scaled as they come.
    const int qp = NextMbQp(ctx_.qp, rec.qpDelta);
    const bool intra = IsIntraKind(rec.kind);
    if (i16) {
        // The DC levels stay unscaled in the record for Dequantise, which applies the DC
        // transform. They are read even when cbp is 0.
        int n = ReadLevels<0>(CbfInc(mb, kCbfLumaDc, kCbfLumaDc, -1, -1), co.lumaDc.pos, co.lumaDc.level);
        if (n < 0) return false;
        co.lumaDc.n = uint8_t(n);
        if (n) info->cbf |= 1u << kCbfLumaDc;
    }
    if (cbp & 15) {
        const BlockScale bs4 = Luma4x4Scale(ctx_, mb.field, intra, qp);
        const BlockScale bs8 = Luma8x8Scale(ctx_, mb.field, intra, qp);
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!(cbp & (1 << b8))) continue;
            bool dcOnly = false;
            if (rec.t8x8) {
                int n = ReadScaled<5>(0, bs8, 0, res_.luma8[b8], &dcOnly);
                if (n < 0) return false;
                co.n8[b8] = uint8_t(n);
                // An 8x8 block has no coded flag of its own, so its four 4x4 blocks are marked
                // coded even when n is 0. For b8 = 3 the shift is 10, which sets bits 10, 11, 14
                // and 15.
                info->cbf |= 0x33u << ((b8 >> 1) * 8 + (b8 & 1) * 2);
                if (n) {
                    // With the 8x8 transform the masks are indexed by 8x8 block, not by 4x4 block.
                    res_.lumaMask |= 1u << b8;
                    if (dcOnly) res_.lumaDcOnly |= 1u << b8;
                }
                continue;
            }
            for (int b4 = 0; b4 < 4; ++b4) {
                // Blocks arrive grouped by 8x8 but are stored in raster order: b8 = 1, b4 = 2 is
                // bx = 2, by = 1, so block 6.
                int bx = (b8 & 1) * 2 + (b4 & 1), by = (b8 >> 1) * 2 + (b4 >> 1);
                int blk = by * 4 + bx;
                int inc = CbfInc(mb, mb.aAddr[by], mb.aRow[by] * 4 + 3, 12 + bx, bx > 0 ? blk - 1 : -1,
                                 by > 0 ? blk - 4 : -1);
                int n = i16 ? ReadScaled<1>(inc, bs4, 1, res_.luma[blk], &dcOnly)
                            : ReadScaled<2>(inc, bs4, 0, res_.luma[blk], &dcOnly);
                if (n < 0) return false;
                co.lumaN[blk] = uint8_t(n);
                if (n) {
                    info->cbf |= 1u << blk;
                    res_.lumaMask |= 1u << blk;
                    if (dcOnly) res_.lumaDcOnly |= 1u << blk;
                }
            }
        }
    }
    int cbpC = cbp >> 4;
    if (cbpC) {
        // The DC blocks of both planes precede all AC blocks, so the planes take two separate
        // loops.
        for (int c = 0; c < 2; ++c) {
            CoeffList &cl = co.chromaDc[c];
            int bit = kCbfChromaDc + c;
            int n = ReadLevels<3>(CbfInc(mb, bit, bit, -1, -1), cl.pos, cl.level);
            if (n < 0) return false;
            cl.n = uint8_t(n);
            if (n) info->cbf |= 1u << bit;
        }
    }
    if (cbpC & 2) {
        for (int c = 0; c < 2; ++c) {
            const BlockScale bs = ChromaAcScale(ctx_, mb.field, intra, c, ChromaQpOf(ctx_.pps, qp, c));
            int base = kCbfChromaAc + 4 * c;
            for (int b = 0; b < 4; ++b) {
                int bx = b & 1, by = b >> 1;
                // For plane 1, block 2, base is 23: the block above is the macroblock's own bit
                // 23, and without MBAFF the left one is the neighbour's bit 26.
                int inc = CbfInc(mb, mb.aAddr[2 * by], base + (mb.aRow[2 * by] >> 1) * 2 + 1, base + 2 + bx,
                                 bx ? base + b - 1 : -1, by ? base + b - 2 : -1);
                bool dcOnly = false;
                int n = ReadScaled<4>(inc, bs, 1, res_.chroma[c][b], &dcOnly);
                if (n < 0) return false;
                co.chromaAcN[c][b] = uint8_t(n);
                if (n) {
                    info->cbf |= 1u << (base + b);
                    res_.chromaMask[c] |= 1u << b;
                }
            }
        }
    }
    return true;
}

// Reads a macroblock that is not skipped. The order of the elements is fixed by the syntax, and
// several contexts need values set earlier in this method. False means invalid data, and the slice
// loop then gives the slice up.
bool CabacMbReader::ReadCoded(const MbState &mb, MbSyntax &rec) {
    MbInfo *info = mb.info;
    // Only field macroblocks inside a frame double their reference count; those of a field picture
    // already index fields.
    fieldRefs_ = mb.mbaff && mb.field;
    int sliceType = ctx_.sh.sliceType;
    int mbType;
    int kind = -1;
    if (sliceType == kSliceI) {
        mbType = ReadMbTypeI(mb);
    } else if (sliceType == kSliceP) {
        mbType = ReadMbTypeP();
        if (mbType < 5)
            kind = kPMbKinds[mbType];
        else
            mbType -= 5;
    } else {
        mbType = ReadMbTypeB(mb);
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
            kind = kMbI16x16, i16Type = mbType;
        else
            kind = kMbIPCM;
    }
    rec.kind = uint8_t(kind);
    rec.t8x8 = 0;
    rec.cbp = 0;
    rec.qpDelta = 0;
    curIntra_ = IsIntraKind(kind);
    if (kind == kMbIPCM) {
        const uint8_t *p = eng_.AlignedPos();
        // 384 bytes are 256 luma samples and two chroma blocks of 64. The bound is checked before
        // the copy, as the samples bypass the arithmetic decoder.
        if (p + 384 > end_) return false;
        std::memcpy(rec.pcm, p, 384);
        // The arithmetic decoder restarts after the raw samples, while the adapted contexts in st_
        // carry on.
        eng_.Init(p + 384, end_);
        // All luma and chroma counts as coded, and all 27 cbf bits are set, so that neighbours see
        // a full macroblock.
        rec.cbp = 0x2f;
        info->cbf = 0x7ffffff;
        prevQpDelta_ = false;
        return true;
    }
    auto t8x8Inc = [&]() {
        int inc = 0;
        if (mb.nb.a >= 0) inc += ctx_.mbs[size_t(mb.nb.a)].t8x8;
        if (mb.nb.b >= 0) inc += ctx_.mbs[size_t(mb.nb.b)].t8x8;
        return inc;
    };
    bool transform8x8Mode = ctx_.pps.transform8x8Mode;
    if (kind == kMbI4x4) {
        // For intra NxN the transform flag comes before the modes, since it decides whether 4 or
        // 16 of them follow. Inter macroblocks read it after the coded block pattern.
        if (transform8x8Mode && eng_.Decision(&st_[kCtxT8x8 + t8x8Inc()])) {
            rec.t8x8 = 1;
            kind = kMbI8x8;
            rec.kind = uint8_t(kind);
        }
        int count = rec.t8x8 ? 4 : 16;
        for (int k = 0; k < count; ++k) {
            if (eng_.Decision(&st_[kCtxPrevIntra])) {
                rec.intraPred[k] = -1;
            } else {
                // The three bits come lowest first: 1, 0, 1 is 5.
                int rem = eng_.Decision(&st_[kCtxRemIntra]);
                rem |= eng_.Decision(&st_[kCtxRemIntra]) << 1;
                rem |= eng_.Decision(&st_[kCtxRemIntra]) << 2;
                rec.intraPred[k] = int8_t(rem);
            }
        }
    } else if (kind == kMbI16x16) {
        // Type 18 unpacks as 17 % 4 = mode 1, 17 / 4 % 3 = chroma 1 and luma 15, so cbp is 0x1f.
        rec.i16Mode = uint8_t((i16Type - 1) % 4);
        int cbpC = ((i16Type - 1) / 4) % 3;
        int cbpL = i16Type >= 13 ? 15 : 0;
        rec.cbp = uint8_t(cbpL | (cbpC << 4));
    } else if (kind != kMbBDirect16x16) {
        if (!ReadInterPred(mb, rec)) return false;
    }
    if (curIntra_) {
        auto cond = [&](int n) {
            if (n < 0) return 0;
            return ctx_.mbs[size_t(n)].chromaMode != 0 ? 1 : 0;
        };
        int mode = 0;
        if (eng_.Decision(&st_[kCtxChroma + cond(mb.nb.a) + cond(mb.nb.b)])) {
            mode = 1;
            while (mode < 3 && eng_.Decision(&st_[kCtxChroma + 3])) ++mode;
        }
        rec.chromaMode = uint8_t(mode);
        info->chromaMode = uint8_t(mode);
    }
    if (kind != kMbI16x16) {
        rec.cbp = uint8_t(ReadCbp(mb));
        if ((rec.cbp & 15) && transform8x8Mode && !curIntra_) {
            // The 8x8 transform is allowed only when no prediction block is smaller than 8x8.
            // Direct blocks meet this only if the sequence derives their motion per 8x8 block.
            bool small = false;
            if (kind == kMbP8x8 || kind == kMbB8x8) {
                for (int i = 0; i < 4; ++i)
                    small |= rec.partPred[i] == kPredDirect ? !ctx_.sps.direct8x8Inference : rec.subShape[i] != kSub8x8;
            } else if (kind == kMbBDirect16x16) {
                small = !ctx_.sps.direct8x8Inference;
            }
            if (!small && eng_.Decision(&st_[kCtxT8x8 + t8x8Inc()])) rec.t8x8 = 1;
        }
    }
    if (rec.cbp || kind == kMbI16x16) {
        int dqp = ReadQpDelta();
        // Checked before the value is narrowed to int8_t, which would turn the 1000 of a failed
        // read into a plausible delta.
        if (dqp < -26 || dqp > 25) return false;
        rec.qpDelta = int8_t(dqp);
        prevQpDelta_ = dqp != 0;
        if (!ReadResidual(mb, rec)) return false;
    } else {
        prevQpDelta_ = false;
    }
    return true;
}

}  // namespace vireo::h264

/*
 * Parses slice headers, prepares the dequantisation tables, builds the reference lists of a slice
 * and updates the reference marks of stored pictures. A header can be parsed only once its PPS and
 * SPS are valid, since they decide field widths and which fields are present. BuildRefLists and
 * MarkReferences both refresh frameNumWrap first, because sorting, list modification and marking
 * compare pictures by it. Damaged headers make the parser return false, while a failed list
 * modification still leaves lists behind and is reported through the return value.
 */
#include "slice.h"
#include "ref_list_modification.h"

#include <algorithm>

#include "tables.h"

namespace vireo::h264 {

namespace {

bool ParsePredWeightTable(BitReader &br, SliceHeader *sh) {
    uint32_t ld = br.Ue(), cd = br.Ue();
    // With at most 7 the default weight 1 << 7 = 128 fits an int16_t, though a sent weight stops
    // at 127.
    if (ld > 7 || cd > 7) return false;
    sh->lumaLog2Wd = int(ld);
    sh->chromaLog2Wd = int(cd);
    // Reads one weight or offset; both share the range -128 to 127.
    auto weight = [&](int16_t *w) {
        int v = br.Se();
        if (v < -128 || v > 127) return false;
        *w = int16_t(v);
        return true;
    };
    for (int list = 0; list < (sh->sliceType == kSliceB ? 2 : 1); ++list) {
        for (int i = 0; i < sh->numRefIdxActive[list]; ++i) {
            PredWeight &pw = sh->weights[list][i];
            // Stands when no weight is sent: 1 << ld is a factor of one, so ld = 5 gives 32, with
            // offset 0.
            pw.lumaW = int16_t(1 << ld);
            pw.lumaO = 0;
            pw.luma = br.Flag();
            if (pw.luma && (!weight(&pw.lumaW) || !weight(&pw.lumaO))) return false;
            pw.chroma = br.Flag();
            for (int c = 0; c < 2; ++c) {
                pw.chromaW[c] = int16_t(1 << cd);
                pw.chromaO[c] = 0;
                if (pw.chroma && (!weight(&pw.chromaW[c]) || !weight(&pw.chromaO[c]))) return false;
            }
            // Checked per entry, so a truncated table stops early.
            if (br.Overrun()) return false;
        }
    }
    return true;
}

}  // namespace

// Writes straight into *sh, so after a false return it holds a mix of new and old values. Most
// optional fields are reset before their condition is tested, which keeps values of an earlier
// slice from leaking into this one.
bool ParseSliceHeader(BitReader &br, int nalType, int nalRefIdc, const Sps *spsTable, const Pps *ppsTable,
                      SliceHeader *sh) {
    sh->nalType = nalType;
    sh->nalRefIdc = nalRefIdc;
    sh->idr = nalType == 5;
    uint32_t firstMb = br.Ue();
    uint32_t type = br.Ue();
    uint32_t ppsId = br.Ue();
    if (type > 9 || ppsId > 255 || firstMb > 1u << 20) return false;
    sh->firstMb = int(firstMb);
    // Types 5 to 9 repeat 0 to 4, so 7 becomes 2.
    sh->sliceType = int(type % 5);
    sh->ppsId = int(ppsId);
    const Pps &pps = ppsTable[ppsId];
    if (!pps.valid) return false;
    // ParsePps has limited spsId to 31, so a valid PPS gives an index within a table of 32.
    const Sps &sps = spsTable[pps.spsId];
    if (!sps.valid) return false;
    // The width comes from the SPS, so both sets must be looked up before this read.
    sh->frameNum = int(br.U(unsigned(sps.log2MaxFrameNum)));
    sh->fieldPic = sh->bottomField = false;
    if (!sps.frameMbsOnly) {
        sh->fieldPic = br.Flag();
        if (sh->fieldPic) sh->bottomField = br.Flag();
    }
    sh->idrPicId = 0;
    if (sh->idr) sh->idrPicId = int(br.Ue() & 0xffff);
    sh->pocLsb = 0;
    sh->deltaPocBottom = 0;
    sh->deltaPoc[0] = sh->deltaPoc[1] = 0;
    if (sps.pocType == 0) {
        sh->pocLsb = int(br.U(unsigned(sps.log2MaxPocLsb)));
        // The second delta exists only for frames, as a field has a single order count. The clamp
        // to 2^24 leaves room for later sums in an int.
        if (pps.bottomFieldPicOrderPresent && !sh->fieldPic)
            sh->deltaPocBottom = std::clamp(br.Se(), -(1 << 24), 1 << 24);
    }
    if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        sh->deltaPoc[0] = std::clamp(br.Se(), -(1 << 24), 1 << 24);
        if (pps.bottomFieldPicOrderPresent && !sh->fieldPic) sh->deltaPoc[1] = std::clamp(br.Se(), -(1 << 24), 1 << 24);
    }
    sh->redundantPicCnt = 0;
    if (pps.redundantPicCntPresent) sh->redundantPicCnt = int(std::min<uint32_t>(br.Ue(), 127));
    if (sh->sliceType == kSliceB) sh->directSpatial = br.Flag();
    // The PPS counts hold unless the slice overrides them; the lines after the override zero the
    // count of each list the slice type does not use.
    sh->numRefIdxActive[0] = pps.numRefIdxDefault[0];
    sh->numRefIdxActive[1] = pps.numRefIdxDefault[1];
    if (sh->sliceType == kSliceP || sh->sliceType == kSliceSP || sh->sliceType == kSliceB) {
        if (br.Flag()) {
            uint32_t n0 = br.Ue();
            if (n0 > 31) return false;
            sh->numRefIdxActive[0] = int(n0) + 1;
            if (sh->sliceType == kSliceB) {
                uint32_t n1 = br.Ue();
                if (n1 > 31) return false;
                sh->numRefIdxActive[1] = int(n1) + 1;
            }
        }
    }
    if (sh->sliceType != kSliceB) sh->numRefIdxActive[1] = 0;
    if (sh->sliceType == kSliceI || sh->sliceType == kSliceSI) sh->numRefIdxActive[0] = 0;
    for (int list = 0; list < 2; ++list) {
        sh->modFlag[list] = false;
        sh->modCount[list] = 0;
        bool present = list == 0 ? (sh->sliceType != kSliceI && sh->sliceType != kSliceSI) : sh->sliceType == kSliceB;
        if (!present) continue;
        sh->modFlag[list] = br.Flag();
        if (!sh->modFlag[list]) continue;
        for (;;) {
            uint32_t idc = br.Ue();
            if (idc == 3) break;
            // Up to kMaxRefs + 1 commands are stored and one more fails the header. Values 4 and 5
            // pass here, but ModifyRefList reports them as errors.
            if (idc > 5 || sh->modCount[list] > kMaxRefs || br.Overrun()) return false;
            uint32_t v = br.Ue();
            sh->modIdc[list][sh->modCount[list]] = int(idc);
            // The cap keeps the later + 1 from overflowing. It is far above the largest maxPicNum
            // of 65536, so a capped difference is still rejected as out of range.
            sh->modVal[list][sh->modCount[list]] = int(std::min<uint32_t>(v, 1u << 20));
            ++sh->modCount[list];
        }
    }
    // Explicit weights are sent for P and SP slices under weightedPred and for B slices when
    // weightedBipredIdc is 1; with 2 there is no table to read.
    if ((pps.weightedPred && (sh->sliceType == kSliceP || sh->sliceType == kSliceSP)) ||
        (pps.weightedBipredIdc == 1 && sh->sliceType == kSliceB)) {
        if (!ParsePredWeightTable(br, sh)) return false;
    }
    sh->noOutputOfPriorPics = sh->longTermReference = sh->adaptiveMarking = false;
    sh->mmcoCount = 0;
    // A picture that is not used for reference carries no marking fields.
    if (nalRefIdc != 0) {
        if (sh->idr) {
            sh->noOutputOfPriorPics = br.Flag();
            sh->longTermReference = br.Flag();
        } else {
            sh->adaptiveMarking = br.Flag();
            if (sh->adaptiveMarking) {
                // Commands run until a 0. Each takes its own operands, and op 3 takes two, with a
                // read before b; op 5 has none. The order of the reads below must follow the
                // stream.
                for (;;) {
                    uint32_t op = br.Ue();
                    if (op == 0) break;
                    if (op > 6 || sh->mmcoCount >= kMaxMmco || br.Overrun()) return false;
                    Mmco &m = sh->mmco[sh->mmcoCount++];
                    m.op = int(op);
                    m.a = m.b = 0;
                    if (op == 1 || op == 3) m.a = int(std::min<uint32_t>(br.Ue(), 1u << 20));
                    if (op == 2) m.a = int(std::min<uint32_t>(br.Ue(), 1u << 20));
                    if (op == 3) m.b = int(std::min<uint32_t>(br.Ue(), 64));
                    if (op == 6) m.a = int(std::min<uint32_t>(br.Ue(), 64));
                    if (op == 4) m.a = int(std::min<uint32_t>(br.Ue(), 64));
                }
            }
        }
    }
    sh->cabacInitIdc = 0;
    if (pps.entropyCodingMode && sh->sliceType != kSliceI && sh->sliceType != kSliceSI) {
        uint32_t c = br.Ue();
        if (c > 2) return false;
        sh->cabacInitIdc = int(c);
    }
    int qpDelta = br.Se();
    if (qpDelta < -51 || qpDelta > 51) return false;
    // picInitQp lies in 0 to 51, so the sum can leave that range even when the delta is legal.
    sh->qp = pps.picInitQp + qpDelta;
    if (sh->qp < 0 || sh->qp > 51) return false;
    // These fields are read and dropped, to reach the deblocking fields after them.
    if (sh->sliceType == kSliceSP || sh->sliceType == kSliceSI) {
        if (sh->sliceType == kSliceSP) br.U(1);
        br.Se();
    }
    sh->disableDeblock = 0;
    sh->alphaOffset = sh->betaOffset = 0;
    if (pps.deblockingFilterControlPresent) {
        uint32_t d = br.Ue();
        if (d > 2) return false;
        sh->disableDeblock = int(d);
        // With deblocking off no offsets are sent and both stay 0. Otherwise they arrive halved:
        // -6 becomes -12.
        if (d != 1) {
            int a = br.Se(), b = br.Se();
            if (a < -6 || a > 6 || b < -6 || b > 6) return false;
            sh->alphaOffset = a * 2;
            sh->betaOffset = b * 2;
        }
    }
    return !br.Overrun();
}

// Multiplies each scaling weight by the norm factor for qp % 6, so that scaling a level takes one
// table lookup. The lists come in zig-zag order and the tables are indexed by raster position,
// hence the step through pos. It must run again when either parameter set changes.
void BuildDequant(const Sps &sps, const Pps &pps, DequantTables *dq) {
    uint8_t l4[6][16], l8[6][64];
    ResolveScaling(sps, pps, l4, l8);
    for (int list = 0; list < 6; ++list) {
        for (int m = 0; m < 6; ++m) {
            for (int k = 0; k < 16; ++k) {
                int pos = kZigzag4x4[k];
                int i = pos >> 2, j = pos & 3;
                // The factor depends on the parity of row and column: position 0 is class 0,
                // position 5 (row 1, column 1) is class 1 and position 1 is class 2.
                int cls = ((i & 1) == 0 && (j & 1) == 0) ? 0 : ((i & 1) && (j & 1)) ? 1 : 2;
                dq->ls4[list][m][pos] = int32_t(l4[list][k]) * kNormAdjust4x4[m][cls];
            }
        }
    }
    // Two lists are enough, as ResolveScaling makes lists 2 to 5 copies of these.
    for (int list = 0; list < 2; ++list) {
        for (int m = 0; m < 6; ++m) {
            for (int k = 0; k < 64; ++k) {
                int pos = kZigzag8x8[k];
                int i = pos >> 3, j = pos & 7;
                // Examples as row, column: 0,0 is class 0; 1,1 is 1; 2,2 is 2; 0,1 is 3; 0,2 is 4;
                // 1,2 is 5. The order of the tests does not matter, since the first five are
                // exclusive.
                int cls;
                if ((i & 3) == 0 && (j & 3) == 0)
                    cls = 0;
                else if ((i & 1) && (j & 1))
                    cls = 1;
                else if ((i & 3) == 2 && (j & 3) == 2)
                    cls = 2;
                else if (((i & 3) == 0 && (j & 1)) || ((i & 1) && (j & 3) == 0))
                    cls = 3;
                else if (((i & 3) == 0 && (j & 3) == 2) || ((i & 3) == 2 && (j & 3) == 0))
                    cls = 4;
                else
                    cls = 5;
                dq->ls8[list][m][pos] = int32_t(l8[list][k]) * kNormAdjust8x8[m][cls];
            }
        }
    }
}

void ComputeFrameNumWraps(Dpb &dpb, int frameNum, int maxFrameNum) {
    for (int i = 0; i < dpb.Count(); ++i) {
        Picture *p = dpb.Frame(i);
        // A number above the current one dates from before the counter wrapped. With maxFrameNum
        // 16 and current 2, a stored 14 becomes -2 and sorts as older than 1.
        if (p->shortRef) p->frameNumWrap = p->frameNum > frameNum ? p->frameNum - maxFrameNum : p->frameNum;
    }
}

namespace {

// Applies ref_pic_list_modification to a frame list: short-term frames by
// FrameNumWrap, long-term ones by LongTermFrameIdx (the last match wins).
bool ModifyList(DecodeContext &ctx, int l, Picture **list, Picture *const *shortRefs, int ns, Picture *const *longRefs,
                int nl) {
    const auto findShort = [&](int picNum) {
        Picture *pic = nullptr;
        for (int i = 0; i < ns; ++i)
            if (shortRefs[i]->frameNumWrap == picNum) pic = shortRefs[i];
        return pic;
    };
    const auto findLong = [&](int longTermPicNum) {
        Picture *pic = nullptr;
        for (int i = 0; i < nl; ++i)
            if (longRefs[i]->longTermFrameIdx == longTermPicNum) pic = longRefs[i];
        return pic;
    };
    // For frames the picture number equals frameNumWrap, so the current number is frameNum and the
    // modulus is the full frame number range.
    return ModifyRefList(ctx.sh, l, list, 1 << ctx.sps.log2MaxFrameNum, ctx.sh.frameNum, findShort, findLong);
}

}  // namespace

// Builds the initial lists from the marks in the DPB, then cuts them to the active size and
// applies the slice's modifications. Returns false if a modification failed. Types other than P
// and B leave with empty lists.
bool BuildRefLists(DecodeContext &ctx, Dpb &dpb) {
    for (auto &l : ctx.refList)
        for (auto &p : l) p = nullptr;
    int type = ctx.sh.sliceType;
    if (type != kSliceP && type != kSliceB) return true;
    ComputeFrameNumWraps(dpb, ctx.sh.frameNum, 1 << ctx.sps.log2MaxFrameNum);
    Picture *shortRefs[kMaxRefs + 1];
    Picture *longRefs[kMaxRefs + 1];
    int ns = 0, nl = 0;
    for (int i = 0; i < dpb.Count(); ++i) {
        Picture *p = dpb.Frame(i);
        // The current picture may already sit in the DPB and must not refer to itself.
        if (p == ctx.cur) continue;
        if (p->shortRef && ns < kMaxRefs)
            shortRefs[ns++] = p;
        else if (p->longRef && nl < kMaxRefs)
            longRefs[nl++] = p;
    }
    std::sort(longRefs, longRefs + nl,
              [](Picture *a, Picture *b) { return a->longTermFrameIdx < b->longTermFrameIdx; });
    int lens[2] = {0, 0};
    if (type == kSliceP) {
        // 8.2.4.2.1: short-term by descending PicNum, then long-term.
        std::sort(shortRefs, shortRefs + ns, [](Picture *a, Picture *b) { return a->frameNumWrap > b->frameNumWrap; });
        Picture **list = ctx.refList[0];
        for (int i = 0; i < ns; ++i) list[lens[0]++] = shortRefs[i];
    } else {
        // 8.2.4.2.3: short-term pictures before the current one (closest first), then
        // those after it; list 1 the other way round; long-term pictures last.
        int cur = ctx.cur->poc;
        std::sort(shortRefs, shortRefs + ns, [](Picture *a, Picture *b) { return a->poc < b->poc; });
        // Becomes the index of the first picture after the current one. With POCs 0, 4, 8, 12 and
        // a current 6 it is 2, so list 0 is 4, 0, 8, 12 and list 1 is 8, 12, 4, 0.
        int after = 0;
        while (after < ns && shortRefs[after]->poc <= cur) ++after;
        for (int l = 0; l < 2; ++l) {
            Picture **list = ctx.refList[l];
            auto before = [&] {
                for (int i = after - 1; i >= 0; --i) list[lens[l]++] = shortRefs[i];
            };
            auto later = [&] {
                for (int i = after; i < ns; ++i) list[lens[l]++] = shortRefs[i];
            };
            if (l == 0) {
                before();
                later();
            } else {
                later();
                before();
            }
        }
    }
    for (int l = 0; l < (type == kSliceB ? 2 : 1); ++l)
        for (int i = 0; i < nl && lens[l] < kMaxRefs; ++i) ctx.refList[l][lens[l]++] = longRefs[i];
    // Equal lists arise when no short-term picture lies on one side of the current one. POCs 0 and
    // 4 before 8 give 4, 0 twice, and the swap makes list 1 0, 4. The test uses the full lists, so
    // it must come before they are cut to the active size.
    if (type == kSliceB && lens[1] > 1 && lens[0] == lens[1] &&
        std::equal(ctx.refList[0], ctx.refList[0] + lens[0], ctx.refList[1]))
        std::swap(ctx.refList[1][0], ctx.refList[1][1]);
    bool ok = true;
    for (int l = 0; l < (type == kSliceB ? 2 : 1); ++l) {
        Picture **list = ctx.refList[l];
        int active = ctx.sh.numRefIdxActive[l];
        // Entries past the active count go before modification, which works on the active part and
        // uses list[active] as a spare slot.
        for (int i = active; i <= kMaxRefs; ++i) list[i] = nullptr;
        // A failure in list 0 does not stop list 1 from being processed.
        if (ctx.sh.modFlag[l]) ok &= ModifyList(ctx, l, list, shortRefs, ns, longRefs, nl);
        // Removes a picture that an insertion pushed out into the spare slot.
        for (int i = active; i <= kMaxRefs; ++i) list[i] = nullptr;
    }
    return ok;
}

// Drops the oldest short-term frames until the current one fits beside the rest. Needs up-to-date
// frameNumWrap values, which MarkReferences computes first. Long-term frames count towards the
// limit but are not dropped.
void SlidingWindow(Dpb &dpb, int maxRefFrames, const Picture *cur) {
    int numShort = 0, numLong = 0;
    for (int i = 0; i < dpb.Count(); ++i) {
        Picture *p = dpb.Frame(i);
        if (p == cur) continue;
        numShort += p->shortRef;
        numLong += p->longRef;
    }
    // With a limit of 4 and 3 short-term plus 1 long-term frame, one short-term frame goes,
    // leaving room for the current one. A limit of 0 is treated as 1.
    while (numShort > 0 && numShort + numLong >= std::max(maxRefFrames, 1)) {
        Picture *oldest = nullptr;
        for (int i = 0; i < dpb.Count(); ++i) {
            Picture *p = dpb.Frame(i);
            if (p != cur && p->shortRef && (!oldest || p->frameNumWrap < oldest->frameNumWrap)) oldest = p;
        }
        if (!oldest) break;
        oldest->shortRef = false;
        --numShort;
    }
    dpb.RemoveUnused();
}

// Updates the marks for a reference picture: an IDR clears everything, adaptive marking runs the
// commands in order, and otherwise the sliding window applies. The current picture ends up marked
// short-term unless the IDR or op 6 made it long-term.
void MarkReferences(DecodeContext &ctx, Dpb &dpb, const SliceHeader &sh, Picture *cur) {
    ComputeFrameNumWraps(dpb, sh.frameNum, 1 << ctx.sps.log2MaxFrameNum);
    cur->frameNum = sh.frameNum;
    cur->frameNumWrap = sh.frameNum;
    if (sh.idr) {
        dpb.UnmarkAll();
        if (sh.longTermReference) {
            cur->longRef = true;
            cur->longTermFrameIdx = 0;
            ctx.maxLongTermFrameIdx = 0;
        } else {
            cur->shortRef = true;
            // -1 means that no long-term index is in use.
            ctx.maxLongTermFrameIdx = -1;
        }
        return;
    }
    bool markedLong = false;
    if (sh.adaptiveMarking) {
        int currPicNum = sh.frameNum;
        for (int k = 0; k < sh.mmcoCount; ++k) {
            const Mmco &m = sh.mmco[k];
            switch (m.op) {
                case 1: {
                    // The operand is a distance minus one: current 5 with a = 1 names picture 3. A
                    // result below zero can still match, as frameNumWrap is negative for frames
                    // from before a wrap.
                    int picNumX = currPicNum - (m.a + 1);
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->shortRef && p->frameNumWrap == picNumX) p->shortRef = false;
                    }
                    break;
                }
                case 2:
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->longRef && p->longTermFrameIdx == m.a) p->longRef = false;
                    }
                    break;
                case 3: {
                    int picNumX = currPicNum - (m.a + 1);
                    Picture *target = nullptr;
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->shortRef && p->frameNumWrap == picNumX) target = p;
                    }
                    // Leaves the switch, not the loop: a command naming an absent picture is
                    // skipped and the next one still runs.
                    if (!target) break;
                    // An index belongs to one frame at a time, so another holder loses its mark
                    // before target takes the index.
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->longRef && p->longTermFrameIdx == m.b && p != target) p->longRef = false;
                    }
                    target->shortRef = false;
                    target->longRef = true;
                    target->longTermFrameIdx = m.b;
                    break;
                }
                case 4:
                    // The operand is the highest index plus one, so a = 0 gives -1 and drops each
                    // long-term frame.
                    ctx.maxLongTermFrameIdx = m.a - 1;
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->longRef && p->longTermFrameIdx > ctx.maxLongTermFrameIdx) p->longRef = false;
                    }
                    break;
                case 5:
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p != cur) p->shortRef = p->longRef = false;
                    }
                    ctx.maxLongTermFrameIdx = -1;
                    // The frame number is reset further down, once the remaining commands have
                    // run.
                    cur->mmco5 = true;
                    break;
                case 6:
                    for (int i = 0; i < dpb.Count(); ++i) {
                        Picture *p = dpb.Frame(i);
                        if (p->longRef && p->longTermFrameIdx == m.a && p != cur) p->longRef = false;
                    }
                    cur->longRef = true;
                    cur->longTermFrameIdx = m.a;
                    // Keeps the line after the commands from marking the picture short-term as
                    // well.
                    markedLong = true;
                    break;
                default: break;
            }
        }
        // Called after the last command, so the frames stay in place while the commands search
        // them.
        dpb.RemoveUnused();
    } else {
        SlidingWindow(dpb, ctx.sps.maxNumRefFrames, cur);
    }
    if (!markedLong) cur->shortRef = true;
    // After op 5 the picture counts as frame number 0 for those that follow.
    if (cur->mmco5) {
        cur->frameNum = 0;
        cur->frameNumWrap = 0;
    }
}

}  // namespace vireo::h264

// Reference lists and marking when the current picture is a field: every field of
// a stored frame is a reference picture of its own, numbered by parity.
#include <algorithm>

#include "ref_list_modification.h"
#include "slice.h"

namespace vireo::h264 {

namespace {

// Tests the mark on the field itself, so a frame with one short-term and one long-term field gives
// each field to a different Alternate pass.
bool FieldRef(const Picture *f, bool longTerm) {
    return longTerm ? f->longRef : f->shortRef;
}

// The count a frame sorts by among B references: the pair's when both fields
// are short-term references, otherwise the one field's that is.
int EntryPoc(const Picture *frame) {
    // Expects at least one short-term field, which the callers ensure by passing entries of
    // shortFrames; with neither field marked, the bottom field's count would come back.
    const Picture *t = frame->field[0].get(), *b = frame->field[1].get();
    if (t->shortRef && b->shortRef) return std::min(t->poc, b->poc);
    return t->shortRef ? t->poc : b->poc;
}

// Fields from an ordered list of frames, alternating parity from the current
// field's (8.2.4.2.5); once one parity runs out the rest of the other follow.
void Alternate(Picture *const *frames, int n, int parity, bool longTerm, Picture **out, int *len) {
    // One cursor per parity, so each side moves through the frames at its own pace. With frames A
    // (top field only) and B (both) and a current top field, the output is A top, B bottom, B top.
    int next[2] = {0, 0};
    auto take = [&](int par) -> Picture * {
        while (next[par] < n) {
            Picture *f = frames[next[par]++]->field[par].get();
            if (FieldRef(f, longTerm)) return f;
        }
        return nullptr;
    };
    int p = parity;
    // Entries are appended at *len, so a second call for long-term frames continues the same list,
    // starting again from the current parity. The list stops at kMaxRefs entries.
    while (*len < kMaxRefs) {
        Picture *f = take(p);
        if (!f) {
            while (*len < kMaxRefs && (f = take(1 - p))) out[(*len)++] = f;
            break;
        }
        out[(*len)++] = f;
        p = 1 - p;
    }
}

// Rebuilds the frame's own marks from its fields: the frame counts as a reference while either
// field does. It must run after field marks change, or code reading the frame's flags sees old
// ones.
void SyncFrame(Picture *frame) {
    const Picture *t = frame->field[0].get(), *b = frame->field[1].get();
    frame->shortRef = t->shortRef || b->shortRef;
    frame->longRef = t->longRef || b->longRef;
    if (t->longRef)
        frame->longTermFrameIdx = t->longTermFrameIdx;
    else if (b->longRef)
        frame->longTermFrameIdx = b->longTermFrameIdx;
}

// A field of the current parity gets the odd number: with frameNumWrap 5 it is 11, and the
// opposite parity gets 10. The result depends on ComputeFrameNumWraps having run for the current
// frame_num.
int FieldPicNum(const Picture *f, int parity) {
    return 2 * f->frame->frameNumWrap + (f->parity == parity ? 1 : 0);
}

int LongTermPicNum(const Picture *f, int parity) {
    return 2 * f->longTermFrameIdx + (f->parity == parity ? 1 : 0);
}

// Every stored frame with a field usable as a reference (the current frame's
// first field included).
int RefFrames(Dpb &dpb, Picture **frames) {
    // Stops at kMaxRefs, which keeps the callers' arrays in bounds.
    int n = 0;
    for (int i = 0; i < dpb.Count() && n < kMaxRefs; ++i) {
        Picture *p = dpb.Frame(i);
        if (p->field[0]->IsRef() || p->field[1]->IsRef()) frames[n++] = p;
    }
    return n;
}

// Fields are numbered by parity: the first match in frame order names the field.
bool ModifyFieldList(DecodeContext &ctx, int l, Picture **list, Picture *const *frames, int nf) {
    const int parity = ctx.cur->parity;
    const auto find = [&](bool longTerm, int num) -> Picture * {
        for (int i = 0; i < nf; ++i)
            for (int par = 0; par < 2; ++par) {
                Picture *f = frames[i]->field[par].get();
                if (longTerm ? f->longRef && LongTermPicNum(f, parity) == num
                             : f->shortRef && FieldPicNum(f, parity) == num)
                    return f;
            }
        return nullptr;
    };
    // Field numbers span twice the frame range: log2MaxFrameNum 4 gives 2 << 4 = 32, and frameNum
    // 5 makes the current field's number 11, in step with FieldPicNum.
    return ModifyRefList(
        ctx.sh, l, list, 2 << ctx.sps.log2MaxFrameNum, 2 * ctx.sh.frameNum + 1,
        [&](int picNum) { return find(false, picNum); },
        [&](int longTermPicNum) { return find(true, longTermPicNum); });
}

}  // namespace

// Builds the initial lists in three steps: sort the reference frames, split them into fields with
// Alternate, then cut to the active size and apply the slice's modifications. Slices other than P
// and B leave with empty lists and true; false comes only from a failed modification.
bool BuildFieldRefLists(DecodeContext &ctx, Dpb &dpb) {
    for (auto &l : ctx.refList)
        for (auto &p : l) p = nullptr;
    int type = ctx.sh.sliceType;
    if (type != kSliceP && type != kSliceB) return true;
    int parity = ctx.cur->parity;
    // Must come before the sort by frameNumWrap and before the FieldPicNum lookups, which both use
    // these values.
    ComputeFrameNumWraps(dpb, ctx.sh.frameNum, 1 << ctx.sps.log2MaxFrameNum);
    Picture *frames[kMaxRefs + 1];
    int nf = RefFrames(dpb, frames);
    Picture *shortFrames[kMaxRefs + 1], *longFrames[kMaxRefs + 1];
    int ns = 0, nl = 0;
    for (int i = 0; i < nf; ++i) {
        Picture *p = frames[i];
        // A frame with one field of each kind goes into both arrays.
        bool s = p->field[0]->shortRef || p->field[1]->shortRef;
        bool lt = p->field[0]->longRef || p->field[1]->longRef;
        // Frames standing in for a gap have no count: B lists leave them out.
        if (s && !(type == kSliceB && p->nonExisting && ctx.sps.pocType == 0)) shortFrames[ns++] = p;
        if (lt) longFrames[nl++] = p;
    }
    std::sort(longFrames, longFrames + nl,
              [](Picture *a, Picture *b) { return a->longTermFrameIdx < b->longTermFrameIdx; });
    int lens[2] = {0, 0};
    if (type == kSliceP) {
        // Highest frameNumWrap first, so P lists begin with the most recent frame in decoding
        // order.
        std::sort(shortFrames, shortFrames + ns,
                  [](Picture *a, Picture *b) { return a->frameNumWrap > b->frameNumWrap; });
        Alternate(shortFrames, ns, parity, false, ctx.refList[0], &lens[0]);
        Alternate(longFrames, nl, parity, true, ctx.refList[0], &lens[0]);
    } else {
        int cur = ctx.cur->poc;
        std::sort(shortFrames, shortFrames + ns, [](Picture *a, Picture *b) { return EntryPoc(a) < EntryPoc(b); });
        // Counts the entries at or before the current field. Equality belongs here because the
        // first field of the same frame may carry the same count as the current one.
        int after = 0;
        while (after < ns && EntryPoc(shortFrames[after]) <= cur) ++after;
        // With counts 0, 4, 8, 12 and the current field at 6, after is 2: list 0 takes the frames
        // as 4, 0, 8, 12 and list 1 as 8, 12, 4, 0.
        Picture *ordered[2][kMaxRefs + 1];
        int n = 0;
        for (int i = after - 1; i >= 0; --i) ordered[0][n++] = shortFrames[i];
        for (int i = after; i < ns; ++i) ordered[0][n++] = shortFrames[i];
        n = 0;
        for (int i = after; i < ns; ++i) ordered[1][n++] = shortFrames[i];
        for (int i = after - 1; i >= 0; --i) ordered[1][n++] = shortFrames[i];
        for (int l = 0; l < 2; ++l) {
            Alternate(ordered[l], ns, parity, false, ctx.refList[l], &lens[l]);
            Alternate(longFrames, nl, parity, true, ctx.refList[l], &lens[l]);
        }
        // Identical lists would make the second one redundant, so its first two entries trade
        // places. The comparison uses the full initial lists, before they are cut to the active
        // count.
        if (lens[1] > 1 && lens[0] == lens[1] && std::equal(ctx.refList[0], ctx.refList[0] + lens[0], ctx.refList[1]))
            std::swap(ctx.refList[1][0], ctx.refList[1][1]);
    }
    bool ok = true;
    for (int l = 0; l < (type == kSliceB ? 2 : 1); ++l) {
        Picture **list = ctx.refList[l];
        int active = ctx.sh.numRefIdxActive[l];
        // Cleared before modification so that surplus initial entries do not take part, and again
        // afterwards because the standard's procedure works on a list one entry longer than the
        // active count.
        for (int i = active; i <= kMaxRefs; ++i) list[i] = nullptr;
        if (ctx.sh.modFlag[l]) ok &= ModifyFieldList(ctx, l, list, frames, nf);
        for (int i = active; i <= kMaxRefs; ++i) list[i] = nullptr;
    }
    return ok;
}

// Updates the marks after a reference field: an IDR field clears everything, adaptive marking runs
// the slice's commands in order, and otherwise a sliding window drops the oldest short-term frame.
// Work is done on field marks; the frame marks are derived at the end.
void MarkFieldReferences(DecodeContext &ctx, Dpb &dpb, const SliceHeader &sh, Picture *cur) {
    Picture *frame = cur->frame;
    Picture *other = frame->field[1 - cur->parity].get();
    int parity = cur->parity;
    frame->frameNum = sh.frameNum;
    ComputeFrameNumWraps(dpb, sh.frameNum, 1 << ctx.sps.log2MaxFrameNum);
    // Set directly because the current frame's number never wraps relative to itself, whether or
    // not the DPB holds the frame yet.
    frame->frameNumWrap = sh.frameNum;
    auto forAllFields = [&](auto fn) {
        for (int i = 0; i < dpb.Count(); ++i) {
            Picture *p = dpb.Frame(i);
            for (auto &f : p->field) fn(f.get());
        }
    };
    // codedFields has one bit per parity; the opposite bit being set means this field completes a
    // frame already begun.
    bool secondOfPair = (frame->codedFields & (1 << (1 - parity))) != 0;
    if (sh.idr) {
        // Clearing comes before cur is marked, since cur may itself be among the stored fields.
        forAllFields([](Picture *f) { f->shortRef = f->longRef = false; });
        for (int i = 0; i < dpb.Count(); ++i) SyncFrame(dpb.Frame(i));
        dpb.UnmarkAll();
        if (sh.longTermReference) {
            cur->longRef = true;
            cur->longTermFrameIdx = 0;
            ctx.maxLongTermFrameIdx = 0;
        } else {
            cur->shortRef = true;
            // -1 means no long-term index is in use, so no index passes as valid until a later
            // command raises the limit.
            ctx.maxLongTermFrameIdx = -1;
        }
        SyncFrame(frame);
        return;
    }
    bool markedLong = false;
    if (sh.adaptiveMarking) {
        int currPicNum = 2 * sh.frameNum + 1;
        for (int k = 0; k < sh.mmcoCount; ++k) {
            const Mmco &m = sh.mmco[k];
            switch (m.op) {
                case 1: {
                    // m.a holds the distance minus one. With frameNum 5, currPicNum is 11: m.a 0
                    // gives 10, the first field of this same frame, and m.a 1 gives 9, the
                    // same-parity field of frame 4.
                    int picNumX = currPicNum - (m.a + 1);
                    forAllFields([&](Picture *f) {
                        if (f != cur && f->shortRef && FieldPicNum(f, parity) == picNumX) f->shortRef = false;
                    });
                    break;
                }
                case 2:
                    forAllFields([&](Picture *f) {
                        if (f != cur && f->longRef && LongTermPicNum(f, parity) == m.a) f->longRef = false;
                    });
                    break;
                case 3: {
                    int picNumX = currPicNum - (m.a + 1);
                    Picture *target = nullptr;
                    forAllFields([&](Picture *f) {
                        if (f != cur && f->shortRef && FieldPicNum(f, parity) == picNumX) target = f;
                    });
                    // Without a match nothing changes, so the present holders of index m.b keep
                    // it.
                    if (!target) break;
                    Picture *sibling = target->frame->field[1 - target->parity].get();
                    // An index belongs to one frame, so other holders lose it. The sibling may
                    // keep it, as both fields of a frame share one index.
                    forAllFields([&](Picture *f) {
                        if (f->longRef && f->longTermFrameIdx == m.b && f != sibling) f->longRef = false;
                    });
                    // A sibling under a different index is dropped, since SyncFrame can store just
                    // one index per frame.
                    if (sibling->longRef && sibling->longTermFrameIdx != m.b) sibling->longRef = false;
                    target->shortRef = false;
                    target->longRef = true;
                    target->longTermFrameIdx = m.b;
                    break;
                }
                case 4:
                    // The operand is the limit plus one: m.a 0 gives -1 and removes all stored
                    // long-term fields.
                    ctx.maxLongTermFrameIdx = m.a - 1;
                    forAllFields([&](Picture *f) {
                        if (f->longRef && f->longTermFrameIdx > ctx.maxLongTermFrameIdx) f->longRef = false;
                    });
                    break;
                case 5:
                    // Also clears the first field of the current frame; cur is spared and gets its
                    // own mark below.
                    forAllFields([&](Picture *f) {
                        if (f != cur) f->shortRef = f->longRef = false;
                    });
                    ctx.maxLongTermFrameIdx = -1;
                    cur->mmco5 = true;
                    frame->mmco5 = true;
                    break;
                case 6:
                    // The first field of this frame may already hold the index, so it is exempt
                    // along with cur.
                    forAllFields([&](Picture *f) {
                        if (f->longRef && f->longTermFrameIdx == m.a && f != cur && f != other) f->longRef = false;
                    });
                    if (other->longRef && other->longTermFrameIdx != m.a) other->longRef = false;
                    cur->longRef = true;
                    cur->longTermFrameIdx = m.a;
                    markedLong = true;
                    break;
                default: break;
            }
        }
    } else if (!(secondOfPair && other->shortRef)) {
        // The window is skipped for a second field whose first is short-term, because the pair
        // shares one frame's place. Here the current frame is left out of the counts.
        int numShort = 0, numLong = 0;
        for (int i = 0; i < dpb.Count(); ++i) {
            Picture *p = dpb.Frame(i);
            if (p == frame) continue;
            numShort += p->field[0]->shortRef || p->field[1]->shortRef;
            numLong += p->field[0]->longRef || p->field[1]->longRef;
        }
        // With a limit of 4, three short-term and one long-term frame reach it, so one short-term
        // frame goes. Long-term frames do not slide out, and a limit of 0 acts as 1.
        if (numShort > 0 && numShort + numLong >= std::max(ctx.sps.maxNumRefFrames, 1)) {
            Picture *oldest = nullptr;
            for (int i = 0; i < dpb.Count(); ++i) {
                Picture *p = dpb.Frame(i);
                if (p != frame && (p->field[0]->shortRef || p->field[1]->shortRef) &&
                    (!oldest || p->frameNumWrap < oldest->frameNumWrap))
                    oldest = p;
            }
            // Both fields leave together, but a long-term mark on either one stays.
            if (oldest) oldest->field[0]->shortRef = oldest->field[1]->shortRef = false;
        }
    }
    if (!markedLong) cur->shortRef = true;
    // Frame marks are brought up to date before RemoveUnused runs.
    for (int i = 0; i < dpb.Count(); ++i) SyncFrame(dpb.Frame(i));
    // The loop reaches just the frames in the DPB; repeating the call for a frame it already
    // covered changes nothing.
    SyncFrame(frame);
    dpb.RemoveUnused();
}

// The reverse of SyncFrame: copies frame marks down to both fields, so that a later field picture
// finds them. Here cur is a frame, not a field.
void MirrorFrameMarks(Dpb &dpb, Picture *cur) {
    // The extra last step handles cur, which may not be in the DPB yet.
    for (int i = 0; i <= dpb.Count(); ++i) {
        Picture *p = i < dpb.Count() ? dpb.Frame(i) : cur;
        for (auto &f : p->field) {
            f->shortRef = p->shortRef;
            f->longRef = p->longRef;
            f->longTermFrameIdx = p->longTermFrameIdx;
        }
    }
}

}  // namespace vireo::h264

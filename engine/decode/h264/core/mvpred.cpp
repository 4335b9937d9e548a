// Motion vector prediction (8.4.1): P_Skip, the partitions of inter
// macroblocks, and the direct modes of B slices.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mb.h"
#include "mbaff.h"

namespace vireo::h264 {

namespace {

// A block can be available and still have ref -1, when it has no vector in this list. The two
// differ in effect: availability decides the fallback from C to D and the rule for a lone A, while
// ref decides matches. The vector stays zero when ref is negative, so the median can use it as it
// is.
struct Neighbour {
    bool avail;
    int ref;
    int mv[2];
};

inline int Median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Writes one macroblock's motion straight into the current picture so that later partitions can
// predict from earlier ones. Each coded partition goes through PredMv, SetMotion and then
// MarkDecoded; GetNb refuses blocks of this macroblock whose decoded_ bit is not set, so moving
// the marking changes the predictions. Direct blocks are derived into direct_ first and enter the
// picture through CopyDirect at their turn. A builder serves a single macroblock, because decoded_
// is not reset.
class MotionBuilder {
public:
    MotionBuilder(DecodeContext &ctx, const MbState &mb)
        : ctx_(ctx), mb_(mb), motion_(&ctx.cur->motion[size_t(mb.addr)]) {}

    void Skip();
    void Partitions(const MbSyntax &rec);

private:
    // Motion of the direct 8x8 blocks in mask (bit per 8x8), into direct_.
    void Direct(unsigned mask);
    void DirectSpatial(unsigned mask);
    void DirectTemporal(unsigned mask);
    // How the co-located vector's rows relate to ours (8.4.1.2.1).
    enum VertMvScale { kOneToOne, kFrmToFld, kFldToFrm };
    // The co-located 4x4 block of block blk (raster) of this macroblock.
    void Colocated(int blk, int *refIdx, int *refUid, int mv[2], VertMvScale *scale) const;
    // The list 0 index of the picture the co-located block referred to.
    int MapColToList0(int uidCol, VertMvScale scale) const;
    void CopyDirect(int b8);
    void MarkDecoded(int x, int y, int w, int h);
    // Motion of the 4x4 block (x, y) relative to this macroblock; corner: the
    // block is the D neighbour (its last row counts).
    Neighbour GetNb(int list, int x, int y, bool corner = false) const;
    Neighbour GetNbMbaff(int list, int x, int y, bool corner) const;
    void PredMv(int list, int x, int y, int w, int ref, int shape, int mv[2]) const;
    void SetMotion(int list, int x, int y, int w, int h, int ref, const int mv[2]);

    DecodeContext &ctx_;
    const MbState &mb_;
    MbMotion *motion_;
    uint16_t decoded_ = 0;  // 4x4 blocks of this macroblock already given motion
    MbMotion direct_;
};

// MBAFF frames: neighbours of Table 6-4, their vectors and indexes brought to
// this macroblock's frame or field units (8.4.1.3.1).
Neighbour MotionBuilder::GetNbMbaff(int list, int x, int y, bool corner) const {
    Neighbour n{false, -1, {0, 0}};
    int xN = x < 0 ? -1 : x < 4 ? 4 * x : 16;
    int yN = y < 0 ? -1 : 4 * y + (corner ? 3 : 0);
    NbLoc loc = MbaffLocate(ctx_, mb_, xN, yN, 16);
    if (loc.addr < 0) return n;
    int yy = ((loc.yM + 16) & 15) >> 2, xx = x < 0 ? 3 : x < 4 ? x : 0;
    const MbMotion &m = ctx_.cur->motion[size_t(loc.addr)];
    n.avail = true;
    n.ref = m.ref[list][(yy >> 1) * 2 + (xx >> 1)];
    if (n.ref < 0) return n;
    n.mv[0] = m.mv[list][yy * 4 + xx][0];
    n.mv[1] = m.mv[list][yy * 4 + xx][1];
    bool nField = ctx_.mbs[size_t(loc.addr)].field != 0;
    // A frame vector covers twice the lines of a field vector, and each frame index splits into
    // two field indexes: vertical 6 at index 1 becomes 3 at index 2. The division truncates
    // towards zero, so -3 gives -1.
    if (mb_.field && !nField) {
        n.mv[1] /= 2;
        n.ref *= 2;
    } else if (!mb_.field && nField) {
        // The reverse conversion: vertical 3 at field index 5 becomes 6 at frame index 2, as both
        // fields of a frame share its index.
        n.mv[1] *= 2;
        n.ref >>= 1;
    }
    return n;
}

Neighbour MotionBuilder::GetNb(int list, int x, int y, bool corner) const {
    Neighbour n{false, -1, {0, 0}};
    int addr, xx, yy;
    if (y > 3) return n;
    // Blocks inside the macroblock share its frame or field mode, so only outside ones need the
    // pair mapping and unit conversion.
    if (mb_.mbaff && (y < 0 || x < 0)) return GetNbMbaff(list, x, y, corner);
    if (y < 0) {
        yy = 3;
        if (x < 0) {
            addr = mb_.nb.d;
            xx = 3;
        } else if (x < 4) {
            addr = mb_.nb.b;
            xx = x;
        } else {
            addr = mb_.nb.c;
            xx = 0;
        }
    } else if (x < 0) {
        addr = mb_.nb.a;
        xx = 3;
        yy = y;
    } else if (x >= 4) {
        // The macroblock to the right is not decoded yet, so a C there is unavailable and PredMv
        // turns to D.
        return n;
    } else {
        // Blocks later in decoding order must look unavailable even though the record may hold
        // data for them. For the last 4x4 block of the first quadrant, at (1, 1), C is (2, 0) in
        // the next quadrant; its bit 2 is still clear, so D at (0, 0) is used.
        if (!(decoded_ & (1u << (y * 4 + x)))) return n;
        n.avail = true;
        n.ref = motion_->ref[list][(y >> 1) * 2 + (x >> 1)];
        n.mv[0] = motion_->mv[list][y * 4 + x][0];
        n.mv[1] = motion_->mv[list][y * 4 + x][1];
        return n;
    }
    if (addr < 0) return n;
    const MbMotion &m = ctx_.cur->motion[size_t(addr)];
    n.avail = true;
    n.ref = m.ref[list][(yy >> 1) * 2 + (xx >> 1)];
    if (n.ref >= 0) {
        n.mv[0] = m.mv[list][yy * 4 + xx][0];
        n.mv[1] = m.mv[list][yy * 4 + xx][1];
    }
    return n;
}

// shape: 0 generic, 1 16x8, 2 8x16.
void MotionBuilder::PredMv(int list, int x, int y, int w, int ref, int shape, int mv[2]) const {
    Neighbour a = GetNb(list, x - 1, y);
    Neighbour b = GetNb(list, x, y - 1);
    Neighbour c = GetNb(list, x + w, y - 1);
    // D replaces C only when C is unavailable; a C that exists but does not use this list stays,
    // with ref -1.
    if (!c.avail) c = GetNb(list, x - 1, y - 1, true);
    // Split macroblocks try one preferred neighbour first: B for the upper 16x8, A for the lower,
    // A for the left 8x16, C for the right. It counts only if it uses the same reference;
    // otherwise the general rules below apply.
    if (shape == 1) {
        if (y == 0 && b.ref == ref) {
            mv[0] = b.mv[0], mv[1] = b.mv[1];
            return;
        }
        if (y != 0 && a.ref == ref) {
            mv[0] = a.mv[0], mv[1] = a.mv[1];
            return;
        }
    } else if (shape == 2) {
        if (x == 0 && a.ref == ref) {
            mv[0] = a.mv[0], mv[1] = a.mv[1];
            return;
        }
        if (x != 0 && c.ref == ref) {
            mv[0] = c.mv[0], mv[1] = c.mv[1];
            return;
        }
    }
    // With A as the only neighbour, its vector is taken whatever its reference. The median would
    // lose it: 8 against two zeros gives 0.
    if (!b.avail && !c.avail && a.avail) {
        mv[0] = a.mv[0], mv[1] = a.mv[1];
        return;
    }
    // A single neighbour with the same reference wins outright. With none, two or three matches
    // the median decides, and neighbours without a vector enter it as zero.
    int match = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (match == 1) {
        const Neighbour &n = a.ref == ref ? a : b.ref == ref ? b : c;
        mv[0] = n.mv[0], mv[1] = n.mv[1];
        return;
    }
    mv[0] = Median(a.mv[0], b.mv[0], c.mv[0]);
    mv[1] = Median(a.mv[1], b.mv[1], c.mv[1]);
}

// Vectors are kept per 4x4 block but references per 8x8 quadrant, so a write to one small block
// replaces the reference of its whole quadrant. Sub-blocks of a quadrant must therefore share
// their reference in each list.
void MotionBuilder::SetMotion(int list, int x, int y, int w, int h, int ref, const int mv[2]) {
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            motion_->mv[list][j * 4 + i][0] = int16_t(mv[0]);
            motion_->mv[list][j * 4 + i][1] = int16_t(mv[1]);
        }
    }
    // Rounding the end up lets a single row reach its quadrant: y 1 with h 1 runs j from 0 up to,
    // not including, 1.
    for (int j = y >> 1; j < (y + h + 1) >> 1; ++j)
        for (int i = x >> 1; i < (x + w + 1) >> 1; ++i) motion_->ref[list][j * 2 + i] = int8_t(ref);
}

// Bit j * 4 + i stands for one 4x4 block; the last quadrant, at (2, 2), sets bits 10, 11, 14 and
// 15.
void MotionBuilder::MarkDecoded(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) decoded_ |= uint16_t(1u << (j * 4 + i));
}

void MotionBuilder::Skip() {
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    int mv[2] = {0, 0};
    Neighbour a = GetNb(0, -1, 0), b = GetNb(0, 0, -1);
    // A missing A or B, or one at rest on reference 0, forces the zero vector. In MBAFF frames the
    // test sees vectors and indexes already converted to this macroblock's units.
    bool zero = !a.avail || !b.avail || (a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0);
    if (!zero) PredMv(0, 0, 0, 4, 0, 0, mv);
    SetMotion(0, 0, 0, 4, 4, 0, mv);
    MarkDecoded(0, 0, 4, 4);
}

// Picks the co-located macroblock record m and line yM according to how the current and the list 1
// picture are coded, then reads the motion there. The vector is returned in the co-located block's
// own units; scale tells the caller how they relate to ours.
void MotionBuilder::Colocated(int blk, int *refIdx, int *refUid, int mv[2], VertMvScale *scale) const {
    // With direct_8x8_inference the corner block of each 8x8 quadrant stands for it.
    if (ctx_.sps.direct8x8Inference) blk = (blk & 8 ? 12 : 0) + (blk & 2 ? 3 : 0);
    const Picture *l1 = ctx_.refList[1][0];
    const Picture *cur = ctx_.cur;
    const int w = ctx_.widthMbs, addr = mb_.addr;
    const int xCol = (blk & 3) * 4, yCol = (blk >> 2) * 4;
    int yM = yCol;
    *scale = kOneToOne;
    const MbMotion *m;
    if (cur->parity >= 0 && l1->frame && l1->frame->codedFields == 0) {
        // A field predicted from a frame coded as a frame: two of its macroblock rows
        // hold this macroblock's rows, unless (MBAFF) that pair is a field pair.
        const int pairTop = 2 * w * (addr / w) + addr % w;
        if (l1->frame->motion[size_t(pairTop)].fieldMb) {
            m = &l1->frame->motion[size_t(pairTop + w * cur->parity)];
        } else {
            m = &l1->frame->motion[size_t(pairTop + w * (yCol / 8))];
            yM = (2 * yCol) % 16;
            *scale = kFrmToFld;
        }
    } else if (ctx_.mbaff) {
        // Table 8-8, current picture an MBAFF frame.
        const int bottom = mb_.top ? 0 : 1;
        const int pairTop = mb_.pairTop;
        // Chooses the field closer in output order to the current picture; a tie goes to the
        // bottom field.
        auto nearer = [&]() { return std::abs(l1->topPoc - cur->poc) < std::abs(l1->bottomPoc - cur->poc) ? 0 : 1; };
        if (l1->codedFields) {
            const Picture *col = l1->field[mb_.field ? bottom : nearer()].get();
            // A field has one macroblock row per pair row: with w 10, pairTop 43 maps to field
            // address 23.
            m = &col->motion[size_t(w * (pairTop / (2 * w)) + pairTop % w)];
            if (!mb_.field) {
                yM = 8 * bottom + 4 * (yCol / 8);
                *scale = kFldToFrm;
            }
        } else {
            const bool colField = l1->motion[size_t(pairTop)].fieldMb != 0;
            // With equal modes the macroblock at the same address matches line for line, so yM and
            // the one-to-one scale stay.
            if (mb_.field == colField) {
                m = &l1->motion[size_t(addr)];
            } else if (colField) {
                m = &l1->motion[size_t(pairTop + w * nearer())];
                yM = 8 * bottom + 4 * (yCol / 8);
                *scale = kFldToFrm;
            } else {
                m = &l1->motion[size_t(pairTop + w * (yCol / 8))];
                yM = (2 * yCol) % 16;
                *scale = kFrmToFld;
            }
        }
    } else if (cur->parity < 0 && l1->codedFields) {
        // A frame predicted from a field pair: the field nearer in order, half the rows.
        const Picture *top = l1->field[0].get(), *bottom = l1->field[1].get();
        const Picture *col = std::abs(top->poc - cur->poc) < std::abs(bottom->poc - cur->poc) ? top : bottom;
        m = &col->motion[size_t(w * (addr / (2 * w)) + addr % w)];
        // An even macroblock row uses the upper half of the field macroblock and an odd row the
        // lower: row 5 with yCol 12 gives 8 + 4 = 12.
        yM = 8 * ((addr / w) % 2) + 4 * (yCol / 8);
        *scale = kFldToFrm;
    } else {
        m = &l1->motion[size_t(addr)];
    }
    int b8 = (yM / 8) * 2 + xCol / 8;
    int raster = (yM / 4) * 4 + xCol / 4;
    // List 0 motion is preferred and list 1 serves only when list 0 is unused. A block with
    // neither reports reference -1 and a zero vector.
    int list = m->ref[0][b8] >= 0 ? 0 : m->ref[1][b8] >= 0 ? 1 : -1;
    if (list < 0) {
        *refIdx = -1;
        *refUid = -1;
        mv[0] = mv[1] = 0;
        return;
    }
    *refIdx = m->ref[list][b8];
    *refUid = m->refUid[list][b8];
    mv[0] = m->mv[list][raster][0];
    mv[1] = m->mv[list][raster][1];
}

// Reference indexes of the co-located slice belong to its own lists, so the picture is searched by
// uid in the current list 0. The lowest matching index wins; -1 means that the picture is not
// among the active entries.
int MotionBuilder::MapColToList0(int uidCol, VertMvScale scale) const {
    const int parity = ctx_.cur->parity;
    const bool mbaff = ctx_.mbaff;
    const bool fieldMb = mbaff && mb_.field;
    for (int i = 0; i < ctx_.sh.numRefIdxActive[0]; ++i) {
        const Picture *p = ctx_.refList[0][i];
        if (!p) continue;
        if (scale == kOneToOne && fieldMb) {
            // A field referred to: the frame holding it, then its parity against ours.
            for (int q = 0; q < 2; ++q)
                if (p->parity < 0 && p->field[q]->uid == uidCol) return (i << 1) + (q != (mb_.top ? 0 : 1) ? 1 : 0);
            continue;
        }
        if (scale == kFrmToFld && mbaff) {
            // The block referred to a whole frame; a field macroblock takes that frame's field of
            // its own parity, the even index.
            if (p->uid == uidCol) return i << 1;
            continue;
        }
        bool match;
        if (scale == kFrmToFld)  // the field of the frame referred to, of our parity
            match = p->frame && p->parity == parity && p->frame->uid == uidCol;
        else if (scale == kFldToFrm)  // the frame holding the field referred to
            match = p->parity < 0 && (p->field[0]->uid == uidCol || p->field[1]->uid == uidCol);
        else
            match = p->uid == uidCol;
        if (match) return i;
    }
    return -1;
}

// References and vectors are predicted once for the whole macroblock from neighbours outside it,
// so the result does not depend on mask or on partitions already decoded. Only the test for a
// still co-located block varies from block to block.
void MotionBuilder::DirectSpatial(unsigned mask) {
    int ref[2];
    int mvp[2][2] = {{0, 0}, {0, 0}};
    for (int list = 0; list < 2; ++list) {
        Neighbour a = GetNb(list, -1, 0), b = GetNb(list, 0, -1), c = GetNb(list, 4, -1);
        if (!c.avail) c = GetNb(list, -1, -1, true);
        // Takes the smallest index in use and ignores negative ones: (-1, 2) gives 2, (0, 3) gives
        // 0, and (-1, -1) stays -1.
        auto minPositive = [](int x, int y) { return (x >= 0 && y >= 0) ? std::min(x, y) : std::max(x, y); };
        ref[list] = minPositive(a.ref, minPositive(b.ref, c.ref));
    }
    bool zero = ref[0] < 0 && ref[1] < 0;
    // When no neighbour uses either list, both lists predict from reference 0 with zero vectors,
    // and the co-located picture need not be consulted.
    if (zero) {
        ref[0] = ref[1] = 0;
    } else {
        for (int list = 0; list < 2; ++list)
            if (ref[list] >= 0) PredMv(list, 0, 0, 4, ref[list], 0, mvp[list]);
    }
    const Picture *col = ctx_.refList[1][0];
    bool colShort = col->shortRef;
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!((mask >> b8) & 1)) continue;
        for (int list = 0; list < 2; ++list) direct_.ref[list][b8] = int8_t(ref[list]);
        for (int k = 0; k < 4; ++k) {
            // Turns quadrant and sub-block into raster order: b8 3 with k 1 gives 8 + 2 + 0 + 1 =
            // 11.
            int blk = (b8 >> 1) * 8 + (b8 & 1) * 2 + (k >> 1) * 4 + (k & 1);
            bool colZero = false;
            if (colShort && !zero) {
                int refCol, uidCol, mvCol[2];
                VertMvScale vs;
                Colocated(blk, &refCol, &uidCol, mvCol, &vs);
                // The co-located block counts as still if it uses index 0 and moves at most one
                // quarter sample each way. The vertical part is tested in the block's own units,
                // so vs is not applied.
                colZero = refCol == 0 && mvCol[0] >= -1 && mvCol[0] <= 1 && mvCol[1] >= -1 && mvCol[1] <= 1;
            }
            for (int list = 0; list < 2; ++list) {
                // Stillness clears only the vectors that point to reference 0; a list with a
                // higher index keeps its prediction.
                bool z = zero || ref[list] < 0 || (ref[list] == 0 && colZero);
                direct_.mv[list][blk][0] = int16_t(z ? 0 : mvp[list][0]);
                direct_.mv[list][blk][1] = int16_t(z ? 0 : mvp[list][1]);
            }
        }
    }
}

void MotionBuilder::DirectTemporal(unsigned mask) {
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!((mask >> b8) & 1)) continue;
        int ref0 = 0;
        for (int k = 0; k < 4; ++k) {
            int blk = (b8 >> 1) * 8 + (b8 & 1) * 2 + (k >> 1) * 4 + (k & 1);
            int refCol, uidCol, mvCol[2];
            VertMvScale vs;
            Colocated(blk, &refCol, &uidCol, mvCol, &vs);
            // Brings the vertical part to the current macroblock's lines before scaling.
            if (vs == kFrmToFld) mvCol[1] /= 2;
            if (vs == kFldToFrm) mvCol[1] *= 2;
            // The first block of the quadrant settles the list 0 reference for all four, since
            // references are stored per quadrant. A co-located block without motion leaves it at
            // 0.
            if (k == 0 && refCol >= 0) {
                ref0 = MapColToList0(uidCol, vs);
                if (ref0 < 0) {
                    ctx_.cur->error = 1;
                    ref0 = 0;
                }
            }
            // Field macroblocks of MBAFF frames have indexes that count fields, so they need the
            // table for their own parity.
            int scale =
                mb_.mbaff && mb_.field ? ctx_.directScaleFld[mb_.top ? 0 : 1][ref0 & 63] : ctx_.directScale[ref0];
            int mv0[2], mv1[2];
            for (int c = 0; c < 2; ++c) {
                // Without a usable time distance, list 0 takes the co-located vector unchanged and
                // list 1 gets zero.
                if (scale == kNoDirectScale) {
                    mv0[c] = mvCol[c];
                    mv1[c] = 0;
                } else {
                    // The co-located vector is split by time distance, with 256 as the whole:
                    // scale 128 and vector 10 give (1280 + 128) >> 8 = 5 for list 0 and 5 - 10 =
                    // -5 for list 1.
                    mv0[c] = (scale * mvCol[c] + 128) >> 8;
                    mv1[c] = mv0[c] - mvCol[c];
                }
                direct_.mv[0][blk][c] = int16_t(mv0[c]);
                direct_.mv[1][blk][c] = int16_t(mv1[c]);
            }
        }
        direct_.ref[0][b8] = int8_t(ref0);
        direct_.ref[1][b8] = 0;
    }
}

void MotionBuilder::Direct(unsigned mask) {
    if (!ctx_.refList[1][0]) {
        // No list 1 picture to take co-located motion from: damaged stream.
        ctx_.cur->error = 1;
        // All four quadrants are filled whatever the mask, so CopyDirect reads defined values for
        // each.
        for (int b8 = 0; b8 < 4; ++b8) direct_.ref[0][b8] = direct_.ref[1][b8] = 0;
        std::memset(direct_.mv, 0, sizeof(direct_.mv));
        return;
    }
    if (ctx_.sh.directSpatial)
        DirectSpatial(mask);
    else
        DirectTemporal(mask);
}

// Moves one derived quadrant into the picture and marks it decoded, so later partitions can
// predict from it. A list without a reference gets zero vectors instead of whatever direct_ holds.
void MotionBuilder::CopyDirect(int b8) {
    for (int list = 0; list < 2; ++list) {
        int ref = direct_.ref[list][b8];
        motion_->ref[list][b8] = int8_t(ref);
        for (int k = 0; k < 4; ++k) {
            int blk = (b8 >> 1) * 8 + (b8 & 1) * 2 + (k >> 1) * 4 + (k & 1);
            motion_->mv[list][blk][0] = ref >= 0 ? direct_.mv[list][blk][0] : 0;
            motion_->mv[list][blk][1] = ref >= 0 ? direct_.mv[list][blk][1] : 0;
        }
    }
    MarkDecoded((b8 & 1) * 2, (b8 >> 1) * 2, 2, 2);
}

void MotionBuilder::Partitions(const MbSyntax &rec) {
    // Clears references left in the record by earlier use; -1 is the state of a list that no
    // partition fills.
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    static const int kZero[2] = {0, 0};
    int kind = rec.kind;
    if (kind == kMbBSkip || kind == kMbBDirect16x16) {
        Direct(15);
        for (int b8 = 0; b8 < 4; ++b8) CopyDirect(b8);
        return;
    }
    // Partitions in decoding order, both lists of each before the next: a partition
    // that does not use a list still counts as decoded (reference -1) for its neighbours.
    if (kind == kMbP8x8 || kind == kMbP8x8Ref0 || kind == kMbB8x8) {
        unsigned directMask = 0;
        if (kind == kMbB8x8)
            for (int i = 0; i < 4; ++i)
                if (rec.partPred[i] == kPredDirect) directMask |= 1u << i;
        // One call can serve all direct quadrants ahead of the others because it reads only
        // outside neighbours or the co-located picture, never partitions of this macroblock.
        if (directMask) Direct(directMask);
        for (int i = 0; i < 4; ++i) {
            if ((directMask >> i) & 1) {
                CopyDirect(i);
                continue;
            }
            int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
            int shape = rec.subShape[i];
            int w = (shape == kSub8x8 || shape == kSub8x4) ? 2 : 1;
            int h = (shape == kSub8x8 || shape == kSub4x8) ? 2 : 1;
            // The reference of this 8x8 must be visible to later predictions inside it.
            for (int list = 0; list < 2; ++list)
                motion_->ref[list][i] = int8_t(((rec.partPred[i] >> list) & 1) ? rec.refIdx[list][i] : -1);
            for (int s = 0, n = NumSubParts(shape); s < n; ++s) {
                // Sub-block s advances down for 8x4, right for 4x8 and in raster order for 4x4: s
                // 3 of a 4x4 split lands at (x0 + 1, y0 + 1).
                int x = x0 + (w == 2 ? 0 : (s & 1));
                int y = y0 + (h == 2 ? 0 : (w == 2 ? s : (s >> 1)));
                for (int list = 0; list < 2; ++list) {
                    int ref = motion_->ref[list][i];
                    if (ref < 0) {
                        SetMotion(list, x, y, w, h, -1, kZero);
                        continue;
                    }
                    int mv[2];
                    PredMv(list, x, y, w, ref, 0, mv);
                    // The sum of prediction and difference is reduced to the 16 bits in which
                    // vectors are stored.
                    mv[0] = int16_t(mv[0] + rec.mvd[list][i][s][0]);
                    mv[1] = int16_t(mv[1] + rec.mvd[list][i][s][1]);
                    SetMotion(list, x, y, w, h, ref, mv);
                }
                MarkDecoded(x, y, w, h);
            }
        }
        return;
    }
    int parts = NumParts(kind);
    for (int p = 0; p < parts; ++p) {
        int x = 0, y = 0, w = 4, h = 4, shape = 0;
        if (kind == kMbP16x8 || kind == kMbB16x8) {
            // The second 16x8 part starts at block row 2; a non-zero y is also how PredMv
            // recognises it as the lower one.
            y = p * 2, h = 2, shape = 1;
        } else if (kind == kMbP8x16 || kind == kMbB8x16) {
            x = p * 2, w = 2, shape = 2;
        }
        for (int list = 0; list < 2; ++list) {
            if (!((rec.partPred[p] >> list) & 1)) {
                SetMotion(list, x, y, w, h, -1, kZero);
                continue;
            }
            int ref = rec.refIdx[list][p];
            int mv[2];
            PredMv(list, x, y, w, ref, shape, mv);
            mv[0] = int16_t(mv[0] + rec.mvd[list][p][0][0]);
            mv[1] = int16_t(mv[1] + rec.mvd[list][p][0][1]);
            SetMotion(list, x, y, w, h, ref, mv);
        }
        MarkDecoded(x, y, w, h);
    }
}

}  // namespace

// Expects the neighbour addresses in mb to be set and the neighbours' motion already in the
// current picture. Temporal direct kinds also need the tables of PrepareDirect.
void DeriveMotion(DecodeContext &ctx, const MbState &mb, const MbSyntax &rec) {
    MotionBuilder b(ctx, mb);
    if (rec.kind == kMbPSkip)
        b.Skip();
    else
        b.Partitions(rec);
}

// Fills the scale tables that DirectTemporal reads. They depend on both reference lists and on the
// current picture's order counts, so they must be rebuilt whenever one of these changes.
void PrepareDirect(DecodeContext &ctx) {
    const Picture *pic1 = ctx.refList[1][0];
    for (int i = 0; i < kMaxRefs; ++i) {
        const Picture *pic0 = ctx.refList[0][i];
        int16_t scale = kNoDirectScale;
        // A long-term reference has no meaningful time distance, and equal order counts would make
        // td zero and the division below fail; both keep kNoDirectScale.
        if (pic0 && pic1 && !pic0->longRef && pic1->poc != pic0->poc) {
            int tb = std::clamp(ctx.cur->poc - pic0->poc, -128, 127);
            int td = std::clamp(pic1->poc - pic0->poc, -128, 127);
            // For order counts 0, 4 and 8 (list 0, current, list 1), tb is 4 and td is 8, so tx is
            // 16388 / 8 = 2048 and scale is (8192 + 32) >> 6 = 128, half of 256.
            int tx = (16384 + std::abs(td / 2)) / td;
            scale = int16_t(std::clamp((tb * tx + 32) >> 6, -1024, 1023));
        }
        ctx.directScale[i] = scale;
    }
    if (!ctx.mbaff || !pic1) return;
    // Field macroblocks of MBAFF frames: the fields of our parity (8.4.1.2.3).
    for (int par = 0; par < 2; ++par) {
        const int curPoc = par ? ctx.cur->bottomPoc : ctx.cur->topPoc;
        const int poc1 = par ? pic1->bottomPoc : pic1->topPoc;
        for (int i = 0; i < 2 * kMaxRefs; ++i) {
            const Picture *pic0 = ctx.refList[0][i >> 1];
            int16_t scale = kNoDirectScale;
            if (pic0) {
                // An odd index means the field of opposite parity: for par 1, i 2 takes the bottom
                // field's count of entry 1 and i 3 its top field's.
                const int poc0 = (par ^ (i & 1)) ? pic0->bottomPoc : pic0->topPoc;
                if (!pic0->longRef && poc1 != poc0) {
                    int tb = std::clamp(curPoc - poc0, -128, 127);
                    int td = std::clamp(poc1 - poc0, -128, 127);
                    int tx = (16384 + std::abs(td / 2)) / td;
                    scale = int16_t(std::clamp((tb * tx + 32) >> 6, -1024, 1023));
                }
            }
            ctx.directScaleFld[par][i] = scale;
        }
    }
}

}  // namespace vireo::h264

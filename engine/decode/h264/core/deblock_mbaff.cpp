// Loop filter of MBAFF frames (8.7 with MbaffFrameFlag): frame and field
// macroblock pairs mixed. Macroblocks are filtered in decoding order (pairs);
// a field macroblock filters in its field's rows. Edges between a frame and a
// field macroblock (mixedModeEdgeFlag) take bS 1 where no intra or coefficient
// rule applies; the left edge of a macroblock next to a pair of the other kind
// is filtered row by row (each row's p side in whichever macroblock holds it),
// and the top edge of a top frame macroblock under a field pair twice, once per
// field. Horizontal edges of field macroblocks take bS 3 for intra.
#include <algorithm>
#include <cstdlib>

#include "deblock_strength.h"
#include "decoder.h"
#include "mb.h"
#include "mbaff.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

// Thresholds for one edge at one averaged QP. EdgeFor fills it, and either EdgeParams repacks it
// for the four-strength dsp calls or FilterLine reads it directly for single rows. Entries 0 and 4
// of tc0 stay 0, since neither strength has a table value.
struct Edge {
    int alpha, beta;
    int tc0[5];  // by bS
    bool on;
};

// Only the QP is averaged over both sides; the offsets come from q, the macroblock being filtered.
// The index is clamped after the offset is added, so QP 48 with offset 12 reads entry 51. A zero
// alpha or beta clears on, because no sample difference can be below 0.
Edge EdgeFor(int qpAv, const MbInfo &q) {
    Edge e{};
    int indexA = std::clamp(qpAv + q.alphaOffset, 0, 51);
    int indexB = std::clamp(qpAv + q.betaOffset, 0, 51);
    e.alpha = kAlpha[indexA];
    e.beta = kBeta[indexB];
    for (int b = 1; b <= 3; ++b) e.tc0[b] = kTc0[b - 1][indexA];
    e.on = e.alpha != 0 && e.beta != 0;
    return e;
}

// Expands the thresholds to one tc0 per four-sample segment. The array is filled even when the
// result is false, but callers then skip the edge.
bool EdgeParams(const Edge &e, const uint8_t bS[4], int8_t tc0[4]) {
    for (int i = 0; i < 4; ++i) tc0[i] = int8_t(bS[i] < 4 ? e.tc0[bS[i]] : 0);
    return e.on;
}

inline uint8_t Clip1(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// One line of samples across an edge: q0 at pix, p0 at pix - step.
void FilterLine(uint8_t *pix, int step, int bS, const Edge &e, bool chroma) {
    // The samples are copied into locals before anything is written, so each formula below works
    // on unfiltered values even after its neighbour has been stored. The caller must have dropped
    // bS 0 already: chroma would still get a limit of 0 + 1 and change.
    const int p0 = pix[-step], p1 = pix[-2 * step], q0 = pix[0], q1 = pix[step];
    if (!(std::abs(p0 - q0) < e.alpha && std::abs(p1 - p0) < e.beta && std::abs(q1 - q0) < e.beta)) return;
    if (chroma) {
        if (bS < 4) {
            // Chroma has no p2/q2 activity test, so the limit is simply tc0 + 1, and only the
            // sample on each side of the edge changes.
            int tc = e.tc0[bS] + 1;
            int delta = std::clamp((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3, -tc, tc);
            pix[-step] = Clip1(p0 + delta);
            pix[0] = Clip1(q0 - delta);
        } else {
            pix[-step] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
            pix[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
        }
        return;
    }
    const int p2 = pix[-3 * step], q2 = pix[2 * step];
    const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
    if (bS < 4) {
        int tc0 = e.tc0[bS];
        // Each side that is smooth up to its third sample widens the limit by one. With p1 = p0 =
        // 60, q0 = q1 = 68, tc0 = 1 and both sides smooth, tc is 3 and delta is (32 - 8 + 4) >> 3
        // = 3, giving 63 and 65.
        int tc = tc0 + (ap < e.beta) + (aq < e.beta);
        int delta = std::clamp((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3, -tc, tc);
        pix[-step] = Clip1(p0 + delta);
        pix[0] = Clip1(q0 - delta);
        // No Clip1 is needed for p1 and q1: the unclamped correction would land on the
        // rounded-down mean of p2 and the p0/q0 average, and the clamp only stops it nearer to the
        // old value, so the result stays within 0..255.
        if (ap < e.beta)
            pix[-2 * step] = uint8_t(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1, -tc0, tc0));
        if (aq < e.beta) pix[step] = uint8_t(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1, -tc0, tc0));
        return;
    }
    const int p3 = pix[-4 * step], q3 = pix[3 * step];
    // The long filter needs a small step across the edge as well as a smooth side. With alpha 40
    // the step must be below 12. The sides are decided separately, so one may change three samples
    // while the other changes one.
    const bool strong = std::abs(p0 - q0) < ((e.alpha >> 2) + 2);
    if (ap < e.beta && strong) {
        pix[-step] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        pix[-2 * step] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
        pix[-3 * step] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        pix[-step] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq < e.beta && strong) {
        pix[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        pix[step] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
        pix[2 * step] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        pix[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// bS of one block pair. mbEdge/vertical: the edge's kind; mixed: frame against field.
int Strength(const DecodeContext &ctx, const MbInfo &p, int pAddr, int pBlk, const MbInfo &q, int qAddr, int qBlk,
             bool mbEdge, bool vertical, bool mixed) {
    // The order of the tests matters: intra outranks coefficients, and these outrank the mixed
    // rule. An intra macroblock edge gets 4 if it is vertical or lies between two frame
    // macroblocks; a horizontal one touching a field macroblock gets 3.
    if (p.intra || q.intra) {
        if (!mbEdge) return 3;
        if (vertical) return 4;
        return (!p.field && !q.field) ? 4 : 3;
    }
    if (((p.cbfMask >> pBlk) & 1) || ((q.cbfMask >> qBlk) & 1)) return 2;
    // Returning here keeps MotionStrength from comparing a frame macroblock's motion with a field
    // macroblock's.
    if (mixed) return 1;
    return MotionStrength(ctx, p, pAddr, pBlk, q, qAddr, qBlk, q.field ? 2 : 4);
}

// Holds the context by reference, so the context must outlive the filter. Mb picks the edges and
// strengths of one macroblock; BlockEdge and MixedLeftEdge do the sample work.
class MbaffFilter {
public:
    explicit MbaffFilter(DecodeContext &ctx) : ctx_(ctx), w_(ctx.widthMbs) {}
    void Mb(int seq);

private:
    // With filterIdc 2 the edge to another slice is left alone; the current macroblock's setting
    // decides, not the neighbour's.
    bool Usable(const MbInfo &q, int n) const {
        const MbInfo &m = ctx_.mbs[size_t(n)];
        return ctx_.Decoded(m) && (q.filterIdc != 2 || m.slice == q.slice);
    }
    // A regular edge of 16 luma / 8 chroma samples (e: 4x4 column or row).
    void BlockEdge(const MbInfo &p, const MbInfo &q, int dir, int e, uint8_t *y, uint8_t *cb, uint8_t *cr, int sY,
                   int sC, const uint8_t bS[4]);
    void MixedLeftEdge(const MbState &mb, const MbInfo &q, uint8_t *y, uint8_t *cb, uint8_t *cr, int sY, int sC);

    DecodeContext &ctx_;
    const int w_;
};

// The plane pointers address q's top left sample and the strides are those of the rows being
// filtered, so doubled strides make the same code work on one field.
void MbaffFilter::BlockEdge(const MbInfo &p, const MbInfo &q, int dir, int e, uint8_t *y, uint8_t *cb, uint8_t *cr,
                            int sY, int sC, const uint8_t bS[4]) {
    int8_t tc0[4];
    Edge le = EdgeFor((p.qp + q.qp + 1) >> 1, q);
    if (EdgeParams(le, bS, tc0)) {
        if (dir == 0)
            ctx_.dsp.deblock_luma_v(y + e * 4, sY, le.alpha, le.beta, tc0, bS);
        else
            ctx_.dsp.deblock_luma_h(y + e * 4 * sY, sY, le.alpha, le.beta, tc0, bS);
    }
    // Chroma is 8x8 here, so only luma edges 0 and 2 have a chroma counterpart: e = 2 is luma
    // offset 8 and chroma offset 4.
    if (e & 1) return;
    for (int c = 0; c < 2; ++c) {
        Edge ce = EdgeFor((p.qpc[c] + q.qpc[c] + 1) >> 1, q);
        // Cb and Cr have separate QPs, so one plane can be off while the other still needs
        // filtering.
        if (!EdgeParams(ce, bS, tc0)) continue;
        uint8_t *base = c == 0 ? cb : cr;
        if (dir == 0)
            ctx_.dsp.deblock_chroma_v(base + e * 2, sC, ce.alpha, ce.beta, tc0, bS);
        else
            ctx_.dsp.deblock_chroma_h(base + e * 2 * sC, sC, ce.alpha, ce.beta, tc0, bS);
    }
}

void MbaffFilter::MixedLeftEdge(const MbState &mb, const MbInfo &q, uint8_t *y, uint8_t *cb, uint8_t *cr, int sY,
                                int sC) {
    uint8_t bsRow[16];
    for (int r = 0; r < 16; ++r) {
        // The samples left of the edge are simply the preceding ones in the same picture row; the
        // lookup is needed for the QP and the block index of the macroblock that owns them. Row 9
        // of that macroblock gives block (9 >> 2) * 4 + 3 = 11, in its right column.
        NbLoc l = MbaffLocate(ctx_, mb, -1, r, 16);
        const MbInfo &p = ctx_.mbs[size_t(l.addr)];
        int pBlk = (l.yM >> 2) * 4 + 3, qBlk = (r >> 2) * 4;
        int bS = Strength(ctx_, p, l.addr, pBlk, q, mb.addr, qBlk, true, true, true);
        // Stored before the skip so that the chroma loop also finds the zeros.
        bsRow[r] = uint8_t(bS);
        if (!bS) continue;
        Edge e = EdgeFor((p.qp + q.qp + 1) >> 1, q);
        if (e.on) FilterLine(y + r * sY, 1, bS, e, false);
    }
    // Chroma reuses the luma strengths. In a frame macroblock, chroma rows 0 to 7 take luma rows
    // 0, 1, 4, 5, 8, 9, 12, 13, which keeps the parity and thus the left field; in a field
    // macroblock row 5 takes luma row 10.
    for (int r = 0; r < 8; ++r) {
        // The luma row of the same field as the chroma row.
        int bS = bsRow[mb.field ? 2 * r : 4 * (r >> 1) + (r & 1)];
        if (!bS) continue;
        NbLoc l = MbaffLocate(ctx_, mb, -1, r, 8);
        const MbInfo &p = ctx_.mbs[size_t(l.addr)];
        for (int c = 0; c < 2; ++c) {
            Edge e = EdgeFor((p.qpc[c] + q.qpc[c] + 1) >> 1, q);
            if (e.on) FilterLine((c == 0 ? cb : cr) + r * sC, 1, bS, e, true);
        }
    }
}

void MbaffFilter::Mb(int seq) {
    MbState mb;
    const int pair = seq >> 1, px = pair % w_, py = pair / w_;
    const bool bottom = seq & 1;
    // Macroblocks are stored in raster order, so the bottom one of a pair lies a whole row further
    // on. With a width of 10, seq 25 is pair 12, px 2, py 1, bottom, hence address 32.
    const int addr = (2 * py + (bottom ? 1 : 0)) * w_ + px;
    const MbInfo &q = ctx_.mbs[size_t(addr)];
    if (!ctx_.Decoded(q) || q.filterIdc == 1) return;
    // Neighbour pairs for MbaffLocate (the left one only).
    mb.mbaff = true;
    mb.top = !bottom;
    mb.field = q.field != 0;
    mb.addr = addr;
    mb.pairTop = 2 * py * w_ + px;
    mb.pairA = px > 0 ? mb.pairTop - 1 : -1;
    Picture *pic = ctx_.cur;
    const int sY0 = pic->strideY, sC0 = pic->strideC;
    const bool field = q.field != 0;
    uint8_t *y0, *cb0, *cr0;
    int sY, sC;
    if (field) {
        y0 = pic->plane[0] + (32 * py + bottom) * sY0 + 16 * px;
        cb0 = pic->plane[1] + (16 * py + bottom) * sC0 + 8 * px;
        cr0 = pic->plane[2] + (16 * py + bottom) * sC0 + 8 * px;
        sY = 2 * sY0;
        sC = 2 * sC0;
    } else {
        int mby = 2 * py + bottom;
        y0 = pic->plane[0] + 16 * mby * sY0 + 16 * px;
        cb0 = pic->plane[1] + 8 * mby * sC0 + 8 * px;
        cr0 = pic->plane[2] + 8 * mby * sC0 + 8 * px;
        sY = sY0;
        sC = sC0;
    }
    // Vertical edges.
    for (int e = 0; e < 4; ++e) {
        // With the 8x8 transform, edges 1 and 3 are not block boundaries.
        if ((e & 1) && q.t8x8) continue;
        uint8_t bS[4];
        if (e == 0) {
            if (px == 0 || !Usable(q, mb.pairA)) continue;
            bool leftField = ctx_.mbs[size_t(mb.pairA)].field != 0;
            if (leftField != field) {
                MixedLeftEdge(mb, q, y0, cb0, cr0, sY, sC);
                continue;
            }
            // Both pairs are of the same kind, so the left neighbour has the same position in its
            // pair: top beside top, bottom beside bottom.
            int pAddr = addr - 1;
            const MbInfo &p = ctx_.mbs[size_t(pAddr)];
            bool any = false;
            for (int i = 0; i < 4; ++i) {
                bS[i] = uint8_t(Strength(ctx_, p, pAddr, i * 4 + 3, q, addr, i * 4, true, true, false));
                any |= bS[i] != 0;
            }
            // EdgeFor looks only at QP and offsets, so an edge whose strengths are all 0 has to be
            // dropped here.
            if (any) BlockEdge(p, q, 0, 0, y0, cb0, cr0, sY, sC, bS);
            continue;
        }
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            bS[i] = uint8_t(Strength(ctx_, q, addr, i * 4 + e - 1, q, addr, i * 4 + e, false, true, false));
            any |= bS[i] != 0;
        }
        if (any) BlockEdge(q, q, 0, e, y0, cb0, cr0, sY, sC, bS);
    }
    // Horizontal edges.
    for (int e = 0; e < 4; ++e) {
        if ((e & 1) && q.t8x8) continue;
        uint8_t bS[4];
        if (e == 0) {
            // Only a bottom frame macroblock borders its own pair. A bottom field macroblock is
            // interleaved with its top one, so it goes on to the pair above.
            if (!field && bottom) {
                // The top frame macroblock of the same pair.
                int pAddr = addr - w_;
                const MbInfo &p = ctx_.mbs[size_t(pAddr)];
                bool any = false;
                for (int i = 0; i < 4; ++i) {
                    bS[i] = uint8_t(Strength(ctx_, p, pAddr, 12 + i, q, addr, i, true, false, false));
                    any |= bS[i] != 0;
                }
                if (any) BlockEdge(p, q, 1, 0, y0, cb0, cr0, sY, sC, bS);
                continue;
            }
            if (py == 0) continue;
            const int aboveTop = mb.pairTop - 2 * w_;
            if (!Usable(q, aboveTop)) continue;
            const bool aboveField = ctx_.mbs[size_t(aboveTop)].field != 0;
            if (!field && aboveField) {
                // A frame macroblock under a field pair: each field of it against that field.
                for (int par = 0; par < 2; ++par) {
                    int pAddr = aboveTop + par * w_;
                    const MbInfo &p = ctx_.mbs[size_t(pAddr)];
                    bool any = false;
                    for (int i = 0; i < 4; ++i) {
                        bS[i] = uint8_t(Strength(ctx_, p, pAddr, 12 + i, q, addr, i, true, false, true));
                        any |= bS[i] != 0;
                    }
                    if (any)
                        BlockEdge(p, q, 1, 0, y0 + par * sY0, cb0 + par * sC0, cr0 + par * sC0, 2 * sY0, 2 * sC0, bS);
                }
                continue;
            }
            int pAddr;
            if (!field)
                pAddr = aboveTop + w_;
            else if (bottom)
                pAddr = aboveTop + w_;
            else
                pAddr = aboveField ? aboveTop : aboveTop + w_;
            // The bottom macroblock above is the neighbour except for a top field macroblock under
            // a field pair, which takes the top one to stay in its field. Under a frame pair, both
            // fields step back through lines of the bottom macroblock.
            const MbInfo &p = ctx_.mbs[size_t(pAddr)];
            bool mixed = field != aboveField;
            bool any = false;
            for (int i = 0; i < 4; ++i) {
                bS[i] = uint8_t(Strength(ctx_, p, pAddr, 12 + i, q, addr, i, true, false, mixed));
                any |= bS[i] != 0;
            }
            if (any) BlockEdge(p, q, 1, 0, y0, cb0, cr0, sY, sC, bS);
            continue;
        }
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            bS[i] = uint8_t(Strength(ctx_, q, addr, (e - 1) * 4 + i, q, addr, e * 4 + i, false, false, false));
            any |= bS[i] != 0;
        }
        if (any) BlockEdge(q, q, 1, e, y0, cb0, cr0, sY, sC, bS);
    }
}

}  // namespace

void DeblockMbaffPicture(DecodeContext &ctx) {
    // For comparisons with a decoder that skips the loop filter (ffmpeg -skip_loop_filter all).
    static const bool off = std::getenv("VIREO_MBAFF_NODEBLOCK") != nullptr;
    // The variable is read once, on the first call, and only its presence counts, not its value.
    if (off) return;
    MbaffFilter f(ctx);
    // Pair order matters: a macroblock's left and top edges work on samples its neighbours'
    // filtering has already changed.
    for (int seq = 0; seq < ctx.mbCount; ++seq) f.Mb(seq);
}

}  // namespace vireo::h264

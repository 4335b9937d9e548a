/*
 * Places a macroblock of a pair-coded frame and finds which macroblock and line hold the samples
 * around it when its own pair and the neighbouring pairs may differ in frame or field coding.
 * SetupMbaffMb turns the decoding address into positions and four pair addresses, then
 * SetMbaffField picks the sample target and refills the neighbour tables through MbaffLocate. The
 * pair addresses depend only on position and slice, so a change of mb.field needs SetMbaffField
 * alone, while InferMbaffField needs those addresses set beforehand.
 */
#include "mbaff.h"

#include "decoder.h"

namespace vireo::h264 {

namespace {

bool Avail(const DecodeContext &ctx, int addr) {
    return addr >= 0 && ctx.mbs[size_t(addr)].slice == ctx.sliceNum;
}

bool PairField(const DecodeContext &ctx, int top) {
    return ctx.mbs[size_t(top)].field != 0;
}

void FillNeighbours(const DecodeContext &ctx, MbState &mb) {
    for (int by = 0; by < 4; ++by) {
        NbLoc l = MbaffLocate(ctx, mb, -1, 4 * by, 16);
        mb.aAddr[by] = l.addr;
        mb.aRow[by] = l.addr >= 0 ? l.yM >> 2 : by;
    }
    mb.nb.a = mb.aAddr[0];
    mb.nb.b = MbaffLocate(ctx, mb, 0, -1, 16).addr;
    mb.nb.c = MbaffLocate(ctx, mb, 16, -1, 16).addr;
    NbLoc d = MbaffLocate(ctx, mb, -1, -1, 16);
    mb.nb.d = d.addr;
    mb.dRow = ((d.yM + 16) % 16) >> 2;
}

}  // namespace

NbLoc MbaffLocate(const DecodeContext &ctx, const MbState &mb, int xN, int yN, int maxH) {
    const int w = ctx.widthMbs;
    const bool frame = !mb.field, top = mb.top;
    auto second = [w](int t) { return t + w; };  // bottom macroblock of the pair at top t
    if (xN < 0 && yN < 0) {
        if (frame) {
            if (top) return {mb.pairD < 0 ? -1 : second(mb.pairD), yN};
            if (mb.pairA < 0) return {-1, yN};
            if (!PairField(ctx, mb.pairA)) return {mb.pairA, yN};
            return {second(mb.pairA), (yN + maxH) >> 1};
        }
        if (mb.pairD < 0) return {-1, yN};
        // Beside a frame pair, -1 doubles to -2 so that the line keeps the top field's parity.
        if (top) return PairField(ctx, mb.pairD) ? NbLoc{mb.pairD, yN} : NbLoc{second(mb.pairD), 2 * yN};
        return {second(mb.pairD), yN};
    }
    if (xN < 0) {
        if (yN >= maxH || mb.pairA < 0) return {-1, yN};
        const int a = mb.pairA, a1 = second(a);
        const bool af = PairField(ctx, a);
        if (frame) {
            if (top) {
                if (!af) return {a, yN};
                return {(yN & 1) ? a1 : a, yN >> 1};
            }
            if (!af) return {a1, yN};
            return {(yN & 1) ? a1 : a, (yN + maxH) >> 1};
        }
        if (top) {
            if (af) return {a, yN};
            return yN < maxH / 2 ? NbLoc{a, yN << 1} : NbLoc{a1, (yN << 1) - maxH};
        }
        if (af) return {a1, yN};
        return yN < maxH / 2 ? NbLoc{a, (yN << 1) + 1} : NbLoc{a1, (yN << 1) + 1 - maxH};
    }
    if (yN >= 0) return {-1, yN};
    if (xN < maxH) {  // maxW: 4:2:0 macroblocks are square in both planes
        if (frame) {
            if (top) return {mb.pairB < 0 ? -1 : second(mb.pairB), yN};
            return {mb.addr - w, yN};
        }
        if (mb.pairB < 0) return {-1, yN};
        if (top) return PairField(ctx, mb.pairB) ? NbLoc{mb.pairB, yN} : NbLoc{second(mb.pairB), 2 * yN};
        return {second(mb.pairB), yN};
    }
    // The pair to the right is decoded later, so a lower frame macroblock has no C.
    if (frame && !top) return {-1, yN};
    if (mb.pairC < 0) return {-1, yN};
    if (frame) return {second(mb.pairC), yN};
    if (top) return PairField(ctx, mb.pairC) ? NbLoc{mb.pairC, yN} : NbLoc{second(mb.pairC), 2 * yN};
    return {second(mb.pairC), yN};
}

bool InferMbaffField(const DecodeContext &ctx, const MbState &mb) {
    if (mb.pairA >= 0) return PairField(ctx, mb.pairA);
    if (mb.pairB >= 0) return PairField(ctx, mb.pairB);
    return false;
}

void SetMbaffField(const DecodeContext &ctx, MbState &mb, bool field) {
    mb.field = field;
    const bool bottom = !mb.top;
    if (field) {
        mb.pix = ctx.cur->field[bottom ? 1 : 0].get();
        // Both macroblocks of a pair share one row in their own fields: mby 4 and 5 both give 2.
        mb.pixY = mb.mby >> 1;
    } else {
        mb.pix = ctx.cur;
        mb.pixY = mb.mby;
    }
    FillNeighbours(ctx, mb);
}

void SetupMbaffMb(const DecodeContext &ctx, MbState &mb, int seq, bool field) {
    const int w = ctx.widthMbs;
    const int pair = seq >> 1;
    const int px = pair % w, py = pair / w;
    mb.seq = seq;
    mb.mbaff = true;
    mb.top = (seq & 1) == 0;
    mb.mbx = px;
    mb.mby = 2 * py + (seq & 1);
    // With w 10, seq 47 is pair 23: px 3, py 2, mby 5, addr 53 and pairTop 43.
    mb.addr = mb.mby * w + px;
    mb.pairTop = 2 * py * w + px;
    const int t = mb.pairTop;
    mb.pairA = px > 0 && Avail(ctx, t - 1) ? t - 1 : -1;
    mb.pairB = py > 0 && Avail(ctx, t - 2 * w) ? t - 2 * w : -1;
    mb.pairC = py > 0 && px < w - 1 && Avail(ctx, t - 2 * w + 1) ? t - 2 * w + 1 : -1;
    mb.pairD = py > 0 && px > 0 && Avail(ctx, t - 2 * w - 1) ? t - 2 * w - 1 : -1;
    SetMbaffField(ctx, mb, field);
}

}  // namespace vireo::h264

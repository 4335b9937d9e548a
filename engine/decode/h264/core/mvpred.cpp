// Motion vector prediction (8.4.1): P_Skip, the partitions of inter
// macroblocks, and the direct modes of B slices.
#include <algorithm>
#include <cstring>

#include "mb.h"

namespace vireo::h264 {

namespace {

struct Neighbour {
    bool avail;
    int ref;
    int mv[2];
};

inline int Median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

class MotionBuilder {
public:
    MotionBuilder(DecodeContext &ctx, const MbState &mb)
        : ctx_(ctx), mb_(mb), motion_(&ctx.cur->motion[size_t(mb.addr)]) {}

    void Skip();
    void Partitions(const MbSyntax &rec);

private:
    Neighbour GetNb(int list, int x, int y) const;
    void PredMv(int list, int x, int y, int w, int ref, int shape, int mv[2]) const;
    void SetMotion(int list, int x, int y, int w, int h, int ref, const int mv[2]);

    DecodeContext &ctx_;
    const MbState &mb_;
    MbMotion *motion_;
    uint16_t decoded_[2] = {0, 0};  // 4x4 blocks of this macroblock already given motion, per list
};

Neighbour MotionBuilder::GetNb(int list, int x, int y) const {
    Neighbour n{false, -1, {0, 0}};
    int addr, xx, yy;
    if (y > 3) return n;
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
        return n;
    } else {
        if (!(decoded_[list] & (1u << (y * 4 + x)))) return n;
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
    if (!c.avail) c = GetNb(list, x - 1, y - 1);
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
    if (!b.avail && !c.avail && a.avail) {
        mv[0] = a.mv[0], mv[1] = a.mv[1];
        return;
    }
    int match = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (match == 1) {
        const Neighbour &n = a.ref == ref ? a : b.ref == ref ? b : c;
        mv[0] = n.mv[0], mv[1] = n.mv[1];
        return;
    }
    mv[0] = Median(a.mv[0], b.mv[0], c.mv[0]);
    mv[1] = Median(a.mv[1], b.mv[1], c.mv[1]);
}

void MotionBuilder::SetMotion(int list, int x, int y, int w, int h, int ref, const int mv[2]) {
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            motion_->mv[list][j * 4 + i][0] = int16_t(mv[0]);
            motion_->mv[list][j * 4 + i][1] = int16_t(mv[1]);
            decoded_[list] |= uint16_t(1u << (j * 4 + i));
        }
    }
    for (int j = y >> 1; j < (y + h + 1) >> 1; ++j)
        for (int i = x >> 1; i < (x + w + 1) >> 1; ++i) motion_->ref[list][j * 2 + i] = int8_t(ref);
}

void MotionBuilder::Skip() {
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    int mv[2] = {0, 0};
    Neighbour a = GetNb(0, -1, 0), b = GetNb(0, 0, -1);
    bool zero = !a.avail || !b.avail || (a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0);
    if (!zero) PredMv(0, 0, 0, 4, 0, 0, mv);
    SetMotion(0, 0, 0, 4, 4, 0, mv);
}

void MotionBuilder::Partitions(const MbSyntax &rec) {
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    int kind = rec.kind;
    if (kind == kMbP8x8 || kind == kMbP8x8Ref0 || kind == kMbB8x8) {
        for (int list = 0; list < 2; ++list) {
            for (int i = 0; i < 4; ++i) {
                if (!((rec.partPred[i] >> list) & 1)) continue;
                int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
                int shape = rec.subShape[i];
                int w = (shape == kSub8x8 || shape == kSub8x4) ? 2 : 1;
                int h = (shape == kSub8x8 || shape == kSub4x8) ? 2 : 1;
                int ref = rec.refIdx[list][i];
                // The reference of this 8x8 must be visible to later predictions inside it.
                motion_->ref[list][i] = int8_t(ref);
                for (int s = 0, n = NumSubParts(shape); s < n; ++s) {
                    int x = x0 + (w == 2 ? 0 : (s & 1));
                    int y = y0 + (h == 2 ? 0 : (w == 2 ? s : (s >> 1)));
                    int mv[2];
                    PredMv(list, x, y, w, ref, 0, mv);
                    mv[0] = int16_t(mv[0] + rec.mvd[list][i][s][0]);
                    mv[1] = int16_t(mv[1] + rec.mvd[list][i][s][1]);
                    SetMotion(list, x, y, w, h, ref, mv);
                }
            }
        }
        return;
    }
    int parts = NumParts(kind);
    for (int list = 0; list < 2; ++list) {
        for (int p = 0; p < parts; ++p) {
            if (!((rec.partPred[p] >> list) & 1)) continue;
            int x = 0, y = 0, w = 4, h = 4, shape = 0;
            if (kind == kMbP16x8 || kind == kMbB16x8) {
                y = p * 2, h = 2, shape = 1;
            } else if (kind == kMbP8x16 || kind == kMbB8x16) {
                x = p * 2, w = 2, shape = 2;
            }
            int ref = rec.refIdx[list][p];
            int mv[2];
            PredMv(list, x, y, w, ref, shape, mv);
            mv[0] = int16_t(mv[0] + rec.mvd[list][p][0][0]);
            mv[1] = int16_t(mv[1] + rec.mvd[list][p][0][1]);
            SetMotion(list, x, y, w, h, ref, mv);
        }
    }
}

}  // namespace

void DeriveMotion(DecodeContext &ctx, const MbState &mb, const MbSyntax &rec) {
    MotionBuilder b(ctx, mb);
    if (rec.kind == kMbPSkip)
        b.Skip();
    else
        b.Partitions(rec);
}

}  // namespace vireo::h264

// Slice data and macroblock syntax (CAVLC), motion vector prediction.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cavlc.h"
#include "decoder.h"
#include "mb.h"
#include "tables.h"

namespace vireo::h264 {

namespace {

struct Neighbour {
    bool avail;
    int ref;
    int mv[2];
};

class MbDecoder {
public:
    MbDecoder(DecodeContext &ctx, BitReader &br) : ctx_(ctx), br_(br) {}

    bool Run();

private:
    void Setup(int addr);
    bool Avail(int addr) const { return addr >= 0 && ctx_.mbs[size_t(addr)].slice == ctx_.sliceNum; }
    void DecodeSkip();
    bool DecodeMacroblock();
    bool ParseIntraModes(bool t8x8);
    bool ParseInterPred(int kind);
    bool ParseResidual(int cbp, bool i16);
    bool ReadLumaBlock(int bx, int by, int startIdx, int maxCoeff, int blk, int qp, int list);
    int LumaNC(int bx, int by) const;
    int ChromaNC(int c, int bx, int by) const;
    Neighbour GetNb(int x, int y) const;
    void PredMv(int x, int y, int w, int h, int ref, int shape, int mv[2]) const;
    void SetMotion(int x, int y, int w, int h, int ref, const int mv[2]);
    void FinishInfo();

    DecodeContext &ctx_;
    BitReader &br_;
    MbState mb_;
    MbResidual res_{};
    uint16_t decodedMask_ = 0;
    MbMotion *motion_ = nullptr;
    bool t8x8_ = false;
};

void MbDecoder::Setup(int addr) {
    mb_.addr = addr;
    mb_.mbx = addr % ctx_.widthMbs;
    mb_.mby = addr / ctx_.widthMbs;
    int w = ctx_.widthMbs;
    mb_.nb.a = mb_.mbx > 0 ? addr - 1 : -1;
    mb_.nb.b = mb_.mby > 0 ? addr - w : -1;
    mb_.nb.c = (mb_.mby > 0 && mb_.mbx < w - 1) ? addr - w + 1 : -1;
    mb_.nb.d = (mb_.mby > 0 && mb_.mbx > 0) ? addr - w - 1 : -1;
    if (!Avail(mb_.nb.a)) mb_.nb.a = -1;
    if (!Avail(mb_.nb.b)) mb_.nb.b = -1;
    if (!Avail(mb_.nb.c)) mb_.nb.c = -1;
    if (!Avail(mb_.nb.d)) mb_.nb.d = -1;
    MbInfo *info = &ctx_.mbs[size_t(addr)];
    mb_.info = info;
    std::memset(info->nz, 0, sizeof(info->nz));
    std::memset(info->ipred, 2, sizeof(info->ipred));
    info->cbfMask = 0;
    info->t8x8 = 0;
    info->filterIdc = uint8_t(ctx_.sh.disableDeblock);
    info->alphaOffset = int8_t(ctx_.sh.alphaOffset);
    info->betaOffset = int8_t(ctx_.sh.betaOffset);
    motion_ = &ctx_.cur->motion[size_t(addr)];
    decodedMask_ = 0;
    t8x8_ = false;
}

void MbDecoder::FinishInfo() {
    MbInfo *info = mb_.info;
    info->qp = int8_t(info->kind == kMbIPCM ? 0 : ctx_.qp);
    for (int c = 0; c < 2; ++c) {
        int q = std::clamp(int(info->qp) + ctx_.pps.chromaQpIndexOffset[c], 0, 51);
        info->qpc[c] = int8_t(kChromaQp[q]);
    }
    for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 4; ++k) {
            int r = motion_->ref[l][k];
            Picture *p = (r >= 0 && r < kMaxRefs) ? ctx_.refList[l][r] : nullptr;
            info->refPic[l][k] = int8_t(p ? p->poolIndex : -1);
        }
    }
    info->slice = ctx_.sliceNum;
}

Neighbour MbDecoder::GetNb(int x, int y) const {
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
        if (!(decodedMask_ & (1u << (y * 4 + x)))) return n;
        n.avail = true;
        n.ref = motion_->ref[0][(y >> 1) * 2 + (x >> 1)];
        n.mv[0] = motion_->mv[0][y * 4 + x][0];
        n.mv[1] = motion_->mv[0][y * 4 + x][1];
        return n;
    }
    if (addr < 0) return n;
    const MbMotion &m = ctx_.cur->motion[size_t(addr)];
    n.avail = true;
    n.ref = m.ref[0][(yy >> 1) * 2 + (xx >> 1)];
    if (n.ref >= 0) {
        n.mv[0] = m.mv[0][yy * 4 + xx][0];
        n.mv[1] = m.mv[0][yy * 4 + xx][1];
    }
    return n;
}

inline int Median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// shape: 0 generic, 1 16x8, 2 8x16.
void MbDecoder::PredMv(int x, int y, int w, int h, int ref, int shape, int mv[2]) const {
    Neighbour a = GetNb(x - 1, y);
    Neighbour b = GetNb(x, y - 1);
    Neighbour c = GetNb(x + w, y - 1);
    if (!c.avail) c = GetNb(x - 1, y - 1);
    (void)h;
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

void MbDecoder::SetMotion(int x, int y, int w, int h, int ref, const int mv[2]) {
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            motion_->mv[0][j * 4 + i][0] = int16_t(mv[0]);
            motion_->mv[0][j * 4 + i][1] = int16_t(mv[1]);
            decodedMask_ |= uint16_t(1u << (j * 4 + i));
        }
    }
    for (int j = y >> 1; j < (y + h + 1) >> 1; ++j)
        for (int i = x >> 1; i < (x + w + 1) >> 1; ++i) motion_->ref[0][j * 2 + i] = int8_t(ref);
}

void MbDecoder::DecodeSkip() {
    MbInfo *info = mb_.info;
    info->kind = kMbPSkip;
    info->intra = 0;
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    int mv[2] = {0, 0};
    Neighbour a = GetNb(-1, 0), b = GetNb(0, -1);
    bool zero = !a.avail || !b.avail || (a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0);
    if (!zero) PredMv(0, 0, 4, 4, 0, 0, mv);
    SetMotion(0, 0, 4, 4, 0, mv);
    std::memset(motion_->ref[1], -1, sizeof(motion_->ref[1]));
    FinishInfo();
    res_.lumaMask = res_.chromaMask[0] = res_.chromaMask[1] = 0;
    ReconInter(ctx_, mb_, res_);
}

int MbDecoder::LumaNC(int bx, int by) const {
    const MbInfo *cur = mb_.info;
    int na = -1, nb = -1;
    if (bx > 0)
        na = cur->nz[by * 4 + bx - 1];
    else if (mb_.nb.a >= 0)
        na = ctx_.mbs[size_t(mb_.nb.a)].nz[by * 4 + 3];
    if (by > 0)
        nb = cur->nz[(by - 1) * 4 + bx];
    else if (mb_.nb.b >= 0)
        nb = ctx_.mbs[size_t(mb_.nb.b)].nz[12 + bx];
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    if (na >= 0) return na;
    if (nb >= 0) return nb;
    return 0;
}

int MbDecoder::ChromaNC(int c, int bx, int by) const {
    const MbInfo *cur = mb_.info;
    int base = 16 + 4 * c;
    int na = -1, nb = -1;
    if (bx > 0)
        na = cur->nz[base + by * 2];
    else if (mb_.nb.a >= 0)
        na = ctx_.mbs[size_t(mb_.nb.a)].nz[base + by * 2 + 1];
    if (by > 0)
        nb = cur->nz[base + bx];
    else if (mb_.nb.b >= 0)
        nb = ctx_.mbs[size_t(mb_.nb.b)].nz[base + 2 + bx];
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    if (na >= 0) return na;
    if (nb >= 0) return nb;
    return 0;
}

// 64-bit so that the oversized levels of damaged streams cannot overflow.
inline int64_t Dequant4(int level, int ls, int qp6) {
    int64_t v = int64_t(level) * ls;
    return qp6 >= 4 ? v * (int64_t(1) << (qp6 - 4)) : (v + (1 << (3 - qp6))) >> (4 - qp6);
}

inline int16_t Sat16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// Motion vector differences beyond the level limits only come from damaged data.
inline int Mvd(BitReader &br) {
    return std::clamp(br.Se(), -32768, 32767);
}

bool MbDecoder::ReadLumaBlock(int bx, int by, int startIdx, int maxCoeff, int blk, int qp, int list) {
    int32_t levels[16];
    uint8_t pos[16];
    int n = ReadResidualBlock(br_, LumaNC(bx, by), maxCoeff, levels, pos);
    if (n < 0) return false;
    mb_.info->nz[by * 4 + bx] = uint8_t(n);
    if (n == 0) return true;
    int qp6 = qp / 6, qm = qp % 6;
    if (t8x8_) {
        int b8 = (by >> 1) * 2 + (bx >> 1);
        int sub = (by & 1) * 2 + (bx & 1);
        const int32_t *ls = ctx_.dq.ls8[list == 0 ? 0 : 1][qm];
        for (int i = 0; i < n; ++i) {
            int r = kZigzag8x8[4 * pos[i] + sub];
            int64_t v = int64_t(levels[i]) * ls[r];
            v = qp6 >= 6 ? v * (int64_t(1) << (qp6 - 6)) : (v + (1 << (5 - qp6))) >> (6 - qp6);
            res_.luma8[b8][r] = Sat16(v);
        }
        mb_.info->cbfMask |= uint16_t(0x33u << ((by & 2) * 4 + (bx & 2)));
        res_.lumaMask |= 1u << b8;
        return true;
    }
    const int32_t *ls = ctx_.dq.ls4[list][qm];
    int16_t *dst = res_.luma[blk];
    for (int i = 0; i < n; ++i) {
        int r = kZigzag4x4[pos[i] + startIdx];
        dst[r] = Sat16(Dequant4(levels[i], ls[r], qp6));
    }
    mb_.info->cbfMask |= uint16_t(1u << blk);
    res_.lumaMask |= 1u << blk;
    return true;
}

bool MbDecoder::ParseResidual(int cbp, bool i16) {
    MbInfo *info = mb_.info;
    int qp = ctx_.qp;
    int intra = info->intra;
    int listY = intra ? 0 : 3;
    if (i16) {
        int32_t levels[16];
        uint8_t pos[16];
        int n = ReadResidualBlock(br_, LumaNC(0, 0), 16, levels, pos);
        if (n < 0) return false;
        if (n > 0) {
            int c[16] = {};
            for (int i = 0; i < n; ++i) c[kZigzag4x4[pos[i]]] = levels[i];
            // Inverse Hadamard over the 4x4 DC matrix.
            int t[16];
            for (int i = 0; i < 4; ++i) {
                int a0 = c[i * 4 + 0], a1 = c[i * 4 + 1], a2 = c[i * 4 + 2], a3 = c[i * 4 + 3];
                t[i * 4 + 0] = a0 + a1 + a2 + a3;
                t[i * 4 + 1] = a0 + a1 - a2 - a3;
                t[i * 4 + 2] = a0 - a1 - a2 + a3;
                t[i * 4 + 3] = a0 - a1 + a2 - a3;
            }
            int ls = ctx_.dq.ls4[0][qp % 6][0], qp6 = qp / 6;
            for (int j = 0; j < 4; ++j) {
                int a0 = t[0 * 4 + j], a1 = t[1 * 4 + j], a2 = t[2 * 4 + j], a3 = t[3 * 4 + j];
                int f[4] = {a0 + a1 + a2 + a3, a0 + a1 - a2 - a3, a0 - a1 - a2 + a3, a0 - a1 + a2 - a3};
                for (int i = 0; i < 4; ++i) {
                    int64_t v = int64_t(f[i]) * ls;
                    v = qp6 >= 6 ? v * (int64_t(1) << (qp6 - 6)) : (v + (1 << (5 - qp6))) >> (6 - qp6);
                    int blk = i * 4 + j;
                    res_.luma[blk][0] = Sat16(v);
                    if (v) res_.lumaMask |= 1u << blk;
                }
            }
        }
    }
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!(cbp & (1 << b8))) continue;
        for (int b4 = 0; b4 < 4; ++b4) {
            int bx = (b8 & 1) * 2 + (b4 & 1), by = (b8 >> 1) * 2 + (b4 >> 1);
            int blk = by * 4 + bx;
            bool ok = i16 ? ReadLumaBlock(bx, by, 1, 15, blk, qp, 0) : ReadLumaBlock(bx, by, 0, 16, blk, qp, listY);
            if (!ok) return false;
        }
    }
    int cbpC = cbp >> 4;
    if (cbpC) {
        int dc[2][4] = {};
        for (int c = 0; c < 2; ++c) {
            int32_t levels[16];
            uint8_t pos[16];
            int n = ReadResidualBlock(br_, -1, 4, levels, pos);
            if (n < 0) return false;
            for (int i = 0; i < n; ++i) dc[c][pos[i]] = levels[i];
        }
        for (int c = 0; c < 2; ++c) {
            int qpc = info->qpc[c];
            int ls = ctx_.dq.ls4[(intra ? 1 : 4) + c][qpc % 6][0];
            int f0 = dc[c][0] + dc[c][1] + dc[c][2] + dc[c][3];
            int f1 = dc[c][0] - dc[c][1] + dc[c][2] - dc[c][3];
            int f2 = dc[c][0] + dc[c][1] - dc[c][2] - dc[c][3];
            int f3 = dc[c][0] - dc[c][1] - dc[c][2] + dc[c][3];
            int f[4] = {f0, f1, f2, f3};
            for (int b = 0; b < 4; ++b) {
                int64_t v = (int64_t(f[b]) * ls * (int64_t(1) << (qpc / 6))) >> 5;
                res_.chroma[c][b][0] = Sat16(v);
                if (v) res_.chromaMask[c] |= 1u << b;
            }
        }
    }
    if (cbpC & 2) {
        for (int c = 0; c < 2; ++c) {
            int qpc = info->qpc[c];
            const int32_t *ls = ctx_.dq.ls4[(intra ? 1 : 4) + c][qpc % 6];
            for (int b = 0; b < 4; ++b) {
                int32_t levels[16];
                uint8_t pos[16];
                int n = ReadResidualBlock(br_, ChromaNC(c, b & 1, b >> 1), 15, levels, pos);
                if (n < 0) return false;
                info->nz[16 + 4 * c + b] = uint8_t(n);
                for (int i = 0; i < n; ++i) {
                    int r = kZigzag4x4[pos[i] + 1];
                    res_.chroma[c][b][r] = Sat16(Dequant4(levels[i], ls[r], qpc / 6));
                }
                if (n) res_.chromaMask[c] |= 1u << b;
            }
        }
    }
    return true;
}

bool MbDecoder::ParseIntraModes(bool t8x8) {
    MbInfo *info = mb_.info;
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
        else if (mb_.nb.a >= 0 && (!constrained || ctx_.mbs[size_t(mb_.nb.a)].intra))
            ma = ctx_.mbs[size_t(mb_.nb.a)].ipred[by * 4 + 3];
        if (by > 0)
            mbm = info->ipred[(by - 1) * 4 + bx];
        else if (mb_.nb.b >= 0 && (!constrained || ctx_.mbs[size_t(mb_.nb.b)].intra))
            mbm = ctx_.mbs[size_t(mb_.nb.b)].ipred[12 + bx];
        int pred = (ma < 0 || mbm < 0) ? 2 : std::min(ma, mbm);
        int mode;
        if (br_.U(1)) {
            mode = pred;
        } else {
            int rem = int(br_.U(3));
            mode = rem < pred ? rem : rem + 1;
        }
        if (t8x8) {
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) info->ipred[(by + j) * 4 + bx + i] = int8_t(mode);
        } else {
            info->ipred[by * 4 + bx] = int8_t(mode);
        }
    }
    uint32_t cm = br_.Ue();
    if (cm > 3) return false;
    mb_.chromaMode = int(cm);
    return true;
}

bool MbDecoder::ParseInterPred(int kind) {
    int numRef = ctx_.sh.numRefIdxActive[0];
    std::memset(motion_->ref, -1, sizeof(motion_->ref));
    if (kind == kMbP8x8 || kind == kMbP8x8Ref0) {
        for (int i = 0; i < 4; ++i) {
            uint32_t t = br_.Ue();
            if (t > 3) return false;
            mb_.subType[i] = int(t);
        }
        int refs[4] = {0, 0, 0, 0};
        if (numRef > 1 && kind != kMbP8x8Ref0) {
            for (int i = 0; i < 4; ++i) {
                uint32_t r = br_.Te(uint32_t(numRef - 1));
                if (r >= uint32_t(numRef)) return false;
                refs[i] = int(r);
            }
        }
        for (int i = 0; i < 4; ++i) {
            int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
            int t = mb_.subType[i];
            int w = (t == 0 || t == 1) ? 2 : 1;
            int h = (t == 0 || t == 2) ? 2 : 1;
            int n = 4 / (w * h);
            for (int s = 0; s < n; ++s) {
                int x = x0 + (w == 2 ? 0 : (s & 1));
                int y = y0 + (h == 2 ? 0 : (w == 2 ? s : (s >> 1)));
                int mv[2];
                // The ref of this 8x8 must be visible to later predictions inside it.
                motion_->ref[0][i] = int8_t(refs[i]);
                PredMv(x, y, w, h, refs[i], 0, mv);
                int dx = Mvd(br_), dy = Mvd(br_);
                mv[0] = int16_t(mv[0] + dx);
                mv[1] = int16_t(mv[1] + dy);
                SetMotion(x, y, w, h, refs[i], mv);
            }
        }
        return !br_.Overrun();
    }
    int parts = kind == kMbP16x16 ? 1 : 2;
    int refs[2] = {0, 0};
    if (numRef > 1) {
        for (int p = 0; p < parts; ++p) {
            uint32_t r = br_.Te(uint32_t(numRef - 1));
            if (r >= uint32_t(numRef)) return false;
            refs[p] = int(r);
        }
    }
    for (int p = 0; p < parts; ++p) {
        int x = 0, y = 0, w = 4, h = 4, shape = 0;
        if (kind == kMbP16x8) {
            y = p * 2, h = 2, shape = 1;
        } else if (kind == kMbP8x16) {
            x = p * 2, w = 2, shape = 2;
        }
        int mv[2];
        PredMv(x, y, w, h, refs[p], shape, mv);
        int dx = Mvd(br_), dy = Mvd(br_);
        mv[0] = int16_t(mv[0] + dx);
        mv[1] = int16_t(mv[1] + dy);
        SetMotion(x, y, w, h, refs[p], mv);
    }
    return !br_.Overrun();
}

bool MbDecoder::DecodeMacroblock() {
    MbInfo *info = mb_.info;
    uint32_t mbType = br_.Ue();
    bool pSlice = ctx_.sh.sliceType == kSliceP;
    int kind;
    int i16Type = 0;
    if (pSlice) {
        if (mbType < 5) {
            static const uint8_t kP[5] = {kMbP16x16, kMbP16x8, kMbP8x16, kMbP8x8, kMbP8x8Ref0};
            kind = kP[mbType];
        } else {
            mbType -= 5;
            kind = -1;
        }
    } else {
        kind = -1;
    }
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
    info->kind = uint8_t(kind);
    info->intra = IsIntraKind(kind);
    if (info->intra) {
        std::memset(motion_->ref, -1, sizeof(motion_->ref));
        std::memset(motion_->mv, 0, sizeof(motion_->mv));
    } else {
        std::memset(motion_->ref[1], -1, sizeof(motion_->ref[1]));
    }
    res_.lumaMask = res_.chromaMask[0] = res_.chromaMask[1] = 0;
    if (kind == kMbIPCM) {
        br_.AlignByte();
        uint8_t samples[384];
        for (int i = 0; i < 384; ++i) samples[i] = uint8_t(br_.U(8));
        if (br_.Overrun()) return false;
        std::memset(info->nz, 16, sizeof(info->nz));
        info->cbfMask = 0xffff;
        FinishInfo();
        ReconPcm(ctx_, mb_, samples);
        return true;
    }
    int cbp = 0;
    bool transform8x8Mode = ctx_.pps.transform8x8Mode;
    if (kind == kMbI4x4) {
        if (transform8x8Mode && br_.U(1)) {
            t8x8_ = true;
            kind = kMbI8x8;
            info->kind = uint8_t(kind);
        }
        if (!ParseIntraModes(t8x8_)) return false;
    } else if (kind == kMbI16x16) {
        mb_.i16Mode = (i16Type - 1) % 4;
        int cbpC = ((i16Type - 1) / 4) % 3;
        int cbpL = i16Type >= 13 ? 15 : 0;
        cbp = cbpL | (cbpC << 4);
        uint32_t cm = br_.Ue();
        if (cm > 3) return false;
        mb_.chromaMode = int(cm);
    } else {
        if (!ParseInterPred(kind)) return false;
    }
    if (kind != kMbI16x16) {
        uint32_t code = br_.Ue();
        if (code > 47) return false;
        cbp = kCbpFromCode[code][info->intra ? 0 : 1];
        if ((cbp & 15) && transform8x8Mode && !info->intra) {
            bool small = false;
            if (kind == kMbP8x8 || kind == kMbP8x8Ref0)
                for (int i = 0; i < 4; ++i) small |= mb_.subType[i] != 0;
            if (!small && br_.U(1)) t8x8_ = true;
        }
    }
    info->t8x8 = t8x8_;
    if (cbp || kind == kMbI16x16) {
        int dqp = br_.Se();
        if (dqp < -26 || dqp > 25) return false;
        ctx_.qp = (ctx_.qp + dqp + 52) % 52;
    }
    FinishInfo();
    if ((cbp || kind == kMbI16x16) && !ParseResidual(cbp, kind == kMbI16x16)) return false;
    if (info->intra)
        ReconIntra(ctx_, mb_, res_);
    else
        ReconInter(ctx_, mb_, res_);
    return true;
}

bool MbDecoder::Run() {
    int addr = ctx_.sh.firstMb;
    bool pSlice = ctx_.sh.sliceType == kSliceP;
    ctx_.qp = ctx_.sh.qp;
    for (;;) {
        if (addr >= ctx_.mbCount) return false;
        if (pSlice) {
            uint32_t run = br_.Ue();
            if (run > uint32_t(ctx_.mbCount - addr) || br_.Overrun()) return false;
            for (uint32_t i = 0; i < run; ++i) {
                Setup(addr);
                DecodeSkip();
                ++addr;
            }
            if (run > 0) {
                if (!br_.MoreRbspData()) return true;
                if (addr >= ctx_.mbCount) return false;
            }
        }
        Setup(addr);
        if (!DecodeMacroblock()) {
            // Leave the buffers clean for the next slice.
            std::memset(&res_, 0, sizeof(res_));
            mb_.info->slice = -1;
            return false;
        }
        ++addr;
        if (!br_.MoreRbspData()) return !br_.Overrun();
    }
}

}  // namespace

bool DecodeSliceData(DecodeContext &ctx, BitReader &br) {
    static_assert(sizeof(MbResidual) < 4096);
    MbDecoder dec(ctx, br);
    return dec.Run();
}

}  // namespace vireo::h264

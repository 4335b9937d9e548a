/*
 * Reads sequence and picture parameter sets from a bit reader into plain structs and works out the
 * scaling matrices that the two define together. Each parser fills a local struct and copies it
 * out at the end, so a half-read set is not handed over. Scaling lists missing from a sequence set
 * are filled in at once; those of a picture set stay as sent until ResolveScaling has both sets.
 * Fields that are not kept are still read, because the position of the later ones depends on them.
 */
#include "ps.h"

#include <cstring>

#include "tables.h"

namespace vireo::h264 {

namespace {

// Returns false on a malformed list. *useDefault set when the list asks for the default.
bool ParseScalingList(BitReader &br, uint8_t *list, int size, bool *useDefault) {
    int last = 8, next = 8;
    *useDefault = false;
    for (int j = 0; j < size; ++j) {
        // A next of 0 ends the sent values, and last repeats to the end of the list. Deltas 8 and
        // -16 give 16, then next = 0, so the whole list is 16. A first delta of -8 gives 0 at j =
        // 0, which asks for the default; the 8s stored in that case are replaced by ParseSps or
        // ResolveScaling.
        if (next != 0) {
            int delta = br.Se();
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
            *useDefault = (j == 0 && next == 0);
        }
        list[j] = uint8_t(next == 0 ? last : next);
        last = list[j];
    }
    return true;
}

const uint8_t *Default4x4(int i) {
    return i < 3 ? kDefault4x4Intra : kDefault4x4Inter;
}
const uint8_t *Default8x8(int i) {
    return (i & 1) ? kDefault8x8Inter : kDefault8x8Intra;
}

// Nothing is kept; the reads move br past the structure. The count is sent minus one, hence the <=
// below, and the cap bounds the loop at 32 passes.
void ParseHrd(BitReader &br) {
    uint32_t cpbCnt = br.Ue();
    if (cpbCnt > 31) cpbCnt = 31;
    br.U(4);
    br.U(4);
    for (uint32_t i = 0; i <= cpbCnt; ++i) {
        br.Ue();
        br.Ue();
        br.U(1);
    }
    br.U(20);
}

void ParseVui(BitReader &br, Sps *sps) {
    if (br.Flag()) {
        if (br.U(8) == 255) br.U(32);
    }
    if (br.Flag()) br.U(1);
    if (br.Flag()) {
        br.U(4);
        if (br.Flag()) br.U(24);
    }
    if (br.Flag()) {
        br.Ue();
        br.Ue();
    }
    if (br.Flag()) {
        br.U(32);
        br.U(32);
        br.U(1);
    }
    bool nal = br.Flag();
    if (nal) ParseHrd(br);
    bool vcl = br.Flag();
    if (vcl) ParseHrd(br);
    if (nal || vcl) br.U(1);
    br.U(1);
    sps->bitstreamRestriction = br.Flag();
    if (sps->bitstreamRestriction) {
        br.U(1);
        br.Ue();
        br.Ue();
        br.Ue();
        br.Ue();
        uint32_t reorder = br.Ue();
        uint32_t dec = br.Ue();
        // A cut-off or out-of-range restriction is dropped without rejecting the SPS; both limits
        // then keep their initial -1.
        if (br.Overrun() || reorder > 16 || dec > 16) {
            sps->bitstreamRestriction = false;
            return;
        }
        sps->maxNumReorderFrames = int(reorder);
        sps->maxDecFrameBuffering = int(dec);
    }
}

}  // namespace

bool ParseSps(BitReader &br, const SpsLimits &limits, Sps *out) {
    Sps s;
    s.profileIdc = int(br.U(8));
    s.constraintFlags = int(br.U(8));
    s.levelIdc = int(br.U(8));
    uint32_t id = br.Ue();
    // Cleared before the first check that can fail, so a rejected set leaves the slot invalid.
    out->valid = false;
    if (id > 31) return false;
    s.id = int(id);
    if (s.profileIdc != 66 && s.profileIdc != 77 && s.profileIdc != 100) return false;
    if (s.profileIdc == 100) {
        uint32_t cf = br.Ue();
        if (cf != 1) return false;
        s.chromaFormatIdc = 1;
        uint32_t bdl = br.Ue(), bdc = br.Ue();
        if (bdl != 0 || bdc != 0) return false;
        s.transformBypass = br.Flag();
        if (s.transformBypass) return false;
        s.scalingMatrixPresent = br.Flag();
        if (s.scalingMatrixPresent) {
            // Ascending order matters: a missing 4x4 list other than 0 and 3 copies the finished
            // list before it, so list 0 can spread to lists 1 and 2.
            for (int i = 0; i < 8; ++i) {
                s.scalingListPresent[i] = br.Flag();
                bool useDefault = false;
                if (i < 6) {
                    if (s.scalingListPresent[i]) {
                        if (!ParseScalingList(br, s.scaling4x4[i], 16, &useDefault)) return false;
                        if (useDefault) std::memcpy(s.scaling4x4[i], Default4x4(i), 16);
                    } else if (i == 0 || i == 3) {
                        std::memcpy(s.scaling4x4[i], Default4x4(i), 16);
                    } else {
                        std::memcpy(s.scaling4x4[i], s.scaling4x4[i - 1], 16);
                    }
                } else {
                    int k = i - 6;
                    if (s.scalingListPresent[i]) {
                        if (!ParseScalingList(br, s.scaling8x8[k], 64, &useDefault)) return false;
                        if (useDefault) std::memcpy(s.scaling8x8[k], Default8x8(k), 64);
                    } else {
                        std::memcpy(s.scaling8x8[k], Default8x8(k), 64);
                    }
                }
            }
            // Lists 2 to 5 repeat the first two in turn, so even ones are intra and odd ones
            // inter.
            for (int k = 2; k < 6; ++k) std::memcpy(s.scaling8x8[k], s.scaling8x8[k - 2], 64);
        }
    }
    // Without a matrix each weight is a flat 16, which ResolveScaling passes on when the PPS has
    // no matrix either.
    if (!s.scalingMatrixPresent) {
        std::memset(s.scaling4x4, 16, sizeof(s.scaling4x4));
        std::memset(s.scaling8x8, 16, sizeof(s.scaling8x8));
    }
    uint32_t lmfn = br.Ue();
    if (lmfn > 12) return false;
    // Sent minus 4, so the result is 4 to 16 bits.
    s.log2MaxFrameNum = int(lmfn) + 4;
    uint32_t pocType = br.Ue();
    if (pocType > 2) return false;
    s.pocType = int(pocType);
    if (pocType == 0) {
        uint32_t l = br.Ue();
        if (l > 12) return false;
        s.log2MaxPocLsb = int(l) + 4;
    } else if (pocType == 1) {
        s.deltaPicOrderAlwaysZero = br.Flag();
        s.offsetForNonRefPic = br.Se();
        s.offsetForTopToBottomField = br.Se();
        uint32_t n = br.Ue();
        // Keeps the writes below inside the 256 entries of offsetForRefFrame.
        if (n > 255) return false;
        s.numRefFramesInPocCycle = int(n);
        for (uint32_t i = 0; i < n; ++i) s.offsetForRefFrame[i] = br.Se();
    }
    uint32_t refs = br.Ue();
    if (refs > 16 || int(refs) > limits.maxRefFrames) return false;
    s.maxNumRefFrames = int(refs);
    s.gapsAllowed = br.Flag();
    uint32_t w = br.Ue(), h = br.Ue();
    // Checked while still unsigned, so the conversions and products below cannot overflow.
    if (w >= 1024 || h >= 1024) return false;
    s.frameMbsOnly = br.Flag();
    if (!s.frameMbsOnly) s.mbAdaptiveFrameField = br.Flag();
    s.widthMbs = int(w) + 1;
    // When field coding is possible the height is sent in units of two macroblock rows: h = 33
    // gives 34 * 2 = 68 rows, or 1088 lines.
    s.heightMbs = (int(h) + 1) * (s.frameMbsOnly ? 1 : 2);
    if (s.widthMbs > limits.maxWidthMbs || s.heightMbs > limits.maxHeightMbs) return false;
    s.direct8x8Inference = br.Flag();
    if (br.Flag()) {
        uint32_t l = br.Ue(), r = br.Ue(), t = br.Ue(), b = br.Ue();
        // A vertical crop unit is 2 luma lines, or 4 when field coding is possible. With 68
        // macroblock rows, b = 4 and a unit of 2, 8 of the 1088 lines go and 1080 remain.
        int cropUnitY = s.frameMbsOnly ? 2 : 4;
        if (l > 8192 || r > 8192 || t > 8192 || b > 8192) return false;
        s.cropLeft = int(l) * 2;
        s.cropRight = int(r) * 2;
        s.cropTop = int(t) * cropUnitY;
        s.cropBottom = int(b) * cropUnitY;
        if (s.cropLeft + s.cropRight >= s.widthMbs * 16 || s.cropTop + s.cropBottom >= s.heightMbs * 16) return false;
    }
    s.vuiPresent = br.Flag();
    if (s.vuiPresent) ParseVui(br, &s);
    // Reading past the end is forgiven when a VUI is present, so a truncated VUI does not cost the
    // whole set.
    if (br.Overrun() && !s.vuiPresent) return false;
    s.valid = true;
    *out = s;
    return true;
}

bool ParsePps(BitReader &br, const Sps *spsTable, Pps *out) {
    Pps p;
    uint32_t id = br.Ue();
    if (id > 255) return false;
    p.id = int(id);
    // A failure further down leaves the slot with this id and marked invalid.
    out->id = p.id;
    out->valid = false;
    uint32_t spsId = br.Ue();
    if (spsId > 31) return false;
    p.spsId = int(spsId);
    p.entropyCodingMode = br.Flag();
    p.bottomFieldPicOrderPresent = br.Flag();
    if (br.Ue() != 0) return false;  // slice groups
    uint32_t n0 = br.Ue(), n1 = br.Ue();
    if (n0 > 31 || n1 > 31) return false;
    p.numRefIdxDefault[0] = int(n0) + 1;
    p.numRefIdxDefault[1] = int(n1) + 1;
    p.weightedPred = br.Flag();
    p.weightedBipredIdc = int(br.U(2));
    if (p.weightedBipredIdc > 2) return false;
    int qp = br.Se(), qs = br.Se();
    if (qp < -26 || qp > 25 || qs < -26 || qs > 25) return false;
    p.picInitQp = 26 + qp;
    p.picInitQs = 26 + qs;
    int cqp = br.Se();
    if (cqp < -12 || cqp > 12) return false;
    // The second offset follows the first unless the optional tail below sends its own.
    p.chromaQpIndexOffset[0] = p.chromaQpIndexOffset[1] = cqp;
    p.deblockingFilterControlPresent = br.Flag();
    p.constrainedIntraPred = br.Flag();
    p.redundantPicCntPresent = br.Flag();
    if (br.MoreRbspData()) {
        p.transform8x8Mode = br.Flag();
        p.scalingMatrixPresent = br.Flag();
        if (p.scalingMatrixPresent) {
            // The two 8x8 lists are sent only with the 8x8 transform. Missing lists are skipped,
            // since what replaces them depends on the SPS.
            int count = 6 + 2 * int(p.transform8x8Mode);
            for (int i = 0; i < count; ++i) {
                p.scalingListPresent[i] = br.Flag();
                if (!p.scalingListPresent[i]) continue;
                bool ok = i < 6 ? ParseScalingList(br, p.scalingList4x4[i], 16, &p.useDefault[i])
                                : ParseScalingList(br, p.scalingList8x8[i - 6], 64, &p.useDefault[i]);
                if (!ok) return false;
            }
        }
        int cqp2 = br.Se();
        if (cqp2 < -12 || cqp2 > 12) return false;
        p.chromaQpIndexOffset[1] = cqp2;
    }
    if (br.Overrun()) return false;
    (void)spsTable;
    p.valid = true;
    *out = p;
    return true;
}

void ResolveScaling(const Sps &sps, const Pps &pps, uint8_t out4x4[6][16], uint8_t out8x8[6][64]) {
    if (!pps.scalingMatrixPresent) {
        std::memcpy(out4x4, sps.scaling4x4, sizeof(sps.scaling4x4));
        std::memcpy(out8x8, sps.scaling8x8, sizeof(sps.scaling8x8));
        return;
    }
    // Chooses where a missing first list falls back: to the SPS lists if the SPS sent a matrix,
    // otherwise to the defaults.
    bool ruleB = sps.scalingMatrixPresent;
    for (int i = 0; i < 6; ++i) {
        if (pps.scalingListPresent[i]) {
            std::memcpy(out4x4[i], pps.useDefault[i] ? Default4x4(i) : pps.scalingList4x4[i], 16);
        } else if (i == 0 || i == 3) {
            std::memcpy(out4x4[i], ruleB ? sps.scaling4x4[i] : Default4x4(i), 16);
        } else {
            // Copies the resolved list before it, so a default chosen for list 0 also reaches
            // lists 1 and 2 if they are missing.
            std::memcpy(out4x4[i], out4x4[i - 1], 16);
        }
    }
    for (int k = 0; k < 6; ++k) {
        int i = k + 6;
        // Only k = 0 and 1 can come from the PPS; the rest repeat them, intra at even k and inter
        // at odd k.
        if (k < 2 && pps.scalingListPresent[i]) {
            std::memcpy(out8x8[k], pps.useDefault[i] ? Default8x8(k) : pps.scalingList8x8[k], 64);
        } else if (k < 2) {
            std::memcpy(out8x8[k], ruleB ? sps.scaling8x8[k] : Default8x8(k), 64);
        } else {
            std::memcpy(out8x8[k], out8x8[k - 2], 64);
        }
    }
}

}  // namespace vireo::h264

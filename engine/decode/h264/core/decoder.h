// Shared state of the core: pictures, macroblock records and the slice being
// decoded. Split by concern over slice.cpp, dpb.cpp, mb.cpp, recon.cpp and
// deblock.cpp; H264Core (core.cpp) drives them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitreader.h"
#include "dsp/dsp.h"
#include "picture_memory.h"
#include "ps.h"

namespace vireo::h264 {

inline constexpr int kPadY = 32;
inline constexpr int kPadC = 16;
// Rows above and below a frame: twice the padding, so that each field view (every
// other row) has the full padding of its own.
inline constexpr int kPadRowsY = 2 * kPadY;
inline constexpr int kPadRowsC = 2 * kPadC;
inline constexpr int kMaxRefs = 32;
inline constexpr int kMaxMmco = 72;
inline constexpr int16_t kNoDirectScale = 0x7fff;

enum SliceType : int { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

// Macroblock kinds kept in the record; B kinds follow when B slices arrive.
enum MbKind : uint8_t {
    kMbI4x4,
    kMbI8x8,
    kMbI16x16,
    kMbIPCM,
    kMbP16x16,
    kMbP16x8,
    kMbP8x16,
    kMbP8x8,
    kMbP8x8Ref0,
    kMbPSkip,
    kMbBDirect16x16,
    kMbB16x16,
    kMbB16x8,
    kMbB8x16,
    kMbB8x8,
    kMbBSkip,
};

inline bool IsIntraKind(int k) {
    return k <= kMbIPCM;
}

// Per-macroblock record of the picture being decoded (what neighbours and the
// deblocking filter need).
struct MbInfo {
    int32_t slice;  // slice number inside the picture, -1: not decoded
    uint8_t kind;
    uint8_t intra;
    uint8_t field;  // a field macroblock (field pictures, field pairs of MBAFF frames)
    uint8_t t8x8;
    uint8_t cbp;  // coded_block_pattern (Intra16x16: as its mb_type gives)
    int8_t qp;    // QPY (0 for PCM)
    int8_t qpc[2];
    uint8_t filterIdc;   // disable_deblocking_filter_idc of its slice
    int8_t alphaOffset;  // FilterOffsetA / B of its slice
    int8_t betaOffset;
    uint16_t cbfMask;     // luma 4x4 blocks (raster bit y*4+x) holding coefficients, for bS 2
    uint8_t nz[24];       // total_coeff: luma raster 4x4 (0..15), Cb 2x2 (16..19), Cr (20..23)
    int8_t ipred[16];     // intra 4x4 / 8x8 modes, raster 4x4 (2, DC, for any other kind)
    int8_t refPic[2][4];  // pool index of the reference per 8x8 (-1: none)
    // What CABAC's context selection reads from neighbours.
    uint8_t chromaMode;        // intra_chroma_pred_mode (0 for inter and I_PCM)
    uint8_t refGt0;            // bit list * 4 + 8x8 block: ref_idx above 0 was sent for it
    uint8_t refGt1;            // the same for ref_idx above 1 (MBAFF: a field neighbour of a frame macroblock)
    uint32_t cbf;              // coded_block_flag: luma 4x4 (raster) 0..15, luma DC 16, Cb/Cr DC 17/18,
                               // Cb AC 19..22, Cr AC 23..26
    uint8_t absMvd[2][16][2];  // |mvd| per list and 4x4 block (raster), capped at 255
};

// Motion of one macroblock, kept with its picture: the co-located data of the
// direct modes. Pool slots are reused, so references are kept by identity.
struct MbMotion {
    int16_t mv[2][16][2];  // raster 4x4
    int8_t ref[2][4];      // per 8x8, -1 unused
    int32_t refUid[2][4];  // Picture::uid of each reference used, -1 none
    uint8_t fieldMb;       // a field macroblock of an MBAFF frame (vectors and indexes count fields)
};

// A decoded frame, or one field view of it. A frame owns the samples and two
// views (top, bottom: every other row, twice the stride) that fields are decoded
// into and referenced through; each view keeps its own marking, count and motion.
struct Picture {
    PictureMemory mem;
    bool memFilled = false;  // mem set to grey (the pool does it when the picture is first taken)
    uint8_t *plane[3] = {};  // top-left visible sample
    int strideY = 0, strideC = 0;
    std::unique_ptr<MbMotion[]> motionMem;
    MbMotion *motion = nullptr;  // frames: every macroblock; fields: their own half of the frame's
    int poolIndex = 0;
    int refId = 0;             // tells reference pictures apart for the loop filter (fields differ from frames)
    int parity = -1;           // -1 frame, 0 top field, 1 bottom field
    Picture *frame = nullptr;  // a field view's frame
    std::unique_ptr<Picture> field[2];  // a frame's views
    int codedFields = 0;                // bit per parity decoded as a field picture (0: coded as a frame)
    int uid = -1;                       // unique per decoded (or inferred) picture, never reused
    int poc = 0, topPoc = 0, bottomPoc = 0;
    int frameNum = 0;
    int frameNumWrap = 0;
    int pocMsb = 0;
    int longTermFrameIdx = 0;
    bool shortRef = false;
    bool longRef = false;
    bool waitingOutput = false;
    bool inDpb = false;
    bool queued = false;
    bool nonExisting = false;
    bool idr = false;
    bool mmco5 = false;
    int error = 0;
    int64_t pts = 0;
    int pictureNumber = 0;
    int period = 0;  // output period (Dpb::StartPeriod): earlier periods leave first
    int userDataSize = -1;
    uint8_t userData[256];
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool IsRef() const { return shortRef || longRef; }
};

struct Mmco {
    int op;
    int a;  // difference_of_pic_nums_minus1 / long_term_pic_num / long_term_frame_idx / max_long_term_frame_idx_plus1
    int b;  // long_term_frame_idx for op 3
};

struct PredWeight {
    int16_t lumaW, lumaO;
    int16_t chromaW[2], chromaO[2];
    bool luma, chroma;  // weight flags: values differ from the defaults
};

struct SliceHeader {
    int nalType = 0;
    int nalRefIdc = 0;
    bool idr = false;
    int firstMb = 0;
    int sliceType = 0;
    int ppsId = 0;
    int frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    int idrPicId = 0;
    int pocLsb = 0;
    int deltaPocBottom = 0;
    int deltaPoc[2] = {0, 0};
    int redundantPicCnt = 0;
    bool directSpatial = false;
    int numRefIdxActive[2] = {0, 0};
    bool modFlag[2] = {false, false};
    int modCount[2] = {0, 0};
    int modIdc[2][kMaxRefs + 1] = {};
    int modVal[2][kMaxRefs + 1] = {};
    // pred_weight_table; explicit weights of list entries without a weight flag are
    // the defaults (1 << denominator, offset 0).
    int lumaLog2Wd = 0;
    int chromaLog2Wd = 0;
    PredWeight weights[2][kMaxRefs] = {};
    bool noOutputOfPriorPics = false;
    bool longTermReference = false;
    bool adaptiveMarking = false;
    int mmcoCount = 0;
    Mmco mmco[kMaxMmco] = {};
    int cabacInitIdc = 0;
    int qp = 26;
    int disableDeblock = 0;
    int alphaOffset = 0;  // already multiplied by 2
    int betaOffset = 0;
};

// LevelScale (scaling list times normAdjust) of the current slice, [list][qp % 6][raster];
// the qp / 6 shift is applied per coefficient.
struct DequantTables {
    int32_t ls4[6][6][16];
    int32_t ls8[2][6][64];
};

struct DecodeContext {
    Dsp dsp{};
    Sps sps;  // active
    Pps pps;  // of the current slice
    SliceHeader sh;
    DequantTables dq{};
    int widthMbs = 0, heightMbs = 0, mbCount = 0;
    bool mbaff = false;  // MbaffFrameFlag of the current picture
    std::vector<MbInfo> mbs;
    Picture *cur = nullptr;
    // Slices are numbered on across pictures, so that starting a picture need not
    // mark every macroblock undecoded: MbInfo::slice below firstSlice is a slice of
    // an earlier picture.
    int sliceNum = 0;
    int firstSlice = 0;
    int decodedMbs = 0;  // macroblocks of the current picture decoded so far
    bool Decoded(const MbInfo &m) const { return m.slice >= firstSlice; }
    Picture *refList[2][kMaxRefs + 1] = {};
    // Per slice: temporal direct scaling per list 0 index (kNoDirectScale: take the
    // co-located vector as it is), and the implicit bi-prediction weight of list 1
    // per index pair (list 0 gets 64 minus it).
    int16_t directScale[kMaxRefs] = {};
    int16_t implicitW1[kMaxRefs][kMaxRefs] = {};
    // The same for the field macroblocks of MBAFF frames, per parity and field index.
    int16_t directScaleFld[2][2 * kMaxRefs] = {};
    int16_t implicitW1Fld[2][2 * kMaxRefs][2 * kMaxRefs] = {};
    // Rows of macroblocks of the current picture already through the loop filter,
    // and rows whose macroblocks have all been decoded (progressive pictures filter
    // a row as soon as the row below it is decoded, while its samples are still in
    // the cache).
    int deblockedRows = 0;
    int completeRows = 0;
    // Slice-level decode state.
    int qp = 0;
    int maxLongTermFrameIdx = -1;
};

// slice.cpp
// Returns false when the header is malformed. Only reads what is present in the
// bitstream; caller checks the support rules.
bool ParseSliceHeader(BitReader &br, int nalType, int nalRefIdc, const Sps *spsTable, const Pps *ppsTable,
                      SliceHeader *sh);
void BuildDequant(const Sps &sps, const Pps &pps, DequantTables *dq);

// mb.cpp: decodes the slice data (CAVLC) of the current slice, reconstructing
// each macroblock. Returns false if the slice data was damaged.
bool DecodeSliceData(DecodeContext &ctx, BitReader &br);

// deblock.cpp: filters what is left of the current picture.
void DeblockPicture(DecodeContext &ctx);
// After the last macroblock of a row of a progressive picture (not MBAFF): filters
// every row whose own macroblocks and those of the row below are decoded. Intra
// prediction of later rows reads only the row just above, still unfiltered.
void DeblockReadyRows(DecodeContext &ctx);
// deblock_mbaff.cpp: the loop filter of MBAFF frames (frame and field pairs mixed).
void DeblockMbaffPicture(DecodeContext &ctx);

}  // namespace vireo::h264

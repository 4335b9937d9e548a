// H264Core: drives NAL units through parameter sets, slices and the picture
// buffer, and hands out one picture per call.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cavlc.h"
#include "decoder.h"
#include "dpb.h"
#include "h264core.h"
#include "mb.h"
#include "nal.h"
#include "slice.h"
#include "vireo/deinterlace.h"

namespace vireo::h264 {

// Input bytes queue up in input_, scanner_ cuts them into NAL units, and units are handled one at
// a time until dpb_ has a picture to hand out. A unit that ProcessUnit refuses is kept, with
// haveUnit_ still set, and is handed in again at the next call. ctx_ holds what slice decoding
// needs for the current picture and is valid for that while curActive_ is set.
class H264Core {
public:
    explicit H264Core(const CoreAttributes &attrs);
    ~H264Core();
    H264Core(const H264Core &) = delete;
    H264Core &operator=(const H264Core &) = delete;
    int DecodeFrame(const uint8_t *data, int32_t len, int64_t pts, CorePicture *pic, int32_t flags);
    // Progressive pictures leave as soon as they are decoded, whatever came before.
    bool OutputsInDecodingOrder() const {
        return activeSpsId_ >= 0 && ctx_.sps.frameMbsOnly && dpb_.ReorderLimit() == 0;
    }

private:
    // Returns false when the unit must wait until the output queue has drained.
    bool ProcessUnit(const NalUnit &u);
    bool HandleSlice(const NalUnit &u);
    bool StartPicture(const SliceHeader &sh);
    void StartField(Picture *frame, Picture *view, const SliceHeader &sh);
    void BeginDecoding(Picture *target, const SliceHeader &sh);
    void FinishPicture();
    void FillFrameNumGap(const SliceHeader &sh);
    bool PairsWithOpenField(const SliceHeader &sh) const;
    void CloseOpenField();
    void PadPicture(Picture *pic);
    void ConcealMissing(Picture *pic);
    void Deliver(Picture *p, CorePicture *out);
    void DescribeFrame(Picture *p, CorePicture *out);
    void DeliverField(Picture *frame, int parity, CorePicture *out);
    bool DeinterlacePair(Picture *frame, CorePicture *out);

    SpsLimits limits_{};
    std::unique_ptr<Sps[]> spsTable_;
    std::unique_ptr<Pps[]> ppsTable_;
    NalScanner scanner_;
    std::vector<uint8_t> input_;
    size_t inputPos_ = 0;
    bool haveUnit_ = false;
    // flushPending_ stays set until the scanner, the current picture, an open field and the
    // picture buffer have been emptied. flushDraining_ then lets the queued pictures leave before
    // the end is reported.
    bool flushPending_ = false;
    bool flushDraining_ = false;
    // pts of each piece of input, by stream offset where the piece starts.
    struct PtsMark {
        uint64_t pos;
        int64_t pts;
    };
    static constexpr int kPtsMarks = 256;
    // A ring with its oldest mark at ptsHead_. When it is full, a new piece of input pushes out
    // the oldest mark.
    PtsMark ptsMarks_[kPtsMarks] = {};
    int ptsHead_ = 0, ptsCount_ = 0;
    uint64_t streamBytes_ = 0;
    int64_t PtsAt(uint64_t pos);

    Dpb dpb_;
    int frameHeightMbs_ = 0;
    // The frame whose first field was decoded and whose second has not come yet.
    Picture *openFrame_ = nullptr;
    // Whether the open frame's first field was a reference; a second field must match it to pair.
    bool openFieldRef_ = false;
    PocState poc_;
    DecodeContext ctx_;
    SliceHeader sliceHdr_;  // header being parsed
    SliceHeader lastHdr_;   // last slice seen (new picture detection)
    SliceHeader firstHdr_;  // first slice of the current picture (marking)
    bool haveLast_ = false;
    bool curActive_ = false;
    bool skipPicture_ = false;
    // frame_num of the last reference picture or gap frame, 0 after an IDR start or mmco5. Gaps
    // are measured from it.
    int prevRefFrameNum_ = 0;
    int activeSpsId_ = -1;
    int pictureCounter_ = 0;
    int uidCounter_ = 0;
    int NextUid() {
        uidCounter_ = (uidCounter_ + 1) & 0x3fffffff;
        return uidCounter_;
    }
    uint64_t unitPos_ = 0;
    uint8_t userData_[256] = {};
    // -1 until user data has arrived, which makes delivered pictures carry a null pointer instead
    // of an empty buffer.
    int userDataSize_ = -1;
    bool wholeStream_ = false;
    bool weaveFields_ = false;
    bool deinterlace_ = false;
    // The bottom field of a pair whose top field was delivered by the last call.
    Picture *pendingBottom_ = nullptr;
    // Work-mode bit 4: the kit and the frame it writes.
    HI_DEINTERLACE_HANDLE kit_ = nullptr;
    HI_DEINTERLACE_PARAM kitParam_{};
    std::vector<uint8_t> kitFrame_;
};

H264Core::~H264Core() {
    if (kit_) HI_ReleaseDeinterlace(kit_);
}

H264Core::H264Core(const CoreAttributes &attrs) {
    int w = attrs.word[2], h = attrs.word[3], refs = attrs.word[4];
    // Sizes are in macroblocks, and one out of range falls back to 120 by 68, that is 1920 by 1088
    // samples. A reference count of 0 becomes 4, a negative one 1 and one above 16 becomes 16.
    limits_.maxWidthMbs = (w < 2 || w > 352) ? 120 : w;
    limits_.maxHeightMbs = (h < 6 || h > 256) ? 68 : h;
    limits_.maxRefFrames = refs == 0 ? 4 : refs > 16 ? 16 : std::max(refs, 1);
    wholeStream_ = (attrs.word[5] & kCoreModeWholeStream) != 0;
    weaveFields_ = (attrs.word[5] & kCoreModeWeaveFields) != 0;
    // Weaving takes precedence: with both bits set, field pairs leave as interleaved frames and
    // the kit is never created.
    deinterlace_ = !weaveFields_ && (attrs.word[5] & kCoreModeDeinterlace) != 0;
    spsTable_.reset(new Sps[32]);
    ppsTable_.reset(new Pps[256]);
    DspInit(&ctx_.dsp);
    CavlcInit();
}

// A difference in any of these elements means that the slices belong to different pictures.
// nal_ref_idc counts only as zero or non-zero, so 1 against 3 is still one picture. idr_pic_id
// tells apart two IDR pictures in a row whose other elements agree.
static bool IsNewPicture(const SliceHeader &a, const SliceHeader &b) {
    return a.frameNum != b.frameNum || a.ppsId != b.ppsId || a.fieldPic != b.fieldPic ||
           a.bottomField != b.bottomField || (a.nalRefIdc == 0) != (b.nalRefIdc == 0) || a.pocLsb != b.pocLsb ||
           a.deltaPocBottom != b.deltaPocBottom || a.deltaPoc[0] != b.deltaPoc[0] || a.deltaPoc[1] != b.deltaPoc[1] ||
           a.idr != b.idr || (a.idr && b.idr && a.idrPicId != b.idrPicId);
}

bool H264Core::ProcessUnit(const NalUnit &u) {
    // rbspEndBit counts from the byte after the NAL header, which is why readers start at data +
    // 1.
    BitReader br(u.data + 1, u.rbspEndBit);
    switch (u.type) {
        case 1:
        case 5: return HandleSlice(u);
        case 6:
            // Only a message at the very start of the unit is looked at. Its length byte is cut to
            // the bytes present: a length of 200 in a unit of 103 bytes copies 100. As one byte
            // holds at most 255, the copy fits userData_.
            if (u.size >= 3 && u.data[1] == 240) {
                int size = u.data[2];
                int avail = int(u.size) - 3;
                userDataSize_ = std::min(size, std::max(avail, 0));
                if (userDataSize_ > 0) std::memcpy(userData_, u.data + 3, size_t(userDataSize_));
            }
            return true;
        case 7: {
            // The current picture and a field still waiting for its pair are finished before the
            // table entry can change.
            FinishPicture();
            CloseOpenField();
            Sps sps;
            if (ParseSps(br, limits_, &sps)) {
                spsTable_[sps.id] = sps;
            } else if (u.size >= 5) {
                // Refuse the id so slices referring to it yield nothing.
                BitReader idr(u.data + 4, u.rbspEndBit > 24 ? u.rbspEndBit - 24 : 0);
                // seq_parameter_set_id comes after three bytes of profile, constraint flags and
                // level, hence data + 4 and 24 bits less.
                uint32_t id = idr.Ue();
                if (id < 32) spsTable_[id].valid = false;
            }
            return true;
        }
        case 8: {
            Pps pps;
            if (ParsePps(br, spsTable_.get(), &pps)) {
                ppsTable_[pps.id] = pps;
            } else {
                BitReader idr(u.data + 1, u.rbspEndBit);
                // pic_parameter_set_id is the first element of the unit, so it can be read even
                // where the rest does not parse.
                uint32_t id = idr.Ue();
                if (id < 256) ppsTable_[id].valid = false;
            }
            return true;
        }
        case 9:
        case 10:
        case 11:
            // A delimiter, an end of sequence and an end of stream all end the current picture.
            // Only the end of stream gives up on a second field, since a delimiter may stand
            // between the two fields of a frame.
            FinishPicture();
            if (u.type == 11) CloseOpenField();
            return true;
        default: return true;
    }
}

// The pts of the input piece holding stream offset pos; older marks are dropped.
int64_t H264Core::PtsAt(uint64_t pos) {
    // With marks at 0, 1000 and 2500 and pos 1800, the mark at 0 is dropped and the pts of 1000 is
    // returned. Dropped marks are gone, so callers must ask for positions in ascending order.
    while (ptsCount_ > 1 && ptsMarks_[(ptsHead_ + 1) % kPtsMarks].pos <= pos) {
        ptsHead_ = (ptsHead_ + 1) % kPtsMarks;
        --ptsCount_;
    }
    return ptsCount_ > 0 ? ptsMarks_[ptsHead_].pts : 0;
}

// Parses the header, starts a picture where the header calls for one, and decodes the slice into
// ctx_.cur. lastHdr_ is updated only after both places that return false, so a retried slice is
// compared with the same header as before.
bool H264Core::HandleSlice(const NalUnit &u) {
    unitPos_ = u.streamPos;
    BitReader br(u.data + 1, u.rbspEndBit);
    SliceHeader &sh = sliceHdr_;
    if (!ParseSliceHeader(br, u.type, u.refIdc, spsTable_.get(), ppsTable_.get(), &sh)) {
        if (curActive_) ctx_.cur->error = 1;
        return true;
    }
    if (sh.redundantPicCnt > 0) return true;
    const Pps &pps = ppsTable_[sh.ppsId];
    const Sps &sps = spsTable_[pps.spsId];
    bool supported = sh.sliceType == kSliceP || sh.sliceType == kSliceB || sh.sliceType == kSliceI;
    // MBAFF frames address macroblock pairs: first_mb_in_slice counts pairs.
    const bool mbaff = !sh.fieldPic && sps.mbAdaptiveFrameField;
    if (mbaff) sh.firstMb *= 2;
    // Turns the doubled address into the raster index of the pair's top macroblock. In a picture
    // 10 macroblocks wide, pair 13 lies in pair row 1, column 3, which gives 2 * 1 * 10 + 3 = 23.
    auto firstRaster = [&]() {
        if (!mbaff) return sh.firstMb;
        int pair = sh.firstMb >> 1, w = ctx_.widthMbs;
        return 2 * (pair / w) * w + pair % w;
    };
    bool newPic = !haveLast_ || IsNewPicture(sh, lastHdr_);
    // Equal headers do not prove that it is the same picture: a first macroblock that is already
    // decoded, or lies outside the picture, also starts a new one. The range test must come first,
    // as it guards the index into mbs.
    if (!newPic && curActive_ && (sh.firstMb >= ctx_.mbCount || ctx_.Decoded(ctx_.mbs[size_t(firstRaster())])))
        newPic = true;
    if (newPic) {
        FinishPicture();
        if (!supported || !PairsWithOpenField(sh)) CloseOpenField();
        // Finishing the last picture may have queued output. It has to leave before StartPicture
        // runs, which may replace the whole pool of frames.
        if (dpb_.HasOutput()) return false;
        skipPicture_ = !supported;
        if (supported && !StartPicture(sh)) return false;
    }
    lastHdr_ = sh;
    haveLast_ = true;
    if (skipPicture_ || !supported || !curActive_) return true;
    if (sh.firstMb >= ctx_.mbCount) {
        ctx_.cur->error = 1;
        return true;
    }
    ctx_.pps = pps;
    ctx_.sh = sh;
    BuildDequant(ctx_.sps, pps, &ctx_.dq);
    // A failure here only flags the picture; the slice is still decoded. The lists come before
    // PrepareDirect and PrepareImplicitWeights because direct prediction and implicit weights
    // depend on the slice's references.
    if (!(sh.fieldPic ? BuildFieldRefLists(ctx_, dpb_) : BuildRefLists(ctx_, dpb_))) ctx_.cur->error = 1;
    if (sh.sliceType == kSliceB) {
        PrepareDirect(ctx_);
        if (pps.weightedBipredIdc == 2) PrepareImplicitWeights(ctx_);
    }
    if (!DecodeSliceData(ctx_, br)) ctx_.cur->error = 1;
    ++ctx_.sliceNum;
    // A frame whose every macroblock has arrived is finished now rather than when
    // the next picture's first slice shows up: its output does not wait a frame.
    // A field waits for what follows it (its pair decides how it is output).
    if (!sh.fieldPic && ctx_.decodedMbs == ctx_.mbCount) FinishPicture();
    return true;
}

// Returns false only while old pictures must leave before the pool is replaced. If allocation
// fails or no frame is free it returns true with skipPicture_ set, so that the picture's slices
// are consumed without being decoded.
bool H264Core::StartPicture(const SliceHeader &sh) {
    const Pps &pps = ppsTable_[sh.ppsId];
    const Sps &sps = spsTable_[pps.spsId];
    int dpbFrames = DpbFramesFor(sps);
    int poolSize = dpbFrames + 3;
    bool geometry = ctx_.widthMbs != sps.widthMbs || frameHeightMbs_ != sps.heightMbs || activeSpsId_ < 0;
    if (geometry || !dpb_.Matches(sps.widthMbs, sps.heightMbs, poolSize)) {
        CloseOpenField();
        // Allocating replaces the frames, so the pictures still waiting are queued for output, and
        // nothing is replaced until the queue is empty.
        dpb_.OutputAll();
        if (dpb_.HasOutput()) return false;
        if (!dpb_.Allocate(sps.widthMbs, sps.heightMbs, poolSize)) {
            dpb_.Clear();
            ctx_.widthMbs = ctx_.heightMbs = ctx_.mbCount = frameHeightMbs_ = 0;
            // With no active id the next picture counts as a change of geometry, and allocation is
            // tried again.
            activeSpsId_ = -1;
            skipPicture_ = true;
            return true;
        }
        ctx_.widthMbs = sps.widthMbs;
        frameHeightMbs_ = sps.heightMbs;
        ctx_.mbs.assign(size_t(sps.widthMbs * sps.heightMbs), MbInfo{});
        for (auto &m : ctx_.mbs) m.slice = -1;
        prevRefFrameNum_ = 0;
        poc_ = PocState{};
    }
    activeSpsId_ = pps.spsId;
    ctx_.sps = sps;
    dpb_.SetLimits(dpbFrames, ReorderDepthFor(sps, dpbFrames, wholeStream_));
    // A field is a picture of half the frame's rows of macroblocks.
    ctx_.heightMbs = frameHeightMbs_ >> (sh.fieldPic ? 1 : 0);
    ctx_.mbCount = ctx_.widthMbs * ctx_.heightMbs;
    // A second field goes into the other view of the open frame. It takes no new frame and skips
    // the gap check, and the frame keeps the pts, user data and picture number of its first field.
    if (sh.fieldPic && PairsWithOpenField(sh)) {
        Picture *frame = openFrame_;
        openFrame_ = nullptr;
        Picture *view = frame->field[sh.bottomField ? 1 : 0].get();
        StartField(frame, view, sh);
        return true;
    }

    int maxFrameNum = 1 << sps.log2MaxFrameNum;
    if (sh.idr) {
        prevRefFrameNum_ = 0;
    } else if (sh.frameNum != prevRefFrameNum_ && sh.frameNum != (prevRefFrameNum_ + 1) % maxFrameNum) {
        // Where gaps are not allowed, one means lost data or a jump in the input.
        if (!sps.gapsAllowed) dpb_.RestartOutputOrder();
        FillFrameNumGap(sh);
    }
    Picture *pic = dpb_.AcquireFree();
    if (!pic) {
        skipPicture_ = true;
        return true;
    }
    // Filling a gap leaves prevRefFrameNum_ one before this frame_num unless free frames ran out.
    // If they did, references are lacking and the picture is flagged.
    if (!sh.idr && sh.frameNum != prevRefFrameNum_ && sh.frameNum != (prevRefFrameNum_ + 1) % maxFrameNum)
        pic->error = 1;
    ComputePoc(sps, sh, &poc_, pic);
    pic->idr = sh.idr;
    pic->uid = NextUid();
    if (sh.fieldPic) {
        // The other field's count is unknown until it arrives.
        if (sh.bottomField)
            pic->topPoc = pic->bottomPoc;
        else
            pic->bottomPoc = pic->topPoc;
        pic->poc = sh.bottomField ? pic->bottomPoc : pic->topPoc;
        StartField(pic, pic->field[sh.bottomField ? 1 : 0].get(), sh);
    }
    pic->frameNum = sh.frameNum;
    // The picture gets the pts of the input piece in which its first slice begins, even if later
    // slices come with other pieces.
    pic->pts = PtsAt(unitPos_);
    pic->pictureNumber = pictureCounter_++;
    pic->userDataSize = userDataSize_;
    if (userDataSize_ > 0) std::memcpy(pic->userData, userData_, size_t(userDataSize_));
    pic->cropLeft = sps.cropLeft;
    pic->cropRight = sps.cropRight;
    pic->cropTop = sps.cropTop;
    pic->cropBottom = sps.cropBottom;
    if (!sh.fieldPic) BeginDecoding(pic, sh);
    return true;
}

void H264Core::FillFrameNumGap(const SliceHeader &sh) {
    const Sps &sps = ctx_.sps;
    int maxFrameNum = 1 << sps.log2MaxFrameNum;
    int missing = (sh.frameNum - prevRefFrameNum_ - 1 + maxFrameNum) % maxFrameNum;
    int keep = std::max(sps.maxNumRefFrames, 1);
    int fn = (prevRefFrameNum_ + 1) % maxFrameNum;
    if (missing > keep) {
        fn = (sh.frameNum - keep + maxFrameNum) % maxFrameNum;
        missing = keep;
    }
    for (int i = 0; i < missing; ++i, fn = (fn + 1) % maxFrameNum) {
        Picture *g = dpb_.AcquireFree();
        if (!g) break;
        // The wraps are computed relative to fn first, so that the sliding window finds the oldest
        // frame even across a wrap of frame_num. Room is made before g itself becomes a reference.
        ComputeFrameNumWraps(dpb_, fn, maxFrameNum);
        SlidingWindow(dpb_, sps.maxNumRefFrames, g);
        g->frameNum = g->frameNumWrap = fn;
        g->nonExisting = true;
        // Nothing was decoded into it: as a co-located picture it has no motion.
        for (int i = 0; i < ctx_.widthMbs * frameHeightMbs_; ++i)
            std::memset(g->motion[size_t(i)].ref, -1, sizeof(g->motion[0].ref));
        g->uid = NextUid();
        g->shortRef = true;
        for (auto &f : g->field) {
            f->shortRef = true;
            f->nonExisting = true;
            f->frameNum = fn;
            f->uid = NextUid();
            f->poc = 0;
        }
        g->poc = 0;
        // Keeps picture order counts derived from frame_num right across the gap. Going from 15 to
        // 0 with 16 numbers adds 16 to the offset.
        if (poc_.prevFrameNum > fn) poc_.prevFrameNumOffset += maxFrameNum;
        poc_.prevFrameNum = fn;
        dpb_.Store(g);
        MirrorFrameMarks(dpb_, g);
        prevRefFrameNum_ = fn;
    }
}

void H264Core::StartField(Picture *frame, Picture *view, const SliceHeader &sh) {
    // codedFields is non-zero only for a second field; for a first one StartPicture has already
    // computed the counts. The second field's own count takes the place of the value copied from
    // the first.
    if (frame->codedFields) {
        ComputePoc(ctx_.sps, sh, &poc_, frame);
        frame->poc = std::min(frame->topPoc, frame->bottomPoc);
    }
    view->poc = view->parity ? frame->bottomPoc : frame->topPoc;
    view->frameNum = sh.frameNum;
    view->uid = NextUid();
    view->error = 0;
    view->mmco5 = false;
    view->nonExisting = false;
    view->idr = sh.idr;
    view->shortRef = view->longRef = false;
    BeginDecoding(view, sh);
}

// Slices decode into target (a frame or a field view) from now on.
void H264Core::BeginDecoding(Picture *target, const SliceHeader &sh) {
    ctx_.cur = target;
    ctx_.mbaff = !sh.fieldPic && ctx_.sps.mbAdaptiveFrameField;
    ctx_.deblockedRows = ctx_.completeRows = 0;
    // Long before the numbers could wrap, they start again from a clean slate.
    if (ctx_.sliceNum > (1 << 30)) {
        for (auto &m : ctx_.mbs) m.slice = -1;
        ctx_.sliceNum = 0;
    }
    // Slice numbers run on from picture to picture, and those from firstSlice on belong to this
    // one. Macroblocks left over from earlier pictures carry lower numbers, so the table needs no
    // clearing here.
    ctx_.firstSlice = ctx_.sliceNum;
    ctx_.decodedMbs = 0;
    // Kept because later slices overwrite ctx_.sh, while reference marking in FinishPicture works
    // from the first slice's header.
    firstHdr_ = sh;
    curActive_ = true;
}

// Fields pair when the second follows the first at once with the other parity,
// the same frame_num and the same reference-ness.
bool H264Core::PairsWithOpenField(const SliceHeader &sh) const {
    // An IDR second field needs an IDR first field, but a non-IDR second field may follow an IDR
    // one.
    if (!openFrame_ || !sh.fieldPic || (sh.idr && !openFrame_->idr)) return false;
    int parity = sh.bottomField ? 1 : 0;
    return !(openFrame_->codedFields & (1 << parity)) && sh.frameNum == openFrame_->frameNum &&
           (sh.nalRefIdc != 0) == openFieldRef_;
}

// A field whose second never came is output as a frame: its rows stand in for the
// missing field's, so that the frame shows nothing stale.
void H264Core::CloseOpenField() {
    if (!openFrame_) return;
    Picture *frame = openFrame_;
    openFrame_ = nullptr;
    // Exactly one bit of codedFields is set while a frame is open: 1 means the top field was
    // decoded, 2 the bottom field.
    const Picture *have = frame->field[(frame->codedFields & 1) ? 0 : 1].get();
    Picture *missing = frame->field[(frame->codedFields & 1) ? 1 : 0].get();
    for (int c = 0; c < 3; ++c) {
        int w = ctx_.widthMbs * (c ? 8 : 16), h = frameHeightMbs_ * (c ? 4 : 8);
        int stride = c ? have->strideC : have->strideY;
        for (int y = 0; y < h; ++y) std::memcpy(missing->plane[c] + y * stride, have->plane[c] + y * stride, size_t(w));
    }
    frame->poc = have->poc;
    dpb_.Store(frame);
}

// A field is padded as a picture of its own rows: its view's padding rows are
// every other row of the frame's.
void H264Core::PadPicture(Picture *pic) {
    const bool field = pic->parity >= 0;
    for (int c = 0; c < 3; ++c) {
        int w = ctx_.widthMbs * (c ? 8 : 16), h = ctx_.heightMbs * (c ? 8 : 16);
        int pad = c ? kPadC : kPadY;
        int rows = field ? pad : (c ? kPadRowsC : kPadRowsY);
        int stride = c ? pic->strideC : pic->strideY;
        uint8_t *p = pic->plane[c];
        for (int y = 0; y < h; ++y) {
            uint8_t *row = p + y * stride;
            std::memset(row - pad, row[0], size_t(pad));
            std::memset(row + w, row[w - 1], size_t(pad));
        }
        // The sides are filled first, so copying whole padded rows up and down fills the corners
        // too.
        for (int y = 1; y <= rows; ++y) {
            std::memcpy(p - y * stride - pad, p - pad, size_t(w + 2 * pad));
            std::memcpy(p + (h - 1 + y) * stride - pad, p + (h - 1) * stride - pad, size_t(w + 2 * pad));
        }
    }
}

// Completes the current picture and stores its frame, or keeps the frame open when only its first
// field is in. Concealed samples must be there before deblocking, and padding must follow
// deblocking, because later pictures predict from the finished samples and their borders. Without
// an active picture it does nothing, so callers need not check.
void H264Core::FinishPicture() {
    if (!curActive_) return;
    curActive_ = false;
    Picture *pic = ctx_.cur;
    const bool isField = pic->parity >= 0;
    Picture *frame = isField ? pic->frame : pic;
    ConcealMissing(pic);
    DeblockPicture(ctx_);
    const SliceHeader &sh = firstHdr_;
    if (sh.nalRefIdc != 0) {
        if (isField) {
            MarkFieldReferences(ctx_, dpb_, sh, pic);
        } else {
            MarkReferences(ctx_, dpb_, sh, pic);
            MirrorFrameMarks(dpb_, pic);
        }
        PadPicture(pic);
        // After mmco5 the picture counts as having frame_num 0, and the next gap check starts from
        // there.
        prevRefFrameNum_ = pic->mmco5 ? 0 : sh.frameNum;
    }
    ctx_.cur = nullptr;
    if (!isField) {
        UpdatePocState(ctx_.sps, sh, &poc_, pic, pic->mmco5);
        // Fields decoded later may refer to this frame's fields one by one.
        for (auto &f : pic->field) {
            f->poc = f->parity ? pic->bottomPoc : pic->topPoc;
            f->frameNum = pic->frameNum;
            f->uid = NextUid();
            f->error = pic->error;
        }
        // Order counts start again at an IDR picture or mmco5 and cannot be compared with earlier
        // ones, so the new period opens before the picture is stored.
        if (sh.idr || pic->mmco5) dpb_.StartPeriod();
        dpb_.Store(pic);
        return;
    }
    // The count state follows each field (marking already set the frame's mmco5).
    UpdatePocState(ctx_.sps, sh, &poc_, frame, pic->mmco5);
    frame->error |= pic->error;
    if (pic->mmco5) {
        pic->poc = 0;
        frame->frameNum = 0;
    }
    if (sh.idr || pic->mmco5) dpb_.StartPeriod();
    frame->codedFields |= 1 << pic->parity;
    // Both parity bits are set, so the frame is whole and takes the lower of its two counts: 8 and
    // 9 give 8.
    if (frame->codedFields == 3) {
        frame->poc = std::min(frame->topPoc, frame->bottomPoc);
        dpb_.Store(frame);
        return;
    }
    frame->poc = pic->poc;
    openFrame_ = frame;
    openFieldRef_ = sh.nalRefIdc != 0;
    // The second field may predict from the first, so a reference frame goes to the buffer before
    // it is complete. Store follows once the pair is closed or given up.
    if (frame->IsRef()) dpb_.Hold(frame);
}

// Macroblocks no slice covered take the co-located samples of the latest decoded
// picture, so that pictures predicted from this one stay watchable.
void H264Core::ConcealMissing(Picture *pic) {
    if (ctx_.decodedMbs == ctx_.mbCount) return;  // nothing is missing
    Picture *src = nullptr;
    const Picture *frame = pic->parity >= 0 ? pic->frame : pic;
    // The latest in decoding order is the one with the highest pictureNumber. The frame being
    // decoded is left out, and so are gap frames, into which nothing was decoded.
    for (int i = 0; i < dpb_.Count(); ++i) {
        Picture *p = dpb_.Frame(i);
        if (p != frame && !p->nonExisting && (!src || p->pictureNumber > src->pictureNumber)) src = p;
    }
    if (src && pic->parity >= 0) src = src->field[pic->parity].get();
    for (int addr = 0; addr < ctx_.mbCount; ++addr) {
        if (ctx_.Decoded(ctx_.mbs[size_t(addr)])) continue;
        pic->error = 1;
        int mbx = addr % ctx_.widthMbs, mby = addr / ctx_.widthMbs;
        MbMotion &m = pic->motion[size_t(addr)];
        // The buffer may still hold motion from an earlier use, which later direct prediction
        // could pick up; a reference of -1 says there is none.
        std::memset(m.mv, 0, sizeof(m.mv));
        std::memset(m.ref, -1, sizeof(m.ref));
        for (int c = 0; c < 3; ++c) {
            int size = c ? 8 : 16;
            int stride = c ? pic->strideC : pic->strideY;
            uint8_t *d = pic->plane[c] + mby * size * stride + mbx * size;
            for (int y = 0; y < size; ++y) {
                // With no earlier picture to copy from, the block becomes mid-grey.
                if (src)
                    std::memcpy(d + y * stride, src->plane[c] + (mby * size + y) * stride + mbx * size, size_t(size));
                else
                    std::memset(d + y * stride, 128, size_t(size));
            }
        }
    }
}

// Frames coded as such and woven pairs leave whole. Other field pairs go through the kit if it is
// enabled; without it, or when it fails, they leave as two pictures over two calls.
void H264Core::Deliver(Picture *p, CorePicture *out) {
    DescribeFrame(p, out);
    if (p->codedFields == 0 || weaveFields_) return;
    if (deinterlace_ && DeinterlacePair(p, out)) return;
    // Top field now, bottom field at the next call.
    DeliverField(p, 0, out);
    pendingBottom_ = p;
}

// The whole frame as delivered; a field or the kit's frame then replaces what differs.
void H264Core::DescribeFrame(Picture *p, CorePicture *out) {
    out->plane[0] = p->plane[0];
    out->plane[1] = p->plane[1];
    out->plane[2] = p->plane[2];
    out->width = ctx_.widthMbs * 16;
    out->height = frameHeightMbs_ * 16;
    out->strideY = p->strideY;
    out->strideC = p->strideC;
    out->structure = 0;
    out->error = p->error;
    out->userData = p->userDataSize >= 0 ? p->userData : nullptr;
    out->userDataSize = std::max(p->userDataSize, 0);
    out->cropLeft = p->cropLeft;
    out->cropRight = p->cropRight;
    out->cropTop = p->cropTop;
    out->cropBottom = p->cropBottom;
    out->pts = p->pts;
    out->pictureNumber = p->pictureNumber;
    out->bufferIndex = p->poolIndex;
    dpb_.SetDelivered(p);
}

// Relies on DescribeFrame having filled in the rest, such as width and pts. The view's strides
// step over the other field's rows, so the height and the vertical cropping are half the frame's.
// structure is 1 for the top field and 2 for the bottom one.
void H264Core::DeliverField(Picture *frame, int parity, CorePicture *out) {
    const Picture *f = frame->field[parity].get();
    for (int c = 0; c < 3; ++c) out->plane[c] = f->plane[c];
    out->height = frameHeightMbs_ * 8;
    out->strideY = f->strideY;
    out->strideC = f->strideC;
    out->structure = parity + 1;
    out->cropTop = frame->cropTop / 2;
    out->cropBottom = frame->cropBottom / 2;
}

// Work-mode bit 4: the pair goes through the deinterlace kit here, as the module
// would do with the two fields.
bool H264Core::DeinterlacePair(Picture *frame, CorePicture *out) {
    const int w = ctx_.widthMbs * 16, h = frameHeightMbs_ * 8;
    // The kit works on fields: half the frame's height, and twice its strides because the two
    // fields' rows alternate in memory.
    const HI_DEINTERLACE_PARAM param{w, h, frame->strideY * 2, frame->strideC * 2, w, w / 2};
    if (kit_ && std::memcmp(&param, &kitParam_, sizeof param) != 0) {
        HI_ReleaseDeinterlace(kit_);
        kit_ = nullptr;
    }
    if (!kit_) {
        if (HI_InitDeinterlace(&kit_, param) != HI_DEINTERLACE_OK) return false;
        kitParam_ = param;
        kitFrame_.assign(size_t(w) * size_t(h) * 3, 0);
    }
    uint8_t *base = kitFrame_.data();
    const size_t pixels = size_t(w) * size_t(h);
    // w * h is the size of one field, so the full output frame has 2 * pixels of luma and pixels /
    // 2 in each chroma plane. For fields of 1920 by 544 that is 2088960 + 2 * 522240 = 3133440
    // bytes, the 3 * w * h allocated above.
    HI_DEINTERLACE_PLANES planes{base, base + 2 * pixels, base + 2 * pixels + pixels / 2};
    for (int parity = 0; parity < 2; ++parity) {
        const Picture *f = frame->field[parity].get();
        if (HI_Deinterlace(kit_, planes, f->plane[0], f->plane[1], f->plane[2], parity + 1) != HI_DEINTERLACE_OK)
            return false;
    }
    // out is changed only after both fields have succeeded, so that after a failure Deliver can
    // still hand out the fields themselves.
    out->plane[0] = planes.y;
    out->plane[1] = planes.u;
    out->plane[2] = planes.v;
    out->strideY = w;
    out->strideC = w / 2;
    return true;
}

// Queues the input, then works through it until one picture can leave. One input may hold several
// pictures; the remainder waits for later calls, which may come without data. Returns kCoreOk with
// a picture, kCoreNeedMore when the input is used up, and kCoreDrained when a flush has nothing
// left to give.
int H264Core::DecodeFrame(const uint8_t *data, int32_t len, int64_t pts, CorePicture *pic, int32_t flags) {
    dpb_.SetDelivered(pendingBottom_);
    std::memset(pic, 0, sizeof(*pic));
    if (data && len > 0) {
        // Used bytes are dropped at no cost when nothing is left. Otherwise the rest is moved down
        // only when the used part exceeds 1 MiB and half the buffer, which keeps such moves rare.
        if (inputPos_ == input_.size()) {
            input_.clear();
            inputPos_ = 0;
        } else if (inputPos_ > (1u << 20) && inputPos_ > input_.size() / 2) {
            input_.erase(input_.begin(), input_.begin() + std::ptrdiff_t(inputPos_));
            inputPos_ = 0;
        }
        input_.insert(input_.end(), data, data + len);
        if (ptsCount_ == kPtsMarks) {
            ptsHead_ = (ptsHead_ + 1) % kPtsMarks;
            --ptsCount_;
        }
        ptsMarks_[(ptsHead_ + ptsCount_) % kPtsMarks] = PtsMark{streamBytes_, pts};
        ++ptsCount_;
        streamBytes_ += uint64_t(len);
    }
    if (flags & kCoreFlagFlush) flushPending_ = true;
    // The bottom field leaves before any decoding. This call's input is already queued and its
    // flush remembered, so nothing is lost by returning here.
    if (Picture *p = pendingBottom_) {
        pendingBottom_ = nullptr;
        DescribeFrame(p, pic);
        DeliverField(p, 1, pic);
        return kCoreOk;
    }
    for (;;) {
        if (dpb_.HasOutput()) break;
        if (haveUnit_) {
            // On false haveUnit_ stays set, so the same unit is processed again once the output
            // has left.
            if (!ProcessUnit(scanner_.Unit())) break;
            haveUnit_ = false;
            continue;
        }
        if (inputPos_ < input_.size()) {
            bool done = false;
            inputPos_ += scanner_.Feed(input_.data() + inputPos_, input_.size() - inputPos_, &done);
            haveUnit_ = done;
            continue;
        }
        if (flushPending_) {
            // No start code follows the last unit to end it, so the scanner has to be told to
            // release it. Only after that unit is processed are the current picture, a lone field
            // and the buffered pictures pushed out, in this order.
            if (scanner_.Flush()) {
                haveUnit_ = true;
                continue;
            }
            FinishPicture();
            CloseOpenField();
            dpb_.OutputAll();
            flushPending_ = false;
            // The first slice after a flush starts a new picture whatever its header says.
            haveLast_ = false;
            if (!dpb_.HasOutput()) {
                input_.clear();
                inputPos_ = 0;
                return kCoreDrained;
            }
            flushDraining_ = true;
            continue;
        }
        break;
    }
    if (Picture *p = dpb_.PopOutput()) {
        Deliver(p, pic);
        return kCoreOk;
    }
    // The last flushed picture has left by now, and the end of the flush is reported once.
    if (flushDraining_) {
        flushDraining_ = false;
        return kCoreDrained;
    }
    return kCoreNeedMore;
}

int CoreCreate(const CoreAttributes &attrs, H264Core **out) {
    if (!out) return kCoreBadArgs;
    *out = new (std::nothrow) H264Core(attrs);
    return *out ? 0 : -4;
}

void CoreDestroy(H264Core *core) {
    delete core;
}

bool CoreOutputsInDecodingOrder(const H264Core *core) {
    return core && core->OutputsInDecodingOrder();
}

int CoreDecodeFrame(H264Core *core, const uint8_t *data, int32_t len, int64_t pts, CorePicture *pic, int32_t flags) {
    // Null pointers are turned away here, because DecodeFrame clears *pic without looking.
    if (!core || !pic) return kCoreBadArgs;
    return core->DecodeFrame(data, len, pts, pic, flags);
}

}  // namespace vireo::h264

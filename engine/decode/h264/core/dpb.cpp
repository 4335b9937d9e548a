#include "dpb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tables.h"

namespace vireo::h264 {

bool Dpb::Allocate(int widthMbs, int heightMbs, int poolSize) {
    Clear();
    pool_.clear();
    widthMbs_ = widthMbs;
    heightMbs_ = heightMbs;
    int w = widthMbs * 16, h = heightMbs * 16;
    int strideY = (w + 2 * kPadY + 31) & ~31;
    int strideC = (w / 2 + 2 * kPadC + 15) & ~15;
    size_t sizeY = size_t(strideY) * size_t(h + 2 * kPadRowsY);
    size_t sizeC = size_t(strideC) * size_t(h / 2 + 2 * kPadRowsC);
    size_t mbs = size_t(widthMbs) * size_t(heightMbs);
    for (int i = 0; i < poolSize; ++i) {
        auto pic = std::unique_ptr<Picture>(new (std::nothrow) Picture);
        if (!pic) return false;
        pic->mem = AllocatePictureMemory(sizeY + 2 * sizeC + 64);
        pic->motionMem.reset(new (std::nothrow) MbMotion[mbs]);
        for (auto &f : pic->field) f.reset(new (std::nothrow) Picture);
        if (!pic->mem || !pic->motionMem || !pic->field[0] || !pic->field[1]) return false;
        uint8_t *base = pic->mem.get();
        // Filled grey when first taken (AcquireFree): pool pictures a stream never
        // needs cost neither the writes nor the page faults.
        pic->memFilled = false;
        pic->strideY = strideY;
        pic->strideC = strideC;
        pic->plane[0] = base + size_t(kPadRowsY) * strideY + kPadY;
        pic->plane[1] = base + sizeY + size_t(kPadRowsC) * strideC + kPadC;
        pic->plane[2] = base + sizeY + sizeC + size_t(kPadRowsC) * strideC + kPadC;
        pic->motion = pic->motionMem.get();
        pic->poolIndex = i;
        pic->refId = i;
        for (int parity = 0; parity < 2; ++parity) {
            Picture *f = pic->field[parity].get();
            f->strideY = strideY * 2;
            f->strideC = strideC * 2;
            f->plane[0] = pic->plane[0] + parity * strideY;
            f->plane[1] = pic->plane[1] + parity * strideC;
            f->plane[2] = pic->plane[2] + parity * strideC;
            f->motion = pic->motion + size_t(parity) * (mbs / 2);
            f->poolIndex = i;
            f->refId = 64 + 2 * i + parity;
            f->parity = parity;
            f->frame = pic.get();
        }
        pool_.push_back(std::move(pic));
    }
    memSize_ = sizeY + 2 * sizeC + 64;
    busy_.assign(pool_.size(), false);
    frames_.reserve(pool_.size());
    return true;
}

void Dpb::SetLimits(int dpbFrames, int reorderDepth) {
    dpbFrames_ = dpbFrames;
    reorder_ = reorderDepth;
    learnedDepth_ = std::min(learnedDepth_, dpbFrames);
}

void Dpb::RestartOutputOrder() {
    haveOutput_ = false;
    recentCount_ = 0;
}

void Dpb::Clear() {
    frames_.clear();
    queueHead_ = queueCount_ = 0;
    delivered_ = nullptr;
    learnedDepth_ = 0;
    pocStep_ = 2;
    periodsStartInOrder_ = false;
    periodArrivals_ = 0;
    RestartOutputOrder();
    for (auto &p : pool_) {
        p->shortRef = p->longRef = p->waitingOutput = p->inDpb = p->queued = false;
    }
    busy_.assign(pool_.size(), false);
}

bool Dpb::InUse(const Picture *p) const {
    return p->inDpb || p->queued || p == delivered_ || busy_[size_t(p->poolIndex)];
}

Picture *Dpb::AcquireFree() {
    for (auto &p : pool_) {
        if (!InUse(p.get())) {
            busy_[size_t(p->poolIndex)] = true;
            Picture *pic = p.get();
            if (!pic->memFilled) {
                std::memset(pic->mem.get(), 128, memSize_);
                pic->memFilled = true;
            }
            pic->shortRef = pic->longRef = pic->waitingOutput = false;
            pic->nonExisting = pic->idr = pic->mmco5 = false;
            pic->codedFields = 0;
            for (auto &f : pic->field) {
                f->shortRef = f->longRef = f->nonExisting = f->mmco5 = false;
                f->error = 0;
            }
            pic->error = 0;
            pic->userDataSize = -1;
            return pic;
        }
    }
    return nullptr;
}

void Dpb::Discard(Picture *pic) {
    if (pic) busy_[size_t(pic->poolIndex)] = false;
}

void Dpb::RemoveUnused() {
    size_t n = 0;
    for (Picture *p : frames_) {
        if (p->IsRef() || p->waitingOutput) {
            frames_[n++] = p;
        } else {
            p->inDpb = false;
        }
    }
    frames_.resize(n);
}

// The waiting picture that leaves first: the lowest count of the oldest period.
Picture *Dpb::NextOut() const {
    Picture *best = nullptr;
    for (Picture *p : frames_) {
        if (p->waitingOutput &&
            (!best || p->period < best->period || (p->period == best->period && p->poc < best->poc)))
            best = p;
    }
    return best;
}

void Dpb::OutputOne() {
    Picture *best = NextOut();
    if (!best) return;
    best->waitingOutput = false;
    if (best->period != outputPeriod_) {
        // Counts start afresh in a new period: the history says nothing about them.
        RestartOutputOrder();
        outputPeriod_ = best->period;
    }
    if (!haveOutput_ || best->poc > maxOutputPoc_) maxOutputPoc_ = best->poc;
    haveOutput_ = true;
    // Newest first; the oldest entry falls off once the history is full.
    std::copy_backward(recentPoc_, recentPoc_ + std::min(recentCount_, kRecentOutputs - 1),
                       recentPoc_ + std::min(recentCount_ + 1, kRecentOutputs));
    recentPoc_[0] = best->poc;
    recentCount_ = std::min(recentCount_ + 1, kRecentOutputs);
    if (queueCount_ < kOutputQueueSize) {
        queue_[(queueHead_ + queueCount_) % kOutputQueueSize] = best;
        ++queueCount_;
        best->queued = true;
    }
    RemoveUnused();
}

void Dpb::OutputAll() {
    for (;;) {
        bool any = false;
        for (Picture *p : frames_) any |= p->waitingOutput;
        if (!any) break;
        OutputOne();
    }
    RemoveUnused();
    RestartOutputOrder();
}

// A picture that comes after a later one has already left shows the stream
// reorders deeper than assumed: hold back as many pictures as it came too late
// for, and take the stream's step from the counts around it.
void Dpb::LearnFromArrival(const Picture *pic) {
    if (!haveOutput_ || pic->period != outputPeriod_ || pic->poc >= maxOutputPoc_) return;
    int later = 0;
    int nearest = pocStep_;
    for (int i = 0; i < recentCount_; ++i) {
        later += recentPoc_[i] > pic->poc;
        const int d = std::abs(recentPoc_[i] - pic->poc);
        if (d > 0) nearest = std::min(nearest, d);
    }
    learnedDepth_ = std::min(std::max(learnedDepth_, later), dpbFrames_);
    pocStep_ = nearest;
}

// The second picture of a period tells whether the stream puts pictures that
// count below the period's first (below an IDR's 0) after it.
void Dpb::LearnPeriodStart(const Picture *pic) {
    if (periodArrivals_ == 0) {
        periodFirstPoc_ = pic->poc;
    } else if (periodArrivals_ == 1 || pic->poc < periodFirstPoc_) {
        periodsStartInOrder_ = pic->poc > periodFirstPoc_;
    }
    ++periodArrivals_;
}

// Nothing of the current period has left yet: its lowest picture may go once a
// picture that arrived after it counts higher, or at once where the stream's
// periods have started in order.
bool Dpb::FirstOfPeriodMayLeave(const Picture *best) const {
    if (periodsStartInOrder_) return true;
    for (const Picture *p : frames_)
        if (p->waitingOutput && p->pictureNumber > best->pictureNumber && p->poc > best->poc) return true;
    return false;
}

bool Dpb::MayLeave(const Picture *best, int waiting) {
    if (reorder_ != kLearnReorder) return waiting > reorder_;
    // Nothing can join an earlier period any more: only the depth holds it back.
    if (best->period != period_) return waiting > learnedDepth_;
    if (!haveOutput_ || best->period != outputPeriod_) return FirstOfPeriodMayLeave(best) && waiting > learnedDepth_;
    if (best->poc < maxOutputPoc_) return true;  // already late: holding it back helps nothing
    if (best->poc - maxOutputPoc_ <= pocStep_) return waiting > learnedDepth_;
    // A gap before it. Reordered streams fill a gap with the very next pictures;
    // when two have come since and all count higher, the stream's step is wider.
    int newer = 0;
    for (const Picture *p : frames_) {
        if (!p->waitingOutput || p == best || p->pictureNumber < best->pictureNumber) continue;
        if (p->poc < best->poc) return false;
        ++newer;
    }
    if (newer < 2) return false;
    pocStep_ = best->poc - maxOutputPoc_;
    return true;
}

void Dpb::UnmarkAll() {
    for (Picture *p : frames_) {
        p->shortRef = p->longRef = false;
        for (auto &f : p->field) f->shortRef = f->longRef = false;
    }
    RemoveUnused();
}

void Dpb::Store(Picture *pic) {
    busy_[size_t(pic->poolIndex)] = false;
    RemoveUnused();
    if (pic->nonExisting) {
        pic->waitingOutput = false;
    } else {
        pic->waitingOutput = true;
    }
    if (!pic->IsRef() && !pic->waitingOutput) return;
    pic->period = period_;
    if (pic->waitingOutput && reorder_ == kLearnReorder) {
        LearnFromArrival(pic);
        LearnPeriodStart(pic);
    }
    Hold(pic);
    // One picture in lets at most one out (unless the buffer is full): a caller
    // that takes one picture per access unit then never loses one, and pictures
    // that may leave together spread over the next arrivals.
    int allowance = pic->waitingOutput ? 1 : 0;
    for (;;) {
        int waiting = 0;
        for (Picture *p : frames_) waiting += p->waitingOutput;
        Picture *best = NextOut();
        if (!best) break;
        // A full buffer must let one go. Once one left for this arrival, a second
        // would be lost to a caller taking one per access unit: the pool's spare
        // frame holds it until the next arrival.
        if (int(frames_.size()) > dpbFrames_ + (allowance == 0 ? 1 : 0)) {
            // A gap still open before it was not going to be filled.
            if (reorder_ == kLearnReorder && haveOutput_ && best->period == outputPeriod_ &&
                best->poc - maxOutputPoc_ > pocStep_)
                pocStep_ = best->poc - maxOutputPoc_;
            OutputOne();
            allowance = std::max(allowance - 1, 0);
            continue;
        }
        if (allowance == 0 || !MayLeave(best, waiting)) break;
        OutputOne();
        --allowance;
    }
    // A broken stream may hold more references than the buffer: drop the oldest short-term one.
    while (int(frames_.size()) > dpbFrames_ + 1) {
        Picture *victim = nullptr;
        for (Picture *p : frames_) {
            if (p != pic && p->shortRef && !p->waitingOutput && (!victim || p->frameNumWrap < victim->frameNumWrap))
                victim = p;
        }
        if (!victim) break;
        victim->shortRef = false;
        RemoveUnused();
    }
}

Picture *Dpb::PopOutput() {
    if (queueCount_ == 0) return nullptr;
    Picture *p = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % kOutputQueueSize;
    --queueCount_;
    p->queued = false;
    return p;
}

int DpbFramesFor(const Sps &sps) {
    int mbs = sps.widthMbs * sps.heightMbs;
    int maxDpbMbs = MaxDpbMbsForLevel(sps.levelIdc, (sps.constraintFlags & 0x10) != 0);
    int frames = maxDpbMbs > 0 && mbs > 0 ? maxDpbMbs / mbs : 16;
    frames = std::clamp(frames, 1, 16);
    if (sps.bitstreamRestriction && sps.maxDecFrameBuffering >= 0) frames = std::max(sps.maxDecFrameBuffering, 1);
    frames = std::max(frames, sps.maxNumRefFrames);
    return std::min(frames, 16);
}

int ReorderDepthFor(const Sps &sps, int dpbFrames, bool wholeStream) {
    if (sps.pocType == 2) return 0;  // output order is decoding order
    if (sps.bitstreamRestriction && sps.maxNumReorderFrames >= 0) return std::min(sps.maxNumReorderFrames, dpbFrames);
    if (wholeStream) return dpbFrames;
    // Baseline has no B slices; constraint_set0 puts a stream under Baseline's rules,
    // and constraint_set5 says Main, Extended or High uses none.
    const int flags = sps.constraintFlags;
    const bool mainFamily = sps.profileIdc == 77 || sps.profileIdc == 88 || sps.profileIdc == 100;
    if (sps.profileIdc == 66 || (flags & 0x80) != 0 || (mainFamily && (flags & 0x04) != 0)) return 0;
    return kLearnReorder;
}

namespace {
// Damaged streams can push the counters anywhere; keep them far from overflow.
constexpr int64_t kPocLimit = int64_t(1) << 28;
int ClampPoc(int64_t v) {
    return int(std::clamp(v, -kPocLimit, kPocLimit));
}
}  // namespace

void ComputePoc(const Sps &sps, const SliceHeader &sh, PocState *st, Picture *pic) {
    int maxFrameNum = 1 << sps.log2MaxFrameNum;
    if (sps.pocType == 0) {
        int prevMsb = st->prevPocMsb, prevLsb = st->prevPocLsb;
        if (sh.idr) prevMsb = prevLsb = 0;
        int maxLsb = 1 << sps.log2MaxPocLsb;
        int lsb = sh.pocLsb;
        int msb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        else
            msb = prevMsb;
        msb = ClampPoc(msb);
        if (!sh.fieldPic) {
            pic->topPoc = ClampPoc(int64_t(msb) + lsb);
            pic->bottomPoc = ClampPoc(int64_t(pic->topPoc) + sh.deltaPocBottom);
        } else if (!sh.bottomField) {
            pic->topPoc = ClampPoc(int64_t(msb) + lsb);
        } else {
            pic->bottomPoc = ClampPoc(int64_t(msb) + lsb);
        }
        st->frameNumOffset = 0;
        pic->pocMsb = msb;
    } else {
        int offset;
        int prevOffset = st->prevHadMmco5 ? 0 : st->prevFrameNumOffset;
        if (sh.idr)
            offset = 0;
        else if (st->prevFrameNum > sh.frameNum)
            offset = prevOffset + maxFrameNum;
        else
            offset = prevOffset;
        offset = ClampPoc(offset);
        st->frameNumOffset = offset;
        if (sps.pocType == 1) {
            int n = sps.numRefFramesInPocCycle;
            int absFrameNum = n != 0 ? offset + sh.frameNum : 0;
            if (sh.nalRefIdc == 0 && absFrameNum > 0) --absFrameNum;
            int64_t expected = 0;
            if (absFrameNum > 0) {
                int64_t deltaPerCycle = 0;
                for (int i = 0; i < n; ++i) deltaPerCycle += sps.offsetForRefFrame[i];
                int cycleCnt = (absFrameNum - 1) / n;
                int inCycle = (absFrameNum - 1) % n;
                expected = int64_t(cycleCnt) * deltaPerCycle;
                for (int i = 0; i <= inCycle; ++i) expected += sps.offsetForRefFrame[i];
            }
            if (sh.nalRefIdc == 0) expected += sps.offsetForNonRefPic;
            if (!sh.fieldPic) {
                pic->topPoc = ClampPoc(expected + sh.deltaPoc[0]);
                pic->bottomPoc =
                    ClampPoc(int64_t(pic->topPoc) + sps.offsetForTopToBottomField + int64_t(sh.deltaPoc[1]));
            } else if (!sh.bottomField) {
                pic->topPoc = ClampPoc(expected + sh.deltaPoc[0]);
            } else {
                pic->bottomPoc = ClampPoc(expected + sps.offsetForTopToBottomField + sh.deltaPoc[0]);
            }
        } else {
            int64_t t = sh.idr ? 0 : 2 * (int64_t(offset) + sh.frameNum) - (sh.nalRefIdc == 0 ? 1 : 0);
            if (!sh.fieldPic || !sh.bottomField) pic->topPoc = ClampPoc(t);
            if (!sh.fieldPic || sh.bottomField) pic->bottomPoc = ClampPoc(t);
        }
    }
    if (!sh.fieldPic) pic->poc = std::min(pic->topPoc, pic->bottomPoc);
}

void UpdatePocState(const Sps &sps, const SliceHeader &sh, PocState *st, Picture *pic, bool mmco5) {
    if (mmco5) {
        if (!sh.fieldPic) {
            int temp = std::min(pic->topPoc, pic->bottomPoc);
            pic->topPoc -= temp;
            pic->bottomPoc -= temp;
        } else if (!sh.bottomField) {
            pic->topPoc = 0;
        } else {
            pic->bottomPoc = 0;
        }
        pic->poc = 0;
    }
    if (sps.pocType == 0) {
        if (sh.nalRefIdc != 0) {
            if (mmco5) {
                st->prevPocMsb = 0;
                st->prevPocLsb = sh.fieldPic && sh.bottomField ? 0 : pic->topPoc;
            } else {
                st->prevPocMsb = pic->pocMsb;
                st->prevPocLsb = sh.pocLsb;
            }
        }
    }
    st->prevFrameNumOffset = mmco5 ? 0 : st->frameNumOffset;
    st->prevHadMmco5 = mmco5;
    st->prevFrameNum = mmco5 ? 0 : sh.frameNum;
}

}  // namespace vireo::h264

// Picture pool, decoded picture buffer, picture order counts and output order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder.h"

namespace vireo::h264 {

inline constexpr int kOutputQueueSize = 64;
// A reorder depth that the buffer learns from the stream instead of being told.
inline constexpr int kLearnReorder = -1;

class Dpb {
public:
    // Allocates the pool for the geometry of sps. Returns false when out of memory.
    bool Allocate(int widthMbs, int heightMbs, int poolSize);
    bool Matches(int widthMbs, int heightMbs, int poolSize) const {
        return widthMbs == widthMbs_ && heightMbs == heightMbs_ && poolSize <= int(pool_.size());
    }
    // dpbFrames: the buffer's size in frames. reorderDepth: pictures held back for
    // reordering, or kLearnReorder. What was learned lasts until the geometry changes.
    void SetLimits(int dpbFrames, int reorderDepth);
    int ReorderLimit() const { return reorder_; }
    // The stream jumped (frame_num broke off): the order of what was output before
    // says nothing about what follows.
    void RestartOutputOrder();

    Picture *AcquireFree();
    // A picture that was started but is not stored (dropped).
    void Discard(Picture *pic);
    // A first field that later fields may refer to: stored now, waiting for output
    // only when its frame is stored (Store) with the second field or alone.
    void Hold(Picture *pic) {
        if (!pic->inDpb) frames_.push_back(pic);
        pic->inDpb = true;
    }
    // Inserts a decoded picture (already marked) and outputs what must leave.
    void Store(Picture *pic);
    // An IDR or MMCO 5 picture comes next: everything held leaves before the
    // pictures stored from now on, still one at a time as the depth allows, so that a
    // caller taking one picture per access unit loses none of them.
    void StartPeriod() {
        ++period_;
        periodArrivals_ = 0;
    }
    // Outputs every picture waiting, in order (end of stream, new geometry).
    void OutputAll();
    // Drops every reference mark (IDR, MMCO 5) and frees pictures no longer needed.
    void UnmarkAll();
    // Frees pictures that are neither references nor waiting for output.
    void RemoveUnused();

    bool HasOutput() const { return queueCount_ > 0; }
    Picture *PopOutput();
    void SetDelivered(Picture *pic) { delivered_ = pic; }
    // Pictures currently held in the buffer (refs or waiting output).
    int Count() const { return int(frames_.size()); }
    Picture *Frame(int i) const { return frames_[size_t(i)]; }
    Picture *PoolPicture(int i) const { return (i >= 0 && i < int(pool_.size())) ? pool_[size_t(i)].get() : nullptr; }
    int PoolSize() const { return int(pool_.size()); }
    void Clear();

private:
    void OutputOne();
    bool InUse(const Picture *p) const;
    bool MayLeave(const Picture *best, int waiting);
    bool FirstOfPeriodMayLeave(const Picture *best) const;
    void LearnPeriodStart(const Picture *pic);
    Picture *NextOut() const;
    void LearnFromArrival(const Picture *pic);

    std::vector<std::unique_ptr<Picture>> pool_;
    std::vector<Picture *> frames_;
    Picture *queue_[kOutputQueueSize] = {};
    int queueHead_ = 0, queueCount_ = 0;
    Picture *delivered_ = nullptr;
    std::vector<bool> busy_;
    size_t memSize_ = 0;  // of each pool picture's samples
    int widthMbs_ = 0, heightMbs_ = 0;
    int dpbFrames_ = 1, reorder_ = 0;
    int period_ = 0;        // of the pictures being stored
    int outputPeriod_ = 0;  // of the last picture output

    // Learned output order. Within one period (from an IDR, MMCO 5 or jump on) a
    // picture leaves as soon as nothing can come before it: its count follows the
    // highest one output by at most the stream's step. A picture behind a gap waits
    // for the pictures that fill it; the depth grows only when a picture arrives
    // after a later one has already left. The first picture of a period waits for
    // the next one, since pictures after an IDR may count below its 0, until the
    // stream has shown that its periods start in order.
    static constexpr int kRecentOutputs = 16;
    int learnedDepth_ = 0;
    int pocStep_ = 2;                   // frames count two apart (one per field) unless the stream shows otherwise
    bool periodsStartInOrder_ = false;  // the picture after a period's first counted higher
    int periodArrivals_ = 0;            // pictures for output stored in the current period
    int periodFirstPoc_ = 0;
    bool haveOutput_ = false;
    int maxOutputPoc_ = 0;
    int recentPoc_[kRecentOutputs] = {};
    int recentCount_ = 0;
};

// The reorder depth for a sequence: 0 for streams that cannot reorder, the VUI's
// depth when given, else kLearnReorder. wholeStream (decoding a whole file, where
// delay costs nothing) holds the level's whole buffer instead of learning, which
// keeps the standard's order even for streams that reorder before showing it.
int ReorderDepthFor(const Sps &sps, int dpbFrames, bool wholeStream);

// Picture order count state carried between pictures.
struct PocState {
    int prevPocMsb = 0;
    int prevPocLsb = 0;
    int prevFrameNumOffset = 0;
    int prevFrameNum = 0;
    bool prevHadMmco5 = false;
    int frameNumOffset = 0;
};

// Sets pic's topPoc and bottomPoc (a field picture: only its own parity's).
void ComputePoc(const Sps &sps, const SliceHeader &sh, PocState *st, Picture *pic);
// After the picture is complete: mmco5 tells whether it (a field picture: that
// field) carried memory management operation 5; pic is the frame.
void UpdatePocState(const Sps &sps, const SliceHeader &sh, PocState *st, Picture *pic, bool mmco5);

// Level-derived buffer size in frames.
int DpbFramesFor(const Sps &sps);

}  // namespace vireo::h264

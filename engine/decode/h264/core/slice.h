// Slice-level processes: reference list construction and modification, and
// reference picture marking.
#pragma once

#include "decoder.h"
#include "dpb.h"

namespace vireo::h264 {

// Builds the reference lists of a P or B slice of the current picture (none for
// I slices). Returns false if a modification names a missing picture; entries
// left empty are only an error when a macroblock uses them.
bool BuildRefLists(DecodeContext &ctx, Dpb &dpb);
// Marks the decoded current picture (IDR, sliding window, MMCO).
void MarkReferences(DecodeContext &ctx, Dpb &dpb, const SliceHeader &sh, Picture *cur);
// The same for a field picture (ctx.cur is a field view; field_refs.cpp).
bool BuildFieldRefLists(DecodeContext &ctx, Dpb &dpb);
void MarkFieldReferences(DecodeContext &ctx, Dpb &dpb, const SliceHeader &sh, Picture *cur);
// After a frame was marked as a whole, its fields (and every stored frame's) follow it.
void MirrorFrameMarks(Dpb &dpb, Picture *cur);
// FrameNumWrap of every short-term reference frame, against the current frame_num.
void ComputeFrameNumWraps(Dpb &dpb, int frameNum, int maxFrameNum);
// Sliding window for a picture (also used for frame_num gaps).
void SlidingWindow(Dpb &dpb, int maxRefFrames, const Picture *cur);

}  // namespace vireo::h264

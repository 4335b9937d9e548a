// Slice-level processes: reference list construction and modification, and
// reference picture marking.
#pragma once

#include "decoder.h"
#include "dpb.h"

namespace vireo::h264 {

// Builds refList[0] for a P slice of the current picture. Returns false if the
// list could not be built as the slice asks (missing pictures).
bool BuildRefListP(DecodeContext &ctx, Dpb &dpb);
// Marks the decoded current picture (IDR, sliding window, MMCO).
void MarkReferences(DecodeContext &ctx, Dpb &dpb, const SliceHeader &sh, Picture *cur);
// Sliding window for a picture (also used for frame_num gaps).
void SlidingWindow(Dpb &dpb, int maxRefFrames, const Picture *cur);

}  // namespace vireo::h264

// Macroblock pairs of MBAFF frames (MbaffFrameFlag): addressing, the field
// decoding flag's inference, and the neighbour derivation of 6.4.12.2 (Table 6-4).
// Macroblock records and motion stay in frame raster order (row 2y of the frame
// holds the top macroblocks of pair row y); only the decoding order is by pairs.
#pragma once

#include "mb.h"

namespace vireo::h264 {

// A neighbouring location: raster address of the macroblock holding it (-1: not
// available) and its row yM relative to that macroblock (negative: above it).
struct NbLoc {
    int addr;
    int yM;
};

// Sets up mb for the macroblock of decoding address seq (both MBAFF and not):
// position, sample target, and every neighbour table for mb.field.
void SetupMbaffMb(const DecodeContext &ctx, MbState &mb, int seq, bool field);
// Recomputes the neighbours after mb.field changed (mb_field_decoding_flag read).
void SetMbaffField(const DecodeContext &ctx, MbState &mb, bool field);
// Table 6-4 for luma (maxH 16) or chroma (maxH 8) locations outside the macroblock.
NbLoc MbaffLocate(const DecodeContext &ctx, const MbState &mb, int xN, int yN, int maxH);
// Inferred mb_field_decoding_flag of the pair of mb (left pair, else the pair above, else frame).
bool InferMbaffField(const DecodeContext &ctx, const MbState &mb);

}  // namespace vireo::h264

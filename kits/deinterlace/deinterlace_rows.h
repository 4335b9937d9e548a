// The deinterlacer's inner loop: one missing row of the frame from the field rows
// around it. A plain version (the reference) and an SSE2 one, chosen once.
#pragma once

#include <cstdint>

namespace vireo::deinterlace {

// Still when neither field changed by more than this since the previous pair.
inline constexpr int kTemporalThreshold = 10;
// A woven sample this far outside the range of the lines above and below it is
// combing, whatever the history says. A first pair has no history to tell
// motion from fine vertical detail: it is woven.
inline constexpr int kCombThreshold = 40;
inline constexpr int kCombThresholdFirst = 255;

struct RowInput {
    const uint8_t *above, *below;          // the other field's lines around the missing row
    const uint8_t *own;                    // the completing field's line at that row
    const uint8_t *prevAbove, *prevBelow;  // the same lines of the previous pair (null: none yet)
    const uint8_t *prevOwn;
};

// out[x], x in [0, width): the own field's sample where still, else the average
// of the pair of samples along the best of three directions (\ | /) through it.
using RowFn = void (*)(const RowInput &in, uint8_t *out, int width);

void RowPlain(const RowInput &in, uint8_t *out, int width);
// Columns [from, to) of RowPlain's row.
void RowRange(const RowInput &in, uint8_t *out, int width, int from, int to);
void RowSse2(const RowInput &in, uint8_t *out, int width);

// The best version for this processor (VIREO_DEINTERLACE_SIMD=c forces the plain one).
RowFn SelectRow();

}  // namespace vireo::deinterlace

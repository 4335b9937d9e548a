// Plain C++ pixel kernels. These are the reference the SIMD versions are tested
// against, so they follow the formulas of the standard literally rather than
// being tuned; only the motion compensation keeps per-block intermediate rows
// so that it is not absurdly slow when no SIMD version is available.
#include <cstring>

#include "dsp.h"

namespace vireo::h264 {
namespace {

// Implements the portable pixel arithmetic of the decoder: inverse transforms, intra prediction,
// motion compensation, weighting and deblocking. DspInitC at the end puts these routines into the
// caller's function table, and that table is how they are meant to be reached. Prediction writes a
// block into dst, the residual routines then add to what is there, and deblocking modifies samples
// on both sides of an edge in place. The routines keep no state between calls, so everything they
// need arrives through pointers, strides and parameters. Intra prediction first copies its
// neighbours into an Edge, and the 4x4 and 8x8 paths share one set of directional formulas.
inline uint8_t Clip1(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int Clip3(int lo, int hi, int v) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline int Abs(int v) {
    return v < 0 ? -v : v;
}

// ---------------------------------------------------------------------------------------------------------------
// Residual

void Idct4x4AddC(uint8_t *dst, int stride, int16_t *coef) {
    // The intermediate is int because sums of several 16-bit coefficients may not fit in int16_t.
    // Rounding waits until after the column pass, so the row pass must store its results unscaled.
    int f[16];
    for (int i = 0; i < 4; i++) {  // rows
        const int16_t *d = coef + i * 4;
        int e0 = d[0] + d[2];
        int e1 = d[0] - d[2];
        // The halving shifts apply to single coefficients before the sums. Moving them after the
        // additions would round differently and break the bit-exact result that later pictures are
        // predicted from.
        int e2 = (d[1] >> 1) - d[3];
        int e3 = d[1] + (d[3] >> 1);
        f[i * 4 + 0] = e0 + e3;
        f[i * 4 + 1] = e1 + e2;
        f[i * 4 + 2] = e1 - e2;
        f[i * 4 + 3] = e0 - e3;
    }
    for (int j = 0; j < 4; j++) {  // columns
        int g0 = f[0 * 4 + j] + f[2 * 4 + j];
        int g1 = f[0 * 4 + j] - f[2 * 4 + j];
        int g2 = (f[1 * 4 + j] >> 1) - f[3 * 4 + j];
        int g3 = f[1 * 4 + j] + (f[3 * 4 + j] >> 1);
        int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
        // The two passes leave the residual scaled by 64, so adding 32 before the shift rounds to
        // nearest. With only coef[0] = 640, every h[i] is 640 and each sample rises by (640 + 32)
        // >> 6 = 10.
        for (int i = 0; i < 4; i++) dst[i * stride + j] = Clip1(dst[i * stride + j] + ((h[i] + 32) >> 6));
    }
    // Callers get the block back zeroed, so the same buffer can take the next block's coefficients
    // without leftovers from this one.
    std::memset(coef, 0, 16 * sizeof(int16_t));
}

// One-dimensional 8-point inverse transform; in/out are 8 values at step `step`.
inline void Idct8Line(const int *d, int step, int *out) {
    // All eight inputs are read before anything is written. Even-numbered inputs feed e0, e2, e4
    // and e6, odd-numbered ones e1, e3, e5 and e7, and the final butterflies combine the two
    // halves as mirrored sums and differences: out[k] and out[7 - k] share the same pair.
    int d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step];
    int d4 = d[4 * step], d5 = d[5 * step], d6 = d[6 * step], d7 = d[7 * step];
    int e0 = d0 + d4;
    int e1 = -d3 + d5 - d7 - (d7 >> 1);
    int e2 = d0 - d4;
    int e3 = d1 + d7 - d3 - (d3 >> 1);
    int e4 = (d2 >> 1) - d6;
    int e5 = -d1 + d7 + d5 + (d5 >> 1);
    int e6 = d2 + (d6 >> 1);
    int e7 = d3 + d5 + d1 + (d1 >> 1);
    int f0 = e0 + e6;
    int f1 = e1 + (e7 >> 2);
    int f2 = e2 + e4;
    int f3 = e3 + (e5 >> 2);
    int f4 = e2 - e4;
    int f5 = (e3 >> 2) - e5;
    int f6 = e0 - e6;
    int f7 = e7 - (e1 >> 2);
    out[0] = f0 + f7;
    out[1] = f2 + f5;
    out[2] = f4 + f3;
    out[3] = f6 + f1;
    out[4] = f6 - f1;
    out[5] = f4 - f3;
    out[6] = f2 - f5;
    out[7] = f0 - f7;
}

// The coefficients are widened to int first because Idct8Line works on int in both passes. The row
// pass uses step 1 and writes rows of g; the column pass reads g with step 8 and rounds only at
// the end, as in the 4x4 case.
void Idct8x8AddC(uint8_t *dst, int stride, int16_t *coef) {
    int d[64], g[64];
    for (int k = 0; k < 64; k++) d[k] = coef[k];
    for (int i = 0; i < 8; i++) Idct8Line(d + i * 8, 1, g + i * 8);
    for (int j = 0; j < 8; j++) {
        int m[8];
        Idct8Line(g + j, 8, m);
        for (int i = 0; i < 8; i++) dst[i * stride + j] = Clip1(dst[i * stride + j] + ((m[i] + 32) >> 6));
    }
    std::memset(coef, 0, 64 * sizeof(int16_t));
}

// With only c00 nonzero every intermediate value of both passes equals c00, so the
// residual is the same (c00 + 32) >> 6 everywhere, for 4x4 and 8x8 alike.
template <int N>
void IdctDcAddC(uint8_t *dst, int stride, int16_t *coef) {
    // A negative value relies on an arithmetic right shift: coef[0] = -40 gives (-40 + 32) >> 6 =
    // -1, the same as the full transform. Only coef[0] is cleared, so the caller must guarantee
    // that the others are already zero.
    int r = (coef[0] + 32) >> 6;
    coef[0] = 0;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * stride + x] = Clip1(dst[y * stride + x] + r);
}

// ---------------------------------------------------------------------------------------------------------------
// Intra prediction

// Neighbour samples of an NxN block, gathered only where avail allows. Missing
// samples are set to 128 so that a damaged stream using a mode it may not use
// still reads nothing outside the picture and stays deterministic.
template <int N>
struct Edge {
    // Samples are held as int so that the weighted sums need no casts. The second half of top
    // holds the samples above and to the right of the block.
    int topLeft;
    int top[2 * N];
    int left[N];
    bool hasTop, hasLeft, hasTopLeft;

    // Copies all neighbours before the predictor writes anything. withTopRight says whether the
    // mode needs samples N..2N-1; when it is false they become 128 and the picture is not read
    // there, whatever avail says.
    Edge(const uint8_t *dst, int stride, int avail, bool withTopRight) {
        hasTop = avail & kAvailTop;
        hasLeft = avail & kAvailLeft;
        hasTopLeft = avail & kAvailTopLeft;
        topLeft = hasTopLeft ? dst[-stride - 1] : 128;
        // This loop must run before the next one, which may repeat top[N - 1]. If the top row is
        // missing as well, that repeated value is 128.
        for (int x = 0; x < N; x++) top[x] = hasTop ? dst[-stride + x] : 128;
        for (int x = N; x < 2 * N; x++) {
            if (!withTopRight)
                top[x] = 128;
            else if (hasTop && (avail & kAvailTopRight))
                top[x] = dst[-stride + x];
            else
                top[x] = top[N - 1];  // the last top sample stands in for a missing top-right
        }
        for (int y = 0; y < N; y++) left[y] = hasLeft ? dst[y * stride - 1] : 128;
    }
    // p[x, -1] for x = -1..2N-1 and p[-1, y] for y = -1..N-1, in the standard's notation.
    int T(int x) const { return x < 0 ? topLeft : top[x]; }
    // Index -1 gives the same corner sample through T and L, which lets the diagonal formulas run
    // across the corner without a special case.
    int L(int y) const { return y < 0 ? topLeft : left[y]; }
};

// v must already be in 0..255, since memset keeps only the low byte. DcValue meets this, being an
// average of samples or 128.
template <int N>
void Fill(uint8_t *dst, int stride, int v) {
    for (int y = 0; y < N; y++) std::memset(dst + y * stride, v, N);
}

// DC from the top row and/or left column of an NxN block.
template <int N, int Shift>
int DcValue(bool hasTop, bool hasLeft, const int *top, const int *left) {
    // Shift must be log2 of N. With both sides present there are 2N samples, hence the extra
    // shift: for N = 4, a top row of 10s and a left column of 21s give (124 + 4) >> 3 = 16. With
    // one side, only N samples are averaged, and with none the result is mid-grey.
    int sum = 0;
    if (hasTop && hasLeft) {
        for (int i = 0; i < N; i++) sum += top[i] + left[i];
        return (sum + N) >> (Shift + 1);
    }
    if (hasLeft) {
        for (int i = 0; i < N; i++) sum += left[i];
        return (sum + N / 2) >> Shift;
    }
    if (hasTop) {
        for (int i = 0; i < N; i++) sum += top[i];
        return (sum + N / 2) >> Shift;
    }
    return 128;
}

// The directional modes 3..8 are the same formulas for 4x4 and 8x8 (the 8x8 ones
// on filtered samples); P supplies T(x) = p[x,-1] and L(y) = p[-1,y].
template <int N, typename P>
int Directional(const P &p, int mode, int x, int y) {
    // Each case picks two or three neighbouring edge samples along the mode's direction and
    // averages them with weights 1:1 or 1:2:1. The weights sum to the divisor, so the results stay
    // in 0..255 and need no clipping. T may be indexed from -1 to 2N - 1 and L from -1 to N - 1.
    switch (mode) {
        case 3:  // diagonal down left
            // The last sample would need T(2N), one past the array, so the final top-right sample
            // is counted again in its place.
            if (x == N - 1 && y == N - 1) return (p.T(2 * N - 2) + 3 * p.T(2 * N - 1) + 2) >> 2;
            return (p.T(x + y) + 2 * p.T(x + y + 1) + p.T(x + y + 2) + 2) >> 2;
        case 4:  // diagonal down right
            if (x > y) return (p.T(x - y - 2) + 2 * p.T(x - y - 1) + p.T(x - y) + 2) >> 2;
            if (x < y) return (p.L(y - x - 2) + 2 * p.L(y - x - 1) + p.L(y - x) + 2) >> 2;
            return (p.T(0) + 2 * p.T(-1) + p.L(0) + 2) >> 2;
        case 5: {  // vertical right
            // z tells which edge the direction hits. Even values from 0 up fall between two top
            // samples, odd ones on a top sample, -1 on the corner, and lower ones on the left
            // column. For x = 0, y = 3, z is -3 and the filter takes L(2), L(1) and L(0).
            int z = 2 * x - y;
            if (z >= 0 && (z & 1) == 0) return (p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 1) >> 1;
            if (z >= 0) return (p.T(x - (y >> 1) - 2) + 2 * p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 2) >> 2;
            if (z == -1) return (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2;
            return (p.L(y - 2 * x - 1) + 2 * p.L(y - 2 * x - 2) + p.L(y - 2 * x - 3) + 2) >> 2;
        }
        case 6: {  // horizontal down
            // This is the vertical right case with x and y, and top and left, exchanged: z >= 0
            // reads the left column and z < -1 the top row.
            int z = 2 * y - x;
            if (z >= 0 && (z & 1) == 0) return (p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 1) >> 1;
            if (z >= 0) return (p.L(y - (x >> 1) - 2) + 2 * p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 2) >> 2;
            if (z == -1) return (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2;
            return (p.T(x - 2 * y - 1) + 2 * p.T(x - 2 * y - 2) + p.T(x - 2 * y - 3) + 2) >> 2;
        }
        case 7:  // vertical left
            // Even rows average two samples and odd rows filter three, while y >> 1 moves the
            // start one sample right every two rows. For N = 4 the furthest read is T(6), at x = y
            // = 3, so this mode needs top-right samples.
            if ((y & 1) == 0) return (p.T(x + (y >> 1)) + p.T(x + (y >> 1) + 1) + 1) >> 1;
            return (p.T(x + (y >> 1)) + 2 * p.T(x + (y >> 1) + 1) + p.T(x + (y >> 1) + 2) + 2) >> 2;
        default: {  // 8, horizontal up
            // The direction runs down the left column and leaves it at the bottom, where no
            // samples exist. For N = 4, z = 5 weights L(3) three times, and every z above 5 simply
            // repeats L(3).
            int z = x + 2 * y;
            if (z < 2 * N - 3 && (z & 1) == 0) return (p.L(y + (x >> 1)) + p.L(y + (x >> 1) + 1) + 1) >> 1;
            if (z < 2 * N - 3) return (p.L(y + (x >> 1)) + 2 * p.L(y + (x >> 1) + 1) + p.L(y + (x >> 1) + 2) + 2) >> 2;
            if (z == 2 * N - 3) return (p.L(N - 2) + 3 * p.L(N - 1) + 2) >> 2;
            return p.L(N - 1);
        }
    }
}

// P must offer the arrays top and left as well as T and L, because DC reads the arrays directly.
// Both Edge and Filtered8x8 do. Any mode outside 0..7 ends up in the horizontal up formulas
// through the two default branches.
template <int N, typename P>
void PredictNxN(uint8_t *dst, int stride, int mode, const P &p, bool hasTop, bool hasLeft) {
    switch (mode) {
        case 0:
            for (int y = 0; y < N; y++)
                for (int x = 0; x < N; x++) dst[y * stride + x] = static_cast<uint8_t>(p.T(x));
            return;
        case 1:
            for (int y = 0; y < N; y++) std::memset(dst + y * stride, p.L(y), N);
            return;
        case 2: Fill<N>(dst, stride, DcValue < N, N == 4 ? 2 : 3 > (hasTop, hasLeft, p.top, p.left)); return;
        default:
            for (int y = 0; y < N; y++)
                for (int x = 0; x < N; x++) dst[y * stride + x] = static_cast<uint8_t>(Directional<N>(p, mode, x, y));
            return;
    }
}

void Pred4x4C(uint8_t *dst, int stride, int mode, int avail) {
    // Only diagonal down left and vertical left reach past top[3], so the top-right samples are
    // fetched for those two alone.
    Edge<4> e(dst, stride, avail, mode == 3 || mode == 7);
    PredictNxN<4>(dst, stride, mode, e, e.hasTop, e.hasLeft);
}

void Pred16x16C(uint8_t *dst, int stride, int mode, int avail) {
    // No 16x16 mode looks to the right of the block; plane stops at T(15).
    Edge<16> p(dst, stride, avail, false);
    switch (mode) {
        case 0:
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) dst[y * stride + x] = static_cast<uint8_t>(p.top[x]);
            return;
        case 1:
            for (int y = 0; y < 16; y++) std::memset(dst + y * stride, p.left[y], 16);
            return;
        case 2: Fill<16>(dst, stride, DcValue<16, 4>(p.hasTop, p.hasLeft, p.top, p.left)); return;
        default: {
            // H and V measure the slope along the top row and left column, as differences of
            // samples mirrored around index 7, weighted by distance. At i = 7 the lower index is
            // -1, the corner, so plane needs the top-left sample too.
            int H = 0, V = 0;
            for (int i = 0; i < 8; i++) {
                H += (i + 1) * (p.T(8 + i) - p.T(6 - i));
                V += (i + 1) * (p.L(8 + i) - p.L(6 - i));
            }
            int a = 16 * (p.L(15) + p.T(15));
            // A top row rising by 1 per sample gives H = 2 * (1 + 4 + ... + 64) = 408 and b =
            // (2040 + 32) >> 6 = 32, which the final shift by 5 turns back into 1 per sample. The
            // extrapolated plane can leave 0..255, so each sample is clipped.
            int b = (5 * H + 32) >> 6;
            int c = (5 * V + 32) >> 6;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) dst[y * stride + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
            return;
        }
    }
}

void PredChroma8x8C(uint8_t *dst, int stride, int mode, int avail) {
    Edge<8> p(dst, stride, avail, false);
    switch (mode) {
        case 0:
            // Each 4x4 quadrant has its own DC. The top-right one prefers the samples
            // above it, the bottom-left one the samples left of it; the two on the
            // diagonal use both when they can.
            for (int yO = 0; yO < 8; yO += 4) {
                for (int xO = 0; xO < 8; xO += 4) {
                    const int *top = p.top + xO;
                    const int *left = p.left + yO;
                    // DcValue averages four samples per side here, taken from the part of the edge
                    // that borders this quadrant. When the preferred side is missing, the
                    // off-diagonal quadrants use the other, and 128 if neither exists.
                    int dc;
                    if (xO == yO)
                        dc = DcValue<4, 2>(p.hasTop, p.hasLeft, top, left);
                    else if (xO > 0)
                        dc = p.hasTop ? DcValue<4, 2>(true, false, top, left)
                                      : DcValue<4, 2>(false, p.hasLeft, top, left);
                    else
                        dc = p.hasLeft ? DcValue<4, 2>(false, true, top, left)
                                       : DcValue<4, 2>(p.hasTop, false, top, left);
                    Fill<4>(dst + yO * stride + xO, stride, dc);
                }
            }
            return;
        case 1:
            for (int y = 0; y < 8; y++) std::memset(dst + y * stride, p.left[y], 8);
            return;
        case 2:
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) dst[y * stride + x] = static_cast<uint8_t>(p.top[x]);
            return;
        default: {
            // 4:2:0: xCF = yCF = 0, MbWidthC = MbHeightC = 8.
            int H = 0, V = 0;
            // Same scheme as the 16x16 plane with half the distance, mirrored around index 3. The
            // factor 34 keeps the scale: a rise of 1 per sample gives H = 60 and b = (2040 + 32)
            // >> 6 = 32 again.
            for (int i = 0; i < 4; i++) {
                H += (i + 1) * (p.T(4 + i) - p.T(2 - i));
                V += (i + 1) * (p.L(4 + i) - p.L(2 - i));
            }
            int a = 16 * (p.L(7) + p.T(7));
            int b = (34 * H + 32) >> 6;
            int c = (34 * V + 32) >> 6;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) dst[y * stride + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Motion compensation

inline int Tap6(int e, int f, int g, int h, int i, int j) {
    // The taps sum to 32, so one pass is normalised by >> 5 and two by >> 10. The result is left
    // unscaled and can be negative, so callers round and clip it.
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

// Sample kinds of the quarter-sample grid around integer sample G (figure 8-4):
// G and its right (H) / lower (M) neighbours, the half samples b (right), h (below),
// j (centre), s (b one row down) and m (h one column right).
enum Kind { kG, kGRight, kGDown, kB, kH, kJ, kS, kM };

// Table 8-12, as the pair of samples whose rounded average is the prediction
// (the same sample twice where the position is not a quarter position).
constexpr Kind kQpel[4][4][2] = {
    // xFrac = 0: G d h n
    {{kG, kG}, {kG, kH}, {kH, kH}, {kGDown, kH}},
    // xFrac = 1: a e i p
    {{kG, kB}, {kB, kH}, {kH, kJ}, {kH, kS}},
    // xFrac = 2: b f j q
    {{kB, kB}, {kB, kJ}, {kJ, kJ}, {kJ, kS}},
    // xFrac = 3: c g k r
    {{kGRight, kB}, {kB, kM}, {kJ, kM}, {kM, kS}},
};

void LumaMcC(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int dx, int dy) {
    // Intermediate half samples of the block: b for rows 0..h (row h gives s of the
    // last row), h for columns 0..w (column w gives m of the last column), and j.
    if (dx == 0 && dy == 0) {
        // Whole-sample vectors need no filtering, so rows are copied directly. Source and
        // destination must not overlap, as memcpy requires.
        for (int y = 0; y < h; y++) std::memcpy(dst + y * dstStride, src + y * srcStride, w);
        return;
    }
    // The extra row in bs and extra column in hs hold the s and m samples of the last row and
    // column. Sizes assume w and h of at most 16. Only the arrays that k0 or k1 refer to are
    // filled below; value must not be asked for any other kind.
    uint8_t bs[17][16], hs[16][17], js[16][16];
    const Kind k0 = kQpel[dx][dy][0], k1 = kQpel[dx][dy][1];
    auto uses = [&](Kind a, Kind b) { return k0 == a || k1 == a || k0 == b || k1 == b; };
    auto S = [&](int x, int y) -> int { return src[y * srcStride + x]; };
    auto b1 = [&](int x, int y) {
        return Tap6(S(x - 2, y), S(x - 1, y), S(x, y), S(x + 1, y), S(x + 2, y), S(x + 3, y));
    };
    auto h1 = [&](int x, int y) {
        return Tap6(S(x, y - 2), S(x, y - 1), S(x, y), S(x, y + 1), S(x, y + 2), S(x, y + 3));
    };

    if (uses(kB, kS)) {
        int rows = (k0 == kS || k1 == kS) ? h + 1 : h;
        // If only s is wanted, row 0 is skipped, since s at row y is stored as b at row y + 1. If
        // both were wanted, the loop would cover rows 0..h.
        int first = (k0 == kB || k1 == kB) ? 0 : 1;
        for (int y = first; y < rows; y++)
            for (int x = 0; x < w; x++) bs[y][x] = Clip1((b1(x, y) + 16) >> 5);
    }
    if (uses(kH, kM)) {
        int cols = (k0 == kM || k1 == kM) ? w + 1 : w;
        // The same saving for columns: m at column x is h at column x + 1, so column 0 is needed
        // only when h itself is used.
        int first = (k0 == kH || k1 == kH) ? 0 : 1;
        for (int y = 0; y < h; y++)
            for (int x = first; x < cols; x++) hs[y][x] = Clip1((h1(x, y) + 16) >> 5);
    }
    if (uses(kJ, kJ)) {
        // j from the horizontal intermediates b1 of rows y-2..y+3.
        int b1rows[21][16];
        // The vertical filter reaches two rows up and three down, so h + 5 rows are needed, 21 at
        // most. They stay unrounded and unclipped: rounding here as well as below would change the
        // centre sample.
        for (int y = -2; y < h + 3; y++)
            for (int x = 0; x < w; x++) b1rows[y + 2][x] = b1(x, y);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int j1 = Tap6(b1rows[y][x], b1rows[y + 1][x], b1rows[y + 2][x], b1rows[y + 3][x], b1rows[y + 4][x],
                              b1rows[y + 5][x]);
                // Both passes together scale by 1024. In a flat area of 100, b1 is 3200 and j1 is
                // 102400, and (102400 + 512) >> 10 gives 100 back.
                js[y][x] = Clip1((j1 + 512) >> 10);
            }
    }
    auto value = [&](Kind k, int x, int y) -> int {
        switch (k) {
            case kG: return S(x, y);
            case kGRight: return S(x + 1, y);
            case kGDown: return S(x, y + 1);
            case kB: return bs[y][x];
            case kH: return hs[y][x];
            case kJ: return js[y][x];
            case kS: return bs[y + 1][x];
            default: return hs[y][x + 1];  // kM
        }
    };
    // Where both kinds are equal the average changes nothing, since (v + v + 1) >> 1 = v. That
    // lets the half-sample positions share this loop with the quarter positions.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * dstStride + x] = static_cast<uint8_t>((value(k0, x, y) + value(k1, x, y) + 1) >> 1);
}

void ChromaMcC(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int dx, int dy) {
    // The four weights always sum to 64, so the result needs no clipping. For dx = 2, dy = 4 they
    // are 24, 8, 24 and 8.
    const int wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy), wc = (8 - dx) * dy, wd = dx * dy;
    for (int y = 0; y < h; y++) {
        const uint8_t *r0 = src + y * srcStride;
        // Row h and column w of the source are read even when their weights are zero, so the
        // reference must be readable one sample beyond the block on both axes.
        const uint8_t *r1 = r0 + srcStride;
        for (int x = 0; x < w; x++)
            dst[y * dstStride + x] =
                static_cast<uint8_t>((wa * r0[x] + wb * r0[x + 1] + wc * r1[x] + wd * r1[x + 1] + 32) >> 6);
    }
}

void Chroma2McC(uint8_t *cb, uint8_t *cr, int dstStride, const uint8_t *srcCb, const uint8_t *srcCr, int srcStride,
                int w, int h, int dx, int dy) {
    ChromaMcC(cb, dstStride, srcCb, srcStride, w, h, dx, dy);
    ChromaMcC(cr, dstStride, srcCr, srcStride, w, h, dx, dy);
}

void AvgC(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * dstStride + x] = static_cast<uint8_t>((dst[y * dstStride + x] + src[y * srcStride + x] + 1) >> 1);
}

void WeightC(uint8_t *dst, int stride, int w, int h, int logWD, int weight, int offset) {
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * stride;
        for (int x = 0; x < w; x++) {
            // logWD 0 needs its own branch because the rounding term would otherwise shift by -1,
            // which is undefined. For a sample of 100 with logWD 5, weight 40 and offset -3, the
            // result is ((4000 + 16) >> 5) - 3 = 122.
            int v = logWD >= 1 ? ((d[x] * weight + (1 << (logWD - 1))) >> logWD) + offset : d[x] * weight + offset;
            d[x] = Clip1(v);
        }
    }
}

void BiweightC(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int w, int h, int logWD, int w0, int w1,
               int offset) {
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * dstStride;
        const uint8_t *s = src + y * srcStride;
        // The extra bit in the shift accounts for adding two predictions. With logWD 5 and both
        // weights 32, samples 100 and 50 give (4800 + 32) >> 6 = 75, the same as AvgC. The offset
        // is added after the shift, so it is in whole sample units.
        for (int x = 0; x < w; x++) d[x] = Clip1(((d[x] * w0 + s[x] * w1 + (1 << logWD)) >> (logWD + 1)) + offset);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Deblocking

// One line of samples across a luma edge; xs steps across the edge, p_i = pix[-(i+1)*xs], q_i = pix[i*xs].
void FilterLumaLine(uint8_t *pix, int xs, int alpha, int beta, int tc0, int bS) {
    // The original samples are kept in locals because the writes below overlap the inputs of later
    // formulas; p1 and q1, for instance, are computed from the unfiltered p0 and q0.
    int p0 = pix[-xs], p1 = pix[-2 * xs], p2 = pix[-3 * xs];
    int q0 = pix[0], q1 = pix[xs], q2 = pix[2 * xs];
    // A large step across the edge, or strong variation beside it, is taken as picture content and
    // left alone. With alpha or beta 0 no line is ever filtered, as the comparisons are strict.
    if (!(Abs(p0 - q0) < alpha && Abs(p1 - p0) < beta && Abs(q1 - q0) < beta)) return;
    int ap = Abs(p2 - p0), aq = Abs(q2 - q0);
    if (bS < 4) {
        // The limit on the change grows by one for each side that is smooth up to its third
        // sample. For p1 = p0 = 100, q0 = q1 = 108 and tc = 2, the raw delta is (32 - 8 + 4) >> 3
        // = 3, clipped to 2, giving 102 and 106.
        int tc = tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
        // (q0 - p0) << 2 in the standard; the product is the same and defined for negative values in any mode.
        int delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
        pix[-xs] = Clip1(p0 + delta);
        pix[0] = Clip1(q0 - delta);
        // The second sample moves only on a smooth side, and its limit is the plain tc0, not the
        // enlarged tc.
        if (ap < beta)
            pix[-2 * xs] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (aq < beta)
            pix[xs] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
        return;
    }
    // The fourth samples are read only on this path, so strong edges need four valid samples on
    // each side.
    int p3 = pix[-4 * xs], q3 = pix[3 * xs];
    // The long filter, which changes three samples a side, also needs a small step; otherwise only
    // p0 and q0 change. With alpha 28 the bound is 9, so flat sides of 100 and 108 qualify and
    // become 101, 102, 103 | 105, 106, 107 if beta is above 0.
    bool small = Abs(p0 - q0) < ((alpha >> 2) + 2);
    if (ap < beta && small) {
        pix[-xs] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        pix[-2 * xs] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        pix[-3 * xs] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq < beta && small) {
        pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        pix[xs] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        pix[2 * xs] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// Chroma looks at two samples on each side and changes only the nearest one, even for strength 4.
// The normal limit is always tc0 + 1, because no third sample is tested.
void FilterChromaLine(uint8_t *pix, int xs, int alpha, int beta, int tc0, int bS) {
    int p0 = pix[-xs], p1 = pix[-2 * xs];
    int q0 = pix[0], q1 = pix[xs];
    if (!(Abs(p0 - q0) < alpha && Abs(p1 - p0) < beta && Abs(q1 - q0) < beta)) return;
    if (bS < 4) {
        int tc = tc0 + 1;
        int delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
        pix[-xs] = Clip1(p0 + delta);
        pix[0] = Clip1(q0 - delta);
    } else {
        pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// xs: step across the edge; ys: step along it.
void DeblockLuma(uint8_t *pix, int xs, int ys, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    // i >> 2 maps the 16 lines to the four strengths, four lines each. Strength 0 skips the line,
    // so FilterLumaLine only ever sees a nonzero bS.
    for (int i = 0; i < 16; i++)
        if (bS[i >> 2]) FilterLumaLine(pix + i * ys, xs, alpha, beta, tc0[i >> 2], bS[i >> 2]);
}

void DeblockChroma(uint8_t *pix, int xs, int ys, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    // Eight lines share the four strengths, two lines each, hence i >> 1.
    for (int i = 0; i < 8; i++)
        if (bS[i >> 1]) FilterChromaLine(pix + i * ys, xs, alpha, beta, tc0[i >> 1], bS[i >> 1]);
}

void DeblockLumaVC(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    // The suffix names the direction of the edge, not of the filter: a vertical edge is crossed
    // along the row with step 1 and followed down the rows with stride. The H variants swap the
    // two steps.
    DeblockLuma(pix, 1, stride, alpha, beta, tc0, bS);
}
void DeblockLumaHC(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    DeblockLuma(pix, stride, 1, alpha, beta, tc0, bS);
}
void DeblockChromaVC(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    DeblockChroma(pix, 1, stride, alpha, beta, tc0, bS);
}
void DeblockChromaHC(uint8_t *pix, int stride, int alpha, int beta, const int8_t tc0[4], const uint8_t bS[4]) {
    DeblockChroma(pix, stride, 1, alpha, beta, tc0, bS);
}
void DeblockChroma2VC(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                      const uint8_t bS[4]) {
    DeblockChroma(cb, 1, stride, alpha, beta, tc0, bS);
    DeblockChroma(cr, 1, stride, alpha, beta, tc0, bS);
}
void DeblockChroma2HC(uint8_t *cb, uint8_t *cr, int stride, int alpha, int beta, const int8_t tc0[4],
                      const uint8_t bS[4]) {
    DeblockChroma(cb, stride, 1, alpha, beta, tc0, bS);
    DeblockChroma(cr, stride, 1, alpha, beta, tc0, bS);
}

// Reference sample filtering of the 8x8 neighbours.
struct Filtered8x8 {
    // Mirrors the members of Edge that PredictNxN uses, so the shared formulas run unchanged on
    // filtered samples. Availability is not kept here and is passed on from the unfiltered Edge.
    int topLeft;
    int top[16];
    int left[8];
    int T(int x) const { return x < 0 ? topLeft : top[x]; }
    int L(int y) const { return y < 0 ? topLeft : left[y]; }
};

}  // namespace

void Pred8x8lC(uint8_t *dst, int stride, int mode, int avail) {
    // Top-right samples are gathered for every mode, unlike in Pred4x4C, because filtering top[7]
    // already reads top[8].
    Edge<8> p(dst, stride, avail, true);
    Filtered8x8 f;
    // Filtering reads only from p and writes only to f; doing it in place would feed already
    // filtered samples into the next ones. The corner keeps its unfiltered value unless a branch
    // below replaces it.
    f.topLeft = p.topLeft;
    if (p.hasTop) {
        // At each end of an edge, a missing outer neighbour is replaced by the end sample itself,
        // which turns the weights 1:2:1 into 3:1.
        f.top[0] = p.hasTopLeft ? (p.topLeft + 2 * p.top[0] + p.top[1] + 2) >> 2 : (3 * p.top[0] + p.top[1] + 2) >> 2;
        for (int x = 1; x < 15; x++) f.top[x] = (p.top[x - 1] + 2 * p.top[x] + p.top[x + 1] + 2) >> 2;
        f.top[15] = (p.top[14] + 3 * p.top[15] + 2) >> 2;
    } else {
        for (int x = 0; x < 16; x++) f.top[x] = p.top[x];
    }
    // The corner is smoothed with whichever adjoining samples exist. With neither side available
    // it stays as it was read.
    if (p.hasTopLeft) {
        if (p.hasTop && p.hasLeft)
            f.topLeft = (p.top[0] + 2 * p.topLeft + p.left[0] + 2) >> 2;
        else if (p.hasTop)
            f.topLeft = (3 * p.topLeft + p.top[0] + 2) >> 2;
        else if (p.hasLeft)
            f.topLeft = (3 * p.topLeft + p.left[0] + 2) >> 2;
    }
    // The bottom sample has no neighbour below it, so left[7] takes the 3:1 form at its end. A
    // missing column is copied through as the 128s that Edge supplied.
    if (p.hasLeft) {
        f.left[0] =
            p.hasTopLeft ? (p.topLeft + 2 * p.left[0] + p.left[1] + 2) >> 2 : (3 * p.left[0] + p.left[1] + 2) >> 2;
        for (int y = 1; y < 7; y++) f.left[y] = (p.left[y - 1] + 2 * p.left[y] + p.left[y + 1] + 2) >> 2;
        f.left[7] = (p.left[6] + 3 * p.left[7] + 2) >> 2;
    } else {
        for (int y = 0; y < 8; y++) f.left[y] = p.left[y];
    }
    PredictNxN<8>(dst, stride, mode, f, p.hasTop, p.hasLeft);
}

// Assigns every entry of Dsp, so a table filled here has no null pointers. Run it before any step
// that replaces single entries, since it overwrites them all. An entry added to Dsp needs an
// assignment here too.
void DspInitC(Dsp *dsp) {
    dsp->idct4x4_add = Idct4x4AddC;
    dsp->idct8x8_add = Idct8x8AddC;
    dsp->pred4x4 = Pred4x4C;
    dsp->pred8x8l = Pred8x8lC;
    dsp->pred16x16 = Pred16x16C;
    dsp->pred_chroma8x8 = PredChroma8x8C;
    dsp->luma_mc = LumaMcC;
    dsp->chroma_mc = ChromaMcC;
    dsp->chroma2_mc = Chroma2McC;
    dsp->avg = AvgC;
    dsp->weight = WeightC;
    dsp->biweight = BiweightC;
    dsp->deblock_luma_v = DeblockLumaVC;
    dsp->deblock_luma_h = DeblockLumaHC;
    dsp->deblock_chroma_v = DeblockChromaVC;
    dsp->deblock_chroma_h = DeblockChromaHC;
    dsp->deblock_chroma2_v = DeblockChroma2VC;
    dsp->deblock_chroma2_h = DeblockChroma2HC;
    dsp->idct4x4_dc_add = IdctDcAddC<4>;
    dsp->idct8x8_dc_add = IdctDcAddC<8>;
}

}  // namespace vireo::h264

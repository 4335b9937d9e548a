// Pieces shared by the x86 kernel files: partial loads and stores, the
// transposes of a vertical luma edge, and the luma edge filter on 16-bit lanes
// written once over a vector-operations type V. Each file compiles its own copy
// with its own instruction set; everything here has internal linkage on purpose
// (see the note in dsp_x86_sse2.cpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vireo::h264 {
namespace {

// Partial loads and stores go through memcpy so that they never touch a byte
// beyond the ones named (the motion compensation reads are bounded tightly).
inline __m128i Load2(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return _mm_cvtsi32_si128(v);
}
inline __m128i Load4(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i Load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
inline __m128i Load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store2(uint8_t *p, __m128i v) {
    uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, 2);
}
inline void Store4(uint8_t *p, __m128i v) {
    int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
inline void Store8(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}
inline void Store16(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The 16 rows of 8 samples p3..q3 of a vertical luma edge (base = pix - 4) as
// 8 vectors of 16 bytes, one per column, and back.
inline void LoadLumaColumns(const uint8_t *base, int stride, __m128i *cols) {
    __m128i b[8];
    for (int i = 0; i < 8; i++)
        b[i] = _mm_unpacklo_epi8(Load8(base + 2 * i * stride), Load8(base + (2 * i + 1) * stride));
    __m128i c[8];
    for (int i = 0; i < 4; i++) {
        c[2 * i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);      // rows 4i..4i+3, columns 0..3
        c[2 * i + 1] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);  // rows 4i..4i+3, columns 4..7
    }
    for (int h = 0; h < 2; h++) {
        __m128i d0 = _mm_unpacklo_epi32(c[h], c[2 + h]);  // rows 0..7, columns 4h, 4h+1
        __m128i d1 = _mm_unpackhi_epi32(c[h], c[2 + h]);  // rows 0..7, columns 4h+2, 4h+3
        __m128i d2 = _mm_unpacklo_epi32(c[4 + h], c[6 + h]);
        __m128i d3 = _mm_unpackhi_epi32(c[4 + h], c[6 + h]);
        cols[4 * h + 0] = _mm_unpacklo_epi64(d0, d2);
        cols[4 * h + 1] = _mm_unpackhi_epi64(d0, d2);
        cols[4 * h + 2] = _mm_unpacklo_epi64(d1, d3);
        cols[4 * h + 3] = _mm_unpackhi_epi64(d1, d3);
    }
}

inline void StoreLumaColumns(uint8_t *base, int stride, const __m128i *cols) {
    __m128i e[8];
    for (int i = 0; i < 4; i++) {
        e[2 * i] = _mm_unpacklo_epi8(cols[2 * i], cols[2 * i + 1]);      // rows 0..7, column pair i
        e[2 * i + 1] = _mm_unpackhi_epi8(cols[2 * i], cols[2 * i + 1]);  // rows 8..15
    }
    for (int h = 0; h < 2; h++) {
        __m128i f0 = _mm_unpacklo_epi16(e[h], e[2 + h]);      // rows 8h+0..3, columns 0..3
        __m128i f1 = _mm_unpackhi_epi16(e[h], e[2 + h]);      // rows 8h+4..7, columns 0..3
        __m128i f2 = _mm_unpacklo_epi16(e[4 + h], e[6 + h]);  // columns 4..7
        __m128i f3 = _mm_unpackhi_epi16(e[4 + h], e[6 + h]);
        __m128i g[4] = {_mm_unpacklo_epi32(f0, f2), _mm_unpackhi_epi32(f0, f2), _mm_unpacklo_epi32(f1, f3),
                        _mm_unpackhi_epi32(f1, f3)};
        for (int k = 0; k < 4; k++) {
            uint8_t *r = base + (8 * h + 2 * k) * stride;
            Store8(r, g[k]);
            Store8(r + stride, _mm_srli_si128(g[k], 8));
        }
    }
}

template <typename V>
struct LumaEdgeLanes {
    typename V::T alpha, beta, tc0, bs4, bsnz;
};

// v[0..7] = p3 p2 p1 p0 q0 q1 q2 q3; v[1..6] are updated.
template <typename V>
inline void FilterLumaLanes(typename V::T *v, const LumaEdgeLanes<V> &e) {
    using T = typename V::T;
    const T p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const T one = V::Set1(1), two = V::Set1(2), four = V::Set1(4);
    const T dpq = V::AbsDiff(p0, q0);
    const T mask = V::And(V::And(e.bsnz, V::Lt(dpq, e.alpha)),
                          V::And(V::Lt(V::AbsDiff(p1, p0), e.beta), V::Lt(V::AbsDiff(q1, q0), e.beta)));
    const T m4 = V::And(mask, e.bs4);     // lines filtered with bS 4
    const T mn = V::AndNot(e.bs4, mask);  // lines filtered with bS 1..3
    const bool any4 = V::Any(m4), anyn = V::Any(mn);
    if (!any4 && !anyn) return;
    const T apl = V::Lt(V::AbsDiff(p2, p0), e.beta);
    const T aql = V::Lt(V::AbsDiff(q2, q0), e.beta);
    const T pq0 = V::Add(p0, q0);
    T np0 = p0, nq0 = q0, np1 = p1, nq1 = q1, np2 = p2, nq2 = q2;
    if (anyn) {
        const T tc = V::Sub(V::Sub(e.tc0, apl), aql);  // masks are -1: tc0 + (ap < beta) + (aq < beta)
        T delta = V::Add(V::Shl2(V::Sub(q0, p0)), V::Sub(p1, q1));
        delta = V::Clamp(V::Sar3(V::Add(delta, four)), tc);
        const T avg = V::Sar1(V::Add(pq0, one));
        const T dp1 = V::Clamp(V::Sar1(V::Sub(V::Add(p2, avg), V::Add(p1, p1))), e.tc0);
        const T dq1 = V::Clamp(V::Sar1(V::Sub(V::Add(q2, avg), V::Add(q1, q1))), e.tc0);
        np0 = V::Select(mn, V::Add(p0, delta), p0);
        nq0 = V::Select(mn, V::Sub(q0, delta), q0);
        np1 = V::Select(V::And(mn, apl), V::Add(p1, dp1), p1);
        nq1 = V::Select(V::And(mn, aql), V::Add(q1, dq1), q1);
    }
    if (any4) {
        const T small = V::Lt(dpq, V::Add(V::Sar2(e.alpha), two));
        const T sp = V::And(m4, V::And(apl, small)), sq = V::And(m4, V::And(aql, small));
        const T sp0 = V::Sar3(V::Add(V::Add(p2, q1), V::Add(V::Add(V::Add(p1, pq0), V::Add(p1, pq0)), four)));
        const T sp1 = V::Sar2(V::Add(V::Add(p2, p1), V::Add(pq0, two)));
        const T sp2 = V::Sar3(V::Add(V::Add(V::Shl1(V::Add(p3, p2)), V::Add(p2, p1)), V::Add(pq0, four)));
        const T wp0 = V::Sar2(V::Add(V::Add(V::Shl1(p1), p0), V::Add(q1, two)));
        const T sq0 = V::Sar3(V::Add(V::Add(q2, p1), V::Add(V::Add(V::Add(q1, pq0), V::Add(q1, pq0)), four)));
        const T sq1 = V::Sar2(V::Add(V::Add(q2, q1), V::Add(pq0, two)));
        const T sq2 = V::Sar3(V::Add(V::Add(V::Shl1(V::Add(q3, q2)), V::Add(q2, q1)), V::Add(pq0, four)));
        const T wq0 = V::Sar2(V::Add(V::Add(V::Shl1(q1), q0), V::Add(p1, two)));
        np0 = V::Select(m4, V::Select(sp, sp0, wp0), np0);
        nq0 = V::Select(m4, V::Select(sq, sq0, wq0), nq0);
        np1 = V::Select(sp, sp1, np1);
        nq1 = V::Select(sq, sq1, nq1);
        np2 = V::Select(sp, sp2, p2);
        nq2 = V::Select(sq, sq2, q2);
    }
    v[1] = np2, v[2] = np1, v[3] = np0, v[4] = nq0, v[5] = nq1, v[6] = nq2;
}

}  // namespace
}  // namespace vireo::h264

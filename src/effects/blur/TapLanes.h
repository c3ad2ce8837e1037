// The line blurs' taps for eight neighbouring pixels at once (8-bit pixels,
// AVX2): the same bytes as SampleTap<true, …> followed by TapSums, pixel by
// pixel.
//
// A tap at (px, py) per lane: the position clamped and cut to 24.8 fixed
// point as SampleTap and SampleBilinearF do (the same single-precision
// operations, so the same integers), the two pairs of neighbours read with
// two loads a row where the lanes' neighbours are consecutive pixels, else
// with 64-bit gathers (on the AVX-512 path by two loads and permutes a row
// where they lie within sixteen pixels), premultiplied (or read from a
// source premultiplied once per pass) and weighted in 16-bit words (every
// partial sum stays below 2^16, so the words hold the exact integers of the
// sampler), rounded to the sampled pixel.  For premultiplied sums the tap adds
// MulWhiteRounded(Divide(c, alpha), alpha): the sampled colour divided back
// by its alpha through the division table and premultiplied again.  With
// c <= alpha (a weighted sum of premultiplied colours never exceeds the same
// sum of alphas), that is c less one exactly when 255 c mod alpha is at least
// 128, which the lanes read off the fractional part of c (255 / alpha).  The
// float sums add the same products in the same order as TapSums (no fused
// multiply-adds in this build), and the finish divides with the same
// truncation as the division table.
#pragma once
#include <algorithm>
#include <cstdint>

#include "effects/blur/TapCascade.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

namespace kivblur {

// Where the lanes may replace the plain taps: 8-bit pixels, the AVX2 path
// active, an area of at least 2 x 2 pixels (so that every clamped tap's four
// neighbours lie inside the source) and rows a whole number of pixels apart.
bool TapLanesFit(const WorldSampler& sampler, int32_t width, int32_t height);
// Whether a pass from source to destination (over the area both have) runs
// on the lanes with a premultiplied source (PremultiplyForLanes): the lanes
// fit and rows are 8 pixels wide or more.
bool PremultipliedSourceLanesFit(const XGWorld& source, const XGWorld& destination);

// Premultiplies a pass's source in place, colour by alpha as the bilinear
// sampler does before weighting (MulWhiteRounded, alpha kept), so that the
// lanes read premultiplied pixels instead of premultiplying every tap.  For
// sources whose pixels the cascade gives up (each pass's source is the next
// pass's destination); every tap of the pass must then go through the lanes.
void PremultiplyForLanes(Host* host, XGWorld& source);
// Copies the pixels of `from` that `to` has room for into `to`, row by row
// in bands, premultiplied (as PremultiplyForLanes leaves them) when
// `premultiply`: a cascade's copy of its source and its first pass's
// premultiplication in one pass over the frame.
void CopyForLanes(Host* host, const XGWorld& from, XGWorld& to, bool premultiply);
// One row of CopyForLanes: width pixels of in into out (in == out: in place),
// premultiplied when `premultiply`.
void CopyRowForLanes(const Pixel* in, Pixel* out, int32_t width, bool premultiply);

#if KIV_HAVE_AVX2_PATH

// The source as the gathers read it.
struct TapGrid {
    const long long* base = nullptr;  // pixel (0, 0)
    int32_t stepPixels = 0;           // from a row to the one below
    float maxX = 0.0f, maxY = 0.0f;   // the clamp of the positions
    // The upper-left neighbours (offsets from pixel (0, 0)) from which
    // sixteen pixels of its row and of the row below may be read
    // (NearPairs): nearFirst to nearLast, so that every read lies between
    // the start of the world's lowest row in memory and the end of its
    // highest.  Where rows run down, the reads of the row below bound the
    // last; where they run up, those of the row below bound the first and
    // those of row 0 the last.
    int32_t nearFirst = 0, nearLast = -1;
};

inline TapGrid MakeTapGrid(const WorldSampler& sampler, int32_t width, int32_t height) {
    TapGrid g;
    g.base = reinterpret_cast<const long long*>(sampler.Row(0));
    g.stepPixels = int32_t((reinterpret_cast<const uint8_t*>(sampler.Row(1)) -
                            reinterpret_cast<const uint8_t*>(sampler.Row(0))) / 4);
    g.maxX = float(width) - 1.001f;
    g.maxY = float(height) - 1.001f;
    if (g.stepPixels > 0) {
        g.nearLast = (height - 2) * g.stepPixels + width - 16;
    } else if (g.stepPixels < 0) {
        g.nearFirst = (height - 2) * g.stepPixels;
        g.nearLast = width - 16;
    }
    return g;
}

// Sums of eight pixels' taps, one register a channel (blue, green, red,
// alpha), each started at 0.5.
struct LaneSums {
    __m256 c[4];
};

// The columns x … x + 7 as floats, one a lane.
KIV_TARGET_AVX2 inline __m256 LaneColumns(int32_t x) {
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

KIV_TARGET_AVX2 inline void StartLaneSums(LaneSums& s) {
    for (__m256& v : s.c) v = _mm256_set1_ps(0.5f);
}

namespace tap_lanes_detail {

// !(v > 0) ? 0 : (v > top ? top : v), lane by lane.
KIV_TARGET_AVX2 inline __m256 Clamp(__m256 v, __m256 top) {
    const __m256 low = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
    return _mm256_and_ps(_mm256_blendv_ps(v, top, _mm256_cmp_ps(v, top, _CMP_GT_OQ)), low);
}

// Words of two lanes' pixel pairs (half 0: lane a, half 1: lane b; each
// half p0 b g r a, p1 b g r a) premultiplied by their own alpha, alpha kept.
KIV_TARGET_AVX2 inline __m256i PremultiplyWords(__m256i w) {
    const __m256i alphaOf = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                             7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(w, _mm256_shuffle_epi8(w, alphaOf)), _mm256_set1_epi16(128));
    const __m256i m = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(t, 8), t), 8);
    return _mm256_blend_epi16(m, w, 0x88);
}

// The weights of two lanes (dwords first | second << 16 at lanes `lanes`)
// spread over their pixel pairs' words: half k = four words of the first
// weight, four of the second.
KIV_TARGET_AVX2 inline __m256i SpreadWeights(__m256i packed, __m256i lanes) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1,
                                            2, 3, 2, 3, 2, 3, 2, 3);
    return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(packed, lanes), spread);
}

// Weighted sum of the four neighbours of two lanes (half k: words 0-3 the
// lane's b g r a sums).
template <bool Premultiply>
KIV_TARGET_AVX2 inline __m256i PairSums(__m256i top, __m256i bottom, __m256i wTop, __m256i wBottom) {
    if constexpr (Premultiply) {
        top = PremultiplyWords(top);
        bottom = PremultiplyWords(bottom);
    }
    const __m256i s = _mm256_add_epi16(_mm256_mullo_epi16(top, wTop), _mm256_mullo_epi16(bottom, wBottom));
    return _mm256_add_epi16(s, _mm256_shuffle_epi32(s, 0x4E));
}

// The colour c (0..d, as a float) that MulWhiteRounded(Divide(c, d), d)
// gives, d its alpha, k = 255 / d (the rounded quotient; 255 for d = 0) and
// half = k / 2: c less one where 255 c mod d is at least 128.  255 c / d is
// c k within 3.1e-5; its fractional part is 0 or at least 1 / d, so the
// floor of c k + 0.001 is that of 255 c / d, and c k - floor lies within
// 3.1e-5 of (255 c mod d) / d, a whole number of 1 / d.  Against half
// (127.5 / d within 1e-5) the remainders up to 127 fall below and those from
// 128 on above, since 0.5 / d is at least 0.00196.
KIV_TARGET_AVX2 inline __m256 DividedAndPremultiplied(__m256 c, __m256 k, __m256 half) {
    const __m256 q = _mm256_mul_ps(c, k);
    const __m256 part = _mm256_sub_ps(q, _mm256_floor_ps(_mm256_add_ps(q, _mm256_set1_ps(0.001f))));
    const __m256 high = _mm256_cmp_ps(part, half, _CMP_GE_OQ);
    return _mm256_sub_ps(c, _mm256_and_ps(high, _mm256_set1_ps(1.0f)));
}

// The factor k of DividedAndPremultiplied raised by two units in the last
// place, for DividedAndPremultipliedMasked.
KIV_TARGET_AVX2 inline __m256 RaisedFactor(__m256 k) {
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(k), _mm256_set1_epi32(2)));
}

// Half (0 or 1) of a gather's bytes as words.
KIV_TARGET_AVX2 inline __m256i Words(__m256i v, int half) {
    return _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
}

// Eight pixels premultiplied, colour by alpha (MulWhiteRounded), alpha kept.
KIV_TARGET_AVX2 inline __m256i PremultiplyPixels(__m256i v) {
    const __m256i low = PremultiplyWords(Words(v, 0)), high = PremultiplyWords(Words(v, 1));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

KIV_TARGET_AVX2 inline __m256 AddWeighted(__m256 sum, __m256i v, __m256 w) {
    return _mm256_add_ps(sum, _mm256_mul_ps(_mm256_cvtepi32_ps(v), w));
}

KIV_TARGET_AVX2 inline __m256 AddWeightedFloat(__m256 sum, __m256 v, __m256 w) {
    return _mm256_add_ps(sum, _mm256_mul_ps(v, w));
}

// The division table's entry (c << 8) | d for 0 <= c <= 255, 1 <= d <= 255,
// k = 255 / d (the rounded quotient): 255 where c > d, else the floor of
// 255 c / d, which is that of c k + 0.001 (as in DividedAndPremultiplied).
KIV_TARGET_AVX2 inline __m256i DivideLevel(__m256i c, __m256i d, __m256 k) {
    const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(c), k);
    const __m256i whole = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(q, _mm256_set1_ps(0.001f))));
    return _mm256_blendv_epi8(whole, _mm256_set1_epi32(255), _mm256_cmpgt_epi32(c, d));
}

KIV_TARGET_AVX2 inline __m256i Level(__m256 v) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

}  // namespace tap_lanes_detail

// The row part of a tap position that every lane shares: the offset of its
// upper row in the grid and its fraction, as SampleTap and SampleBilinearF
// work them out.
struct TapRow {
    int32_t at = 0;
    int32_t fraction = 0;
};

inline TapRow MakeTapRow(const TapGrid& g, float py) {
    py = !(py > 0.0f) ? 0.0f : (py > g.maxY ? g.maxY : py);
    const int32_t iy = int32_t(py * 256.0f);
    return TapRow{(iy >> 8) * g.stepPixels, iy & 255};
}

namespace tap_lanes_detail {

// Weights of four lanes as words, each lane's value four times (half 0:
// lanes `from`, from + 1; half 1: from + 2, from + 3).
KIV_TARGET_AVX2 inline __m256i LaneWords(__m256i v, __m256i lanes) {
    const __m256i d = _mm256_permutevar8x32_epi32(v, lanes);
    return _mm256_or_si256(d, _mm256_slli_epi32(d, 16));
}

// Half `half` of eight pixels' words (four pixels) of the two rows' left
// (p0, q0) and right (p1, q1) neighbours, weighted by words w0 .. w3 and
// rounded to levels.
template <bool Premultiply>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i WeighedHalf(__m256i p0, __m256i p1, __m256i q0,
                                                                        __m256i q1, int half, __m256i w0, __m256i w1,
                                                                        __m256i w2, __m256i w3) {
    __m256i a = Words(p0, half), b = Words(p1, half), c = Words(q0, half), d = Words(q1, half);
    if constexpr (Premultiply) {
        a = PremultiplyWords(a);
        b = PremultiplyWords(b);
        c = PremultiplyWords(c);
        d = PremultiplyWords(d);
    }
    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)),
                                       _mm256_add_epi16(_mm256_mullo_epi16(c, w2), _mm256_mullo_epi16(d, w3)));
    return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(128)), 8);
}

// Eight lanes whose left neighbours are the consecutive pixels first ..
// first + 7 of a row: one load a row for them, one for their right
// neighbours; words hold four lanes' pixels, weighted by word weights.
// Where every lane has the same fractions (the lanes of a line blur's row
// sample one offset from consecutive columns) the weights are the same words
// for every lane, worked out once.
// Whether every lane has lane 0's fractions.
KIV_TARGET_AVX2 inline bool EvenFractions(__m256i fx, __m256i fy) {
    const __m256i fractions = _mm256_or_si256(fx, _mm256_slli_epi32(fy, 16));
    return _mm256_movemask_epi8(
               _mm256_cmpeq_epi32(fractions, _mm256_broadcastd_epi32(_mm256_castsi256_si128(fractions)))) == -1;
}

template <bool Premultiply>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i SampleConsecutive(const TapGrid& g, int32_t first,
                                                                              __m256i fx, __m256i fy, bool even) {
    const int32_t* top = reinterpret_cast<const int32_t*>(g.base) + first;
    const int32_t* bottom = top + g.stepPixels;
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 1));
    const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 1));
    __m256i sum[2];
    if (even) {
        const int32_t x = _mm256_cvtsi256_si32(fx), y = _mm256_cvtsi256_si32(fy);
        const int32_t w11 = (x * y) >> 8;
        const __m256i w0 = _mm256_set1_epi16(int16_t(256 + w11 - (x + y))), w1 = _mm256_set1_epi16(int16_t(x - w11));
        const __m256i w2 = _mm256_set1_epi16(int16_t(y - w11)), w3 = _mm256_set1_epi16(int16_t(w11));
        for (int half = 0; half < 2; ++half) sum[half] = WeighedHalf<Premultiply>(p0, p1, q0, q1, half, w0, w1, w2, w3);
    } else {
        const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
        for (int half = 0; half < 2; ++half) {
            const __m256i x = LaneWords(fx, half ? high : low), y = LaneWords(fy, half ? high : low);
            const __m256i w11 = _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 8);
            const __m256i w0 = _mm256_sub_epi16(_mm256_add_epi16(_mm256_set1_epi16(256), w11), _mm256_add_epi16(x, y));
            sum[half] = WeighedHalf<Premultiply>(p0, p1, q0, q1, half, w0, _mm256_sub_epi16(x, w11),
                                                 _mm256_sub_epi16(y, w11), w11);
        }
    }
    // Bytes: lanes 0 1 4 5 2 3 6 7, put back in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(sum[0], sum[1]), 0xD8);
}

// Each lane's pair of neighbours in the upper and the lower row (pixel at,
// pixel at + 1 as one 64-bit word): lanes 0-3 and 4-7 of each row.
struct PairRows {
    __m256i top03, top47, bottom03, bottom47;
};

// The pairs by 64-bit gathers, anywhere in the grid.
KIV_TARGET_AVX2 __attribute__((always_inline)) inline PairRows GatherPairs(const TapGrid& g, __m256i at) {
    const __m256i below = _mm256_add_epi32(at, _mm256_set1_epi32(g.stepPixels));
    return PairRows{_mm256_i32gather_epi64(g.base, _mm256_castsi256_si128(at), 4),
                    _mm256_i32gather_epi64(g.base, _mm256_extracti128_si256(at, 1), 4),
                    _mm256_i32gather_epi64(g.base, _mm256_castsi256_si128(below), 4),
                    _mm256_i32gather_epi64(g.base, _mm256_extracti128_si256(below, 1), 4)};
}

// Eight lanes anywhere, from their pairs: two lanes' pairs a register of
// words, weighted by spread weights.
template <bool Premultiply>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i WeighPairs(const PairRows& rows, __m256i fx,
                                                                       __m256i fy) {
    const __m256i w11 = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 8);
    const __m256i w0 = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(256), w11), _mm256_add_epi32(fx, fy));
    const __m256i w1 = _mm256_sub_epi32(fx, w11), w2 = _mm256_sub_epi32(fy, w11);
    const __m256i wTop = _mm256_or_si256(w0, _mm256_slli_epi32(w1, 16));
    const __m256i wBottom = _mm256_or_si256(w2, _mm256_slli_epi32(w11, 16));
    const __m256i top03 = rows.top03, top47 = rows.top47, bot03 = rows.bottom03, bot47 = rows.bottom47;
    const __m256i l01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), l23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m256i l45 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), l67 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i s01 = PairSums<Premultiply>(Words(top03, 0), Words(bot03, 0), SpreadWeights(wTop, l01), SpreadWeights(wBottom, l01));
    const __m256i s23 = PairSums<Premultiply>(Words(top03, 1), Words(bot03, 1), SpreadWeights(wTop, l23), SpreadWeights(wBottom, l23));
    const __m256i s45 = PairSums<Premultiply>(Words(top47, 0), Words(bot47, 0), SpreadWeights(wTop, l45), SpreadWeights(wBottom, l45));
    const __m256i s67 = PairSums<Premultiply>(Words(top47, 1), Words(bot47, 1), SpreadWeights(wTop, l67), SpreadWeights(wBottom, l67));
    // Half 0: lanes 0, 2 (4, 6); half 1: lanes 1, 3 (5, 7); rounded to levels.
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i s03 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(s01, s23), round), 8);
    const __m256i s47 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(s45, s67), round), 8);
    // Bytes: lanes 0 2 4 6 1 3 5 7, put back in order.
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(s03, s47), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace tap_lanes_detail

// The AVX-512 forms of the taps.  Not forced inline (their target is wider
// than the taps'): rows that use them are flattened into a function of this
// target.
KIV_BEGIN_AVX512_CODE
namespace tap_lanes_detail {

// DividedAndPremultiplied in four operations where AVX-512 is there: the
// fractional part of c k straight from VREDUCEPS and the one taken off under
// a mask.  With k raised by two units in the last place (RaisedFactor) the
// product c k is never below 255 c / d, so where d divides 255 c the
// fraction is near 0 without the 0.001 nudge; it overshoots 255 c / d by
// less than 8e-5, far inside the 0.5 / d (at least 0.00196) that separates
// the remainders either side of half.
inline __m256 DividedAndPremultipliedMasked(__m256 c, __m256 raisedK, __m256 half) {
    const __m256 part = _mm256_reduce_ps(_mm256_mul_ps(c, raisedK), _MM_FROUND_TO_NEG_INF);
    const __mmask8 high = _mm256_cmp_ps_mask(part, half, _CMP_GE_OQ);
    return _mm256_mask_sub_ps(c, high, c, _mm256_set1_ps(1.0f));
}

// The pairs of eight lanes whose left neighbours lie within the fifteen
// pixels from lane 0's on (a tap read along a short stretch of a row, as the
// zoom's rows are): sixteen pixels of each row by two plain loads, the pairs
// picked out by two-register permutes; else gathered.  The same pairs.
inline PairRows NearPairs(const TapGrid& g, __m256i at) {
    const int32_t first = _mm256_cvtsi256_si32(at);
    const __m256i offset = _mm256_sub_epi32(at, _mm256_set1_epi32(first));
    const __m256i near = _mm256_cmpeq_epi32(_mm256_min_epu32(offset, _mm256_set1_epi32(14)), offset);
    if (_mm256_movemask_epi8(near) != -1 || first < g.nearFirst || first > g.nearLast) return GatherPairs(g, at);
    const int32_t* top = reinterpret_cast<const int32_t*>(g.base) + first;
    const int32_t* bottom = top + g.stepPixels;
    const __m256i pair = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    const __m256i at03 = _mm256_add_epi32(_mm256_permutevar8x32_epi32(offset, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)), pair);
    const __m256i at47 = _mm256_add_epi32(_mm256_permutevar8x32_epi32(offset, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)), pair);
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 8));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 8));
    return PairRows{_mm256_permutex2var_epi32(t0, at03, t1), _mm256_permutex2var_epi32(t0, at47, t1),
                    _mm256_permutex2var_epi32(b0, at03, b1), _mm256_permutex2var_epi32(b0, at47, b1)};
}

}  // namespace tap_lanes_detail
KIV_END_TARGET_CODE

namespace tap_lanes_detail {

// A tap's columns in 24.8 fixed point, clamped and cut as SampleTap and
// SampleBilinearF do.
KIV_TARGET_AVX2 inline __m256i FixedColumns(const TapGrid& g, __m256 px) {
    px = Clamp(px, _mm256_set1_ps(g.maxX));
    return _mm256_cvttps_epi32(_mm256_mul_ps(px, _mm256_set1_ps(256.0f)));
}

// The sampled pixels (bytes, lane order) of a tap at the fixed-point columns
// ix and rows atY, fy: two loads a row where the lanes' left neighbours are
// consecutive pixels (first: the offset of lane 0's), else gathered pairs.
// Even: every lane has lane 0's fractions.  Wide: as AddTap.
template <bool Premultiply, bool Wide>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i SampleAt(const TapGrid& g, __m256i ix, __m256i atY,
                                                                     __m256i fy, int32_t first, bool consecutive,
                                                                     bool even) {
    const __m256i fx = _mm256_and_si256(ix, _mm256_set1_epi32(255));
    if (consecutive) return SampleConsecutive<Premultiply>(g, first, fx, fy, even);
    const __m256i at = _mm256_add_epi32(atY, _mm256_srai_epi32(ix, 8));
    return WeighPairs<Premultiply>(Wide ? NearPairs(g, at) : GatherPairs(g, at), fx, fy);
}

// The sampled pixels of a tap weighted into the sums: premultiplied (the
// colours through the round trip unless all eight are opaque) or straight.
// Wide: as AddTap.
template <bool Premultiplied, bool Wide>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void AddSampled(__m256i pixels, __m256 w, LaneSums& sums) {
    const __m256i low8 = _mm256_set1_epi32(255);
    const __m256i b = _mm256_and_si256(pixels, low8);
    const __m256i gr = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), low8);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), low8);
    const __m256i a = _mm256_srli_epi32(pixels, 24);
    // Opaque samples (all eight): the round trip gives the colour back.
    if (Premultiplied && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, low8)) != -1) {
        const __m256 d = _mm256_cvtepi32_ps(a);
        const __m256 k = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_max_ps(d, _mm256_set1_ps(1.0f)));
        const __m256 half = _mm256_mul_ps(k, _mm256_set1_ps(0.5f));
        if constexpr (Wide) {
            const __m256 raised = RaisedFactor(k);
            sums.c[2] = AddWeightedFloat(sums.c[2], DividedAndPremultipliedMasked(_mm256_cvtepi32_ps(r), raised, half), w);
            sums.c[1] = AddWeightedFloat(sums.c[1], DividedAndPremultipliedMasked(_mm256_cvtepi32_ps(gr), raised, half), w);
            sums.c[0] = AddWeightedFloat(sums.c[0], DividedAndPremultipliedMasked(_mm256_cvtepi32_ps(b), raised, half), w);
        } else {
            sums.c[2] = AddWeightedFloat(sums.c[2], DividedAndPremultiplied(_mm256_cvtepi32_ps(r), k, half), w);
            sums.c[1] = AddWeightedFloat(sums.c[1], DividedAndPremultiplied(_mm256_cvtepi32_ps(gr), k, half), w);
            sums.c[0] = AddWeightedFloat(sums.c[0], DividedAndPremultiplied(_mm256_cvtepi32_ps(b), k, half), w);
        }
    } else {
        sums.c[2] = AddWeighted(sums.c[2], r, w);
        sums.c[1] = AddWeighted(sums.c[1], gr, w);
        sums.c[0] = AddWeighted(sums.c[0], b, w);
    }
    sums.c[3] = AddWeighted(sums.c[3], a, w);
}

// A tap with its rows' offsets atY and fractions fy given.  Wide: the
// AVX-512 forms (callers flattened into a function of that target): pairs of
// neighbours from plain loads where they lie close (NearPairs) and the round
// trip through DividedAndPremultipliedMasked.
template <bool Premultiplied, bool PremultipliedSource, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void AddTap(const TapGrid& g, __m256 px, __m256i atY, __m256i fy,
                                                                  __m256 w, LaneSums& sums) {
    const __m256i ix = FixedColumns(g, px);
    const __m256i fx = _mm256_and_si256(ix, _mm256_set1_epi32(255));
    const __m256i at = _mm256_add_epi32(atY, _mm256_srai_epi32(ix, 8));
    const int32_t first = _mm256_cvtsi256_si32(at);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const bool consecutive =
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(at, _mm256_add_epi32(_mm256_set1_epi32(first), lane))) == -1;
    constexpr bool kPremultiply = Premultiplied && !PremultipliedSource;
    const __m256i pixels = SampleAt<kPremultiply, Wide>(g, ix, atY, fy, first, consecutive,
                                                         consecutive && EvenFractions(fx, fy));
    AddSampled<Premultiplied, Wide>(pixels, w, sums);
}

}  // namespace tap_lanes_detail

// Adds one tap at (px, py) with weight w to the sums of eight pixels:
// SampleTap<true, Premultiplied> and TapSums::AddPremultiplied /
// AddStraight, lane by lane.  PremultipliedSource: the grid's pixels were
// premultiplied already (PremultiplyForLanes), the sampler's first step.
// Wide: as AddTap.
template <bool Premultiplied, bool PremultipliedSource = false, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void AddTapLanes(const TapGrid& g, __m256 px, __m256 py,
                                                                       __m256 w, LaneSums& sums) {
    using namespace tap_lanes_detail;
    py = Clamp(py, _mm256_set1_ps(g.maxY));
    const __m256i iy = _mm256_cvttps_epi32(_mm256_mul_ps(py, _mm256_set1_ps(256.0f)));
    const __m256i atY = _mm256_mullo_epi32(_mm256_srai_epi32(iy, 8), _mm256_set1_epi32(g.stepPixels));
    AddTap<Premultiplied, PremultipliedSource, Wide>(g, px, atY, _mm256_and_si256(iy, _mm256_set1_epi32(255)), w,
                                                       sums);
}

// The same with the row part every lane shares.
template <bool Premultiplied, bool PremultipliedSource = false, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void AddTapLanes(const TapGrid& g, __m256 px, const TapRow& row,
                                                                       __m256 w, LaneSums& sums) {
    tap_lanes_detail::AddTap<Premultiplied, PremultipliedSource, Wide>(g, px, _mm256_set1_epi32(row.at),
                                                                         _mm256_set1_epi32(row.fraction), w, sums);
}

// The shape of eight lanes' taps whose columns are known before their rows
// (the zoom's: a tap's columns depend on the column alone): lanes whose left
// neighbours are consecutive pixels, and lanes that all have lane 0's column
// fraction.
enum : uint8_t { kTapConsecutive = 1, kTapEvenColumns = 2 };

// That shape for the fixed-point columns ix[0..7] (FixedColumns).
inline uint8_t TapShapeOf(const int32_t* ix) {
    bool consecutive = true, even = true;
    for (int32_t i = 1; i < 8; ++i) {
        consecutive = consecutive && (ix[i] >> 8) == (ix[0] >> 8) + i;
        even = even && (ix[i] & 255) == (ix[0] & 255);
    }
    return uint8_t((consecutive ? kTapConsecutive : 0) | (consecutive && even ? kTapEvenColumns : 0));
}

// AddTapLanes with the row part every lane shares, for a tap whose columns
// were cut beforehand: ix the lanes' fixed-point columns (FixedColumns of
// the same positions), column0 lane 0's whole column (ix >> 8) and shape
// their TapShapeOf.  The same sums.
template <bool Premultiplied, bool PremultipliedSource = false, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void AddTapLanesAt(const TapGrid& g, __m256i ix, int32_t column0,
                                                                         uint8_t shape, const TapRow& row, __m256 w,
                                                                         LaneSums& sums) {
    using namespace tap_lanes_detail;
    constexpr bool kPremultiply = Premultiplied && !PremultipliedSource;
    const __m256i pixels =
        SampleAt<kPremultiply, Wide>(g, ix, _mm256_set1_epi32(row.at), _mm256_set1_epi32(row.fraction),
                                     row.at + column0, (shape & kTapConsecutive) != 0, (shape & kTapEvenColumns) != 0);
    AddSampled<Premultiplied, Wide>(pixels, w, sums);
}

// Eight pixels from their sums: TapSums::FinishPremultiplied /
// FinishStraight, lane by lane.  PremultiplyOut: the pixels are stored
// premultiplied as PremultiplyForLanes would leave them, for a next pass
// that reads its source premultiplied.
template <bool Premultiplied, bool PremultiplyOut = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void FinishLanes(const LaneSums& sums, Pixel* out) {
    using namespace tap_lanes_detail;
    __m256i b = Level(sums.c[0]), g = Level(sums.c[1]), r = Level(sums.c[2]), a;
    __m256i keep = _mm256_set1_epi32(-1);
    if constexpr (Premultiplied) {
        const __m256i t = _mm256_cvttps_epi32(sums.c[3]);
        keep = _mm256_cmpgt_epi32(t, _mm256_setzero_si256());
        a = _mm256_min_epi32(_mm256_max_epi32(t, _mm256_set1_epi32(1)), _mm256_set1_epi32(255));
        const __m256 k = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_cvtepi32_ps(a));
        b = DivideLevel(b, a, k);
        g = DivideLevel(g, a, k);
        r = DivideLevel(r, a, k);
    } else {
        a = Level(sums.c[3]);
    }
    const __m256i packed = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                           _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
    const __m256i pixels = _mm256_and_si256(packed, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PremultiplyOut ? PremultiplyPixels(pixels) : pixels);
}

// Runs groups.Run<Count>(x) over a row of `width` pixels (8 or more): two
// groups of eight at a time (twice the independent work in flight per tap),
// then single groups, the last one ending on the row's end and overlapping
// the group before where width is not a multiple of 8.
template <class Groups>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void ForEachLaneGroup(const Groups& groups, int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) groups.template Run<2>(x);
    if (x == width || width < 8) return;
    for (int32_t at = std::min(x, width - 8);; at = std::min(at + 8, width - 8)) {
        groups.template Run<1>(at);
        if (at == width - 8) break;
    }
}

#endif  // KIV_HAVE_AVX2_PATH

}  // namespace kivblur
KIV_END_DEPTH

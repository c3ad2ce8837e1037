#include "effects/stylize/KaleidaRows.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstring>

#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/stylize/Kaleida.h"

KIV_BEGIN_DEPTH
namespace KaleidaFilterNS {
namespace {

void MapRowPlain(const KaleidaTile& tile, int32_t line, int32_t count, float pixelAspect, float* X, float* Y,
                 uint8_t* inside) {
    const float y = float(line);
    for (int32_t i = 0; i < count; ++i) {
        bool in = false;
        tile.Map(float(i) * pixelAspect, y, X[i], Y[i], in);
        if (inside) inside[i] = in ? 1 : 0;
    }
}

void UnitBoxRowPlain(const AreaResample& sampler, const float* X, const float* Y, int32_t count, Pixel* out) {
    for (int32_t i = 0; i < count; ++i) sampler.SampleBox(X[i] + 0.5f, Y[i] + 0.5f, 0.0f, 0.0f, out[i]);
}

#if KIV_HAVE_AVX2_PATH

KIV_TARGET_AVX2 inline __m256 LaneAbs(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
KIV_TARGET_AVX2 inline __m256 LaneNeg(__m256 v) { return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f)); }
KIV_TARGET_AVX2 inline __m256 LaneIf(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
KIV_TARGET_AVX2 inline __m256 Less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }

// std::min(p, q) and std::max(p, q) lane by lane (q < p ? q : p, p < q ? q : p).
KIV_TARGET_AVX2 inline __m256 StdMin(__m256 p, __m256 q) { return _mm256_min_ps(q, p); }
KIV_TARGET_AVX2 inline __m256 StdMax(__m256 p, __m256 q) { return _mm256_max_ps(q, p); }

// The exact remainder fmod(t, s) for t >= 0 and s > 0, every lane's t / s
// below 2^28: the quotient's floor formed in double precision (by the
// reciprocal: at most one off) and mended by one step either way, so that
// t - q s (exact in double: q s has at most 53 bits, and the difference is
// below 2 s) lies in 0..s.
KIV_TARGET_AVX2 inline __m128 ExactRemainder4(__m128 t, __m256d s, __m256d inverse) {
    const __m256d td = _mm256_cvtps_pd(t);
    const __m256d q = _mm256_floor_pd(_mm256_mul_pd(td, inverse));
    __m256d r = _mm256_sub_pd(td, _mm256_mul_pd(q, s));
    r = _mm256_blendv_pd(r, _mm256_add_pd(r, s), _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ));
    r = _mm256_blendv_pd(r, _mm256_sub_pd(r, s), _mm256_cmp_pd(r, s, _CMP_GE_OQ));
    return _mm256_cvtpd_ps(r);
}

// The exact remainder fmod(t, s) in single precision, where every product
// q s of the quotients q met is exact (their bits and the significant bits
// of s fit in 24): the floor of t / s by the reciprocal, at most one off, is
// mended by the sign and size of t - q s, whose rounding keeps both; the
// remainder by the mended quotient is representable, so its difference is
// exact.
KIV_TARGET_AVX2 inline __m256 ExactRemainder8(__m256 t, __m256 s, __m256 inverse) {
    const __m256 q0 = _mm256_floor_ps(_mm256_mul_ps(t, inverse));
    const __m256 r0 = _mm256_sub_ps(t, _mm256_mul_ps(q0, s));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(r0, s, _CMP_GE_OQ), one);
    const __m256 down = _mm256_and_ps(Less(r0, _mm256_setzero_ps()), one);
    const __m256 q = _mm256_sub_ps(_mm256_add_ps(q0, up), down);
    return _mm256_sub_ps(t, _mm256_mul_ps(q, s));
}

// The tile's Wrap: t >= 0 ? fmod(t, s) : s - fmod(-t, s).
struct WrapCell {
    __m256 sv, inverseF;
    __m256d sd, inverse;
    bool single;  // the single-precision remainder is exact for the row
};

// For a row whose |t| stay below maxT.
inline bool SingleRemainderExact(float s, double maxT) {
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    if (!(s > 0.0f) || (bits >> 23) == 0 || (bits >> 23) >= 255 || !(maxT < 1.0e12)) return false;
    const int32_t significant = 24 - __builtin_ctz((bits & 0x7FFFFFu) | 0x800000u);
    const double q = std::floor(maxT / double(s)) + 2.0;
    if (!(q < 1048576.0)) return false;
    const int32_t length = 32 - __builtin_clz(uint32_t(q));
    return length + significant <= 24;
}

KIV_TARGET_AVX2 inline WrapCell WrapOf(float s, double maxT) {
    return WrapCell{_mm256_set1_ps(s), _mm256_set1_ps(1.0f / s), _mm256_set1_pd(double(s)), _mm256_set1_pd(1.0 / double(s)),
                    SingleRemainderExact(s, maxT)};
}

KIV_TARGET_AVX2 inline __m256 WrapLanes(__m256 t, const WrapCell& cell) {
    const __m256 sv = cell.sv;
    const __m256 positive = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GE_OQ);
    const __m256 m = LaneIf(positive, t, LaneNeg(t));
    __m256 r;
    if (cell.single) {
        r = ExactRemainder8(m, sv, cell.inverseF);
    } else {
        const __m256d sd = cell.sd, inverse = cell.inverse;
        r = _mm256_set_m128(ExactRemainder4(_mm256_extractf128_ps(m, 1), sd, inverse),
                            ExactRemainder4(_mm256_castps256_ps128(m), sd, inverse));
    }
    return LaneIf(positive, r, _mm256_sub_ps(sv, r));
}

// float((double(q) -+ double(p)) x k) for the Starlish fold, four lanes at a time.
KIV_TARGET_AVX2 inline __m128 DoubleProduct4(__m128 q, __m128 p, bool sum, double k) {
    const __m256d a = _mm256_cvtps_pd(q), b = _mm256_cvtps_pd(p);
    return _mm256_cvtpd_ps(_mm256_mul_pd(sum ? _mm256_add_pd(a, b) : _mm256_sub_pd(a, b), _mm256_set1_pd(k)));
}

KIV_TARGET_AVX2 inline __m256 DoubleProduct(__m256 q, __m256 p, bool sum, double k) {
    return _mm256_set_m128(DoubleProduct4(_mm256_extractf128_ps(q, 1), _mm256_extractf128_ps(p, 1), sum, k),
                           DoubleProduct4(_mm256_castps256_ps128(q), _mm256_castps256_ps128(p), sum, k));
}

// KaleidaTile::Fold of eight (a, b) pairs for one style (not the variable
// star, which keeps its table look-ups in the scalar form).
template <int32_t kStyle>
KIV_TARGET_AVX2 inline void FoldLanes(__m256& a, __m256& b, __m256 halfCell) {
    const __m256 zero = _mm256_setzero_ps();
    if constexpr (kStyle == kUnfold) {
        a = LaneAbs(a);
        b = LaneAbs(b);
    } else if constexpr (kStyle == kWheel || kStyle == kFishHead || kStyle == kCanMeas) {
        const __m256 aNeg = Less(a, zero), bNeg = Less(b, zero);
        const __m256 aPos = Less(zero, a), bPos = Less(zero, b);
        const __m256 both = _mm256_and_ps(aNeg, bNeg), left = _mm256_and_ps(aNeg, bPos), below = _mm256_and_ps(aPos, bNeg);
        __m256 na = a, nb = b;
        if constexpr (kStyle == kWheel) {
            na = LaneIf(both, LaneNeg(a), LaneIf(left, b, LaneIf(below, LaneNeg(b), a)));
            nb = LaneIf(both, LaneNeg(b), LaneIf(left, LaneNeg(a), LaneIf(below, a, b)));
        } else if constexpr (kStyle == kFishHead) {
            na = LaneIf(both, LaneNeg(b), LaneIf(left, b, a));
            nb = LaneIf(both, LaneNeg(a), LaneIf(left, LaneNeg(a), LaneIf(below, LaneNeg(b), b)));
        } else {
            na = LaneIf(both, LaneNeg(b), LaneIf(left, LaneNeg(a), LaneIf(below, LaneNeg(b), a)));
            nb = LaneIf(both, LaneNeg(a), LaneIf(left, b, LaneIf(below, a, b)));
        }
        a = na;
        b = nb;
    } else if constexpr (kStyle == kFlipFlop) {
        a = LaneAbs(a);
        b = LaneIf(Less(b, zero), _mm256_add_ps(b, halfCell), b);
    } else if constexpr (kStyle == kFlower) {
        const __m256 p = LaneAbs(a), q = LaneAbs(b);
        a = StdMin(p, q);
        b = StdMax(p, q);
    } else if constexpr (kStyle == kDiaCross) {
        const __m256 p = StdMin(a, b), q = StdMax(a, b);
        const __m256 flip = Less(_mm256_add_ps(p, q), zero);
        a = LaneIf(flip, LaneNeg(q), p);
        b = LaneIf(flip, LaneNeg(p), q);
    } else if constexpr (kStyle == kFlipper) {
        const __m256 flip = Less(b, zero);
        a = LaneIf(flip, LaneNeg(a), a);
        b = LaneIf(flip, LaneNeg(b), b);
        a = LaneIf(Less(a, zero), _mm256_add_ps(a, halfCell), a);
    } else if constexpr (kStyle == kStarlish) {
        const __m256 p = StdMin(LaneAbs(a), LaneAbs(b)), q = StdMax(LaneAbs(a), LaneAbs(b));
        // double(q) >= 2.414213562 x double(p), four lanes at a time.
        const __m256d k = _mm256_set1_pd(2.414213562);
        const __m256d qLow = _mm256_cvtps_pd(_mm256_castps256_ps128(q)), qHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1));
        const __m256d pLow = _mm256_cvtps_pd(_mm256_castps256_ps128(p)), pHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
        const __m256d kLow = _mm256_cmp_pd(qLow, _mm256_mul_pd(pLow, k), _CMP_GE_OQ);
        const __m256d kHigh = _mm256_cmp_pd(qHigh, _mm256_mul_pd(pHigh, k), _CMP_GE_OQ);
        // Each 64-bit mask narrowed to its 32-bit lane.
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m128i lowBits = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(kLow), order));
        const __m128i highBits = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(kHigh), order));
        const __m256 isSteep = _mm256_castsi256_ps(_mm256_set_m128i(highBits, lowBits));
        const __m256 turnedA = DoubleProduct(q, p, false, 0.707106781187);
        const __m256 turnedB = DoubleProduct(q, p, true, 0.707106781187);
        a = LaneIf(isSteep, p, turnedA);
        b = LaneIf(isSteep, q, turnedB);
    } else if constexpr (kStyle == kWeb) {
        const __m256 p = LaneAbs(a), q = LaneAbs(b);
        const __m256 turn = Less(p, q);
        a = LaneIf(turn, LaneNeg(q), p);
        b = LaneIf(turn, p, q);
    }
}

// Reflects eight values into 0..period as ReflectInto does.
// Values from 0 to just below the period have the quotient's floor 0 and
// stay as they are (a negative zero becomes 0, as v - 0 x p makes it); start
// is ReflectStart(period).
inline float ReflectStart(int32_t period) { return float(double(period) * (1.0 - 1.0 / 1048576.0)); }

KIV_TARGET_AVX2 inline __m256 ReflectLanes(__m256 v, int32_t period, __m256 start) {
    if (period <= 0) return _mm256_setzero_ps();
    const __m256 zero = _mm256_setzero_ps();
    if (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), Less(v, start))) == 0xFF)
        return _mm256_add_ps(v, zero);
    const __m256 p = _mm256_set1_ps(float(period));
    __m256 k = _mm256_floor_ps(_mm256_div_ps(v, p));
    __m256 r = _mm256_sub_ps(v, _mm256_mul_ps(k, p));
    const __m256 below = Less(r, _mm256_setzero_ps());
    r = LaneIf(below, _mm256_add_ps(r, p), r);
    k = LaneIf(below, _mm256_sub_ps(k, _mm256_set1_ps(1.0f)), k);
    // Floats of 2^24 and more are even; so is a value that is not a number.
    const __m256 small = Less(LaneAbs(k), _mm256_set1_ps(16777216.0f));
    const __m256i lowBit = _mm256_and_si256(_mm256_cvttps_epi32(k), _mm256_set1_epi32(1));
    const __m256 odd = _mm256_and_ps(small, _mm256_castsi256_ps(_mm256_cmpeq_epi32(lowBit, _mm256_set1_epi32(1))));
    return LaneIf(odd, _mm256_sub_ps(p, r), r);
}

// The turn into the source, X = float(double(a) cos - double(b) sin + cx)
// and Y = float(double(a) sin + double(b) cos + cy), four lanes at a time.
struct TurnLanes {
    __m256d c, s, cx, cy;
};

KIV_TARGET_AVX2 inline void Turn4(__m128 a, __m128 b, const TurnLanes& t, __m128& X, __m128& Y) {
    const __m256d ad = _mm256_cvtps_pd(a), bd = _mm256_cvtps_pd(b);
    X = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(ad, t.c), _mm256_mul_pd(bd, t.s)), t.cx));
    Y = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ad, t.s), _mm256_mul_pd(bd, t.c)), t.cy));
}

KIV_TARGET_AVX2 inline void Turn(__m256 a, __m256 b, const TurnLanes& t, __m256& X, __m256& Y) {
    __m128 xLow, yLow, xHigh, yHigh;
    Turn4(_mm256_castps256_ps128(a), _mm256_castps256_ps128(b), t, xLow, yLow);
    Turn4(_mm256_extractf128_ps(a, 1), _mm256_extractf128_ps(b, 1), t, xHigh, yHigh);
    X = _mm256_set_m128(xHigh, xLow);
    Y = _mm256_set_m128(yHigh, yLow);
}

template <int32_t kStyle>
KIV_TARGET_AVX2 void MapRowLanes(const KaleidaTile& tile, int32_t line, int32_t count, float pixelAspect, float* X,
                                 float* Y, uint8_t* inside) {
    const float y = float(line);
    // The row's own coordinate, as Map forms it.
    const float v = y - tile.originY + 0.5f;
    const float V = v >= 0.0f ? std::fmod(v, tile.cell) : tile.cell - std::fmod(-v, tile.cell);
    const bool rowInside = V == v;
    const __m256 b0 = _mm256_set1_ps(V - tile.halfCell);
    const __m256 halfCell = _mm256_set1_ps(tile.halfCell), aspect = _mm256_set1_ps(pixelAspect);
    const __m256 originX = _mm256_set1_ps(tile.originX), half = _mm256_set1_ps(0.5f);
    const __m256 limit = _mm256_set1_ps(float(tile.cell) * 268435456.0f);
    // The tile's values held here: the rows written may not alias them.
    const TurnLanes turn{_mm256_set1_pd(tile.cosPhi), _mm256_set1_pd(tile.sinPhi), _mm256_set1_pd(double(tile.centerX)),
                         _mm256_set1_pd(double(tile.centerY))};
    const int32_t periodX = tile.planeWidth - 1, periodY = tile.planeHeight - 1;
    const WrapCell cell = WrapOf(tile.cell, double(count) * std::fabs(double(pixelAspect)) + std::fabs(double(tile.originX)) + 2.0);
    const __m256 startX = _mm256_set1_ps(ReflectStart(tile.planeWidth - 1));
    const __m256 startY = _mm256_set1_ps(ReflectStart(tile.planeHeight - 1));
    const __m256i step = _mm256_set1_epi32(8);
    __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, column = _mm256_add_epi32(column, step)) {
        const __m256 u = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(column), aspect), originX), half);
        // A remainder whose quotient is too large for the exact double form
        // (or a position that is not a number) goes through the scalar form.
        if (_mm256_movemask_ps(_mm256_cmp_ps(LaneAbs(u), limit, _CMP_LT_OQ)) != 0xFF) {
            for (int32_t k = 0; k < 8; ++k) {
                bool in = false;
                tile.Map(float(i + k) * pixelAspect, y, X[i + k], Y[i + k], in);
                if (inside) inside[i + k] = in ? 1 : 0;
            }
            continue;
        }
        const __m256 U = WrapLanes(u, cell);
        __m256 a = _mm256_sub_ps(U, halfCell), b = b0;
        FoldLanes<kStyle>(a, b, halfCell);
        __m256 px, py;
        Turn(a, b, turn, px, py);
        _mm256_storeu_ps(X + i, ReflectLanes(px, periodX, startX));
        _mm256_storeu_ps(Y + i, ReflectLanes(py, periodY, startY));
        if (inside) {
            // The eight lane masks as bytes 0 or 1.
            const __m256i same = rowInside ? _mm256_castps_si256(_mm256_cmp_ps(U, u, _CMP_EQ_OQ)) : _mm256_setzero_si256();
            const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(same), _mm256_extracti128_si256(same, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(inside + i),
                             _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1)));
        }
    }
    for (; i < count; ++i) {
        bool in = false;
        tile.Map(float(i) * pixelAspect, y, X[i], Y[i], in);
        if (inside) inside[i] = in ? 1 : 0;
    }
}

KIV_TARGET_AVX2 void MapRowAVX2(const KaleidaTile& tile, int32_t line, int32_t count, float pixelAspect, float* X,
                                float* Y, uint8_t* inside) {
    switch (tile.style) {
    case kUnfold: MapRowLanes<kUnfold>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kWheel: MapRowLanes<kWheel>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kFishHead: MapRowLanes<kFishHead>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kCanMeas: MapRowLanes<kCanMeas>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kFlipFlop: MapRowLanes<kFlipFlop>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kFlower: MapRowLanes<kFlower>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kDiaCross: MapRowLanes<kDiaCross>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kFlipper: MapRowLanes<kFlipper>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kStarlish: MapRowLanes<kStarlish>(tile, line, count, pixelAspect, X, Y, inside); break;
    case kWeb: MapRowLanes<kWeb>(tile, line, count, pixelAspect, X, Y, inside); break;
    default: MapRowPlain(tile, line, count, pixelAspect, X, Y, inside); break;
    }
    _mm256_zeroupper();
}

// (c x channel x 257) >> 16, the accumulator's share of a channel, from
// c257 = c x 257 (the product stays below 2^32: c is at most 65536).
KIV_TARGET_AVX2 inline __m256i ChannelShare(__m256i c257, __m256i channel) {
    return _mm256_srli_epi32(_mm256_mullo_epi32(c257, channel), 16);
}

KIV_TARGET_AVX2 inline __m256i Times257(__m256i c) { return _mm256_add_epi32(c, _mm256_slli_epi32(c, 8)); }
KIV_TARGET_AVX2 inline __m256i Times255(__m256i c) { return _mm256_sub_epi32(_mm256_slli_epi32(c, 8), c); }

// The sums of a box's pixels (ColorAccumulator's, less the coverage, which
// is 65536 for every box inside the source).
struct BoxSums {
    __m256i blue, green, red, weightedAlpha, alphaWeight;
};

// One pixel of each of eight boxes, with coverage w, added as
// AddPixelWeighted adds it (as AddPixel does when whole: w = 65536).
KIV_TARGET_AVX2 inline void AddTap(BoxSums& sums, __m256i p, __m256i w, bool mayBeWhole) {
    const __m256i low = _mm256_set1_epi32(255);
    const __m256i a = _mm256_srli_epi32(p, 24);
    const __m256i opaque = _mm256_cmpeq_epi32(a, low);
    const __m256i aw = _mm256_mullo_epi32(a, w);
    const __m256i cover = _mm256_blendv_epi8(_mm256_srli_epi32(aw, 8), w, opaque);
    __m256i alphaShare = _mm256_srli_epi32(_mm256_add_epi32(aw, _mm256_slli_epi32(aw, 8)), 16);
    if (mayBeWhole) {
        // A whole pixel: AddPixel's (a x 65794) >> 8.
        const __m256i wholeShare = _mm256_srli_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(65794)), 8);
        alphaShare = _mm256_blendv_epi8(alphaShare, wholeShare, _mm256_cmpeq_epi32(w, _mm256_set1_epi32(65536)));
    }
    sums.weightedAlpha = _mm256_add_epi32(sums.weightedAlpha, _mm256_blendv_epi8(alphaShare, w, opaque));
    sums.alphaWeight = _mm256_add_epi32(sums.alphaWeight, cover);
    const __m256i c257 = Times257(cover);
    sums.blue = _mm256_add_epi32(sums.blue, ChannelShare(c257, _mm256_and_si256(p, low)));
    sums.green = _mm256_add_epi32(sums.green, ChannelShare(c257, _mm256_and_si256(_mm256_srli_epi32(p, 8), low)));
    sums.red = _mm256_add_epi32(sums.red, ChannelShare(c257, _mm256_and_si256(_mm256_srli_epi32(p, 16), low)));
}

// The same for an opaque pixel: its coverage is its colour weight and its
// weighted alpha.
KIV_TARGET_AVX2 inline void AddOpaqueTap(BoxSums& sums, __m256i p, __m256i w) {
    const __m256i low = _mm256_set1_epi32(255);
    const __m256i w257 = Times257(w);
    sums.blue = _mm256_add_epi32(sums.blue, ChannelShare(w257, _mm256_and_si256(p, low)));
    sums.green = _mm256_add_epi32(sums.green, ChannelShare(w257, _mm256_and_si256(_mm256_srli_epi32(p, 8), low)));
    sums.red = _mm256_add_epi32(sums.red, ChannelShare(w257, _mm256_and_si256(_mm256_srli_epi32(p, 16), low)));
}

// Pixels (column, row) and (column + 1, row) of eight boxes from the 64-bit
// reads of two neighbours at a time: left and right in box order.
KIV_TARGET_AVX2 inline void GatherPairs(const Pixel* base, __m256i index, __m256i& left, __m256i& right) {
    const long long* at = reinterpret_cast<const long long*>(base);
    const __m256 first = _mm256_castsi256_ps(_mm256_i32gather_epi64(at, _mm256_castsi256_si128(index), 4));
    const __m256 second = _mm256_castsi256_ps(_mm256_i32gather_epi64(at, _mm256_extracti128_si256(index, 1), 4));
    // shuffle: boxes 0 1 4 5 | 2 3 6 7; the 64-bit permute puts them in order.
    left = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0x88)), 0xD8);
    right = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0xDD)), 0xD8);
}

// The one-pixel box of eight positions when every box lies inside the source
// (the sampler's "inside" class, one pixel from each edge): the box covers
// up to four pixels with weights (256 - fx or fx) x (256 - fy or fy), added
// as ColorAccumulator adds them (a box on whole pixels adds its one pixel as
// AddPixel does), then averaged as GetAverage does.  Returns false, having
// written nothing, when a box is not inside.
KIV_TARGET_AVX2 inline bool UnitBoxEight(const Pixel* base, ptrdiff_t stride, int32_t maxX, int32_t maxY,
                                         const float* X, const float* Y, Pixel* out) {
    const __m256 half = _mm256_set1_ps(0.5f), scale = _mm256_set1_ps(256.0f), far = _mm256_set1_ps(4.0e6f);
    const __m256 x = _mm256_add_ps(_mm256_loadu_ps(X), half), y = _mm256_add_ps(_mm256_loadu_ps(Y), half);
    const __m256 near = _mm256_and_ps(Less(LaneAbs(x), far), Less(LaneAbs(y), far));
    if (_mm256_movemask_ps(near) != 0xFF) return false;
    const __m256i x0 = _mm256_cvttps_epi32(_mm256_mul_ps(x, scale)), y0 = _mm256_cvttps_epi32(_mm256_mul_ps(y, scale));
    const __m256i edge = _mm256_set1_epi32(128);
    const __m256i left = _mm256_sub_epi32(x0, edge), top = _mm256_sub_epi32(y0, edge);
    const __m256i outside = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(edge, x0), _mm256_cmpgt_epi32(edge, y0)),
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(x0, edge), _mm256_set1_epi32(maxX - 1)),
                        _mm256_cmpgt_epi32(_mm256_add_epi32(y0, edge), _mm256_set1_epi32(maxY - 1))));
    if (!_mm256_testz_si256(outside, outside)) return false;
    const __m256i low = _mm256_set1_epi32(255), full = _mm256_set1_epi32(256);
    const __m256i fx = _mm256_and_si256(left, low), fy = _mm256_and_si256(top, low);
    const __m256i wx0 = _mm256_sub_epi32(full, fx);
    // wx0 wy0, fx wy0, wx0 fy and fx fy, with wy0 = 256 - fy.
    const __m256i w10 = _mm256_mullo_epi32(wx0, fy), w11 = _mm256_mullo_epi32(fx, fy);
    const __m256i w00 = _mm256_sub_epi32(_mm256_slli_epi32(wx0, 8), w10), w01 = _mm256_sub_epi32(_mm256_slli_epi32(fx, 8), w11);
    const __m256i s = _mm256_set1_epi32(int32_t(stride));
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(top, 8), s), _mm256_srai_epi32(left, 8));
    __m256i p00, p01, p10, p11;
    GatherPairs(base, index, p00, p01);
    GatherPairs(base, _mm256_add_epi32(index, s), p10, p11);
    const __m256i white = _mm256_set1_epi32(255), whole = _mm256_set1_epi32(65536);
    BoxSums sums{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), whole, whole};
    const __m256i alphas = _mm256_and_si256(_mm256_and_si256(p00, p01), _mm256_and_si256(p10, p11));
    const bool opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(alphas, 24), white)) == -1;
    if (opaque) {
        // Every weight is its coverage: the weighted alpha and the colour
        // weight are the box's 65536.
        AddOpaqueTap(sums, p00, w00);
        AddOpaqueTap(sums, p01, w01);
        AddOpaqueTap(sums, p10, w10);
        AddOpaqueTap(sums, p11, w11);
    } else {
        sums.weightedAlpha = sums.alphaWeight = _mm256_setzero_si256();
        AddTap(sums, p00, w00, true);
        AddTap(sums, p01, w01, false);
        AddTap(sums, p10, w10, false);
        AddTap(sums, p11, w11, false);
    }
    // Alpha: (weighted alpha x 255 + coverage / 2) / coverage, coverage 65536.
    const __m256i alpha = _mm256_min_epi32(
        _mm256_srli_epi32(_mm256_add_epi32(Times255(sums.weightedAlpha), _mm256_set1_epi32(32768)), 16), white);
    // Colours: ceil(sum x 255 / alpha weight), at most 255.  With every
    // weight 65536 (opaque pixels) by a shift; otherwise by a division in
    // double precision, exact here: the sums are below 2^24 and the weight
    // at most 2^16, so a quotient that is not whole lies at least 2^-16 from
    // the next whole number, far beyond the rounding of the division.
    __m256i channel[3] = {sums.blue, sums.green, sums.red};
    if (opaque || _mm256_movemask_epi8(_mm256_cmpeq_epi32(sums.alphaWeight, whole)) == -1) {
        const __m256i up = _mm256_set1_epi32(65535);
#pragma GCC unroll 3
        for (__m256i& v : channel)
            v = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(Times255(v), up), 16), white);
    } else {
        const __m256d wLow = _mm256_cvtepi32_pd(_mm256_castsi256_si128(sums.alphaWeight));
        const __m256d wHigh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(sums.alphaWeight, 1));
#pragma GCC unroll 3
        for (__m256i& v : channel) {
            const __m256i n = Times255(v);
            const __m128i qLow = _mm256_cvtpd_epi32(_mm256_ceil_pd(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)), wLow)));
            const __m128i qHigh = _mm256_cvtpd_epi32(_mm256_ceil_pd(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)), wHigh)));
            v = _mm256_min_epi32(_mm256_set_m128i(qHigh, qLow), white);
        }
    }
    __m256i packed = _mm256_or_si256(_mm256_or_si256(channel[0], _mm256_slli_epi32(channel[1], 8)),
                                     _mm256_or_si256(_mm256_slli_epi32(channel[2], 16), _mm256_slli_epi32(alpha, 24)));
    // Nothing with alpha: the clear pixel.
    packed = _mm256_andnot_si256(_mm256_cmpeq_epi32(sums.alphaWeight, _mm256_setzero_si256()), packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    return true;
}

KIV_TARGET_AVX2 void UnitBoxRowAVX2(const AreaResample& sampler, const float* X, const float* Y, int32_t count,
                                    Pixel* out) {
    const int32_t w = sampler.GetSourceWidth(), h = sampler.GetSourceHeight();
    int32_t i = 0;
    if (w > 1 && h > 1) {
        // The gathers address the source as one block of evenly spaced rows.
        const Pixel* base = sampler.SourceRow(0);
        const ptrdiff_t stride = sampler.SourceRow(1) - base;
        const bool even = sampler.SourceRow(h - 1) == base + stride * (h - 1) &&
                          (stride < 0 ? -stride : stride) * ptrdiff_t(h) < (ptrdiff_t(1) << 28);
        if (even)
            for (; i + 8 <= count; i += 8)
                if (!UnitBoxEight(base, stride, sampler.GetMaxX(), sampler.GetMaxY(), X + i, Y + i, out + i))
                    UnitBoxRowPlain(sampler, X + i, Y + i, 8, out + i);
    }
    _mm256_zeroupper();
    UnitBoxRowPlain(sampler, X + i, Y + i, count - i, out + i);
}

#endif

}  // namespace

KaleidaMapRow FindKaleidaMapRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &MapRowAVX2;
#endif
    (void)path;
    return &MapRowPlain;
}

KaleidaUnitBoxRow FindKaleidaUnitBoxRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    // The lanes hold the 8-bit sums; the 16-bit sums keep the sampler.
    if constexpr (!kIs16Bit)
        if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &UnitBoxRowAVX2;
#endif
    (void)path;
    return &UnitBoxRowPlain;
}

}  // namespace KaleidaFilterNS
KIV_END_DEPTH

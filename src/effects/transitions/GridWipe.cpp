#include "effects/transitions/GridWipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Renderers/RendererUtilities.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/AEHost.h"

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
#include "effects/transitions/PatternWipeLanes512.h"
KIV_END_TARGET_CODE
#endif

KIV_BEGIN_DEPTH
namespace GridWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            kivdistort::Angle(kRotationId, "Rotation", 45.0f),
            Slider(kBorderId, "Border", {0.01f, 20000}, {0.01f, 200}, 75, 1),
            Slider(kTilesId, "Tiles", {0.01f, 100}, {0.01f, 50}, 10, 1),
            Popup(kTransitionTypeId, "Transition Type", "Doors|Radial|Rectangular", kRadial),
            Checkbox(kReverseTransitionId, "Reverse Transition", "", false),
        };
        return CentredPatternWipeTable(kGridWipeFilterId, own, std::size(own));
    }();
    return kTable;
}

// The position across a cell, measured from its middle: cells start at the
// centre and run by floor division, so negative coordinates get no doubled
// cell.
inline float CellOffset(float v, float cell, float half) {
    float m;
    kivtrans::FloorSlot(v, cell, m);
    return std::fabs(m - half);
}

using kivtrans::ScaleAlpha;

// The alpha factor of one pixel at (u, v) across and along the grid: 1
// leaves the pixel, any other factor scales its alpha (truncated; 0 clears).
template <int32_t Shape, bool Reverse>
inline float CellFactor(const GridWipeSetup& s, float u, float v) {
    float d;
    if constexpr (Shape == kDoors) d = std::fabs(u);
    else if constexpr (Shape == kRectangular) d = std::max(std::fabs(u), std::fabs(v));
    else d = u * u + v * v;
    if (d >= s.outer) return Reverse ? 0.0f : 1.0f;
    if (d <= s.inner) return Reverse ? 1.0f : 0.0f;
    const float mv = CellOffset(v, s.cellSize, s.halfCell);
    const float mu = CellOffset(u, s.cellSize, s.halfCell);
    const float half = (d - s.inner) * s.bandScale * s.halfCell;
    const float edge = half + 1.5f;
    if (mv > edge || mu > edge) return Reverse ? 1.0f : 0.0f;
    float k = 1.0f;
    if (mv > half) k = float(double(edge - mv) * 0.6666667);
    if (mu > half) k = float(double(edge - mu) * double(k) * 0.6666667);
    return Reverse ? 1.0f - k : k;
}

inline void ApplyFactors(const float* f, const Pixel* in, Pixel* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        Pixel p = in[i];
        if (f[i] != 1.0f) p.a = ScaleAlpha(p.a, f[i]);
        out[i] = p;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// ApplyFactors eight pixels at a time: the same product, truncation and
// clamp at 0, the alpha's low byte kept as the cast to a channel keeps it.
KIV_TARGET_AVX2 void ApplyFactorsAVX2(const float* f, const Pixel* in, Pixel* out, int32_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 k = _mm256_loadu_ps(f + i);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
        const __m256i scaled = _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(a, k)), _mm256_setzero_si256());
        const __m256i q = _mm256_or_si256(_mm256_and_si256(p, colour), _mm256_slli_epi32(scaled, 24));
        const __m256i keep = _mm256_castps_si256(_mm256_cmp_ps(k, one, _CMP_EQ_OQ));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(q, p, keep));
    }
    _mm256_zeroupper();
    ApplyFactors(f + i, in + i, out + i, n - i);
}
#endif

// The factors of columns x0 .. x0 + n - 1 of a frame whose columns are
// whole units apart (sx = 1, so the repeated addition gives x = column).
template <int32_t Shape, bool Reverse>
void FactorsPortable(const GridWipeSetup& s, int32_t x0, int32_t n, float dy, float* f) {
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = float(x0 + i) - s.centerX;
        f[i] = CellFactor<Shape, Reverse>(s, float(double(dx) * s.m10 + dyu), float(double(dx) * s.m00 + dyv));
    }
}

// A row in whole columns goes by groups of kGroup columns.  Most groups
// are known from their middle alone: every factor is 1 (a copy), or every
// factor is 0 (the alpha cleared).  Only the others are worked out pixel
// by pixel.
constexpr int32_t kGroup = 16;
constexpr double kGroupReach = (kGroup - 1) * 0.5;  // from the middle to either end

// The distance of a from the middle of its cell (a triangle wave of period
// cell, 0 at the middles, halfCell at the boundaries: continuous, so a floor
// one off at a boundary moves it by no more than rounding).
inline double TriangleOf(double a, double cell, double halfCell) {
    double m = a - std::floor(a / cell) * cell;
    if (m < 0.0) m += cell;
    if (m >= cell) m -= cell;
    return std::fabs(m - halfCell);
}

// Which groups of a row are sure (bit g of keep: every factor of group g is
// 1; of clear: every factor is 0), for the groups from column x0 on, up to
// sixteen of them.
//
// Along a row u and v move by at most kGroupReach x |m10| and |m00| from a
// group's middle, the distance of a cell's middle (1-Lipschitz in u and v)
// as much, and the band's measure d by the reach of its shape; each bound
// is widened by far more than the roundings of either computation (a few
// float steps of the largest magnitude involved).  Anything closer to a
// decision than that is left to the pixels.
template <int32_t Shape, bool Reverse>
void ClassifyGroupsPortable(const GridWipeSetup& s, double dyu, double dyv, int32_t x0, int32_t groups, uint32_t& keep,
                            uint32_t& clear) {
    const double cell = s.cellSize, halfCell = s.halfCell;
    const double ru = kGroupReach * std::fabs(s.m10), rv = kGroupReach * std::fabs(s.m00);
    const double halfScale = double(s.bandScale) * halfCell;
    keep = clear = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const double dx = double(x0 + g * kGroup) + kGroupReach - double(s.centerX);
        const double u = dx * s.m10 + dyu, v = dx * s.m00 + dyv;
        const double au = std::fabs(u), av = std::fabs(v), sum = au + av;
        double d, reach, error;
        if constexpr (Shape == kDoors) {
            d = au;
            reach = ru;
            error = 2.0 * (0.01 + 1e-5 * sum);
        } else if constexpr (Shape == kRectangular) {
            d = std::max(au, av);
            reach = std::max(ru, rv);
            error = 2.0 * (0.01 + 1e-5 * sum);
        } else {
            d = u * u + v * v;
            reach = kGroupReach * (2.0 * std::sqrt(d) + kGroupReach) * 1.001;
            error = 4.0 * sum * (0.01 + 1e-5 * sum) + 1e-5 * d + 0.01;
        }
        const double low = d - reach - error, high = d + reach + error;
        const uint32_t bit = uint32_t(1) << g;
        uint32_t& ahead = Reverse ? clear : keep;
        uint32_t& behind = Reverse ? keep : clear;
        if (low > double(s.outer)) {
            ahead |= bit;
            continue;
        }
        if (high < double(s.inner)) {
            behind |= bit;
            continue;
        }
        if (!(low > double(s.inner) && high < double(s.outer))) continue;
        const double margin = 0.02 + 1e-5 * (sum + cell);
        const double tu = TriangleOf(u, cell, halfCell), tv = TriangleOf(v, cell, halfCell);
        const double halfLow = (low - double(s.inner)) * halfScale * (1.0 - 1e-5) - 1e-4;
        const double halfHigh = (high - double(s.inner)) * halfScale * (1.0 + 1e-5) + 1e-4;
        if (tu + ru + margin < halfLow && tv + rv + margin < halfLow) (Reverse ? clear : keep) |= bit;
        else if (tu - ru - margin > halfHigh + 1.5 || tv - rv - margin > halfHigh + 1.5) behind |= bit;
    }
}

#if KIV_HAVE_AVX2_PATH
KIV_TARGET_AVX2 inline void ToDouble(__m256 a, __m256d& lo, __m256d& hi) {
    lo = _mm256_cvtps_pd(_mm256_castps256_ps128(a));
    hi = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
}

KIV_TARGET_AVX2 inline __m256 ToFloat(__m256d lo, __m256d hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// CellOffset of eight values.
KIV_TARGET_AVX2 inline __m256 CellOffsetAVX2(__m256 v, __m256 cell, __m256 halfCell) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 q = _mm256_div_ps(v, cell);
    __m256 i = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(q));
    const __m256 down = _mm256_and_ps(_mm256_cmp_ps(q, zero, _CMP_LT_OQ), _mm256_cmp_ps(i, q, _CMP_NEQ_UQ));
    i = _mm256_sub_ps(i, _mm256_and_ps(down, _mm256_set1_ps(1.0f)));
    __m256 m = _mm256_sub_ps(v, _mm256_mul_ps(i, cell));
    m = _mm256_add_ps(m, _mm256_and_ps(_mm256_cmp_ps(m, zero, _CMP_LT_OQ), cell));
    return _mm256_and_ps(_mm256_sub_ps(m, halfCell), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

// The same eight columns at a time, with the same roundings: products and
// sums in double where the portable form has them, float elsewhere.
template <int32_t Shape, bool Reverse>
KIV_TARGET_AVX2 void FactorsAVX2(const GridWipeSetup& s, int32_t x0, int32_t n, float dy, float* f) {
    const double dyvS = double(dy) * s.m01, dyuS = double(dy) * s.m11;
    const __m256d m00 = _mm256_set1_pd(s.m00), m10 = _mm256_set1_pd(s.m10);
    const __m256d dyv = _mm256_set1_pd(dyvS), dyu = _mm256_set1_pd(dyuS);
    const __m256d twoThirds = _mm256_set1_pd(0.6666667);
    const __m256 iota = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 cx = _mm256_set1_ps(s.centerX), cell = _mm256_set1_ps(s.cellSize), halfCell = _mm256_set1_ps(s.halfCell);
    const __m256 outer = _mm256_set1_ps(s.outer), inner = _mm256_set1_ps(s.inner), scale = _mm256_set1_ps(s.bandScale);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), rim = _mm256_set1_ps(1.5f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(float(x0 + i)), iota), cx);
        __m256d lo, hi;
        ToDouble(dx, lo, hi);
        const __m256 v = ToFloat(_mm256_add_pd(_mm256_mul_pd(lo, m00), dyv), _mm256_add_pd(_mm256_mul_pd(hi, m00), dyv));
        const __m256 u = ToFloat(_mm256_add_pd(_mm256_mul_pd(lo, m10), dyu), _mm256_add_pd(_mm256_mul_pd(hi, m10), dyu));
        __m256 d;
        if constexpr (Shape == kDoors) d = _mm256_and_ps(u, absMask);
        else if constexpr (Shape == kRectangular) d = _mm256_max_ps(_mm256_and_ps(u, absMask), _mm256_and_ps(v, absMask));
        else d = _mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v));
        // Eight columns all beyond the band, or all inside it, need no cell
        // arithmetic (most of a frame away from the band).
        const int beyond = _mm256_movemask_ps(_mm256_cmp_ps(d, outer, _CMP_GE_OQ));
        if (beyond == 0xFF) {
            _mm256_storeu_ps(f + i, Reverse ? zero : one);
            continue;
        }
        if (beyond == 0 && _mm256_movemask_ps(_mm256_cmp_ps(d, inner, _CMP_LE_OQ)) == 0xFF) {
            _mm256_storeu_ps(f + i, Reverse ? one : zero);
            continue;
        }
        const __m256 mv = CellOffsetAVX2(v, cell, halfCell), mu = CellOffsetAVX2(u, cell, halfCell);
        const __m256 half = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(d, inner), scale), halfCell);
        const __m256 edge = _mm256_add_ps(half, rim);
        __m256d a, b;
        ToDouble(_mm256_sub_ps(edge, mv), a, b);
        const __m256 k1 = _mm256_blendv_ps(one, ToFloat(_mm256_mul_pd(a, twoThirds), _mm256_mul_pd(b, twoThirds)),
                                           _mm256_cmp_ps(mv, half, _CMP_GT_OQ));
        __m256d ka, kb;
        ToDouble(_mm256_sub_ps(edge, mu), a, b);
        ToDouble(k1, ka, kb);
        const __m256 k2 = ToFloat(_mm256_mul_pd(_mm256_mul_pd(a, ka), twoThirds), _mm256_mul_pd(_mm256_mul_pd(b, kb), twoThirds));
        const __m256 k = _mm256_blendv_ps(k1, k2, _mm256_cmp_ps(mu, half, _CMP_GT_OQ));
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(mv, edge, _CMP_GT_OQ), _mm256_cmp_ps(mu, edge, _CMP_GT_OQ));
        __m256 r = Reverse ? _mm256_sub_ps(one, k) : k;
        r = _mm256_blendv_ps(r, Reverse ? one : zero, outside);
        r = _mm256_blendv_ps(r, Reverse ? one : zero, _mm256_cmp_ps(d, inner, _CMP_LE_OQ));
        r = _mm256_blendv_ps(r, Reverse ? zero : one, _mm256_cmp_ps(d, outer, _CMP_GE_OQ));
        _mm256_storeu_ps(f + i, r);
    }
    FactorsPortable<Shape, Reverse>(s, x0 + i, n - i, dy, f + i);
}
#endif

#if KIV_HAVE_AVX2_PATH
}  // namespace
KIV_BEGIN_AVX512_CODE
namespace {

namespace lanes = kivwipelanes;
using lanes::kAll;

// The AVX2 factors sixteen columns at a time (every step the same, lane
// masks in mask registers), with a shortcut the wider groups pay for: a
// group in which no column lies on a cell's soft rim (within 1.5 of its
// square's edge) has factors of only 0 and 1, and skips the rim's double
// products.
struct GridLanes {
    __m512d m00, m10, dyv, dyu, twoThirds;
    __m512 iota, cx, cell, reciprocal, halfCell, outer, inner, scale, zero, one, rim;

    GridLanes(const GridWipeSetup& s, float dy) {
        m00 = _mm512_set1_pd(s.m00);
        m10 = _mm512_set1_pd(s.m10);
        dyv = _mm512_set1_pd(double(dy) * s.m01);
        dyu = _mm512_set1_pd(double(dy) * s.m11);
        twoThirds = _mm512_set1_pd(0.6666667);
        iota = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        cx = _mm512_set1_ps(s.centerX);
        cell = _mm512_set1_ps(s.cellSize);
        reciprocal = _mm512_set1_ps(1.0f / s.cellSize);
        halfCell = _mm512_set1_ps(s.halfCell);
        outer = _mm512_set1_ps(s.outer);
        inner = _mm512_set1_ps(s.inner);
        scale = _mm512_set1_ps(s.bandScale);
        zero = _mm512_setzero_ps();
        one = _mm512_set1_ps(1.0f);
        rim = _mm512_set1_ps(1.5f);
    }
};

// The floor of v / cell as CellOffsetAVX2 takes it (the truncated float
// quotient, one less below 0 with a fraction): through the reciprocal, and
// by division in a group with a lane it is not sure of.
inline __m512 FloorQuotient16(const GridLanes& c, __m512 v) {
    __m512 i;
    if (lanes::NearFloor(v, c.reciprocal, i) == kAll) return i;
    const __m512 q = _mm512_div_ps(v, c.cell);
    const __m512 t = lanes::ToFloatLanes(lanes::Truncate(q));
    const __mmask16 down = _mm512_cmp_ps_mask(q, c.zero, _CMP_LT_OQ) & _mm512_cmp_ps_mask(t, q, _CMP_NEQ_UQ);
    return _mm512_mask_sub_ps(t, down, t, c.one);
}

// CellOffsetAVX2 of sixteen values.
inline __m512 CellOffset16(const GridLanes& c, __m512 v) {
    const __m512 i = FloorQuotient16(c, v);
    __m512 m = _mm512_sub_ps(v, _mm512_mul_ps(i, c.cell));
    m = _mm512_mask_add_ps(m, _mm512_cmp_ps_mask(m, c.zero, _CMP_LT_OQ), m, c.cell);
    return lanes::Abs(_mm512_sub_ps(m, c.halfCell));
}

// The factors of columns x .. x + 15.
template <int32_t Shape, bool Reverse>
inline __m512 Factors16(const GridLanes& c, int32_t x) {
    const __m512 dx = _mm512_sub_ps(_mm512_add_ps(_mm512_set1_ps(float(x)), c.iota), c.cx);
    __m512d lo, hi;
    lanes::ToDouble(dx, lo, hi);
    const __m512 v = lanes::MulAddInDouble(lo, hi, c.m00, c.dyv), u = lanes::MulAddInDouble(lo, hi, c.m10, c.dyu);
    __m512 d;
    if constexpr (Shape == kDoors) d = lanes::Abs(u);
    else if constexpr (Shape == kRectangular) d = _mm512_maskz_max_ps(kAll, lanes::Abs(u), lanes::Abs(v));
    else d = _mm512_add_ps(_mm512_mul_ps(u, u), _mm512_mul_ps(v, v));
    const __m512 ahead = Reverse ? c.zero : c.one, behind = Reverse ? c.one : c.zero;
    const __mmask16 beyond = _mm512_cmp_ps_mask(d, c.outer, _CMP_GE_OQ);
    if (beyond == 0xFFFF) return ahead;
    const __mmask16 inside = _mm512_cmp_ps_mask(d, c.inner, _CMP_LE_OQ);
    if (beyond == 0 && inside == 0xFFFF) return behind;
    const __m512 mv = CellOffset16(c, v), mu = CellOffset16(c, u);
    const __m512 half = _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(d, c.inner), c.scale), c.halfCell);
    const __m512 edge = _mm512_add_ps(half, c.rim);
    const __mmask16 outside = _mm512_cmp_ps_mask(mv, edge, _CMP_GT_OQ) | _mm512_cmp_ps_mask(mu, edge, _CMP_GT_OQ);
    const __mmask16 rimV = _mm512_cmp_ps_mask(mv, half, _CMP_GT_OQ), rimU = _mm512_cmp_ps_mask(mu, half, _CMP_GT_OQ);
    __m512 k = c.one;
    if (((rimV | rimU) & ~(outside | inside | beyond)) != 0) {
        __m512d a, b;
        lanes::ToDouble(_mm512_sub_ps(edge, mv), a, b);
        const __m512 k1 = _mm512_mask_blend_ps(rimV, c.one, lanes::ToFloat(_mm512_mul_pd(a, c.twoThirds), _mm512_mul_pd(b, c.twoThirds)));
        __m512d ka, kb;
        lanes::ToDouble(_mm512_sub_ps(edge, mu), a, b);
        lanes::ToDouble(k1, ka, kb);
        const __m512 k2 = lanes::ToFloat(_mm512_mul_pd(_mm512_mul_pd(a, ka), c.twoThirds), _mm512_mul_pd(_mm512_mul_pd(b, kb), c.twoThirds));
        k = _mm512_mask_blend_ps(rimU, k1, k2);
    }
    __m512 r = Reverse ? _mm512_sub_ps(c.one, k) : k;
    r = _mm512_mask_blend_ps(outside | inside, r, behind);
    return _mm512_mask_blend_ps(beyond, r, ahead);
}

template <int32_t Shape, bool Reverse>
void FactorsAVX512(const GridWipeSetup& s, int32_t x0, int32_t n, float dy, float* f) {
    const GridLanes c(s, dy);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(f + i, Factors16<Shape, Reverse>(c, x0 + i));
    _mm256_zeroupper();
    FactorsPortable<Shape, Reverse>(s, x0 + i, n - i, dy, f + i);
}

// ClassifyGroupsPortable of sixteen groups at once, in float: its own
// roundings are a few float steps of the magnitudes, well inside the same
// margins.
template <int32_t Shape, bool Reverse>
void ClassifyGroupsAVX512(const GridWipeSetup& s, double dyuS, double dyvS, int32_t x0, uint32_t& keep, uint32_t& clear) {
    const __m512 reach = _mm512_set1_ps(float(kGroupReach));
    const __m512 dx = _mm512_add_ps(_mm512_set1_ps(float(double(x0) - double(s.centerX))),
                                    _mm512_setr_ps(7.5f, 23.5f, 39.5f, 55.5f, 71.5f, 87.5f, 103.5f, 119.5f, 135.5f,
                                                   151.5f, 167.5f, 183.5f, 199.5f, 215.5f, 231.5f, 247.5f));
    const __m512 u = _mm512_add_ps(_mm512_mul_ps(dx, _mm512_set1_ps(float(s.m10))), _mm512_set1_ps(float(dyuS)));
    const __m512 v = _mm512_add_ps(_mm512_mul_ps(dx, _mm512_set1_ps(float(s.m00))), _mm512_set1_ps(float(dyvS)));
    const __m512 au = lanes::Abs(u), av = lanes::Abs(v), sum = _mm512_add_ps(au, av);
    const float ruS = float(kGroupReach * std::fabs(s.m10)), rvS = float(kGroupReach * std::fabs(s.m00));
    const __m512 ru = _mm512_set1_ps(ruS), rv = _mm512_set1_ps(rvS);
    const __m512 small = _mm512_set1_ps(0.01f), relative = _mm512_set1_ps(1e-5f);
    __m512 d, r, error;
    if constexpr (Shape == kRadial) {
        d = _mm512_add_ps(_mm512_mul_ps(u, u), _mm512_mul_ps(v, v));
        const __m512 root = _mm512_maskz_sqrt_ps(kAll, d);
        r = _mm512_mul_ps(_mm512_mul_ps(reach, _mm512_add_ps(_mm512_add_ps(root, root), reach)), _mm512_set1_ps(1.001f));
        error = _mm512_add_ps(
            _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(4.0f), sum), _mm512_add_ps(small, _mm512_mul_ps(relative, sum))),
            _mm512_add_ps(_mm512_mul_ps(relative, d), small));
    } else {
        d = Shape == kDoors ? au : _mm512_maskz_max_ps(kAll, au, av);
        r = Shape == kDoors ? ru : _mm512_set1_ps(std::max(ruS, rvS));
        error = _mm512_mul_ps(_mm512_set1_ps(2.0f), _mm512_add_ps(small, _mm512_mul_ps(relative, sum)));
    }
    const __m512 spread = _mm512_add_ps(r, error);
    const __m512 low = _mm512_sub_ps(d, spread), high = _mm512_add_ps(d, spread);
    const __m512 outer = _mm512_set1_ps(s.outer), inner = _mm512_set1_ps(s.inner);
    const __mmask16 beyond = _mm512_cmp_ps_mask(low, outer, _CMP_GT_OQ);
    const __mmask16 inside = _mm512_cmp_ps_mask(high, inner, _CMP_LT_OQ);
    const __mmask16 band = _mm512_cmp_ps_mask(low, inner, _CMP_GT_OQ) & _mm512_cmp_ps_mask(high, outer, _CMP_LT_OQ);
    const __m512 cell = _mm512_set1_ps(s.cellSize), halfCell = _mm512_set1_ps(s.halfCell);
    const __m512 reciprocal = _mm512_set1_ps(1.0f / s.cellSize), zero = _mm512_setzero_ps();
    const auto triangle = [&](__m512 a) {
        const __m512 f = _mm512_maskz_roundscale_ps(kAll, _mm512_mul_ps(a, reciprocal), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        __m512 m = _mm512_sub_ps(a, _mm512_mul_ps(f, cell));
        m = _mm512_mask_add_ps(m, _mm512_cmp_ps_mask(m, zero, _CMP_LT_OQ), m, cell);
        m = _mm512_mask_sub_ps(m, _mm512_cmp_ps_mask(m, cell, _CMP_GE_OQ), m, cell);
        return lanes::Abs(_mm512_sub_ps(m, halfCell));
    };
    const __m512 margin = _mm512_add_ps(_mm512_set1_ps(0.02f), _mm512_mul_ps(relative, _mm512_add_ps(sum, cell)));
    const __m512 tu = triangle(u), tv = triangle(v);
    const __m512 halfScale = _mm512_set1_ps(float(double(s.bandScale) * double(s.halfCell)));
    const __m512 halfLow = _mm512_sub_ps(
        _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(low, inner), halfScale), _mm512_set1_ps(1.0f - 1e-5f)), _mm512_set1_ps(1e-4f));
    const __m512 edgeHigh = _mm512_add_ps(
        _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(high, inner), halfScale), _mm512_set1_ps(1.0f + 1e-5f)), _mm512_set1_ps(1.5001f));
    const __mmask16 square = _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_add_ps(tu, ru), margin), halfLow, _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_add_ps(tv, rv), margin), halfLow, _CMP_LT_OQ);
    const __mmask16 outside = _mm512_cmp_ps_mask(_mm512_sub_ps(_mm512_sub_ps(tu, ru), margin), edgeHigh, _CMP_GT_OQ) |
                              _mm512_cmp_ps_mask(_mm512_sub_ps(_mm512_sub_ps(tv, rv), margin), edgeHigh, _CMP_GT_OQ);
    const __mmask16 one = __mmask16(beyond | (band & square)), none = __mmask16(inside | (band & ~square & outside));
    keep = Reverse ? none : one;
    clear = Reverse ? one : none;
}

#if KIV_DEPTH == 8
// A row at 8 bits: the factors laid into the alphas as ApplyFactors does
// (the product truncated, held at 0, the colour kept; a factor of 1 keeps
// the pixel).
template <int32_t Shape, bool Reverse>
inline void Group16(const GridLanes& c, const Pixel* in, Pixel* out, int32_t x) {
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512 k = Factors16<Shape, Reverse>(c, x);
    const __m512i p = _mm512_loadu_si512(in + x);
    const __mmask16 keep = _mm512_cmp_ps_mask(k, c.one, _CMP_EQ_OQ);
    const __m512 a = lanes::ToFloatLanes(_mm512_maskz_srli_epi32(kAll, p, 24));
    const __m512i scaled = _mm512_maskz_max_epi32(kAll, lanes::Truncate(_mm512_mul_ps(a, k)), _mm512_setzero_si512());
    const __m512i q = _mm512_or_si512(_mm512_and_si512(p, colour), _mm512_maskz_slli_epi32(kAll, scaled, 24));
    _mm512_storeu_si512(out + x, _mm512_mask_blend_epi32(keep, q, p));
}

template <int32_t Shape, bool Reverse>
void SpanAVX512(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t x, int32_t end, float dy) {
    const GridLanes c(s, dy);
    for (; x + 16 <= end; x += 16) Group16<Shape, Reverse>(c, in, out, x);
    _mm256_zeroupper();
    float f[16];
    FactorsPortable<Shape, Reverse>(s, x, end - x, dy, f);
    ApplyFactors(f, in + x, out + x, end - x);
}

// RowInRuns (below) at 8 bits: each group copied, copied with alpha 0 or
// worked out in place, without gathering the groups into runs (the runs of
// a row through the cells are short, and a call a run costs more than the
// group's own steps).
template <int32_t Shape, bool Reverse>
void RowInGroupsAVX512(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, float dy) {
    const double dyu = double(dy) * s.m11, dyv = double(dy) * s.m01;
    const GridLanes c(s, dy);
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const int32_t groups = width / kGroup;
    for (int32_t g0 = 0; g0 < groups; g0 += 16) {
        const int32_t n = std::min(16, groups - g0);
        uint32_t keep, clear;
        ClassifyGroupsAVX512<Shape, Reverse>(s, dyu, dyv, g0 * kGroup, keep, clear);
        for (int32_t g = 0; g < n; ++g) {
            const int32_t x = (g0 + g) * kGroup;
            if ((keep >> g) & 1u) {
                if (in != out) _mm512_storeu_si512(out + x, _mm512_loadu_si512(in + x));
            } else if ((clear >> g) & 1u) {
                _mm512_storeu_si512(out + x, _mm512_and_si512(_mm512_loadu_si512(in + x), colour));
            } else {
                Group16<Shape, Reverse>(c, in, out, x);
            }
        }
    }
    _mm256_zeroupper();
    SpanAVX512<Shape, Reverse>(s, in, out, groups * kGroup, width, dy);
}
#endif

}  // namespace
KIV_END_TARGET_CODE
namespace {
#endif

// Columns x .. end - 1 of a row in whole columns, every factor worked out.
template <int32_t Shape, bool Reverse>
void Span(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t x, int32_t end, float dy, kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    const bool wide = kivsimd::UsesAVX2(path), widest = path >= kivsimd::KernelPath::kAVX512;
#if KIV_DEPTH == 8
    if (widest) {
        SpanAVX512<Shape, Reverse>(s, in, out, x, end, dy);
        return;
    }
#endif
#else
    (void)path;
#endif
    constexpr int32_t kChunk = 512;
    float f[kChunk];
    for (int32_t x0 = x; x0 < end; x0 += kChunk) {
        const int32_t n = std::min(kChunk, end - x0);
#if KIV_HAVE_AVX2_PATH
        if (widest) FactorsAVX512<Shape, Reverse>(s, x0, n, dy, f);
        else if (wide) FactorsAVX2<Shape, Reverse>(s, x0, n, dy, f);
        else
#endif
            FactorsPortable<Shape, Reverse>(s, x0, n, dy, f);
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
        if (wide) ApplyFactorsAVX2(f, in + x0, out + x0, n);
        else
#endif
            ApplyFactors(f, in + x0, out + x0, n);
    }
}

// A row in whole columns: the sure groups copied or copied with alpha 0 in
// runs, the rest worked out (the same bytes as Span over the row).
template <int32_t Shape, bool Reverse>
void RowInRuns(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, float dy, kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (path >= kivsimd::KernelPath::kAVX512) {
        RowInGroupsAVX512<Shape, Reverse>(s, in, out, width, dy);
        return;
    }
#endif
    const double dyu = double(dy) * s.m11, dyv = double(dy) * s.m01;
    enum Kind { kWork, kKeep, kClear };
    const int32_t groups = width / kGroup;
    int32_t runStart = 0;
    Kind run = kWork;
    const auto flush = [&](int32_t runEnd) {
        if (runEnd <= runStart) return;
        if (run == kKeep) {
            if (in != out) std::memcpy(out + runStart, in + runStart, size_t(runEnd - runStart) * sizeof(Pixel));
        } else if (run == kClear) {
            CopyRowClearAlpha(in + runStart, out + runStart, runEnd - runStart);
        } else {
            Span<Shape, Reverse>(s, in, out, runStart, runEnd, dy, path);
        }
    };
    for (int32_t g0 = 0; g0 < groups; g0 += 16) {
        const int32_t n = std::min(16, groups - g0);
        uint32_t keep, clear;
#if KIV_HAVE_AVX2_PATH
        if (path >= kivsimd::KernelPath::kAVX512) ClassifyGroupsAVX512<Shape, Reverse>(s, dyu, dyv, g0 * kGroup, keep, clear);
        else
#endif
            ClassifyGroupsPortable<Shape, Reverse>(s, dyu, dyv, g0 * kGroup, n, keep, clear);
        for (int32_t g = 0; g < n; ++g) {
            const uint32_t bit = uint32_t(1) << g;
            const Kind kind = (keep & bit) ? kKeep : (clear & bit) ? kClear : kWork;
            if (kind == run) continue;
            const int32_t x = (g0 + g) * kGroup;
            flush(x);
            run = kind;
            runStart = x;
        }
    }
    if (run != kWork) {
        flush(groups * kGroup);
        run = kWork;
        runStart = groups * kGroup;
    }
    flush(width);
}

template <int32_t Shape, bool Reverse>
void Row(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    if (s.sx == 1.0f && width <= (1 << 24)) {
        // Whole columns: the factors of a chunk at once.
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
        if (s.inRuns) RowInRuns<Shape, Reverse>(s, in, out, width, dy, path);
        else Span<Shape, Reverse>(s, in, out, 0, width, dy, path);
        return;
    }
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    float x = 0.0f;
    for (int32_t i = 0; i < width; ++i, x += s.sx) {
        const float dx = x - s.centerX;
        const float factor =
            CellFactor<Shape, Reverse>(s, float(double(dx) * s.m10 + dyu), float(double(dx) * s.m00 + dyv));
        Pixel p = in[i];
        if (factor != 1.0f) p.a = ScaleAlpha(p.a, factor);
        out[i] = p;
    }
}

using RowFn = void (*)(const GridWipeSetup&, const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChooseRow(int32_t shape, bool reverse) {
    switch (shape) {
    case kRadial: return reverse ? Row<kRadial, true> : Row<kRadial, false>;
    case kRectangular: return reverse ? Row<kRectangular, true> : Row<kRectangular, false>;
    default: return reverse ? Row<kDoors, true> : Row<kDoors, false>;
    }
}

}  // namespace

GridWipeSetup PrepareGridWipe(const GridWipeValues& values, int32_t width, int32_t height, float sx, float sy) {
    GridWipeSetup s;
    s.sx = sx;
    s.sy = sy;
    const int32_t w = int32_t(float(width) * sx), h = int32_t(float(height) * sy);
    float p = values.percent;
    s.centerX = float(width) * sx * values.centerX;
    s.centerY = float(height) * values.centerY * sy;
    if (p == 0.0f) {
        s.untouched = true;
        return s;
    }
    if (p == 1.0f) {
        s.allRevealed = true;
        return s;
    }
    s.reverse = values.reverse;
    if (s.reverse) p = 1.0f - p;
    // Keyframes may reach below the controls' ranges; the divisions need a
    // positive width and count.
    const float tiles = std::max(values.tiles, 0.01f);
    const float border = float(double(std::max(values.border, 0.01f)) * 0.01);
    const float a = float(-double(values.rotation) * 0.017453292519943295);
    s.m00 = double(std::cos(a));
    s.m01 = double(-std::sin(a));
    s.m10 = double(std::sin(a));
    s.m11 = double(std::cos(a));
    s.shape = values.shape >= kDoors && values.shape <= kRectangular ? values.shape : kDoors;
    const float corners[4][2] = {{0, 0}, {float(w), 0}, {0, float(h)}, {float(w), float(h)}};
    s.extent = 1.0f;
    for (const auto& c : corners) {
        float e;
        if (s.shape == kDoors) {
            e = std::fabs(float(double(c[1] - s.centerY) * s.m11 + double(c[0] - s.centerX) * s.m10));
        } else {
            const float dx = c[0] - s.centerX, dy = c[1] - s.centerY;
            e = std::sqrt(dx * dx + dy * dy);
        }
        if (e > s.extent) s.extent = e;
    }
    s.cellSize = float(w) / tiles;
    // A frame scaled below one unit across has no cells to speak of; keep
    // the division defined.
    if (!(s.cellSize > 0.0f)) s.cellSize = 1.0f / tiles;
    s.halfCell = s.cellSize * 0.5f;
    const float borderWidth = float(w) * border;
    s.outer = (borderWidth + s.extent) * p;
    s.inner = s.outer - borderWidth;
    if (s.shape == kRadial) {
        s.outer = s.outer * s.outer;
        s.inner = s.inner >= 0.0f ? s.inner * s.inner : -(s.inner * s.inner);
    }
    s.bandScale = 1.0f / (s.outer - s.inner);
    return s;
}

void GridWipeRow(const GridWipeSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    ChooseRow(setup.shape, setup.reverse)(setup, in, out, width, row);
}

GridWipeFilter::GridWipeFilter() : PatternWipeFilter(CatalogueRowOf(kGridWipeFilterId), kivdistort::kChooserOptionsCentre) {
    DescribeClassOnce();
}

const EffectParamTable& GridWipeFilter::GetEffectTable() { return Table(); }

const int32_t* GridWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710090, 0x710091, 0x710092, 0x710093, 0x71003A,
                                   0x74,     0x7100B0, 0x7100AB, 0x7100AC, 0x7100AD, 0x7100AE, 0x7100AF, 0x7100B1,
                                   0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090, 0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF,
                                   -1};
    return kIds;
}

void GridWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    if (GetPopup(kAnimationModeId) != 0) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kTilesId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFF2020E6u, 0, kCenterId);
}

void GridWipeFilter::RenderWipe(PixWorld& source, XGWorld& target, float p) {
    GridWipeValues v;
    v.percent = p;
    v.centerX = ReadParamFloat(kCenterId);
    v.centerY = ReadParamFloat(kCenterId + 1);
    v.rotation = ReadParamFloat(kRotationId);
    v.border = ReadParamFloat(kBorderId);
    v.tiles = ReadParamFloat(kTilesId);
    v.shape = int32_t(GetParamValue(kTransitionTypeId));
    v.reverse = GetParamValue(kReverseTransitionId) != 0;
    const BaseGenericXYParams scales = RenderScales();
    const GridWipeSetup s = PrepareGridWipe(v, target.GetWidth(), target.GetHeight(), scales.fScaleX, scales.fScaleY);
    const RowFn row = ChooseRow(s.shape, s.reverse);
    RunWipeRows(source, target, s.untouched, s.allRevealed,
                [&s, row](const Pixel* in, Pixel* out, int32_t width, int32_t y) { row(s, in, out, width, y); });
}

KIV_REGISTER_EFFECT(GridWipeFilter, kGridWipeFilterId);

}  // namespace GridWipeFilterNS
KIV_END_DEPTH

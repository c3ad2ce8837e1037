#include "effects/transitions/GridWipe.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Renderers/RendererBases.h"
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

#if KIV_DEPTH == 8
// A row at 8 bits: the factors laid into the alphas as ApplyFactors does
// (the product truncated, held at 0, the colour kept; a factor of 1 keeps
// the pixel).
template <int32_t Shape, bool Reverse>
void RowAVX512(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, float dy) {
    const GridLanes c(s, dy);
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512 k = Factors16<Shape, Reverse>(c, x);
        const __m512i p = _mm512_loadu_si512(in + x);
        const __mmask16 keep = _mm512_cmp_ps_mask(k, c.one, _CMP_EQ_OQ);
        const __m512 a = lanes::ToFloatLanes(_mm512_maskz_srli_epi32(kAll, p, 24));
        const __m512i scaled = _mm512_maskz_max_epi32(kAll, lanes::Truncate(_mm512_mul_ps(a, k)), _mm512_setzero_si512());
        const __m512i q = _mm512_or_si512(_mm512_and_si512(p, colour), _mm512_maskz_slli_epi32(kAll, scaled, 24));
        _mm512_storeu_si512(out + x, _mm512_mask_blend_epi32(keep, q, p));
    }
    _mm256_zeroupper();
    float f[16];
    FactorsPortable<Shape, Reverse>(s, x, width - x, dy, f);
    ApplyFactors(f, in + x, out + x, width - x);
}
#endif

}  // namespace
KIV_END_TARGET_CODE
namespace {
#endif

template <int32_t Shape, bool Reverse>
void Row(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    constexpr int32_t kChunk = 512;
    float f[kChunk];
    if (s.sx == 1.0f && width <= (1 << 24)) {
        // Whole columns: the factors of a chunk at once.
#if KIV_HAVE_AVX2_PATH
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
        const bool wide = kivsimd::UsesAVX2(path), widest = path >= kivsimd::KernelPath::kAVX512;
#if KIV_DEPTH == 8
        if (widest) {
            RowAVX512<Shape, Reverse>(s, in, out, width, dy);
            return;
        }
#endif
#endif
        for (int32_t x0 = 0; x0 < width; x0 += kChunk) {
            const int32_t n = std::min(kChunk, width - x0);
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

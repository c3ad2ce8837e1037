#include "effects/transitions/Razi.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Renderers/RendererUtilities.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/AEHost.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
#include "effects/transitions/PatternWipeLanes512.h"
KIV_END_TARGET_CODE
#endif

KIV_BEGIN_DEPTH
namespace RaziFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            kivdistort::Angle(kRotationId, "Rotation", 0.0f),
            kivdistort::SliderVariant(kHeightId, "Height", {0, 1}, {0, 1}, 0.125f, 2),
            Slider(kWidthId, "Width", {2, 50}, {2, 50}, 10, 1),
            Popup(kTransitionTypeId, "Transition Type", "Spikes|RoboJaw|Block", kSpikes),
        };
        return CentredPatternWipeTable(kRaziFilterId, own, std::size(own));
    }();
    return kTable;
}


// The remainder of a / b in [0, b) and the floor quotient.
inline float FloorModulo(float a, float b, int32_t& q) {
    const float f = std::floor(a / b);
    float r = a - f * b;
    int32_t i = int32_t(f);
    if (r < 0.0f) {
        r += b;
        --i;
    } else if (r >= b) {
        r -= b;
        ++i;
    }
    q = i;
    return r;
}

inline bool Odd(int32_t i) { return i % 2 != 0; }

using kivtrans::ScaleAlpha;

// The coverage of a pixel between the jaw line's gap and a jaw's body (0 <
// depth < reach): its alpha scaled by the tooth of its slot, and while the
// tips of the two jaws overlap, by the other jaw's tooth as well (from the
// source alpha again).
template <int32_t Shape>
inline void Tooth(const RaziSetup& s, float u, float v, float depth, Pixel& p, Channel sourceAlpha) {
    float r;
    const bool odd = Odd(kivtrans::FloorSlot(v, s.toothW, r));
    const bool interlock = u < -s.offset;
    const float depth2 = -u - s.offset;
    if constexpr (Shape == kSpikes) {
        const float gapDepth = (odd ? s.toothW - r : r) * s.slope;
        float k;
        if (depth <= gapDepth) {
            p.a = 0;
            k = 0.0f;
        } else if (depth - s.edge > gapDepth) {
            return;
        } else {
            k = (depth - gapDepth) * s.invEdge;
            p.a = ScaleAlpha(p.a, k);
        }
        if (!interlock) return;
        int32_t q;
        float w = FloorModulo(v + s.toothW, s.toothW, q);
        if (Odd(q)) w = s.toothW - w;
        const float gap2 = w * s.slope;
        if (gap2 >= depth2) return;
        p.a = sourceAlpha;
        if (gap2 < depth2 - s.edge) return;
        k = k + (depth2 - gap2) * s.invEdge;
        if (k > 1.0f) return;
        p.a = ScaleAlpha(sourceAlpha, k);
        return;
    } else if constexpr (Shape == kRoboJaw) {
        const float gapDepth = ((odd ? s.toothW - r : r) * 3.0f - s.toothW) * s.slope;
        float t = 0.0f;
        if (depth > gapDepth) {
            t = (depth - gapDepth) * s.invEdge;
            if (depth < 1.0f) t = std::min(t, 1.0f) * depth;
        }
        if (s.reach - depth < 1.0f) t = t + 1.0f - (s.reach - depth);
        if (t >= 1.0f) return;
        if (interlock) {
            int32_t q;
            const float w = FloorModulo(v + s.toothW, s.toothW, q);
            const float gap2 = ((Odd(q) ? s.toothW - w : w) * 3.0f - s.toothW) * s.slope;
            if (depth2 > gap2) {
                float k = (depth2 - gap2) * s.invEdge;
                if (depth2 < 1.0f) k = std::min(k, 1.0f) * depth2;
                t = t + k;
                if (t >= 1.0f) return;
            }
            if (s.reach - depth2 < 1.0f) {
                t = t + 1.0f - (s.reach - depth2);
                if (t >= 1.0f) return;
            }
        }
        p.a = ScaleAlpha(p.a, t);
    } else {
        float t = 0.0f;
        if (odd) {
            const float side = r > s.toothW / 2.0f ? s.toothW - r : r;
            t = side * s.invEdge;
            if (depth < s.edge) t = std::min(t, 1.0f) * depth * s.invEdge;
        }
        if (s.reach - depth < s.edge) t = t + 1.0f - (s.reach - depth) * s.invEdge;
        if (t >= 1.0f) return;
        if (interlock) {
            int32_t q;
            const float w = FloorModulo(v, s.toothW, q);
            if (!Odd(q)) {
                const float side = w > s.toothW / 2.0f ? s.toothW - w : w;
                float k = side * s.invEdge;
                if (depth2 < s.edge) k = std::min(k, 1.0f) * depth2 * s.invEdge;
                t = t + k;
                if (t >= 1.0f) return;
            }
            if (s.reach - depth2 < s.edge) {
                t = t + 1.0f - (s.reach - depth2) * s.invEdge;
                if (t >= 1.0f) return;
            }
        }
        p.a = ScaleAlpha(p.a, t);
    }
}

template <int32_t Shape>
void Row(const RaziSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    const float body = s.offset + s.reach;
    float x = 0.0f;
    for (int32_t i = 0; i < width; ++i, x += s.sx) {
        Pixel p = in[i];
        const float dx = x - s.centerX;
        float v = float(double(dx) * s.m00 + dyv);
        float u = float(double(dx) * s.m10 + dyu);
        if (u < 0.0f) {
            u = -u;
            v = v + s.toothW;
        }
        if (u >= body) {
        } else if (u <= s.offset) {
            p.a = 0;
        } else {
            Tooth<Shape>(s, u, v, u - s.offset, p, in[i].a);
        }
        out[i] = p;
    }
}

// Whether the columns of a row sit at x = column x sx exactly: the plain
// row adds sx column after column, which gives exact multiples for a power
// of two (and widths below 2^24).
bool ColumnsAreExactMultiples(float sx, int32_t width) {
    int exponent = 0;
    return sx > 0.0f && std::isfinite(sx) && std::frexp(sx, &exponent) == 0.5f && width < (1 << 24);
}

// One tooth pixel of a row, as the plain row computes it.
template <int32_t Shape>
inline void ToothPixel(const RaziSetup& s, double dyv, double dyu, int32_t i, const Pixel* in, Pixel* out) {
    Pixel p = in[i];
    const float dx = float(i) * s.sx - s.centerX;
    float v = float(double(dx) * s.m00 + dyv);
    float u = float(double(dx) * s.m10 + dyu);
    if (u < 0.0f) {
        u = -u;
        v = v + s.toothW;
    }
    Tooth<Shape>(s, u, v, u - s.offset, p, in[i].a);
    out[i] = p;
}

template <int32_t Shape>
void TeethPortable(const RaziSetup& s, double dyv, double dyu, int32_t from, int32_t to, const Pixel* in,
                   Pixel* out) {
    for (int32_t i = from; i < to; ++i) ToothPixel<Shape>(s, dyv, dyu, i, in, out);
}

#if KIV_HAVE_AVX2_PATH
// The Spikes teeth eight columns at a time, with the plain row's roundings
// (products and sums in double where it has them, float elsewhere): each
// column is cleared, kept or faded by k.  A group in which a column reaches
// the other jaw's teeth (the jaws interlocked) goes the plain way.  Upright
// as for SpikesLanes512 below.
template <bool Upright>
KIV_TARGET_AVX2 void SpikesLanesAVX2(const RaziSetup& s, double dyvS, double dyuS, int32_t from, int32_t to,
                                     const Pixel* in, Pixel* out) {
    const __m256d m00 = _mm256_set1_pd(s.m00), m10 = _mm256_set1_pd(s.m10);
    const __m256d dyv = _mm256_set1_pd(dyvS), dyu = _mm256_set1_pd(dyuS);
    const __m256 iota = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), sx = _mm256_set1_ps(s.sx);
    const __m256 cx = _mm256_set1_ps(s.centerX), step = _mm256_set1_ps(s.toothW), slope = _mm256_set1_ps(s.slope);
    const __m256 offset = _mm256_set1_ps(s.offset), edge = _mm256_set1_ps(s.edge), invEdge = _mm256_set1_ps(s.invEdge);
    const __m256 minusOffset = _mm256_set1_ps(-s.offset);
    const __m256 zero = _mm256_setzero_ps(), signBit = _mm256_set1_ps(-0.0f);
    const __m256i oneI = _mm256_set1_epi32(1);
    int32_t i = from;
    alignas(32) float k[8];
    alignas(32) int32_t what[8];
    for (; i + 8 <= to; i += 8) {
        const __m256 x = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(float(i)), iota), sx);
        const __m256 dx = _mm256_sub_ps(x, cx);
        __m256 v, u;
        if constexpr (Upright) {
            v = dx;
            u = _mm256_set1_ps(float(dyuS));
        } else {
            const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(dx));
            const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(dx, 1));
            v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(lo, m00), dyv))),
                                     _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(hi, m00), dyv)), 1);
            u = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(lo, m10), dyu))),
                                     _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(hi, m10), dyu)), 1);
        }
        const __m256 negative = _mm256_cmp_ps(u, zero, _CMP_LT_OQ);
        u = _mm256_blendv_ps(u, _mm256_xor_ps(u, signBit), negative);
        v = _mm256_blendv_ps(v, _mm256_add_ps(v, step), negative);
        const __m256 depth = _mm256_sub_ps(u, offset);
        // FloorSlot: the truncated quotient, one less below 0 with a
        // fraction, and again while the remainder is negative.
        const __m256 q = _mm256_div_ps(v, step);
        __m256i slot = _mm256_cvttps_epi32(q);
        const __m256 down = _mm256_and_ps(_mm256_cmp_ps(q, zero, _CMP_LT_OQ),
                                          _mm256_cmp_ps(_mm256_cvtepi32_ps(slot), q, _CMP_NEQ_UQ));
        slot = _mm256_add_epi32(slot, _mm256_castps_si256(down));  // -1 where down
        __m256 r = _mm256_sub_ps(v, _mm256_mul_ps(_mm256_cvtepi32_ps(slot), step));
        const __m256 below = _mm256_cmp_ps(r, zero, _CMP_LT_OQ);
        slot = _mm256_add_epi32(slot, _mm256_castps_si256(below));
        r = _mm256_blendv_ps(r, _mm256_add_ps(r, step), below);
        const __m256 odd =
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(slot, oneI), oneI));
        const __m256 gap = _mm256_mul_ps(_mm256_blendv_ps(r, _mm256_sub_ps(step, r), odd), slope);
        const __m256 cleared = _mm256_cmp_ps(depth, gap, _CMP_LE_OQ);
        const __m256 kept = _mm256_andnot_ps(cleared, _mm256_cmp_ps(_mm256_sub_ps(depth, edge), gap, _CMP_GT_OQ));
        // Columns past the keep test that reach the other jaw's teeth.
        const __m256 interlock = _mm256_andnot_ps(kept, _mm256_cmp_ps(u, minusOffset, _CMP_LT_OQ));
        if (_mm256_movemask_ps(interlock) != 0) {
            TeethPortable<kSpikes>(s, dyvS, dyuS, i, i + 8, in, out);
            continue;
        }
        _mm256_store_ps(k, _mm256_mul_ps(_mm256_sub_ps(depth, gap), invEdge));
        _mm256_store_si256(reinterpret_cast<__m256i*>(what),
                           _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(cleared), oneI),
                                           _mm256_and_si256(_mm256_castps_si256(kept), _mm256_set1_epi32(2))));
        for (int32_t j = 0; j < 8; ++j) {
            Pixel p = in[i + j];
            if (what[j] == 1) p.a = 0;
            else if (what[j] == 0) p.a = kivtrans::ScaleAlpha(p.a, k[j]);
            out[i + j] = p;
        }
    }
    TeethPortable<kSpikes>(s, dyvS, dyuS, i, to, in, out);
}

// The jaws unrotated, and the row off the line: v and u need no products.
inline bool UprightRow(const RaziSetup& s, double dyv, double dyu) {
    return s.m00 == 1.0 && s.m10 == 0.0 && dyv == 0.0 && dyu != 0.0;
}

KIV_TARGET_AVX2 void SpikesAVX2(const RaziSetup& s, double dyvS, double dyuS, int32_t from, int32_t to,
                                const Pixel* in, Pixel* out) {
    if (UprightRow(s, dyvS, dyuS)) SpikesLanesAVX2<true>(s, dyvS, dyuS, from, to, in, out);
    else SpikesLanesAVX2<false>(s, dyvS, dyuS, from, to, in, out);
}
#endif

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
}  // namespace
KIV_BEGIN_AVX512_CODE
namespace {

// SpikesAVX2 sixteen columns at a time with the alphas laid in on lanes
// (the product truncated, held at 0, its low byte kept as the cast to a
// channel keeps it).  The slot's floor comes through the reciprocal where
// it is sure (NearFloor), else by division as the AVX2 form divides.
// Upright (the jaws unrotated: m00 1, m10 0, and the row's v offset a zero,
// its u offset not): v = dx and u = the row's u offset exactly, as the
// double products and sums give them (dx is never -0), so neither is made a
// column at a time.
// The gaps of sixteen columns at v to their teeth's edges: FloorSlot's slot
// and remainder of v by the tooth's width, the remainder measured from the
// nearer side of an odd slot, times the slope.
inline __m512 SpikeGaps16(__m512 v, __m512 step, __m512 reciprocal, __m512 slope) {
    using namespace kivwipelanes;
    const __m512 zero = _mm512_setzero_ps();
    const __m512i oneI = _mm512_set1_epi32(1);
    // FloorSlot: the floor of the quotient, then one less while the
    // remainder is negative.
    __m512 floor;
    __m512i slot;
    if (NearFloor(v, reciprocal, floor) == kAll) {
        slot = Truncate(floor);
    } else {
        const __m512 q = _mm512_div_ps(v, step);
        slot = Truncate(q);
        const __mmask16 down =
            _mm512_cmp_ps_mask(q, zero, _CMP_LT_OQ) & _mm512_cmp_ps_mask(ToFloatLanes(slot), q, _CMP_NEQ_UQ);
        slot = _mm512_mask_sub_epi32(slot, down, slot, oneI);
    }
    __m512 r = _mm512_sub_ps(v, _mm512_mul_ps(ToFloatLanes(slot), step));
    const __mmask16 below = _mm512_cmp_ps_mask(r, zero, _CMP_LT_OQ);
    slot = _mm512_mask_sub_epi32(slot, below, slot, oneI);
    r = _mm512_mask_add_ps(r, below, r, step);
    const __mmask16 odd = _mm512_test_epi32_mask(slot, oneI);
    return _mm512_mul_ps(_mm512_mask_sub_ps(r, odd, step, r), slope);
}

// The columns' dx from column i on, as the rows make them.
inline __m512 ColumnOffsets16(const RaziSetup& s, int32_t i) {
    const __m512 iota = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_sub_ps(_mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(i)), iota), _mm512_set1_ps(s.sx)),
                         _mm512_set1_ps(s.centerX));
}

// RaziSetup's uprightGaps for `width` columns (a whole number of sixteen
// more where the width leaves a part).
void MakeUprightGaps(RaziSetup& s, int32_t width) {
    const __m512 step = _mm512_set1_ps(s.toothW), reciprocal = _mm512_set1_ps(1.0f / s.toothW);
    const __m512 slope = _mm512_set1_ps(s.slope);
    const int32_t padded = (width + 15) / 16 * 16;
    for (int32_t flipped = 0; flipped < 2; ++flipped) {
        std::vector<float>& gaps = s.uprightGaps[flipped];
        gaps.resize(size_t(padded));
        for (int32_t i = 0; i < padded; i += 16) {
            const __m512 dx = ColumnOffsets16(s, i);
            const __m512 v = flipped ? _mm512_add_ps(dx, step) : dx;
            _mm512_storeu_ps(gaps.data() + i, SpikeGaps16(v, step, reciprocal, slope));
        }
    }
    _mm256_zeroupper();
}

template <bool Upright>
void SpikesLanes512(const RaziSetup& s, double dyvS, double dyuS, int32_t from, int32_t to, const Pixel* in,
                    Pixel* out) {
    using namespace kivwipelanes;
    const __m512d m00 = _mm512_set1_pd(s.m00), m10 = _mm512_set1_pd(s.m10);
    const __m512d dyv = _mm512_set1_pd(dyvS), dyu = _mm512_set1_pd(dyuS);
    const __m512 step = _mm512_set1_ps(s.toothW), slope = _mm512_set1_ps(s.slope);
    const __m512 reciprocal = _mm512_set1_ps(1.0f / s.toothW);
    const __m512 offset = _mm512_set1_ps(s.offset), edge = _mm512_set1_ps(s.edge), invEdge = _mm512_set1_ps(s.invEdge);
    const __m512 minusOffset = _mm512_set1_ps(-s.offset), zero = _mm512_setzero_ps();
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    // An upright row's u is the same in every column, and so is whether it
    // is below 0: the columns' gaps then come from the frame's table.
    const float* const gaps = Upright && !s.uprightGaps[0].empty() && s.uprightGaps[0].size() >= size_t(to)
                                  ? s.uprightGaps[float(dyuS) < 0.0f ? 1 : 0].data()
                                  : nullptr;
    int32_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m512 dx = ColumnOffsets16(s, i);
        __m512 v, u;
        if constexpr (Upright) {
            v = dx;
            u = _mm512_set1_ps(float(dyuS));
        } else {
            __m512d lo, hi;
            ToDouble(dx, lo, hi);
            v = MulAddInDouble(lo, hi, m00, dyv);
            u = MulAddInDouble(lo, hi, m10, dyu);
        }
        const __mmask16 negative = _mm512_cmp_ps_mask(u, zero, _CMP_LT_OQ);
        u = _mm512_mask_sub_ps(u, negative, zero, u);
        v = _mm512_mask_add_ps(v, negative, v, step);
        const __m512 depth = _mm512_sub_ps(u, offset);
        const __m512 gap = gaps ? _mm512_loadu_ps(gaps + i) : SpikeGaps16(v, step, reciprocal, slope);
        const __mmask16 cleared = _mm512_cmp_ps_mask(depth, gap, _CMP_LE_OQ);
        const __mmask16 kept = __mmask16(~cleared) & _mm512_cmp_ps_mask(_mm512_sub_ps(depth, edge), gap, _CMP_GT_OQ);
        // Columns past the keep test that reach the other jaw's teeth.
        if ((__mmask16(~kept) & _mm512_cmp_ps_mask(u, minusOffset, _CMP_LT_OQ)) != 0) {
            TeethPortable<kSpikes>(s, dyvS, dyuS, i, i + 16, in, out);
            continue;
        }
        const __m512 k = _mm512_mul_ps(_mm512_sub_ps(depth, gap), invEdge);
        const __m512i p = _mm512_loadu_si512(in + i);
        const __m512 a = ToFloatLanes(_mm512_maskz_srli_epi32(kAll, p, 24));
        const __m512i scaled = _mm512_maskz_max_epi32(kAll, Truncate(_mm512_mul_ps(a, k)), _mm512_setzero_si512());
        __m512i q = _mm512_or_si512(_mm512_and_si512(p, colour), _mm512_maskz_slli_epi32(kAll, scaled, 24));
        q = _mm512_mask_blend_epi32(kept, q, p);
        _mm512_storeu_si512(out + i, _mm512_mask_and_epi32(q, cleared, p, colour));
    }
    _mm256_zeroupper();
    TeethPortable<kSpikes>(s, dyvS, dyuS, i, to, in, out);
}

void SpikesAVX512(const RaziSetup& s, double dyvS, double dyuS, int32_t from, int32_t to, const Pixel* in,
                  Pixel* out) {
    if (UprightRow(s, dyvS, dyuS)) SpikesLanes512<true>(s, dyvS, dyuS, from, to, in, out);
    else SpikesLanes512<false>(s, dyvS, dyuS, from, to, in, out);
}

}  // namespace
KIV_END_TARGET_CODE
namespace {
#endif

// The teeth of columns from .. to - 1 on the path the processor runs.
template <int32_t Shape>
void Teeth(const RaziSetup& s, double dyv, double dyu, int32_t from, int32_t to, const Pixel* in, Pixel* out) {
#if KIV_HAVE_AVX2_PATH
    if constexpr (Shape == kSpikes) {
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
#if KIV_DEPTH == 8
        if (path >= kivsimd::KernelPath::kAVX512) {
            SpikesAVX512(s, dyv, dyu, from, to, in, out);
            return;
        }
#endif
        if (kivsimd::UsesAVX2(path)) {
            SpikesAVX2(s, dyv, dyu, from, to, in, out);
            return;
        }
    }
#endif
    TeethPortable<Shape>(s, dyv, dyu, from, to, in, out);
}

// The same row by spans.  Along a row u is monotone in x (each step of its
// computation is), so |u| >= body holds on a run at each end of the row, |u|
// <= offset on one run in the middle, and only the columns between them
// need a tooth: bisection finds the four ends with the plain row's own
// arithmetic, the ends are copied, the middle cleared.
template <int32_t Shape>
void SpanRow(const RaziSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    const float body = s.offset + s.reach;
    const bool falls = s.m10 < 0.0;
    // u at a column, negated where u falls: g never decreases along the row,
    // and |g| = |u|.
    const auto g = [&](int32_t i) {
        const float u = float(double(float(i) * s.sx - s.centerX) * s.m10 + dyu);
        return falls ? -u : u;
    };
    if (!std::isfinite(g(0)) || !std::isfinite(g(width - 1)) || !std::isfinite(body) || !std::isfinite(s.offset) ||
        !std::isfinite(dyv)) {
        Row<Shape>(s, in, out, width, row);
        return;
    }
    // The first column whose g passes the test (width when none does).
    const auto first = [&](auto passes) {
        int32_t lo = 0, hi = width;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (passes(g(mid))) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    const int32_t a = first([body](float v) { return v > -body; });
    const int32_t b = std::max(a, first([body](float v) { return v >= body; }));
    const float offset = s.offset;
    const int32_t c = std::clamp(first([offset](float v) { return v >= -offset; }), a, b);
    const int32_t d = std::clamp(first([offset](float v) { return v > offset; }), c, b);
    std::copy(in, in + a, out);
    std::copy(in + b, in + width, out + b);
    Teeth<Shape>(s, dyv, dyu, a, c, in, out);
    CopyRowClearAlpha(in + c, out + c, d - c);
    Teeth<Shape>(s, dyv, dyu, d, b, in, out);
}

using RowFn = void (*)(const RaziSetup&, const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChoosePlainRow(int32_t shape) {
    switch (shape) {
    case kRoboJaw: return Row<kRoboJaw>;
    case kBlock: return Row<kBlock>;
    default: return Row<kSpikes>;
    }
}

RowFn ChooseRow(const RaziSetup& s, int32_t width) {
    if (!ColumnsAreExactMultiples(s.sx, width)) return ChoosePlainRow(s.shape);
    switch (s.shape) {
    case kRoboJaw: return SpanRow<kRoboJaw>;
    case kBlock: return SpanRow<kBlock>;
    default: return SpanRow<kSpikes>;
    }
}

}  // namespace

RaziSetup PrepareRazi(const RaziValues& values, int32_t width, int32_t height, float sx, float sy) {
    RaziSetup s;
    s.sx = sx;
    s.sy = sy;
    const float p = values.percent;
    s.shape = values.shape >= kSpikes && values.shape <= kBlock ? values.shape : kSpikes;
    if (p == 0.0f) {
        s.untouched = true;
        return s;
    }
    if (p >= 1.0f) {
        s.allRevealed = true;
        return s;
    }
    s.centerX = float(width) * sx * values.centerX;
    s.frameH = float(height) * sy;
    s.centerY = s.frameH * values.centerY;
    s.frameW = float(width) * sx;
    const float a = values.rotation * -0.0174532924f;
    s.m00 = double(std::cos(a));
    s.m01 = double(-std::sin(a));
    s.m10 = double(std::sin(a));
    s.m11 = double(std::cos(a));
    s.extent = 1.0f;
    const float corners[4][2] = {{0, 0}, {s.frameW, 0}, {0, s.frameH}, {s.frameW, s.frameH}};
    for (const auto& c : corners) {
        const float u = std::fabs(float(double(c[1] - s.centerY) * s.m11 + double(c[0] - s.centerX) * s.m10));
        if (u > s.extent) s.extent = u;
    }
    // A keyframed "Width" below the control's range would make the teeth
    // infinitely thin (and a zero width divides by zero).
    const float toothWidth = std::max(values.width, 2.0f);
    s.toothW = s.frameW * toothWidth * 0.01f;
    if (!(s.toothW > 0.0f)) s.toothW = 1.0f;
    s.toothH = s.frameW * values.height;
    s.slope = (1.0f / s.toothW) * s.toothH;
    switch (s.shape) {
    case kSpikes: s.edge = (1.0f / s.toothW) * std::sqrt(s.toothH * s.toothH + s.toothW * s.toothW); break;
    case kRoboJaw: s.edge = (1.0f / s.toothW) * std::sqrt(s.toothH * s.toothH + s.toothW * s.toothW) * 3.0f; break;
    default: s.edge = 1.5f; break;
    }
    s.reach = s.toothH + s.edge;
    s.invEdge = 1.0f / s.edge;
    s.offset = float(double(p) - double(1.0f - p) * double(s.reach) * 0.5 / double(s.extent)) * s.extent;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (s.shape == kSpikes && s.m00 == 1.0 && s.m10 == 0.0 && ColumnsAreExactMultiples(sx, width) &&
        kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX512))
        MakeUprightGaps(s, width);
#endif
    return s;
}

void RaziRow(const RaziSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    if (width > 0) ChooseRow(setup, width)(setup, in, out, width, row);
}

void RaziRowPlain(const RaziSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    ChoosePlainRow(setup.shape)(setup, in, out, width, row);
}

RaziFilter::RaziFilter() : PatternWipeFilter(CatalogueRowOf(kRaziFilterId), kivdistort::kChooserOptionsCentre) {
    DescribeClassOnce();
}

const EffectParamTable& RaziFilter::GetEffectTable() { return Table(); }

const int32_t* RaziFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710090, 0x8E00AA, 0x8E00AB, 0x8E00AC, 0x7100B0,
                                   0x7100AB, 0x7100AC, 0x7100AD, 0x7100AE, 0x7100AF, 0x7100B1, 0x8E00AD, 0x8E00AE,
                                   0x8E008F, 0x8E0090, 0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF, 0x74,     -1};
    return kIds;
}

void RaziFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    if (GetPopup(kAnimationModeId) != 0) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHeightId, 0xFF20C020u, -15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kWidthId, 0xFF2020E6u, 45.0f, kCenterId, kFrameCentre);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFFE6E620u, 0, kCenterId);
}

void RaziFilter::RenderWipe(PixWorld& source, XGWorld& target, float p) {
    RaziValues v;
    v.percent = p;
    v.centerX = ReadParamFloat(kCenterId);
    v.centerY = ReadParamFloat(kCenterId + 1);
    v.rotation = ReadParamFloat(kRotationId);
    v.height = ReadParamFloat(kHeightId);
    v.width = ReadParamFloat(kWidthId);
    v.shape = int32_t(GetParamValue(kTransitionTypeId));
    const BaseGenericXYParams scales = RenderScales();
    const RaziSetup s = PrepareRazi(v, target.GetWidth(), target.GetHeight(), scales.fScaleX, scales.fScaleY);
    const RowFn row = ChooseRow(s, target.GetWidth());
    RunWipeRows(source, target, s.untouched, s.allRevealed,
                [&s, row](const Pixel* in, Pixel* out, int32_t width, int32_t y) { row(s, in, out, width, y); });
}

KIV_REGISTER_EFFECT(RaziFilter, kRaziFilterId);

}  // namespace RaziFilterNS
KIV_END_DEPTH

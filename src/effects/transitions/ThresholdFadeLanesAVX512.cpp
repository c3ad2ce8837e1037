// The threshold fade over on sixteen AVX-512 lanes (AVX-512 F, DQ and
// VL: the path's instruction sets, no byte or word forms).
#include "effects/transitions/ThresholdFadeLanesAVX512.h"

#include "effects/color/ThresholdPass.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
#define KIV_THRESHOLD_FADE_LANES16 1
#include <immintrin.h>
#else
#define KIV_THRESHOLD_FADE_LANES16 0
#endif

KIV_BEGIN_DEPTH
namespace kivtrans {

#if KIV_THRESHOLD_FADE_LANES16
KIV_BEGIN_AVX512_CODE
namespace {

// The masked forms with every lane set: the same operations, without the
// undefined pass-through operand the compiler warns about.
constexpr __mmask16 kAll = 0xFFFF;
inline __m512i ShiftRight(__m512i v, unsigned int n) { return _mm512_maskz_srli_epi32(kAll, v, n); }
inline __m512i ShiftLeft(__m512i v, unsigned int n) { return _mm512_maskz_slli_epi32(kAll, v, n); }

// One grey ramp on sixteen lanes: ThresholdRampOfLevels8's operations.
struct Ramp16 {
    __m512i pairLow, weightsBR, green, weightG, invert, white, fixedScale, fixedOffset;
    __m512 low, high, scale, whiteF, half;
};

Ramp16 MakeRamp16(const ThresholdRampPlan& plan) {
    Ramp16 r;
    r.pairLow = _mm512_set1_epi32(0x00FF00FF);
    r.weightsBR = _mm512_set1_epi32(int32_t(uint32_t(plan.weights[2]) | (uint32_t(plan.weights[0]) << 16)));
    r.green = _mm512_set1_epi32(0xFF00);
    r.weightG = _mm512_set1_epi32(plan.weights[1]);
    r.white = _mm512_set1_epi32(255);
    r.invert = plan.invert ? r.white : _mm512_setzero_si512();
    r.low = _mm512_set1_ps(plan.bounds.low);
    r.high = _mm512_set1_ps(plan.bounds.high);
    r.scale = _mm512_set1_ps(plan.scale);
    r.whiteF = _mm512_set1_ps(255.0f);
    r.half = _mm512_set1_ps(0.5f);
    r.fixedScale = _mm512_set1_epi32(plan.fixedScale);
    r.fixedOffset = _mm512_set1_epi32(plan.fixedOffset);
    return r;
}

// The entries (0..255 a lane) of sixteen pixels' measures S >> 8, S = w_b b
// + w_g g + w_r r, without word multiplies: (b + r 2^16) (w_r + w_b 2^16)
// is b w_r + (b w_b + r w_r) 2^16 below 2^32 (each part below 2^16, as w_b
// + w_r <= 256); shifted right by 8 it is (b w_b + r w_r) 2^8 plus a rest
// below 2^8, and with (g 2^8) w_g added, S 2^8 plus that rest, whose >> 16
// is S >> 8.
inline __m512i RampOfLevels16(__m512 level, const Ramp16& r) {
    const __m512 ramp =
        _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(level, r.low), r.scale), r.whiteF), r.half);
    __m512i entry = _mm512_maskz_cvttps_epi32(kAll, ramp);
    entry = _mm512_mask_mov_epi32(entry, _mm512_cmp_ps_mask(level, r.high, _CMP_GE_OQ), r.white);
    entry = _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(level, r.low, _CMP_NLE_UQ), entry);
    return _mm512_xor_si512(entry, r.invert);
}

// The entries of sixteen whole levels: the ramp in single precision, or
// (kFixed) the plan's whole-number form, min(max((v A + B) >> 16, 0),
// white), which FitThresholdRamp has checked against it at every level.
template <bool kFixed>
inline __m512i RampOfWholeLevels16(__m512i level, const Ramp16& r) {
    if constexpr (kFixed) {
        const __m512i x = _mm512_add_epi32(_mm512_mullo_epi32(level, r.fixedScale), r.fixedOffset);
        return _mm512_maskz_min_epi32(kAll, _mm512_maskz_max_epi32(kAll, _mm512_maskz_srai_epi32(kAll, x, 16),
                                                                   _mm512_setzero_si512()),
                                      r.white);
    } else {
        return RampOfLevels16(_mm512_maskz_cvtepi32_ps(kAll, level), r);
    }
}

template <bool kFixed>
inline __m512i Entries16(__m512i p, const Ramp16& r) {
    const __m512i br = ShiftRight(_mm512_mullo_epi32(_mm512_and_si512(p, r.pairLow), r.weightsBR), 8);
    const __m512i g = _mm512_mullo_epi32(_mm512_and_si512(p, r.green), r.weightG);
    return RampOfWholeLevels16<kFixed>(ShiftRight(_mm512_add_epi32(br, g), 16), r);
}

// The three ramps of a three-channel plan (blue, green, red).
struct Channels16 {
    Ramp16 ramps[3];
    __m512i byte;
};

Channels16 MakeChannels16(const ThresholdLanePlan& plan) {
    return Channels16{{MakeRamp16(plan.ramps[0]), MakeRamp16(plan.ramps[1]), MakeRamp16(plan.ramps[2])},
                      _mm512_set1_epi32(0xFF)};
}

// The entries of colour c (0 blue, 1 green, 2 red) of sixteen pixels.
template <bool kFixed>
inline __m512i ChannelEntries16(__m512i p, const Channels16& l, int32_t c) {
    const __m512i v = _mm512_and_si512(c == 0 ? p : ShiftRight(p, unsigned(8 * c)), l.byte);
    return RampOfWholeLevels16<kFixed>(v, l.ramps[c]);
}

// (e_in k + e_under (256 - k)) >> 8 on every lane (below 2^16, as the
// blend of opaque pairs works it in words).
inline __m512i Blend16(__m512i upper, __m512i lower, __m512i ws, __m512i wu) {
    return ShiftRight(_mm512_add_epi32(_mm512_mullo_epi32(upper, ws), _mm512_mullo_epi32(lower, wu)), 8);
}

// The frame's over of sixteen faded pixels on sixteen below, the eight-lane
// form's weighted mean in its order, with dword multiplies where it
// multiplies words.  k = (a_source factor) >> 8 (the row's k where the
// source is opaque); d = ((255 - k) a_below) >> 8 (the high word product of
// the eight-lane form), 256 - k where the pixel below is opaque; n = k + d;
// f = 2^23 / max(n, 1) through the same single-precision quotient,
// truncated; r = 255 (2^23 - f max(n, 1)); each colour (f (k s + d u) + r)
// >> 23 and alpha min(n, 255); where k is 0, the pixel below.  The factor
// is below 256, so k stays below 255 and the faded pixel is never whole.
struct Over16 {
    __m512i k, factor, white, top, one, half, whiteMinusK, topMinusK, whole;
    __m512 dividend;
};

Over16 MakeOver16(int32_t k, int32_t factor) {
    return Over16{_mm512_set1_epi32(k),       _mm512_set1_epi32(factor),   _mm512_set1_epi32(255),
                  _mm512_set1_epi32(256),     _mm512_set1_epi32(1),        _mm512_set1_epi32(0x800000),
                  _mm512_set1_epi32(255 - k), _mm512_set1_epi32(256 - k),  _mm512_set1_epi32(255 << 23),
                  _mm512_set1_ps(8388608.0f)};
}

// k of sixteen source pixels.
inline __m512i SourceShare16(__m512i s, const Over16& o) {
    return ShiftRight(_mm512_mullo_epi32(ShiftRight(s, 24), o.factor), 8);
}

// k, d, f and (kRest) r of sixteen lanes from k and the pixels below;
// alpha (min(n, 255) in the alpha byte).  kOpaqueSource: k is the row's
// (at least 1, so n needs no floor of 1).
struct Shares16 {
    __m512i k, d, f, r, alpha;
};

template <bool kOpaqueSource, bool kRest>
inline Shares16 SharesOf16(__m512i k, __m512i u, const Over16& o) {
    Shares16 sh;
    sh.k = k;
    const __m512i below = ShiftRight(u, 24);
    const __m512i whiteMinusK = kOpaqueSource ? o.whiteMinusK : _mm512_sub_epi32(o.white, k);
    const __m512i topMinusK = kOpaqueSource ? o.topMinusK : _mm512_sub_epi32(o.top, k);
    sh.d = _mm512_mask_mov_epi32(ShiftRight(_mm512_mullo_epi32(below, whiteMinusK), 8),
                                 _mm512_cmpeq_epi32_mask(below, o.white), topMinusK);
    const __m512i n = _mm512_add_epi32(k, sh.d);
    const __m512i divisor = kOpaqueSource ? n : _mm512_maskz_max_epi32(kAll, n, o.one);
    sh.f = _mm512_maskz_cvttps_epi32(kAll, _mm512_div_ps(o.dividend, _mm512_maskz_cvtepi32_ps(kAll, divisor)));
    if constexpr (kRest) {
        const __m512i rest = _mm512_sub_epi32(o.half, _mm512_mullo_epi32(sh.f, divisor));
        sh.r = _mm512_sub_epi32(ShiftLeft(rest, 8), rest);
    } else {
        sh.r = _mm512_setzero_si512();
    }
    sh.alpha = ShiftLeft(_mm512_maskz_min_epu32(kAll, n, o.white), 24);
    return sh;
}

// One colour's byte of the over (0..255 a lane) from the entries above and
// below (shares with r).
inline __m512i OverMean16(__m512i upper, __m512i lower, const Shares16& sh) {
    const __m512i sum = _mm512_add_epi32(_mm512_mullo_epi32(upper, sh.k), _mm512_mullo_epi32(lower, sh.d));
    return ShiftRight(_mm512_add_epi32(_mm512_mullo_epi32(sh.f, sum), sh.r), 23);
}

// The same byte without r (shares without it): as n = k + d, f (k s + d u)
// + 255 (2^23 - f n) is 255 2^23 - f (k (255 - s) + d (255 - u)), one
// product fewer.  Both lie in 0..255 x 2^23 (f n <= 2^23), so the lanes'
// 32-bit arithmetic gives the same number.
inline __m512i OverMeanOfComplements16(__m512i upper, __m512i lower, const Shares16& sh, const Over16& o) {
    const __m512i x = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_xor_si512(upper, o.white), sh.k),
                                       _mm512_mullo_epi32(_mm512_xor_si512(lower, o.white), sh.d));
    return ShiftRight(_mm512_sub_epi32(o.whole, _mm512_mullo_epi32(sh.f, x)), 23);
}

// The lanes whose alpha byte is 255.
inline __mmask16 OpaqueMask16(__m512i p, __m512i alpha) {
    return _mm512_cmp_epu32_mask(p, alpha, _MM_CMPINT_NLT);
}

// The sixteen-pixel blocks of AVX512ThresholdFadeRow; answers where they
// stop (the tail of fewer than sixteen pixels is left).
template <bool kFixed>
int32_t FadeBlocks16(const ThresholdLanePlan& inPlan, const ThresholdLanePlan& underPlan, const Pixel* in,
                     const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    const __m512i ws = _mm512_set1_epi32(k), wu = _mm512_set1_epi32(256 - k);
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    const Over16 over = MakeOver16(k, factor);
    int32_t x = 0;
    // Sixteen pixels a step: where both rows are opaque the blend, else the
    // over (the row's k where the upper row is opaque).
    if (!inPlan.channels) {
        const Ramp16 upper = MakeRamp16(inPlan.ramps[0]), lower = MakeRamp16(underPlan.ramps[0]);
        // Kept a multiply: the compiler would make it two shifts and two
        // adds, which take longer on these lanes.
        __m512i spread = _mm512_set1_epi32(0x010101);
        __asm__("" : "+v"(spread));
        for (; x + 16 <= width; x += 16) {
            const __m512i s = _mm512_loadu_si512(in + x), u = _mm512_loadu_si512(under + x);
            const __m512i upperE = Entries16<kFixed>(s, upper), lowerE = Entries16<kFixed>(u, lower);
            const bool opaqueIn = OpaqueMask16(s, alpha) == kAll;
            if (opaqueIn && OpaqueMask16(u, alpha) == kAll) {
                const __m512i grey = Blend16(upperE, lowerE, ws, wu);
                _mm512_storeu_si512(out + x, _mm512_or_si512(_mm512_mullo_epi32(grey, spread), alpha));
                continue;
            }
            const Shares16 sh = opaqueIn ? SharesOf16<true, false>(over.k, u, over)
                                         : SharesOf16<false, false>(SourceShare16(s, over), u, over);
            __m512i result = _mm512_or_si512(
                _mm512_mullo_epi32(OverMeanOfComplements16(upperE, lowerE, sh, over), spread), sh.alpha);
            if (!opaqueIn)
                result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(sh.k, _mm512_setzero_si512()),
                                               _mm512_or_si512(_mm512_mullo_epi32(lowerE, spread),
                                                               _mm512_and_si512(u, alpha)));
            _mm512_storeu_si512(out + x, result);
        }
    } else {
        const Channels16 upper = MakeChannels16(inPlan), lower = MakeChannels16(underPlan);
        for (; x + 16 <= width; x += 16) {
            const __m512i s = _mm512_loadu_si512(in + x), u = _mm512_loadu_si512(under + x);
            const bool opaqueIn = OpaqueMask16(s, alpha) == kAll;
            __m512i result;
            if (opaqueIn && OpaqueMask16(u, alpha) == kAll) {
                result = alpha;
                for (int32_t c = 0; c < 3; ++c) {
                    const __m512i mixed = Blend16(ChannelEntries16<kFixed>(s, upper, c),
                                                  ChannelEntries16<kFixed>(u, lower, c), ws, wu);
                    result = _mm512_or_si512(result, c == 0 ? mixed : ShiftLeft(mixed, unsigned(8 * c)));
                }
            } else {
                const Shares16 sh = opaqueIn ? SharesOf16<true, true>(over.k, u, over)
                                             : SharesOf16<false, true>(SourceShare16(s, over), u, over);
                result = sh.alpha;
                // The pixel below as its ramps give it, for the lanes where
                // k is 0.
                __m512i below = _mm512_and_si512(u, alpha);
                for (int32_t c = 0; c < 3; ++c) {
                    const __m512i lowerE = ChannelEntries16<kFixed>(u, lower, c);
                    const __m512i mixed = OverMean16(ChannelEntries16<kFixed>(s, upper, c), lowerE, sh);
                    result = _mm512_or_si512(result, c == 0 ? mixed : ShiftLeft(mixed, unsigned(8 * c)));
                    below = _mm512_or_si512(below, c == 0 ? lowerE : ShiftLeft(lowerE, unsigned(8 * c)));
                }
                if (!opaqueIn)
                    result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(sh.k, _mm512_setzero_si512()),
                                                   below);
            }
            _mm512_storeu_si512(out + x, result);
        }
    }
    return x;
}

}  // namespace

void AVX512ThresholdFadeRow(const ThresholdLanePlan& inPlan, const ThresholdLanePlan& underPlan, const Pixel* in,
                                const Pixel* under, Pixel* out, int32_t width, int32_t factor, ThresholdSpanRow span) {
    const int32_t x = ThresholdLanePlanFixed(inPlan) && ThresholdLanePlanFixed(underPlan)
                          ? FadeBlocks16<true>(inPlan, underPlan, in, under, out, width, factor)
                          : FadeBlocks16<false>(inPlan, underPlan, in, under, out, width, factor);
    // The tail goes to the AVX2 row.
    if (x < width) span(&inPlan, &underPlan, in + x, under + x, out + x, width - x, factor);
}

KIV_END_TARGET_CODE
#endif

}  // namespace kivtrans
KIV_END_DEPTH

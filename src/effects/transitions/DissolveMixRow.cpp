#include "effects/transitions/DissolveMixRow.h"

#if defined(__SSE2__) || KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "XPlatform/Classes/CompositeOverWithOpacity.h"
#include "effects/color/ThresholdRampLanes.h"
#include "effects/transitions/ThresholdFadeLanesAVX512.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

namespace {

// One pixel: the faded pixel laid over with the frame's over.
inline void FadeOverPixel(const Pixel& s, const Pixel& u, Pixel& o, int32_t factor) {
    Pixel faded = s;
    faded.a = Channel((int32_t(s.a) * factor) >> 8);
    o = u;
    CompositeOverWithOpacity(o, faded, faded.a);
}

void ScalarRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t from, int32_t width, int32_t factor) {
    for (int32_t x = from; x < width; ++x) FadeOverPixel(in[x], under[x], out[x], factor);
}

#if KIV_DEPTH != 16 && (defined(__SSE2__) || KIV_HAVE_AVX2_PATH)
#define KIV_FADE_OVER_LANES 1
// Both pixels opaque: out = (u (256 - k) + s k) >> 8 per byte, which is the
// over's u + ((s - u) k >> 8) and keeps alpha at 255 (k < 255 here).
inline __m128i OpaqueBlend4(__m128i s, __m128i u, __m128i ws, __m128i wu) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), ws),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), wu)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ws),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), wu)),
                                      8);
    return _mm_packus_epi16(lo, hi);
}

// Whether the four pixels of both vectors are opaque.
inline bool Opaque4(__m128i s, __m128i u) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i both = _mm_and_si128(_mm_and_si128(s, u), alpha);
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(both, alpha)) & 0x8888) == 0x8888;
}

void PortableRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    if (k <= 0 || k >= kWhite) {
        ScalarRow(in, under, out, 0, width, factor);
        return;
    }
    const __m128i ws = _mm_set1_epi16(int16_t(k)), wu = _mm_set1_epi16(int16_t(256 - k));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
        if (Opaque4(s, u))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), OpaqueBlend4(s, u, ws, wu));
        else
            ScalarRow(in, under, out, x, x + 4, factor);
    }
    ScalarRow(in, under, out, x, width, factor);
}

#if KIV_HAVE_AVX2_PATH
// The constants of the general over, set up once per row (the loop reads
// them rather than building each anew on every pass).
struct OverLanes {
    __m256i factorHigh, alphaByte, whiteHigh, fullHigh, topHigh, one, half, bytePairs, green, red;
    __m256 dividend;
    // k of an opaque source pixel (low and high half), 255 - k and 256 - k
    // (high half).
    __m256i opaqueK, opaqueKHigh, opaqueWhiteMinusK, opaqueTopMinusK;
};

KIV_TARGET_AVX2 inline OverLanes MakeOverLanes(int32_t factor) {
    OverLanes lanes;
    lanes.factorHigh = _mm256_set1_epi32(factor << 16);
    lanes.alphaByte = _mm256_set1_epi32(int32_t(0xFF000000u));
    lanes.whiteHigh = _mm256_set1_epi32(255 << 16);
    lanes.fullHigh = _mm256_set1_epi32(254 << 16);
    lanes.topHigh = _mm256_set1_epi32(256 << 16);
    lanes.one = _mm256_set1_epi32(1);
    lanes.half = _mm256_set1_epi32(0x800000);
    lanes.bytePairs = _mm256_set1_epi32(0x00FF00FF);
    lanes.green = _mm256_set1_epi32(0xFF00);
    lanes.red = _mm256_set1_epi32(0xFF0000);
    lanes.dividend = _mm256_set1_ps(8388608.0f);
    const int32_t k = (255 * factor) >> 8;
    lanes.opaqueK = _mm256_set1_epi32(k);
    lanes.opaqueKHigh = _mm256_set1_epi32(k << 16);
    lanes.opaqueWhiteMinusK = _mm256_set1_epi32((255 - k) << 16);
    lanes.opaqueTopMinusK = _mm256_set1_epi32((256 - k) << 16);
    // Values the compiler cannot see through, so that it keeps them.
    for (__m256i* v : {&lanes.factorHigh, &lanes.alphaByte, &lanes.whiteHigh, &lanes.fullHigh, &lanes.topHigh,
                       &lanes.one, &lanes.half, &lanes.bytePairs, &lanes.green, &lanes.red, &lanes.opaqueK,
                       &lanes.opaqueKHigh, &lanes.opaqueWhiteMinusK, &lanes.opaqueTopMinusK})
        __asm__("" : "+x"(*v));
    __asm__("" : "+x"(lanes.dividend));
    return lanes;
}

// One colour channel of the weighted mean before its shift: f (k s + d u) + r,
// the byte in bits 23..30 (the sum stays below 255 x 2^23).
KIV_TARGET_AVX2 inline __m256i MeanSum(__m256i pair, __m256i weights, __m256i f, __m256i r) {
    return _mm256_add_epi32(_mm256_mullo_epi32(f, _mm256_madd_epi16(pair, weights)), r);
}

// The weighted mean of the frame's over on eight lanes, from k (kLow; in
// the high half kHigh) and d (in the high half, dHigh) of each lane: alpha
// n = k + d (at most 255) and each colour (f (k s + d u) + r) >> 23.
// kPositive: every lane's k is at least 1.  kGrey: every pixel of both is
// grey (its three colours equal), so blue's mean stands for all three.
template <bool kPositive, bool kGrey = false>
KIV_TARGET_AVX2 inline __m256i WeightedMean8(__m256i s, __m256i u, const OverLanes& lanes, __m256i kLow,
                                             __m256i kHigh, __m256i dHigh) {
    const __m256i nHigh = _mm256_add_epi32(kHigh, dHigh);
    // f = 0x800000 / n through single precision: a quotient 2^23 / n that
    // is not an integer lies at least 1/n below the next one, and the
    // correctly rounded float moves it by at most half a step there
    // (2^23 / n x 2^-24 = 1/(2n)), so truncation gives the integer quotient.
    // (Lanes with n = 0 are not kept; they divide by 1.)
    __m256i divisor = _mm256_srli_epi32(nHigh, 16);
    if constexpr (!kPositive) divisor = _mm256_max_epi32(divisor, lanes.one);
    const __m256i f = _mm256_cvttps_epi32(_mm256_div_ps(lanes.dividend, _mm256_cvtepi32_ps(divisor)));
    const __m256i rest = _mm256_sub_epi32(lanes.half, _mm256_mullo_epi32(f, divisor));
    const __m256i r = _mm256_sub_epi32(_mm256_slli_epi32(rest, 8), rest);  // x 255
    const __m256i weights = _mm256_or_si256(kLow, dHigh);
    // The channels as pairs for the multiply-add: (blue, green) of the
    // source in the low half and of the pixel below in the high half, then
    // (red, alpha).
    const __m256i lowPairs = _mm256_blend_epi16(s, _mm256_slli_epi32(u, 16), 0xAA);
    if constexpr (kGrey) {
        const __m256i grey = _mm256_srli_epi32(MeanSum(_mm256_and_si256(lowPairs, lanes.bytePairs), weights, f, r), 23);
        return _mm256_or_si256(_mm256_slli_epi32(_mm256_min_epu32(nHigh, lanes.whiteHigh), 8),
                               _mm256_mullo_epi32(grey, _mm256_set1_epi32(0x010101)));
    }
    const __m256i highPairs = _mm256_blend_epi16(_mm256_srli_epi32(s, 16), u, 0xAA);
    const __m256i blue = MeanSum(_mm256_and_si256(lowPairs, lanes.bytePairs), weights, f, r);
    const __m256i green = MeanSum(_mm256_srli_epi16(lowPairs, 8), weights, f, r);
    const __m256i red = MeanSum(_mm256_and_si256(highPairs, lanes.bytePairs), weights, f, r);
    __m256i result = _mm256_slli_epi32(_mm256_min_epu32(nHigh, lanes.whiteHigh), 8);
    result = _mm256_or_si256(result, _mm256_srli_epi32(blue, 23));
    result = _mm256_or_si256(result, _mm256_and_si256(_mm256_srli_epi32(green, 15), lanes.green));
    return _mm256_or_si256(result, _mm256_and_si256(_mm256_srli_epi32(red, 7), lanes.red));
}

// d of the over in the high half of each lane: ((255 - k) x below) >> 8 by
// a high multiply of the alpha byte below; 256 - k where the pixel below is
// opaque, whose over moves each colour by ((s - u) k) >> 8: the same mean
// with the weights k and 256 - k (n = 256, f = 2^15, no remainder), alpha
// kept at 255.
KIV_TARGET_AVX2 inline __m256i RemainingShare(__m256i u, const OverLanes& lanes, __m256i whiteMinusK,
                                              __m256i topMinusK) {
    const __m256i belowHigh = _mm256_and_si256(u, lanes.alphaByte);
    return _mm256_blendv_epi8(_mm256_mulhi_epu16(belowHigh, whiteMinusK), topMinusK,
                              _mm256_cmpeq_epi32(belowHigh, lanes.alphaByte));
}

// Eight pixels of any alpha, one per 32-bit lane, without branches: the
// weighted mean on every lane, with the cases it does not cover blended in.
// Nothing below (d = 0, n = k) gives the source colours exactly, as the
// over's copy does: f k s + 255 (2^23 - f k) lies in [2^23 s, 2^23 (s + 1)).
// Only a factor of 256 lets k reach full (the faded pixel whole,
// kMayBeWhole); k = 0 leaves the pixel below.
template <bool kMayBeWhole, bool kGrey = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i GeneralOver8(__m256i s, __m256i u, const OverLanes& lanes) {
    // k = (a x factor) >> 8 in the high half, by a high multiply of the
    // alpha byte.
    const __m256i kHigh = _mm256_mulhi_epu16(_mm256_and_si256(s, lanes.alphaByte), lanes.factorHigh);
    const __m256i dHigh = RemainingShare(u, lanes, _mm256_sub_epi32(lanes.whiteHigh, kHigh),
                                         _mm256_sub_epi32(lanes.topHigh, kHigh));
    __m256i result = WeightedMean8<false, kGrey>(s, u, lanes, _mm256_srli_epi32(kHigh, 16), kHigh, dHigh);
    if constexpr (kMayBeWhole) {
        const __m256i faded = _mm256_or_si256(_mm256_andnot_si256(lanes.alphaByte, s), _mm256_slli_epi32(kHigh, 8));
        result = _mm256_blendv_epi8(result, faded, _mm256_cmpgt_epi32(kHigh, lanes.fullHigh));
    }
    return _mm256_blendv_epi8(result, u, _mm256_cmpeq_epi32(kHigh, _mm256_setzero_si256()));
}

// Eight opaque source pixels over any alpha, for a factor whose k lies
// strictly between 0 and 255: k is the row's, and neither end case occurs.
template <bool kGrey = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i OpaqueSourceOver8(__m256i s, __m256i u, const OverLanes& lanes) {
    return WeightedMean8<true, kGrey>(s, u, lanes, lanes.opaqueK, lanes.opaqueKHigh,
                         RemainingShare(u, lanes, lanes.opaqueWhiteMinusK, lanes.opaqueTopMinusK));
}

// The constants of a row's fade over: the general over's, and the weights
// of the blend of opaque pairs, which needs a k strictly between 0 and 255.
struct FadeLanes {
    OverLanes over;
    __m256i ws, wu, alpha, zero;
    int32_t k;
    bool blend;
};

KIV_TARGET_AVX2 inline FadeLanes MakeFadeLanes(int32_t factor) {
    FadeLanes f;
    f.over = MakeOverLanes(factor);
    f.k = (int32_t(kWhite) * factor) >> 8;
    f.blend = f.k > 0 && f.k < kWhite;
    f.ws = _mm256_set1_epi16(int16_t(f.k));
    f.wu = _mm256_set1_epi16(int16_t(256 - f.k));
    f.alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    f.zero = _mm256_setzero_si256();
    return f;
}

// The alpha bytes' top bits where they are 255.
KIV_TARGET_AVX2 inline uint32_t OpaqueBits8(__m256i p, const FadeLanes& f) {
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(p, f.alpha), f.alpha))) & 0x88888888u;
}

// Eight pixels of the faded row laid over eight below (inlined into the
// row loops: as a call of its own it costs a call every eight pixels);
// kGrey: every pixel of both is grey.
template <bool kMayBeWhole, bool kGrey = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i FadeOver8(__m256i s, __m256i u,
                                                                        const FadeLanes& f) {
    const uint32_t opaqueIn = OpaqueBits8(s, f);
    // At full strength an opaque pixel covers what lies below: the over
    // copies it.
    if (kMayBeWhole && f.k >= kWhite && opaqueIn == 0x88888888u) return s;
    // A clear pixel (k = 0 at any factor) leaves the pixel below.
    if (opaqueIn == 0 && (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, f.alpha), f.zero))) ==
                          0xFFFFFFFFu))
        return u;
    const uint32_t opaqueUnder = OpaqueBits8(u, f);
    if (!f.blend || (opaqueIn & opaqueUnder) != 0x88888888u)
        return f.blend && opaqueIn == 0x88888888u ? OpaqueSourceOver8<kGrey>(s, u, f.over)
                                                  : GeneralOver8<kMayBeWhole, kGrey>(s, u, f.over);
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, f.zero), f.ws),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(u, f.zero), f.wu)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, f.zero), f.ws),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(u, f.zero), f.wu)),
                                         8);
    return _mm256_packus_epi16(lo, hi);
}

template <bool kMayBeWhole>
KIV_TARGET_AVX2 void AVX2RowOf(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const FadeLanes lanes = MakeFadeLanes(factor);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), FadeOver8<kMayBeWhole>(s, u, lanes));
    }
    // The row's tail is plain code, which the compiler reaches by a jump
    // without clearing the vector registers' upper halves: left set, they
    // slow every SSE instruction that follows (the blur after a glow's over
    // ran at half speed).
    _mm256_zeroupper();
    ScalarRow(in, under, out, x, width, factor);
}

// How a row reaches the fade over: as it is (kAsIs), through a grey ramp
// (kGrey) or through the three-channel ramps (kChannels).
enum LaneKind : int32_t { kAsIs = 0, kGrey = 1, kChannels = 2 };

struct LayerLanes {
    ThresholdRampLanes8 grey;
    ThresholdChannelLanes8 channels;
};

template <int32_t kKind>
KIV_TARGET_AVX2 inline LayerLanes MakeLayerLanes(const ThresholdLanePlan* plan) {
    LayerLanes l;
    l.grey = MakeThresholdRampLanes8(kKind == kGrey ? plan->ramps[0] : ThresholdRampPlan{});
    l.channels = MakeThresholdChannelLanes8(kKind == kChannels ? *plan : ThresholdLanePlan{});
    return l;
}

template <int32_t kKind, bool kFixed>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline __m256i Thresholded8(__m256i p, const LayerLanes& l) {
    if constexpr (kKind == kGrey) return ThresholdGreyPixels8(ThresholdRampEntries8<kFixed>(p, l.grey), p, l.grey);
    else if constexpr (kKind == kChannels) return ThresholdChannelPixels8<kFixed>(p, l.channels);
    else return p;
}

// The fade over of rows that first go through their threshold ramps
// (kIn, kUnder), the thresholded pixels kept in registers.  Where both
// rows are grey ramps every colour of both is its entry: where both pixels
// are opaque the blend of opaque pairs is worked once a pixel on the
// entries ((e_in k + e_under (256 - k)) >> 8 in 16-bit lanes: below 2^16)
// and spread, alpha 255 as the blend gives it; elsewhere the over works
// out one colour's mean for all three.  kFixed: every ramp of both plans
// has its whole-number form, which the lanes take.
template <bool kMayBeWhole, int32_t kIn, int32_t kUnder, bool kFixed = false>
KIV_TARGET_AVX2 void AVX2ThresholdRowOf(const ThresholdLanePlan* inPlan, const ThresholdLanePlan* underPlan,
                                        const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                                        int32_t factor) {
    const FadeLanes lanes = MakeFadeLanes(factor);
    const LayerLanes inLanes = MakeLayerLanes<kIn>(inPlan), underLanes = MakeLayerLanes<kUnder>(underPlan);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
        if constexpr (kIn == kGrey && kUnder == kGrey) {
            const __m256i es = ThresholdRampEntries8<kFixed>(s, inLanes.grey),
                          eu = ThresholdRampEntries8<kFixed>(u, underLanes.grey);
            if (lanes.blend && OpaqueBits8(_mm256_and_si256(s, u), lanes) == 0x88888888u) {
                const __m256i g = _mm256_srli_epi16(
                    _mm256_add_epi16(_mm256_mullo_epi16(es, lanes.ws), _mm256_mullo_epi16(eu, lanes.wu)), 8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                    _mm256_or_si256(_mm256_shuffle_epi8(g, inLanes.grey.spread), lanes.alpha));
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                FadeOver8<kMayBeWhole, true>(ThresholdGreyPixels8(es, s, inLanes.grey),
                                                             ThresholdGreyPixels8(eu, u, underLanes.grey), lanes));
            continue;
        } else {
            s = Thresholded8<kIn, kFixed>(s, inLanes);
            u = Thresholded8<kUnder, kFixed>(u, underLanes);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), FadeOver8<kMayBeWhole>(s, u, lanes));
    }
    _mm256_zeroupper();
    for (; x < width; ++x)
        FadeOverPixel(kIn != kAsIs ? ThresholdLanePixel(in[x], *inPlan) : in[x],
                      kUnder != kAsIs ? ThresholdLanePixel(under[x], *underPlan) : under[x], out[x], factor);
}

inline int32_t KindOf(const ThresholdLanePlan* plan) { return !plan ? kAsIs : plan->channels ? kChannels : kGrey; }

template <bool kMayBeWhole, int32_t kIn, bool kFixed>
KIV_TARGET_AVX2 void AVX2ThresholdRowIn(const ThresholdLanePlan* inPlan, const ThresholdLanePlan* underPlan,
                                        const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                                        int32_t factor) {
    switch (KindOf(underPlan)) {
    case kGrey:
        AVX2ThresholdRowOf<kMayBeWhole, kIn, kGrey, kFixed>(inPlan, underPlan, in, under, out, width, factor);
        return;
    case kChannels:
        AVX2ThresholdRowOf<kMayBeWhole, kIn, kChannels, kFixed>(inPlan, underPlan, in, under, out, width, factor);
        return;
    default:
        AVX2ThresholdRowOf<kMayBeWhole, kIn, kAsIs, kFixed>(inPlan, underPlan, in, under, out, width, factor);
        return;
    }
}

template <bool kMayBeWhole, bool kFixed>
KIV_TARGET_AVX2 void AVX2ThresholdRowFixed(const ThresholdLanePlan* inPlan, const ThresholdLanePlan* underPlan,
                                           const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                                           int32_t factor) {
    switch (KindOf(inPlan)) {
    case kGrey: AVX2ThresholdRowIn<kMayBeWhole, kGrey, kFixed>(inPlan, underPlan, in, under, out, width, factor); return;
    case kChannels:
        AVX2ThresholdRowIn<kMayBeWhole, kChannels, kFixed>(inPlan, underPlan, in, under, out, width, factor);
        return;
    default: AVX2ThresholdRowIn<kMayBeWhole, kAsIs, kFixed>(inPlan, underPlan, in, under, out, width, factor); return;
    }
}

// The ramps' whole-number form where every ramp of the plans given has one.
template <bool kMayBeWhole>
KIV_TARGET_AVX2 void AVX2ThresholdRow(const ThresholdLanePlan* inPlan, const ThresholdLanePlan* underPlan,
                                      const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                                      int32_t factor) {
    if ((!inPlan || ThresholdLanePlanFixed(*inPlan)) && (!underPlan || ThresholdLanePlanFixed(*underPlan)))
        AVX2ThresholdRowFixed<kMayBeWhole, true>(inPlan, underPlan, in, under, out, width, factor);
    else
        AVX2ThresholdRowFixed<kMayBeWhole, false>(inPlan, underPlan, in, under, out, width, factor);
}

KIV_TARGET_AVX2 void AVX2Row(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    if (factor >= 256) AVX2RowOf<true>(in, under, out, width, factor);
    else AVX2RowOf<false>(in, under, out, width, factor);
}
#endif

#else
#define KIV_FADE_OVER_LANES 0
// Both pixels opaque: the colours move by ((s - u) k) >> shift, a weight
// that holds along the row; the rest take the general over.
void PortableRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    if (k <= 0 || k >= kWhite) {
        ScalarRow(in, under, out, 0, width, factor);
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const Pixel& s = in[x];
        const Pixel& u = under[x];
        if (s.a == kWhite && u.a == kWhite) {
            Pixel& o = out[x];
            o.b = Channel(u.b + (((int32_t(s.b) - int32_t(u.b)) * k) >> kProductShift));
            o.g = Channel(u.g + (((int32_t(s.g) - int32_t(u.g)) * k) >> kProductShift));
            o.r = Channel(u.r + (((int32_t(s.r) - int32_t(u.r)) * k) >> kProductShift));
            o.a = u.a;
        } else {
            FadeOverPixel(s, u, out[x], factor);
        }
    }
}
#endif

}  // namespace

void FadeOverRowReference(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    ScalarRow(in, under, out, 0, width, factor);
}

void FadeOverRowOn(kivsimd::KernelPath path, const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                   int32_t factor) {
#if KIV_FADE_OVER_LANES && KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path)) {
        AVX2Row(in, under, out, width, factor);
        return;
    }
#endif
    (void)path;
    PortableRow(in, under, out, width, factor);
}

bool HasThresholdFadeOverRow(kivsimd::KernelPath path) {
#if KIV_FADE_OVER_LANES && KIV_HAVE_AVX2_PATH && KIV_THRESHOLD_RAMP_LANES8
    return kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path);
#else
    (void)path;
    return false;
#endif
}

bool ThresholdFadeOverRowOn(kivsimd::KernelPath path, const ThresholdLanePlan* inPlan,
                            const ThresholdLanePlan* underPlan, const Pixel* in, const Pixel* under, Pixel* out,
                            int32_t width, int32_t factor) {
    if (!HasThresholdFadeOverRow(path)) return false;
#if KIV_FADE_OVER_LANES && KIV_HAVE_AVX2_PATH && KIV_THRESHOLD_RAMP_LANES8
    if (!inPlan && !underPlan) {
        AVX2Row(in, under, out, width, factor);
        return true;
    }
    // Two grey ramps or two three-channel ones that blend (k strictly
    // between 0 and white) on the AVX-512 path: its sixteen lanes while both
    // rows are opaque, the AVX2 row from the first block that is not.
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    const int32_t kind = KindOf(inPlan);
    if (path >= kivsimd::KernelPath::kAVX512 && kind != kAsIs && KindOf(underPlan) == kind && k > 0 &&
        k < int32_t(kWhite)) {
        AVX512ThresholdFadeRow(*inPlan, *underPlan, in, under, out, width, factor,
                               kind == kGrey ? &AVX2ThresholdRowOf<false, kGrey, kGrey>
                                             : &AVX2ThresholdRowOf<false, kChannels, kChannels>);
        return true;
    }
    if (factor >= 256) AVX2ThresholdRow<true>(inPlan, underPlan, in, under, out, width, factor);
    else AVX2ThresholdRow<false>(inPlan, underPlan, in, under, out, width, factor);
    return true;
#else
    (void)inPlan, (void)underPlan, (void)in, (void)under, (void)out, (void)width, (void)factor;
    return false;
#endif
}

void FadeOverRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    FadeOverRowOn(kivsimd::ActiveKernelPath(), in, under, out, width, factor);
}

}  // namespace kivtrans
KIV_END_DEPTH

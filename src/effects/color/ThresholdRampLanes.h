// The soft threshold ramp of a grey measure on eight AVX2 lanes at 8 bits,
// for the threshold rows and for the kernels that lay a thresholded layer
// over another without writing it out first.  It gives ThresholdLevel's
// entries in RampBody's arithmetic, in fewer steps: the measure by two
// multiply-adds of channel pairs ((blue, red) and (green, alpha) with the
// weights (w_b, w_r) and (w_g, 0): the same whole numbers, below 2^16, so
// the conversion to single precision is the signed one), no clamp of the
// measure before the conversion (a lane outside the bounds takes 0 or white
// afterwards, whatever it converted to), and the inversion white - e as
// e ^ white (e is 0..255).  The fade-over rows can take a plan's
// whole-number form of the ramp instead (kFixed), where it has one.
#pragma once

#include "effects/color/ThresholdPass.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
#define KIV_THRESHOLD_RAMP_LANES8 1
#include <immintrin.h>

KIV_BEGIN_DEPTH

struct ThresholdRampLanes8 {
    __m256i pairLow, weightsBR, weightsG, alpha, white, invert, spread, fixedScale, fixedOffset;
    __m256 low, high, scale, whiteF, half;
};

KIV_TARGET_AVX2 inline ThresholdRampLanes8 MakeThresholdRampLanes8(const ThresholdRampPlan& plan) {
    ThresholdRampLanes8 l;
    l.pairLow = _mm256_set1_epi32(0x00FF00FF);
    l.weightsBR = _mm256_set1_epi32(int32_t(uint32_t(plan.weights[0]) | (uint32_t(plan.weights[2]) << 16)));
    l.weightsG = _mm256_set1_epi32(plan.weights[1]);
    l.alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    l.white = _mm256_set1_epi32(255);
    l.invert = plan.invert ? l.white : _mm256_setzero_si256();
    // Byte 0 of each lane into bytes 0, 1 and 2; byte 3 cleared.
    l.spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4, 4, -1, 8,
                                8, 8, -1, 12, 12, 12, -1);
    l.low = _mm256_set1_ps(plan.bounds.low);
    l.high = _mm256_set1_ps(plan.bounds.high);
    l.scale = _mm256_set1_ps(plan.scale);
    l.whiteF = _mm256_set1_ps(255.0f);
    l.half = _mm256_set1_ps(0.5f);
    l.fixedScale = _mm256_set1_epi32(plan.fixedScale);
    l.fixedOffset = _mm256_set1_epi32(plan.fixedOffset);
    return l;
}

// The entries (0..255, one per 32-bit lane) of eight levels.
KIV_TARGET_AVX2 inline __m256i ThresholdRampOfLevels8(__m256 level, const ThresholdRampLanes8& l) {
    const __m256 ramp = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(level, l.low), l.scale), l.whiteF),
                                      l.half);
    __m256i entry = _mm256_cvttps_epi32(ramp);
    entry = _mm256_blendv_epi8(entry, l.white, _mm256_castps_si256(_mm256_cmp_ps(level, l.high, _CMP_GE_OQ)));
    entry = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(level, l.low, _CMP_LE_OQ)), entry);
    return _mm256_xor_si256(entry, l.invert);
}

// The entries of eight whole levels: the single-precision ramp, or
// (kFixed) the plan's whole-number form (FitThresholdRamp), min(max((v A +
// B) >> 16, 0), white).
template <bool kFixed = false>
KIV_TARGET_AVX2 inline __m256i ThresholdRampOfWholeLevels8(__m256i level, const ThresholdRampLanes8& l) {
    if constexpr (kFixed) {
        const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(level, l.fixedScale), l.fixedOffset);
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(x, 16), _mm256_setzero_si256()), l.white);
    } else {
        return ThresholdRampOfLevels8(_mm256_cvtepi32_ps(level), l);
    }
}

// The entries of eight pixels' weighted measures.
template <bool kFixed = false>
KIV_TARGET_AVX2 inline __m256i ThresholdRampEntries8(__m256i p, const ThresholdRampLanes8& l) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(p, l.pairLow), l.weightsBR),
                                         _mm256_madd_epi16(_mm256_srli_epi16(p, 8), l.weightsG));
    return ThresholdRampOfWholeLevels8<kFixed>(_mm256_srli_epi32(sum, 8), l);
}

// Entries as grey pixels with the alpha of p.
KIV_TARGET_AVX2 inline __m256i ThresholdGreyPixels8(__m256i entries, __m256i p, const ThresholdRampLanes8& l) {
    return _mm256_or_si256(_mm256_shuffle_epi8(entries, l.spread), _mm256_and_si256(p, l.alpha));
}

// The three ramps of the three-channel mode.
struct ThresholdChannelLanes8 {
    ThresholdRampLanes8 blue, green, red;
    __m256i byte;
};

KIV_TARGET_AVX2 inline ThresholdChannelLanes8 MakeThresholdChannelLanes8(const ThresholdLanePlan& plan) {
    return ThresholdChannelLanes8{MakeThresholdRampLanes8(plan.ramps[0]), MakeThresholdRampLanes8(plan.ramps[1]),
                                  MakeThresholdRampLanes8(plan.ramps[2]), _mm256_set1_epi32(0xFF)};
}

// Eight pixels, each colour channel its own level through its own ramp;
// alpha kept.
template <bool kFixed = false>
KIV_TARGET_AVX2 inline __m256i ThresholdChannelPixels8(__m256i p, const ThresholdChannelLanes8& l) {
    const __m256i b = ThresholdRampOfWholeLevels8<kFixed>(_mm256_and_si256(p, l.byte), l.blue);
    const __m256i g = ThresholdRampOfWholeLevels8<kFixed>(_mm256_and_si256(_mm256_srli_epi32(p, 8), l.byte), l.green);
    const __m256i r = ThresholdRampOfWholeLevels8<kFixed>(_mm256_and_si256(_mm256_srli_epi32(p, 16), l.byte), l.red);
    return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_and_si256(p, l.blue.alpha)));
}

KIV_END_DEPTH
#else
#define KIV_THRESHOLD_RAMP_LANES8 0
#endif

// Sixteen-lane steps the pattern wipes' AVX-512 rows share.  Include it
// between KIV_BEGIN_AVX512_CODE and KIV_END_TARGET_CODE, after
// <immintrin.h>.
//
// Conversions, shifts and half moves are written as their zero-masked forms
// under a full mask (the same results: the plain forms' intrinsics leave a
// pass-through operand that GCC 12 reports as uninitialised).
#pragma once
#include <immintrin.h>

namespace kivwipelanes {

constexpr __mmask16 kAll = 0xFFFF;
constexpr __mmask8 kAll8 = 0xFF;

inline __m512 Abs(__m512 a) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7FFFFFFF)));
}

// The sixteen floats as two halves of doubles, and back (each rounded once).
inline void ToDouble(__m512 a, __m512d& lo, __m512d& hi) {
    lo = _mm512_maskz_cvtps_pd(kAll8, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll8, _mm512_castps_pd(a), 0)));
    hi = _mm512_maskz_cvtps_pd(kAll8, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll8, _mm512_castps_pd(a), 1)));
}

inline __m512 ToFloat(__m512d lo, __m512d hi) {
    const __m256 l = _mm512_maskz_cvtpd_ps(kAll8, lo), h = _mm512_maskz_cvtpd_ps(kAll8, hi);
    return _mm512_castpd_ps(
        _mm512_maskz_insertf64x4(kAll8, _mm512_castpd256_pd512(_mm256_castps_pd(l)), _mm256_castps_pd(h), 1));
}

// float(double(a) x m + add) of sixteen values, a given as doubles.
inline __m512 MulAddInDouble(__m512d lo, __m512d hi, __m512d m, __m512d add) {
    return ToFloat(_mm512_add_pd(_mm512_mul_pd(lo, m), add), _mm512_add_pd(_mm512_mul_pd(hi, m), add));
}

inline __m512 ToFloatLanes(__m512i a) { return _mm512_maskz_cvtepi32_ps(kAll, a); }
inline __m512i Truncate(__m512 a) { return _mm512_maskz_cvttps_epi32(kAll, a); }

// floor(v x reciprocal), reciprocal the float reciprocal of a step, and the
// lanes whose floor is surely that of the float quotient v / step.  The
// product is within 2^-22 of the quotient relatively (two roundings against
// one), so the floors agree wherever no integer lies within 2^-20 of the
// product; a lane nearer an integer, or not a number, is not sure.
inline __mmask16 NearFloor(__m512 v, __m512 reciprocal, __m512& floor) {
    const __m512 near = _mm512_mul_ps(v, reciprocal);
    floor = _mm512_maskz_roundscale_ps(kAll, near, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 frac = _mm512_sub_ps(near, floor), margin = _mm512_mul_ps(Abs(near), _mm512_set1_ps(0x1p-20f));
    return _mm512_cmp_ps_mask(frac, margin, _CMP_GT_OQ) &
           _mm512_cmp_ps_mask(_mm512_add_ps(frac, margin), _mm512_set1_ps(1.0f), _CMP_LT_OQ);
}

}  // namespace kivwipelanes

// Vector helpers of the lighting on AVX2 and AVX-512 lanes, shared by the
// shaders' row forms.  Include it only in files that check
// KIV_HAVE_AVX2_PATH.
#pragma once
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

KIV_BEGIN_DEPTH

// NormalizeVector of eight vectors (x, y, z a lane each) with its operations
// in its order: a vector of length 0 (or not a number) is left as it is.
KIV_TARGET_AVX2 inline void NormalizeVectorLanes(__m256& x, __m256& y, __m256& z) {
    const __m256 length =
        _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), _mm256_mul_ps(z, z)));
    const __m256 positive = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OQ);
    x = _mm256_blendv_ps(x, _mm256_div_ps(x, length), positive);
    y = _mm256_blendv_ps(y, _mm256_div_ps(y, length), positive);
    z = _mm256_blendv_ps(z, _mm256_div_ps(z, length), positive);
}

// NormalizeVectorLanes on sixteen lanes (the AVX-512 path): the same
// operations, the lanes of length 0 (or not a number) kept by a mask.
KIV_BEGIN_AVX512_CODE
inline void NormalizeVectorLanes16(__m512& x, __m512& y, __m512& z) {
    const __m512 length = _mm512_maskz_sqrt_ps(
        __mmask16(0xFFFF), _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, x), _mm512_mul_ps(y, y)), _mm512_mul_ps(z, z)));
    const __mmask16 positive = _mm512_cmp_ps_mask(length, _mm512_setzero_ps(), _CMP_GT_OQ);
    x = _mm512_mask_div_ps(x, positive, x, length);
    y = _mm512_mask_div_ps(y, positive, y, length);
    z = _mm512_mask_div_ps(z, positive, z, length);
}
KIV_END_TARGET_CODE

KIV_END_DEPTH
#endif

// The packed rows of the variable-radius blurs on the AVX-512 path: both
// queries of a pixel in one register of eight doubles.
#include "BackEnd/Blur/VariableBlur.h"

#include <cstdint>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

KIV_BEGIN_AVX512_CODE
#include "BackEnd/Blur/VariableBlurLanes.h"

KIV_BEGIN_DEPTH

namespace {

// The masked forms with every lane set: the same operations, without the
// undefined pass-through operand the compiler warns about.
constexpr __mmask8 kAll = 0xFF;

struct AVX512Lanes {
    // floor(N / D) for N = 2 sum + area, D = 2 area (see VariableBlurLanes.h),
    // limited to white as the scalar Rounded(sum / area) is; query a in the
    // low half, b in the high.
    static __m256i Rounded(__m128i sumA, double areaA, double inverseA, __m128i sumB, double areaB, double inverseB) {
        const __m512d s = _mm512_maskz_cvtepu32_pd(kAll, _mm256_set_m128i(sumB, sumA));
        const __m512d area = _mm512_maskz_insertf64x4(kAll, _mm512_set1_pd(areaA), _mm256_set1_pd(areaB), 1);
        const __m512d inverse = _mm512_maskz_insertf64x4(kAll, _mm512_set1_pd(inverseA), _mm256_set1_pd(inverseB), 1);
        const __m512d d = _mm512_add_pd(area, area);
        const __m512d n = _mm512_add_pd(_mm512_add_pd(s, s), area);
        const __m512d q0 = _mm512_maskz_roundscale_pd(kAll, _mm512_mul_pd(n, inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d p = _mm512_mul_pd(q0, d);
        const __m512d one = _mm512_set1_pd(1.0);
        const __m512d q1 = _mm512_mask_sub_pd(q0, _mm512_cmp_pd_mask(p, n, _CMP_GT_OQ), q0, one);
        const __m512d q = _mm512_mask_add_pd(q1, _mm512_cmp_pd_mask(_mm512_add_pd(p, d), n, _CMP_LE_OQ), q1, one);
        return _mm512_maskz_cvttpd_epi32(kAll, _mm512_maskz_min_pd(kAll, q, _mm512_set1_pd(double(kWhite))));
    }
};

}  // namespace

void VariablePWBlur::PackedRowAVX512(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                     const int32_t* ry16, int32_t n, int32_t* lerped) {
    varblurlanes::PackedRow<AVX512Lanes>(view, y, xs, rx16, ry16, n, lerped);
}

int32_t VariablePWBlur::FinishRowAVX512(const int32_t* lerped, int32_t n, Pixel* out) {
    return varblurlanes::FinishPairs(lerped, n, out);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

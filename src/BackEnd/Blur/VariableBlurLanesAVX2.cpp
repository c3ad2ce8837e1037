// The packed rows of the variable-radius blurs on the AVX2 path.
#include "BackEnd/Blur/VariableBlur.h"

#include <cstdint>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

KIV_BEGIN_AVX2_CODE
#include "BackEnd/Blur/VariableBlurLanes.h"

KIV_BEGIN_DEPTH

namespace {

struct AVX2Lanes {
    // The runs' vectors: two pixels.
    using Wide = varblurlanes::Words256;
    // Unsigned words to doubles (exact): flip the top bit, convert as
    // signed, add 2^31 back.
    static __m256d Unsigned(__m128i w) {
        const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(int32_t(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
    }
    // floor(N / D) for N = 2 sum + area, D = 2 area (see VariableBlurLanes.h),
    // limited to white as the scalar Rounded is.
    static __m128i Quotient(__m128i sum, double area, double inverse) {
        const __m256d s = Unsigned(sum);
        const __m256d d = _mm256_set1_pd(2.0 * area);
        const __m256d n = _mm256_add_pd(_mm256_add_pd(s, s), _mm256_set1_pd(area));
        __m256d q = _mm256_floor_pd(_mm256_mul_pd(n, _mm256_set1_pd(inverse)));
        const __m256d p = _mm256_mul_pd(q, d);
        const __m256d one = _mm256_set1_pd(1.0);
        q = _mm256_sub_pd(q, _mm256_and_pd(_mm256_cmp_pd(p, n, _CMP_GT_OQ), one));
        q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(p, d), n, _CMP_LE_OQ), one));
        return _mm256_cvttpd_epi32(_mm256_min_pd(q, _mm256_set1_pd(double(kWhite))));
    }
    static __m256i Rounded(__m128i sumA, double areaA, double inverseA, __m128i sumB, double areaB, double inverseB) {
        return _mm256_set_m128i(Quotient(sumB, areaB, inverseB), Quotient(sumA, areaA, inverseA));
    }
};

}  // namespace

void VariablePWBlur::PackedRowAVX2(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                   const int32_t* ry16, int32_t n, int32_t* lerped) {
    varblurlanes::PackedRow<AVX2Lanes>(view, y, xs, rx16, ry16, n, lerped);
}

int32_t VariablePWBlur::FinishRowAVX2(const int32_t* lerped, int32_t n, Pixel* out) {
    return varblurlanes::FinishPairs(lerped, n, out);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

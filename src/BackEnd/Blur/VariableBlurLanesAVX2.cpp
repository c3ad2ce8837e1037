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
    // Unsigned words to doubles (exact): flip the top bit, convert as
    // signed, add 2^31 back.
    static __m256d Unsigned(__m128i w) {
        const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(int32_t(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
    }
    // The scalar Rounded: t = v + 0.5, 0 unless t > 0, white from t >= white,
    // else truncated (v is never NaN here: a whole sum over a positive area).
    static __m128i Round(__m256d v) {
        const __m256d t = _mm256_add_pd(v, _mm256_set1_pd(0.5));
        const __m256d c = _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(double(kWhite)));
        return _mm256_cvttpd_epi32(c);
    }
    static __m256i Rounded(__m128i sumA, double areaA, __m128i sumB, double areaB) {
        const __m128i a = Round(_mm256_div_pd(Unsigned(sumA), _mm256_set1_pd(areaA)));
        const __m128i b = Round(_mm256_div_pd(Unsigned(sumB), _mm256_set1_pd(areaB)));
        return _mm256_set_m128i(b, a);
    }
};

}  // namespace

void VariablePWBlur::PackedRowAVX2(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                   const int32_t* ry16, int32_t n, int32_t* lerped) {
    varblurlanes::PackedRow<AVX2Lanes>(view, y, xs, rx16, ry16, n, lerped);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

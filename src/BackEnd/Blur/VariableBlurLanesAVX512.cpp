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
    // As the scalar Rounded(sum / area): t = v + 0.5, 0 unless t > 0, white
    // from t >= white, else truncated (v is never NaN here).
    static __m256i Rounded(__m128i sumA, double areaA, __m128i sumB, double areaB) {
        const __m512d sums = _mm512_maskz_cvtepu32_pd(kAll, _mm256_set_m128i(sumB, sumA));
        const __m512d areas = _mm512_maskz_insertf64x4(kAll, _mm512_set1_pd(areaA), _mm256_set1_pd(areaB), 1);
        const __m512d t = _mm512_add_pd(_mm512_div_pd(sums, areas), _mm512_set1_pd(0.5));
        const __m512d c = _mm512_maskz_min_pd(kAll, _mm512_maskz_max_pd(kAll, t, _mm512_setzero_pd()), _mm512_set1_pd(double(kWhite)));
        return _mm512_maskz_cvttpd_epi32(kAll, c);
    }
};

}  // namespace

void VariablePWBlur::PackedRowAVX512(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                     const int32_t* ry16, int32_t n, int32_t* lerped) {
    varblurlanes::PackedRow<AVX512Lanes>(view, y, xs, rx16, ry16, n, lerped);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

// The packed rows of the variable-radius blurs on the AVX-512 path: both
// queries of a pixel in one register of eight doubles; runs of pixels with
// the same whole radii four pixels a vector.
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
constexpr __mmask16 kAll16 = 0xFFFF;

// Four pixels (sixteen words) a vector, for the runs.
struct Words512 {
    using I = __m512i;
    using F = __m512;
    static constexpr int32_t kPixels = 4;
    static I Load(const uint32_t* p) { return _mm512_loadu_si512(p); }
    static void Store(int32_t* p, I v) { _mm512_storeu_si512(p, v); }
    static I Set(int32_t v) { return _mm512_set1_epi32(v); }
    static I Add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I Mul(I a, I b) { return _mm512_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm512_maskz_min_epi32(kAll16, a, b); }
    static I Srai16(I a) { return _mm512_maskz_srai_epi32(kAll16, a, 16); }
    static F SetF(float v) { return _mm512_set1_ps(v); }
    static F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static I Truncate(F a) { return _mm512_maskz_cvttps_epi32(kAll16, a); }
    // The unsigned words rounded to floats, as the two exact halves summed.
    static F ToFloat(I s) { return _mm512_maskz_cvtepu32_ps(kAll16, s); }
    static F ToFloatSigned(I s) { return _mm512_maskz_cvtepi32_ps(kAll16, s); }
    // r < 0: one less; r >= D: one more.
    static I Correct(I q, I r, I dLess1) {
        const I less = _mm512_add_epi32(q, _mm512_maskz_srai_epi32(kAll16, r, 31));
        return _mm512_mask_add_epi32(less, _mm512_cmpgt_epi32_mask(r, dLess1), less, _mm512_set1_epi32(1));
    }
    // Each of four interpolation steps to the four words of its pixel.
    static I Expand(const int32_t* t) {
        const I steps = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
        return _mm512_maskz_permutexvar_epi32(kAll16, _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                                              steps);
    }
};

struct AVX512Lanes {
    using Wide = Words512;
    static constexpr int32_t kShortestRun = 2;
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

void VariablePWBlur::PackedRowsAVX512(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                   const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    varblurlanes::PackedRows<AVX512Lanes>(view, y, rows, xs, rx16, ry16, n, lerped);
}

// FinishQuads on one vector of four pixels a step.
int32_t VariablePWBlur::FinishRowAVX512(const int32_t* lerped, int32_t n, Pixel* out) {
    const __m512i zero = _mm512_setzero_si512(), white = _mm512_set1_epi32(kWhite);
    constexpr __mmask16 kAlphas = 0x8888;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m512i w = _mm512_loadu_si512(lerped + 4 * size_t(k));
        if (_mm512_mask_cmpeq_epi32_mask(kAlphas, w, white) == kAlphas) {
            const __m512i q = _mm512_maskz_max_epi32(kAll16, _mm512_maskz_min_epi32(kAll16, w, white), zero);
            if constexpr (kIs16Bit) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_maskz_cvtepi32_epi16(kAll16, q));
            else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm512_maskz_cvtepi32_epi8(kAll16, q));
            continue;
        }
        if (_mm512_mask_cmpgt_epi32_mask(kAlphas, w, zero) == 0) {
            if constexpr (kIs16Bit) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_setzero_si256());
            else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_setzero_si128());
            continue;
        }
        varblurlanes::FinishPairs(lerped + 4 * size_t(k), 4, out + k);
    }
    return k + varblurlanes::FinishPairs(lerped + 4 * size_t(k), n - k, out + k);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

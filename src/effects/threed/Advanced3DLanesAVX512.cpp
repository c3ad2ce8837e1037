// The Advanced 3D row geometry on eight double lanes, two steps at a time
// (the AVX-512 path).
#include "effects/threed/Advanced3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

KIV_BEGIN_AVX512_CODE
#include "effects/threed/Advanced3DLanes.h"

KIV_BEGIN_DEPTH
namespace Advanced3DFilterNS {

namespace {

// Lane masks are mask registers, one bit a lane; the unmasked square root and
// conversions are written as their zero-masked forms under a full mask (the
// same instructions: the plain forms' intrinsics leave a pass-through operand
// that GCC 12 reports as uninitialised).
struct AVX512Lanes {
    static constexpr int32_t kLanes = 8;
    static constexpr __mmask8 kAll = 0xFF;
    using D = __m512d;
    using F = __m256;
    using DM = __mmask8;
    using FM = __mmask8;
    static D Set(double v) { return _mm512_set1_pd(v); }
    static D Load(const double* p) { return _mm512_loadu_pd(p); }
    static D LoadAligned(const double* p) { return _mm512_load_pd(p); }
    static void Store(double* p, D v) { _mm512_store_pd(p, v); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static D Sqrt(D a) { return _mm512_maskz_sqrt_pd(kAll, a); }
    static D Negate(D a) { return _mm512_xor_pd(a, _mm512_set1_pd(-0.0)); }
    static F Narrow(D a) { return _mm512_maskz_cvtpd_ps(kAll, a); }
    static D Widen(F a) { return _mm512_maskz_cvtps_pd(kAll, a); }
    static DM Greater(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static DM GreaterEqual(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static D Select(DM m, D a, D b) { return _mm512_mask_blend_pd(m, a, b); }
    static DM Both(DM a, DM b) { return DM(a & b); }
    static DM WideMask(FM m) { return m; }
    static FM NarrowMask(DM m) { return m; }
    static uint32_t Bits(DM m) { return uint32_t(m); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F AbsF(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    static void StoreF(float* p, F v) { _mm256_storeu_ps(p, v); }
    // max_ps(x, y) = x > y ? x : y.
    static F MaxF(F a, F b) { return _mm256_max_ps(b, a); }
    static FM NotEqualF(F a, F b) { return _mm256_cmp_ps_mask(a, b, _CMP_NEQ_UQ); }
    static FM LessF(F a, F b) { return _mm256_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static F SelectF(FM m, F a, F b) { return _mm256_mask_blend_ps(m, a, b); }
    static FM LessEqualF(F a, F b) { return _mm256_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    static FM EitherF(FM a, FM b) { return FM(a | b); }
    static uint32_t BitsF(FM m) { return uint32_t(m); }
};

}  // namespace

void Advanced3DRenderer::GeometryAVX512(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                                        const FrameTerms& frame, RowGeometry& g) {
    lanes::GeometryLanes<lanes::PairLanes<AVX512Lanes>>(plane, ox, n, oy, frame, g);
}

}  // namespace Advanced3DFilterNS
KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

// The Advanced 3D row geometry on four double lanes, two steps at a time (the
// AVX2 path).
#include "effects/threed/Advanced3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

// The headers above come before this region so that their inline functions keep the ordinary
// target. A copy built for AVX2 could be the one the linker keeps for the whole program, and it
// would fault on a CPU without AVX2.
KIV_BEGIN_AVX2_CODE
#include "effects/threed/Advanced3DLanes.h"

KIV_BEGIN_DEPTH
namespace Advanced3DFilterNS {

namespace {

// Lane masks are all ones or all zeros a lane, of the lane's width.
struct AVX2Lanes {
    static constexpr int32_t kLanes = 4;
    using D = __m256d;
    using F = __m128;
    using DM = __m256d;
    using FM = __m128;
    static D Set(double v) { return _mm256_set1_pd(v); }
    static D Load(const double* p) { return _mm256_loadu_pd(p); }
    static D LoadAligned(const double* p) { return _mm256_load_pd(p); }
    // Needs p on a 32-byte boundary; PairLanes stores its upper half four doubles further on,
    // which is 32 bytes and keeps the alignment.
    static void Store(double* p, D v) { _mm256_store_pd(p, v); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    // A fused multiply-add in place of Mul and Add would round once instead of twice, so its bits
    // could differ from the plain row's.
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
    // Flipping the sign bit turns +0 into -0, which subtracting from zero would not do.
    static D Negate(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static F Narrow(D a) { return _mm256_cvtpd_ps(a); }
    static D Widen(F a) { return _mm256_cvtps_pd(a); }
    static DM Greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static DM GreaterEqual(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static D Select(DM m, D a, D b) { return _mm256_blendv_pd(a, b, m); }
    static DM Both(DM a, DM b) { return _mm256_and_pd(a, b); }
    // Sign extension keeps a true lane all ones; zero extension would clear the top bit, the one
    // that blendv and movemask read.
    static DM WideMask(FM m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_castps_si128(m))); }
    // The low halves of the four 64-bit lane masks.
    static FM NarrowMask(DM m) {
        // Indices 0, 2, 4, 6 gather the low halves into the lower 128 bits; the repeated upper
        // four are dropped by the cast.
        const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        return _mm_castsi128_ps(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), low)));
    }
    // Lane j's top bit becomes bit j: lanes 0 and 2 true give 5.
    static uint32_t Bits(DM m) { return uint32_t(_mm256_movemask_pd(m)); }
    static F SetF(float v) { return _mm_set1_ps(v); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F AbsF(F a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static void StoreF(float* p, F v) { _mm_storeu_ps(p, v); }
    // max_ps(x, y) = x > y ? x : y.
    static F MaxF(F a, F b) { return _mm_max_ps(b, a); }
    static FM NotEqualF(F a, F b) { return _mm_cmp_ps(a, b, _CMP_NEQ_UQ); }
    static FM LessF(F a, F b) { return _mm_cmp_ps(a, b, _CMP_LT_OQ); }
    static F SelectF(FM m, F a, F b) { return _mm_blendv_ps(a, b, m); }
    static FM LessEqualF(F a, F b) { return _mm_cmp_ps(a, b, _CMP_LE_OQ); }
    static FM EitherF(FM a, FM b) { return _mm_or_ps(a, b); }
    static uint32_t BitsF(FM m) { return uint32_t(_mm_movemask_ps(m)); }
};

}  // namespace

void Advanced3DRenderer::GeometryAVX2(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                                      const FrameTerms& frame, RowGeometry& g) {
    // Eight pixels a step: n = 13 takes two steps and reads 16 values of ox, and the last three
    // lanes are stored but left out of the hit and shaded counts.
    lanes::GeometryLanes<lanes::PairLanes<AVX2Lanes>>(plane, ox, n, oy, frame, g);
}

}  // namespace Advanced3DFilterNS
KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

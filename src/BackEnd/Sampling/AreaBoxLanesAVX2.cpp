// The area sampler's rows of boxes on eight lanes (the AVX2 path, 8-bit).
#include "BackEnd/Sampling/WorldSampler.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
#include <immintrin.h>

// Supplies the eight-lane AVX2 operations that the templates from AreaBoxLanes.h take as a type
// parameter, and defines the entry points that instantiate them. AVX2BoxLanes holds no data: its
// comparisons make whole-lane masks, which then steer the keeps, selects, masked stores, gathers
// and minimum searches. The region opens before AreaBoxLanes.h is included so that the template
// bodies lie inside it along with the intrinsics, while the standard headers stay outside.
KIV_BEGIN_AVX2_CODE
#include "BackEnd/Sampling/AreaBoxLanes.h"

KIV_BEGIN_DEPTH

namespace {

// Lane masks are all ones or all zeros a lane.
struct AVX2BoxLanes {
    static constexpr int32_t kLanes = 8;
    // Pixels in a Window, two registers of kLanes each; it has to change together with LoadWindow
    // and MakePicker.
    static constexpr int32_t kWindow = 16;
    static constexpr int32_t kSmallCells = 3;
    using I = __m256i;
    using F = __m256;
    using M = __m256i;
    struct Window {
        __m256i lo, hi;
    };
    struct Picker {
        __m256i index, upper;
    };
    static I Set(int32_t v) { return _mm256_set1_epi32(v); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I Mullo(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
    static I Srai(I a, int n) { return _mm256_srai_epi32(a, n); }
    static I Srli(I a, int n) { return _mm256_srli_epi32(a, n); }
    static I Slli(I a, int n) { return _mm256_slli_epi32(a, n); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    // The address must be a multiple of 32 bytes, or the store faults.
    static void StoreAligned(uint32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    // Lanes whose mask is zero leave their pixels in memory untouched, so a partly filled row
    // keeps what it had there.
    static void StoreMasked(Pixel* p, I v, M m) { _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, v); }
    static M Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static M Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static M Not(M m) { return _mm256_xor_si256(m, _mm256_set1_epi32(-1)); }
    static M Both(M a, M b) { return _mm256_and_si256(a, b); }
    static M Either(M a, M b) { return _mm256_or_si256(a, b); }
    // Lane i becomes bit i, taken from the lane's sign bit; lanes 0 and 3 set give 9.
    static uint32_t Bits(M m) { return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    static I Keep(I v, M m) { return _mm256_and_si256(v, m); }
    // Takes b where the mask is set and a elsewhere. The blend goes byte by byte, which is right
    // only because a mask lane is all ones or all zeros.
    static I Select(M m, I a, I b) { return _mm256_blendv_epi8(a, b, m); }
    static F LoadF(const float* p) { return _mm256_loadu_ps(p); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
    static F AbsF(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    static constexpr bool kDownwardQuotients = false;
    static F ToF(I a) { return _mm256_cvtepi32_ps(a); }
    // Rounds towards zero, so -0.5 gives 0; a NaN or a value outside int32_t gives INT32_MIN.
    static I Trunc(F a) { return _mm256_cvttps_epi32(a); }
    // The comparisons are ordered: a NaN in either operand makes both this and GreaterEqualF
    // false, so Not of one is not the other for NaN lanes.
    static M LessF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static M GreaterEqualF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
    static F KeepF(F v, M m) { return _mm256_and_ps(v, _mm256_castsi256_ps(m)); }
    static F SelectF(M m, F a, F b) { return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(m)); }
    static int32_t Lowest(I v, M m) {
        // Lanes outside the mask become INT32_MAX and cannot win; an empty mask therefore returns
        // INT32_MAX. The three folds swap halves, then pairs, then neighbours, leaving the minimum
        // in every lane.
        v = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), v, m);
        v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
        v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
        v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
        return _mm256_cvtsi256_si32(v);
    }
    // Lanes 0-3: the pairwise minima of u's halves; lanes 4-7: v's.
    static I Halves(I u, I v) {
        // Crossing the inputs first lets one half swap serve both: swapped holds v's low and u's
        // high half, and after the swap each meets its partner in the other blend.
        const I swapped = _mm256_blend_epi32(v, u, 0xF0);
        return _mm256_min_epi32(_mm256_blend_epi32(u, v, 0xF0), _mm256_permute2x128_si256(swapped, swapped, 1));
    }
    // The four reduced together: a and b, then c and d, share a register
    // (a half each), then the four share one (a quarter each).
    static void Lowest4(I a, I b, I c, I d, M m, int32_t lowest[4]) {
        const I none = _mm256_set1_epi32(INT32_MAX);
        a = _mm256_blendv_epi8(none, a, m), b = _mm256_blendv_epi8(none, b, m);
        c = _mm256_blendv_epi8(none, c, m), d = _mm256_blendv_epi8(none, d, m);
        const I ab = Halves(a, b), cd = Halves(c, d);
        // 0xCC marks lanes 2, 3, 6 and 7. After the blend and the pair swap, lanes 0-1 hold what
        // is left of a, 2-3 of c, 4-5 of b and 6-7 of d.
        const I swapped = _mm256_blend_epi32(cd, ab, 0xCC);
        I v = _mm256_min_epi32(_mm256_blend_epi32(ab, cd, 0xCC), _mm256_shuffle_epi32(swapped, 0x4E));
        v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        // The quarters lie in the order a, c, b, d, hence lanes 0, 4, 2, 6 for the results a, b,
        // c, d.
        lowest[0] = lanes[0], lowest[1] = lanes[4], lowest[2] = lanes[2], lowest[3] = lanes[6];
    }
    static Window LoadWindow(const Pixel* row) {
        // Reads all sixteen pixels whatever is picked later, so row[0] to row[15] must be
        // readable; no alignment is needed.
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8))};
    }
    static Picker MakePicker(I index) { return {index, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7))}; }
    // The permutes use only the low three bits of an index, so both halves are looked up and
    // p.upper chooses: index 11 takes lane 3 of hi. Indices must lie in 0 to 15.
    static I Pick(const Window& w, const Picker& p) {
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(w.lo, p.index), _mm256_permutevar8x32_epi32(w.hi, p.index),
                                  p.upper);
    }
    // Offsets count bytes, as the scale is 1. Lanes outside the mask are not read and come back as
    // zero.
    static I Gather(const int* base, I offsets, M m) {
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, offsets, m, 1);
    }
    // Four rows of four cells, lane m of each 128-bit half from z[m], turned
    // into four columns (within each half).
    static void Transpose4(const I z[4], I out[4]) {
        const I t0 = _mm256_unpacklo_epi32(z[0], z[1]), t1 = _mm256_unpackhi_epi32(z[0], z[1]);
        const I t2 = _mm256_unpacklo_epi32(z[2], z[3]), t3 = _mm256_unpackhi_epi32(z[2], z[3]);
        out[0] = _mm256_unpacklo_epi64(t0, t2), out[1] = _mm256_unpackhi_epi64(t0, t2);
        out[2] = _mm256_unpacklo_epi64(t1, t3), out[3] = _mm256_unpackhi_epi64(t1, t3);
    }
    static __m128i Load4(const uint8_t* base, uint32_t at) {
        // The cast makes the offset signed before it widens, so 0xFFFFFFFC steps back 4 bytes
        // instead of almost 4 GiB forward.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + int32_t(at)));
    }
    static void LoadCells4(const uint8_t* base, const uint32_t* at, I out[4]) {
        I z[4];
        // Lane m goes to the low half and lane 4 + m to the high one, so the turn leaves cell i of
        // lanes 0 to 7 in order in out[i]. There is no mask: 16 bytes must be readable at each of
        // the eight offsets.
        for (int m = 0; m < 4; ++m)
            z[m] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load4(base, at[m])), Load4(base, at[4 + m]), 1);
        Transpose4(z, out);
    }
    static void LoadCells8(const uint8_t* base, const uint32_t* at, I out[8]) {
        // Within each half of a lane's eight cells the 4 x 4 turn gives cells
        // i and 4 + i of four lanes, which the last step puts side by side.
        I z[8], u[8];
        for (int m = 0; m < 8; ++m) z[m] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + int32_t(at[m])));
        Transpose4(z, u);
        Transpose4(z + 4, u + 4);
        for (int i = 0; i < 4; ++i) {
            // 0x20 joins the two low halves (cell i of lanes 0-3 and 4-7), 0x31 the two high ones
            // (cell 4 + i).
            out[i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x20);
            out[4 + i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x31);
        }
    }
    static __m128i AverageHalf(__m128i s, __m128i a, __m128i w) {
        const __m256d k255 = _mm256_set1_pd(255.0);
        // Doubles hold s * 255 + a exactly for any int32_t inputs, where floats would already lose
        // bits above 2^24. With s = 100, a = 100 and w = 200 this is 25600, and the quotient 128.
        const __m256d n = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(s), k255), _mm256_cvtepi32_pd(a));
        // The order of the minimum's operands matters: it returns the second when one is NaN, so 0
        // / 0 gives 255, as does a positive n over zero weight. Clamping comes before the
        // conversion, which could not hold an infinity.
        return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_div_pd(n, _mm256_cvtepi32_pd(w)), k255));
    }
    // Only four doubles fit a register, so each half of the lanes is divided on its own and the
    // two are joined again in lane order.
    static I Average(I sum, I add, I weight) {
        const __m128i low =
            AverageHalf(_mm256_castsi256_si128(sum), _mm256_castsi256_si128(add), _mm256_castsi256_si128(weight));
        const __m128i high = AverageHalf(_mm256_extracti128_si256(sum, 1), _mm256_extracti128_si256(add, 1),
                                         _mm256_extracti128_si256(weight, 1));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
};

}  // namespace

void AreaResample::EightBoxStepsLanes(const float* x, const float* y, const float* rx, const float* ry,
                                    int32_t from, int32_t end, Pixel* out, uint8_t* shapes, int32_t* where,
                                    int32_t& count) const {
    BoxStepsLanes<AVX2BoxLanes>(x, y, rx, ry, from, end, out, shapes, where, count);
}

void AreaResample::EightMediumBoxesLanes(const float* x, const float* y, const float* rx, const float* ry,
                                        Pixel* out) const {
    BoxesLanes<AVX2BoxLanes, true>(x, y, rx, ry, out, nullptr);
}

void EightLaneColourQuotients(const uint32_t* sums, const uint32_t* weights, int32_t n, uint32_t* out) {
    // Only whole groups of eight are done: n = 20 writes out[0] to out[15] and leaves the last
    // four to the caller.
    for (int32_t i = 0; i + AVX2BoxLanes::kLanes <= n; i += AVX2BoxLanes::kLanes) {
        // One column of sums fills all three colour arguments, and only blue's result is stored.
        // Each group is loaded before its store, so out may be the same array as sums.
        __m256i blue = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), green = blue, red = blue;
        arealanes::ColourQuotients<AVX2BoxLanes>(blue, green, red, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blue);
    }
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

// The area sampler's rows of boxes on sixteen lanes (the AVX-512 path, 8-bit).
#include "BackEnd/Sampling/WorldSampler.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
#include <immintrin.h>

// Supplies the sixteen-lane AVX-512 operations that the templates from AreaBoxLanes.h take as a
// type parameter, and defines the entry points that instantiate them. AVX512BoxLanes holds no
// data: comparisons give mask registers, and these steer the keeps, selects, masked stores,
// gathers and minimum searches. It offers the same operations as the eight-lane struct, plus
// division, conversion and multiplication rounded downwards. The region opens before
// AreaBoxLanes.h is included so that the template bodies lie inside it too.
KIV_BEGIN_AVX512_CODE
#include "BackEnd/Sampling/AreaBoxLanes.h"

KIV_BEGIN_DEPTH

namespace {

// Lane masks are mask registers, one bit a lane.  Shifts, conversions,
// shuffles and half extracts are written as their zero-masked forms under a
// full mask (the same results: the plain forms' intrinsics leave a
// pass-through operand that GCC 12 reports as uninitialised).
struct AVX512BoxLanes {
    static constexpr int32_t kLanes = 16;
    // Two registers of sixteen pixels, matching LoadWindow and the five index bits that Pick uses.
    static constexpr int32_t kWindow = 32;
    static constexpr int32_t kSmallCells = 4;
    static constexpr __mmask16 kAll = 0xFFFF;
    // Full mask for the operations that work on eight 64-bit lanes, or on eight 32-bit lanes of a
    // half register.
    static constexpr __mmask8 kAll8 = 0xFF;
    using I = __m512i;
    using F = __m512;
    using M = __mmask16;
    struct Window {
        __m512i lo, hi;
    };
    using Picker = __m512i;
    static I Set(int32_t v) { return _mm512_set1_epi32(v); }
    static I Add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I Mullo(I a, I b) { return _mm512_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm512_maskz_min_epi32(kAll, a, b); }
    static I Srai(I a, unsigned n) { return _mm512_maskz_srai_epi32(kAll, a, n); }
    static I Srli(I a, unsigned n) { return _mm512_maskz_srli_epi32(kAll, a, n); }
    static I Slli(I a, unsigned n) { return _mm512_maskz_slli_epi32(kAll, a, n); }
    static I And(I a, I b) { return _mm512_and_si512(a, b); }
    static I Or(I a, I b) { return _mm512_or_si512(a, b); }
    // The address must be a multiple of 64 bytes, or the store faults.
    static void StoreAligned(uint32_t* p, I v) { _mm512_store_si512(p, v); }
    // Pixels of lanes whose bit is clear are neither written nor touched.
    static void StoreMasked(Pixel* p, I v, M m) { _mm512_mask_storeu_epi32(p, m, v); }
    static M Equal(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static M Greater(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    // The complement is computed as an int, so the cast is what cuts it back to sixteen bits.
    static M Not(M m) { return M(~m); }
    static M Both(M a, M b) { return M(a & b); }
    static M Either(M a, M b) { return M(a | b); }
    static uint32_t Bits(M m) { return uint32_t(m); }
    static I Keep(I v, M m) { return _mm512_maskz_mov_epi32(m, v); }
    // Takes b where the bit is set and a elsewhere, the same order as the blend intrinsic.
    static I Select(M m, I a, I b) { return _mm512_mask_blend_epi32(m, a, b); }
    static F LoadF(const float* p) { return _mm512_loadu_ps(p); }
    static F SetF(float v) { return _mm512_set1_ps(v); }
    static F AbsF(F a) { return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7FFFFFFF))); }
    static F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm512_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm512_div_ps(a, b); }
    // The colour quotients' operations rounded towards minus infinity (by
    // the instruction, whatever the control register says).
    static constexpr bool kDownwardQuotients = true;
    // Rounding given in the instruction also suppresses floating-point exceptions, which is why
    // the two flags come together.
    static constexpr int kDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    static F DivDownF(F a, F b) { return _mm512_maskz_div_round_ps(kAll, a, b, kDown); }
    // Integers above 2^24 may not fit a float: 16777219 becomes 16777218 here, where rounding to
    // nearest would give 16777220. The result is at most the integer, never above it.
    static F ToDownF(I a) { return _mm512_maskz_cvt_roundepi32_ps(kAll, a, kDown); }
    static F MulDownF(F a, F b) { return _mm512_maskz_mul_round_ps(kAll, a, b, kDown); }
    static F ToF(I a) { return _mm512_maskz_cvtepi32_ps(kAll, a); }
    // Rounds towards zero; a NaN or a value outside int32_t gives INT32_MIN.
    static I Trunc(F a) { return _mm512_maskz_cvttps_epi32(kAll, a); }
    // Ordered comparison, as in GreaterEqualF: a lane with a NaN gets a clear bit from both.
    static M LessF(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M GreaterEqualF(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
    static F KeepF(F v, M m) { return _mm512_maskz_mov_ps(m, v); }
    static F SelectF(M m, F a, F b) { return _mm512_mask_blend_ps(m, a, b); }
    static int32_t Lowest(I v, M m) {
        // Lanes outside the mask become INT32_MAX, so an empty mask returns INT32_MAX.
        v = _mm512_mask_blend_epi32(m, _mm512_set1_epi32(INT32_MAX), v);
        // Four folds for sixteen lanes: 0x4E swaps the 256-bit halves and 0xB1 the neighbouring
        // quarters, then the same two patterns swap pairs and single lanes within each quarter.
        v = Min(v, _mm512_maskz_shuffle_i32x4(kAll, v, v, 0x4E));
        v = Min(v, _mm512_maskz_shuffle_i32x4(kAll, v, v, 0xB1));
        v = Min(v, _mm512_maskz_shuffle_epi32(kAll, v, _MM_PERM_ENUM(0x4E)));
        v = Min(v, _mm512_maskz_shuffle_epi32(kAll, v, _MM_PERM_ENUM(0xB1)));
        return _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(__mmask8(0xF), v, 0));
    }
    // Lanes 0-7: the pairwise minima of u's halves; lanes 8-15: v's.
    static I Halves(I u, I v) {
        // swapped holds v's low and u's high half; exchanging its halves once lines up both with
        // their partners, where reducing u and v separately would take two shuffles.
        const I swapped = _mm512_mask_blend_epi32(0xFF00, v, u);
        return Min(_mm512_mask_blend_epi32(0xFF00, u, v), _mm512_maskz_shuffle_i32x4(kAll, swapped, swapped, 0x4E));
    }
    // The four reduced together: a and b, then c and d, share a register
    // (a half each), then the four share one (a quarter each).
    static void Lowest4(I a, I b, I c, I d, M m, int32_t lowest[4]) {
        const I none = _mm512_set1_epi32(INT32_MAX);
        a = _mm512_mask_blend_epi32(m, none, a), b = _mm512_mask_blend_epi32(m, none, b);
        c = _mm512_mask_blend_epi32(m, none, c), d = _mm512_mask_blend_epi32(m, none, d);
        const I ab = Halves(a, b), cd = Halves(c, d);
        // 0xF0F0 marks lanes 4-7 and 12-15. Once neighbouring quarters of swapped are exchanged,
        // the minimum leaves a in lanes 0-3, c in 4-7, b in 8-11 and d in 12-15.
        const I swapped = _mm512_mask_blend_epi32(0xF0F0, cd, ab);
        I v = Min(_mm512_mask_blend_epi32(0xF0F0, ab, cd), _mm512_maskz_shuffle_i32x4(kAll, swapped, swapped, 0xB1));
        // The last two folds stay within a quarter, so the four searches no longer mix and finish
        // together.
        v = Min(v, _mm512_maskz_shuffle_epi32(kAll, v, _MM_PERM_ENUM(0x4E)));
        v = Min(v, _mm512_maskz_shuffle_epi32(kAll, v, _MM_PERM_ENUM(0xB1)));
        alignas(64) int32_t lanes[16];
        _mm512_store_si512(lanes, v);
        // The quarters lie in the order a, c, b, d, hence lanes 0, 8, 4, 12.
        lowest[0] = lanes[0], lowest[1] = lanes[8], lowest[2] = lanes[4], lowest[3] = lanes[12];
    }
    // Reads 32 pixels whatever is picked later, so row[0] to row[31] must be readable.
    static Window LoadWindow(const Pixel* row) { return {_mm512_loadu_si512(row), _mm512_loadu_si512(row + 16)}; }
    static Picker MakePicker(I index) { return index; }
    // Bit 4 of an index chooses between lo and hi and the low four bits the lane: index 20 takes
    // lane 4 of hi. Higher bits are ignored, so 32 would wrap round to pixel 0.
    static I Pick(const Window& w, const Picker& p) { return _mm512_permutex2var_epi32(w.lo, p, w.hi); }
    static I Gather(const int* base, I offsets, M m) {
        // Offsets count bytes, as the scale is 1; lanes outside the mask are not read and come
        // back as zero from the first operand.
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, offsets, base, 1);
    }
    // Four rows of four cells, lane m of each 128-bit quarter from z[m],
    // turned into four columns (within each quarter).
    static void Transpose4(const I z[4], I out[4]) {
        // Interleaving cells and then pairs does the turn: t0 starts with cell 0 of z[0] and z[1],
        // t2 with cell 0 of z[2] and z[3], and their low 64 bits together make out[0].
        const I t0 = _mm512_maskz_unpacklo_epi32(kAll, z[0], z[1]), t1 = _mm512_maskz_unpackhi_epi32(kAll, z[0], z[1]);
        const I t2 = _mm512_maskz_unpacklo_epi32(kAll, z[2], z[3]), t3 = _mm512_maskz_unpackhi_epi32(kAll, z[2], z[3]);
        out[0] = _mm512_maskz_unpacklo_epi64(kAll8, t0, t2), out[1] = _mm512_maskz_unpackhi_epi64(kAll8, t0, t2);
        out[2] = _mm512_maskz_unpacklo_epi64(kAll8, t1, t3), out[3] = _mm512_maskz_unpackhi_epi64(kAll8, t1, t3);
    }
    static __m128i Load4(const uint8_t* base, uint32_t at) {
        // The offset is made signed before it widens, so one stored as 0xFFFFFFFC reaches 4 bytes
        // before base.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + int32_t(at)));
    }
    static __m256i Load8(const uint8_t* base, uint32_t at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + int32_t(at)));
    }
    static void LoadCells4(const uint8_t* base, const uint32_t* at, I out[4]) {
        I z[4];
        // Quarter q of z[m] takes lane 4 * q + m, so z[1] holds lanes 1, 5, 9 and 13 and the turn
        // leaves the sixteen lanes in order. The mask 0x000F limits the first load to 16 bytes;
        // every lane's offset must have that many readable.
        for (int m = 0; m < 4; ++m)
            z[m] = _mm512_maskz_inserti32x4(
                kAll,
                _mm512_maskz_inserti32x4(kAll,
                                         _mm512_maskz_inserti32x4(kAll, _mm512_maskz_loadu_epi32(0x000F, base + int32_t(at[m])),
                                                                  Load4(base, at[4 + m]), 1),
                                         Load4(base, at[8 + m]), 2),
                Load4(base, at[12 + m]), 3);
        Transpose4(z, out);
    }
    static void LoadCells8(const uint8_t* base, const uint32_t* at, I out[8]) {
        // Lanes m and 8 + m share z[m] (a half each); within each half the
        // 4 x 4 turn gives cells i and 4 + i of four lanes in its two
        // quarters, which the last step puts side by side.
        I z[8], u[8];
        // Each lane reads 32 bytes with no lane mask, so all sixteen offsets must be readable that
        // far.
        for (int m = 0; m < 8; ++m)
            z[m] = _mm512_maskz_inserti64x4(kAll8, _mm512_maskz_loadu_epi32(0x00FF, base + int32_t(at[m])), Load8(base, at[8 + m]), 1);
        Transpose4(z, u);
        Transpose4(z + 4, u + 4);
        // Indices count 64-bit pairs, with 8 and up in the second source. low takes quarters 0 and
        // 2 of each source, which hold cell i, and high takes quarters 1 and 3, which hold cell 4
        // + i; both alternate the sources so that lanes 0-3, 4-7, 8-11 and 12-15 follow each
        // other.
        const I low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        for (int i = 0; i < 4; ++i) {
            out[i] = _mm512_maskz_permutex2var_epi64(kAll8, u[i], low, u[4 + i]);
            out[4 + i] = _mm512_maskz_permutex2var_epi64(kAll8, u[i], high, u[4 + i]);
        }
    }
    static __m256i AverageHalf(__m256i s, __m256i a, __m256i w) {
        const __m512d k255 = _mm512_set1_pd(255.0);
        // The numerator is exact in doubles for any int32_t inputs. With s = 3, a = 2 and w = 4 it
        // is 767, and 191.75 is cut to 191.
        const __m512d n = _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_cvtepi32_pd(kAll8, s), k255),
                                        _mm512_maskz_cvtepi32_pd(kAll8, a));
        // k255 has to stay the second operand: the minimum returns that one for a NaN, so 0 / 0
        // ends as 255 and not as INT32_MIN from the conversion.
        return _mm512_maskz_cvttpd_epi32(kAll8,
                                         _mm512_maskz_min_pd(kAll8, _mm512_div_pd(n, _mm512_maskz_cvtepi32_pd(kAll8, w)), k255));
    }
    // Sixteen lanes need two registers of eight doubles, so the halves are divided apart and
    // joined again in lane order.
    static I Average(I sum, I add, I weight) {
        const __m256i low = AverageHalf(_mm512_maskz_extracti64x4_epi64(kAll8, sum, 0),
                                        _mm512_maskz_extracti64x4_epi64(kAll8, add, 0),
                                        _mm512_maskz_extracti64x4_epi64(kAll8, weight, 0));
        const __m256i high = AverageHalf(_mm512_maskz_extracti64x4_epi64(kAll8, sum, 1),
                                         _mm512_maskz_extracti64x4_epi64(kAll8, add, 1),
                                         _mm512_maskz_extracti64x4_epi64(kAll8, weight, 1));
        return _mm512_maskz_inserti64x4(kAll8, _mm512_castsi256_si512(low), high, 1);
    }
};

}  // namespace

void AreaResample::SixteenBoxStepsLanes(const float* x, const float* y, const float* rx, const float* ry,
                                    int32_t from, int32_t end, Pixel* out, uint8_t* shapes, int32_t* where,
                                    int32_t& count) const {
    BoxStepsLanes<AVX512BoxLanes>(x, y, rx, ry, from, end, out, shapes, where, count);
}

void AreaResample::SixteenMediumBoxesLanes(const float* x, const float* y, const float* rx, const float* ry,
                                        Pixel* out) const {
    BoxesLanes<AVX512BoxLanes, true>(x, y, rx, ry, out, nullptr);
}

void SixteenLaneColourQuotients(const uint32_t* sums, const uint32_t* weights, int32_t n, uint32_t* out) {
    // Stops at the last whole group of sixteen: n = 40 fills out[0] to out[31], and the other
    // eight entries are not written.
    for (int32_t i = 0; i + AVX512BoxLanes::kLanes <= n; i += AVX512BoxLanes::kLanes) {
        // The same sums stand in for all three colours, and green and red are dropped after the
        // call. Loads and stores need no alignment.
        __m512i blue = _mm512_loadu_si512(sums + i), green = blue, red = blue;
        arealanes::ColourQuotients<AVX512BoxLanes>(blue, green, red, _mm512_loadu_si512(weights + i));
        _mm512_storeu_si512(out + i, blue);
    }
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

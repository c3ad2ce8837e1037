/*
 * Turns 8-bit four-channel pixels into kernel-weighted sums and such sums back into pixels, with a
 * portable and an AVX2 form of each step. Contributions are laid out either plainly, for the tap
 * sums, or as prefix sums, for the box sums; both give four 32-bit lanes a position, which the
 * opaque or the alpha writer then scales. The steps share no state, so the caller must pair the
 * layout with the right sum and the alpha weighting with the right writer. AVX2 loops take whole
 * groups of positions and leave the rest to portable code, so both forms must agree exactly.
 */
#include "imaging/convolution/ConvolutionTaps.h"

#include <cstddef>
#include <cstring>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace kivconv {

namespace {

// Whether weights[t] == weights[count - 1 - t] for every tap.
bool Symmetric(const int32_t* weights, int32_t count) {
    // The middle tap of an odd count is its own mirror and needs no test; counts of 0 and 1 pass
    // as symmetric.
    for (int32_t t = 0; t < count / 2; ++t)
        if (weights[t] != weights[count - 1 - t]) return false;
    return true;
}

// Each position reads count positions of line from its own on, so line must hold n + count - 1 of
// them. Weights are taken as unsigned, and a negative one works through wrapping: weight -1 on 5
// and weight 1 on 7 add up to 2.
void TapSumsPortable(const uint32_t* line, const int32_t* weights, int32_t count, uint32_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t v[4] = {0, 0, 0, 0};
        const uint32_t* q = line + 4 * std::ptrdiff_t(i);
        for (int32_t t = 0; t < count; ++t) {
            const uint32_t w = uint32_t(weights[t]);
            for (int c = 0; c < 4; ++c) v[c] += w * q[4 * t + c];
        }
        for (int c = 0; c < 4; ++c) out[4 * std::ptrdiff_t(i) + c] = v[c];
    }
}

// A box costs one subtraction and one multiplication per channel whatever its width. Contributions
// 3, 5, 7 have prefix sums 0, 3, 8, 15, so a box of height 2 over taps 1 to 2 gives 2 x (15 - 3) =
// 24 at position 0. The unsigned difference is still right modulo 2^32 after the prefix sums have
// wrapped.
void BoxSumsPortable(const uint32_t* prefix, const int32_t* height, const int32_t* first, const int32_t* last,
                     int32_t boxes, uint32_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t v[4] = {0, 0, 0, 0};
        const uint32_t* q = prefix + 4 * std::ptrdiff_t(i);
        for (int32_t k = 0; k < boxes; ++k) {
            const uint32_t h = uint32_t(height[k]);
            const uint32_t* hi = q + 4 * std::ptrdiff_t(last[k] + 1);
            const uint32_t* lo = q + 4 * std::ptrdiff_t(first[k]);
            for (int c = 0; c < 4; ++c) v[c] += h * (hi[c] - lo[c]);
        }
        for (int c = 0; c < 4; ++c) out[4 * std::ptrdiff_t(i) + c] = v[c];
    }
}

void OpaqueOutPortable(const uint32_t* sums, uint8_t* out, int32_t outStep, int32_t n, uint32_t multiplier,
                       uint32_t rounding, int32_t shift) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* v = sums + 4 * std::ptrdiff_t(i);
        uint8_t* o = out + std::ptrdiff_t(i) * outStep;
        for (int c = 0; c < 3; ++c) {
            // Widened to 64 bits first: a 32-bit sum times a 32-bit multiplier plus a 32-bit
            // rounding term cannot overflow there.
            const uint64_t x = (uint64_t(v[c]) * multiplier + rounding) >> shift;
            o[c] = uint8_t(x > 255 ? 255 : x);
        }
        o[3] = 255;
    }
}

void AlphaOutPortable(const uint32_t* sums, uint8_t* out, int32_t outStep, int32_t n, uint32_t multiplier,
                      uint32_t rounding, int32_t shift) {
    const auto scaled = [&](uint32_t v) {
        const uint64_t x = (uint64_t(v) * multiplier + rounding) >> shift;
        return uint8_t(x > 255 ? 255 : x);
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* v = sums + 4 * std::ptrdiff_t(i);
        uint8_t* o = out + std::ptrdiff_t(i) * outStep;
        // A sum of 0 is tested before scaling because the rounding term alone could otherwise
        // yield a non-zero alpha.
        const uint8_t alpha = v[3] == 0 ? 0 : scaled(v[3]);
        if (alpha == 0) {
            std::memset(o, 0, 4);
            continue;
        }
        if (alpha == 255) {
            for (int c = 0; c < 3; ++c) o[c] = scaled(v[c]);
        } else {
            // Dividing by the alpha sum removes both the kernel weights and the alpha weighting:
            // with four taps of weight 1, two opaque ones of colour 200 and two transparent, the
            // sums are 400 and 510, and 255 x 400 / 510 = 200.
            const StraightColours8 straight(v[3]);
            for (int c = 0; c < 3; ++c) o[c] = straight(v[c]);
        }
        o[3] = alpha;
    }
}

// Alpha-weighted: (c a 32897) >> 23 is c itself at a = 255 and 0 at a = 0,
// so one formula serves every alpha.
inline void Contribution(const uint8_t* p, bool alphaWeighted, uint32_t* c) {
    if (!alphaWeighted) {
        // The alpha lane can stay 0 because the opaque writers set 255 whatever that lane holds.
        c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = 0;
        return;
    }
    const uint32_t f = uint32_t(p[3]) * 32897u;
    // For c = 100 and a = 128 the product is 421081600, which shifts down to 50, the whole part of
    // 100 x 128 / 255. The largest product, 255 x 255 x 32897 = 2139127425, still fits in 32 bits.
    for (int k = 0; k < 3; ++k) c[k] = (uint32_t(p[k]) * f) >> 23;
    c[3] = p[3];
}

// Prefix sums of n pixels' contributions continuing from run, written from
// out on (four lanes a position).
void PrefixFrom(const uint8_t* pixels, int32_t stepBytes, int32_t n, bool alphaWeighted, uint32_t* run,
                uint32_t* out) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c[4];
        Contribution(pixels + std::ptrdiff_t(i) * stepBytes, alphaWeighted, c);
        // run is updated before it is stored, so each output position includes its own pixel, and
        // on return run holds the total from which a later call can go on.
        for (int k = 0; k < 4; ++k) run[k] += c[k];
        std::memcpy(out + 4 * std::ptrdiff_t(i), run, 4 * sizeof(uint32_t));
    }
}

void ContributionsPortable(const uint8_t* pixels, int32_t stepBytes, int32_t n, bool alphaWeighted, bool prefix,
                           uint32_t* out) {
    if (!prefix) {
        for (int32_t i = 0; i < n; ++i)
            Contribution(pixels + std::ptrdiff_t(i) * stepBytes, alphaWeighted, out + 4 * std::ptrdiff_t(i));
        return;
    }
    // The leading zero position lets a box that starts at tap 0 of the first position subtract
    // nothing; it is written even when n is 0.
    uint32_t run[4] = {0, 0, 0, 0};
    std::memcpy(out, run, sizeof run);
    PrefixFrom(pixels, stepBytes, n, alphaWeighted, run, out + 4);
}

#if KIV_HAVE_AVX2_PATH
// The sums of eight positions, two a register.
KIV_TARGET_AVX2 inline void StoreEight(uint32_t* out, __m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, a0);
    _mm256_storeu_si256(o + 1, a1);
    _mm256_storeu_si256(o + 2, a2);
    _mm256_storeu_si256(o + 3, a3);
}

// Eight positions a step (two a register); a symmetric kernel adds the two
// lines of a tap pair before it multiplies.  The upper register halves are
// cleared before baseline code runs.
KIV_TARGET_AVX2 void TapSumsAVX2(const uint32_t* line, const int32_t* weights, int32_t count, uint32_t* out,
                                 int32_t n) {
    // Tested on every call; when it holds, each tap pair shares one multiplication per register.
    // For count 5 the pairs are taps (0, 4) and (1, 3).
    const bool symmetric = Symmetric(weights, count);
    const int32_t paired = symmetric ? count / 2 : 0;
    const auto at = [](const uint32_t* p) { return reinterpret_cast<const __m256i*>(p); };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t* q = line + 4 * std::ptrdiff_t(i);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t t = 0; t < paired; ++t) {
            const __m256i w = _mm256_set1_epi32(weights[t]);
            const uint32_t* lo = q + 4 * t;
            const uint32_t* hi = q + 4 * (count - 1 - t);
            a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(w, _mm256_add_epi32(_mm256_loadu_si256(at(lo)),
                                                                              _mm256_loadu_si256(at(hi)))));
            a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(w, _mm256_add_epi32(_mm256_loadu_si256(at(lo + 8)),
                                                                              _mm256_loadu_si256(at(hi + 8)))));
            a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(w, _mm256_add_epi32(_mm256_loadu_si256(at(lo + 16)),
                                                                              _mm256_loadu_si256(at(hi + 16)))));
            a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(w, _mm256_add_epi32(_mm256_loadu_si256(at(lo + 24)),
                                                                              _mm256_loadu_si256(at(hi + 24)))));
        }
        // For a symmetric kernel only the middle tap is left, if there is one: count 5 gives the
        // range 2 to 3, count 4 the empty range 2 to 2. Otherwise paired is 0 and the loop covers
        // every tap.
        const int32_t last = symmetric ? count - paired : count;
        for (int32_t t = paired; t < last; ++t) {
            const __m256i w = _mm256_set1_epi32(weights[t]);
            const uint32_t* p = q + 4 * t;
            a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(w, _mm256_loadu_si256(at(p))));
            a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(w, _mm256_loadu_si256(at(p + 8))));
            a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(w, _mm256_loadu_si256(at(p + 16))));
            a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(w, _mm256_loadu_si256(at(p + 24))));
        }
        StoreEight(out + 4 * std::ptrdiff_t(i), a0, a1, a2, a3);
    }
    _mm256_zeroupper();
    // Up to seven positions are left, or the whole run when n is below 8.
    TapSumsPortable(line + 4 * std::ptrdiff_t(i), weights, count, out + 4 * std::ptrdiff_t(i), n - i);
}

// Eight positions a step.
KIV_TARGET_AVX2 void BoxSumsAVX2(const uint32_t* prefix, const int32_t* height, const int32_t* first,
                                 const int32_t* last, int32_t boxes, uint32_t* out, int32_t n) {
    const auto at = [](const uint32_t* p) { return reinterpret_cast<const __m256i*>(p); };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t* q = prefix + 4 * std::ptrdiff_t(i);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t k = 0; k < boxes; ++k) {
            const __m256i h = _mm256_set1_epi32(height[k]);
            const uint32_t* hi = q + 4 * std::ptrdiff_t(last[k] + 1);
            const uint32_t* lo = q + 4 * std::ptrdiff_t(first[k]);
            const auto box = [&](int j) KIV_TARGET_AVX2 {
                return _mm256_mullo_epi32(h, _mm256_sub_epi32(_mm256_loadu_si256(at(hi + 8 * j)),
                                                              _mm256_loadu_si256(at(lo + 8 * j))));
            };
            a0 = _mm256_add_epi32(a0, box(0));
            a1 = _mm256_add_epi32(a1, box(1));
            a2 = _mm256_add_epi32(a2, box(2));
            a3 = _mm256_add_epi32(a3, box(3));
        }
        StoreEight(out + 4 * std::ptrdiff_t(i), a0, a1, a2, a3);
    }
    _mm256_zeroupper();
    // first and last are relative to the position, so only prefix and out move on for the rest.
    BoxSumsPortable(prefix + 4 * std::ptrdiff_t(i), height, first, last, boxes, out + 4 * std::ptrdiff_t(i), n - i);
}

// Two positions (8 lanes) to their channels in 32-bit lanes, each at most
// 255.
KIV_TARGET_AVX2 inline __m256i ScaledPair(__m256i v, __m256i m, __m256i round, __m128i shift) {
    const __m256i white = _mm256_set1_epi64x(255);
    // _mm256_mul_epu32 multiplies only the low 32 bits of each 64-bit lane, so blue and red go
    // through as they are while green and alpha are shifted down first and back up afterwards.
    // With each result at most 255, the two halves combine without overlapping.
    const auto lanes = [&](__m256i w) KIV_TARGET_AVX2 {
        const __m256i x = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(w, m), round), shift);
        return _mm256_blendv_epi8(x, white, _mm256_cmpgt_epi64(x, white));
    };
    return _mm256_or_si256(lanes(v), _mm256_slli_epi64(lanes(_mm256_srli_epi64(v, 32)), 32));
}

// Eight positions a step.
KIV_TARGET_AVX2 void OpaqueOutAVX2(const uint32_t* sums, uint8_t* out, int32_t outStep, int32_t n,
                                   uint32_t multiplier, uint32_t rounding, int32_t shift) {
    const __m256i m = _mm256_set1_epi64x(int64_t(multiplier));
    const __m256i round = _mm256_set1_epi64x(int64_t(rounding));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    // The packs work within each 128-bit half, which leaves even positions in dwords 0 to 3 and
    // odd ones in 4 to 7; this order interleaves them again. Their saturation changes nothing, as
    // the values are at most 255 already.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i* at = reinterpret_cast<const __m256i*>(sums + 4 * std::ptrdiff_t(i));
        const __m256i p01 = ScaledPair(_mm256_loadu_si256(at), m, round, count);
        const __m256i p23 = ScaledPair(_mm256_loadu_si256(at + 1), m, round, count);
        const __m256i p45 = ScaledPair(_mm256_loadu_si256(at + 2), m, round, count);
        const __m256i p67 = ScaledPair(_mm256_loadu_si256(at + 3), m, round, count);
        // Words of positions (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6
        // | 1 3 5 7) put back in order.
        const __m256i bytes = _mm256_or_si256(
            _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packus_epi32(p01, p23), _mm256_packus_epi32(p45, p67)), order),
            alpha);
        uint8_t* o = out + std::ptrdiff_t(i) * outStep;
        // Adjacent pixels take one 32-byte store. Otherwise each pixel is copied on its own, so
        // that the bytes between them are left untouched.
        if (outStep == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
        } else {
            alignas(32) uint32_t pixels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), bytes);
            for (int k = 0; k < 8; ++k) std::memcpy(o + std::ptrdiff_t(k) * outStep, &pixels[k], 4);
        }
    }
    _mm256_zeroupper();
    OpaqueOutPortable(sums + 4 * std::ptrdiff_t(i), out + std::ptrdiff_t(i) * outStep, outStep, n - i, multiplier, rounding,
                      shift);
}

// min(x, 255) of 64-bit lanes, compared without sign.
KIV_TARGET_AVX2 inline __m256i AtMostWhite(__m256i x) {
    // AVX2 compares 64-bit lanes only as signed; flipping the top bit of both sides turns the
    // unsigned order into the signed one, so that a value of 2^63 or more counts as large and not
    // as negative.
    const __m256i sign = _mm256_set1_epi64x(INT64_MIN);
    const __m256i white = _mm256_set1_epi64x(255);
    return _mm256_blendv_epi8(x, white,
                              _mm256_cmpgt_epi64(_mm256_xor_si256(x, sign), _mm256_xor_si256(white, sign)));
}

// 64-bit lanes below 2^52 as doubles, exactly.
KIV_TARGET_AVX2 inline __m256d AsDouble(__m256i x) {
    // The value is placed in the mantissa bits of the double 2^52, which then reads as 2^52 + x,
    // and subtracting 2^52 leaves x: 5 becomes 4503599627370501 and then 5.0. A value of 2^52 or
    // more would run into the exponent bits.
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, exponent)), _mm256_set1_pd(4503599627370496.0));
}

// Four positions a step, each channel of the four in a register of 64-bit
// lanes.  The un-premultiplied colours take the double operations of
// StraightColours8 in its order (division, product, sum; no fused
// multiply-add, as this path is not built for it); a minimum with 255
// before truncating is the same as after it, as the quotients are not
// negative.
KIV_TARGET_AVX2 void AlphaOutAVX2(const uint32_t* sums, uint8_t* out, int32_t outStep, int32_t n,
                                  uint32_t multiplier, uint32_t rounding, int32_t shift) {
    const __m256i m = _mm256_set1_epi64x(int64_t(multiplier));
    const __m256i round = _mm256_set1_epi64x(int64_t(rounding));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i white = _mm256_set1_epi64x(255);
    // Greater than 2^24 - 1 is the same test as the one for 2^24 or more in StraightColours8; the
    // two limits must change together, or the paths could give different pixels.
    const __m256i large = _mm256_set1_epi64x((int64_t(1) << 24) - 1);
    const __m256d one = _mm256_set1_pd(1.0), bias = _mm256_set1_pd(1e-9), whiteD = _mm256_set1_pd(255.0);
    const __m256i low32 = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const auto scaled = [&](__m256i v) KIV_TARGET_AVX2 {
        return AtMostWhite(_mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(v, m), round), count));
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i* at = reinterpret_cast<const __m128i*>(sums + 4 * std::ptrdiff_t(i));
        const __m128i p0 = _mm_loadu_si128(at), p1 = _mm_loadu_si128(at + 1);
        const __m128i p2 = _mm_loadu_si128(at + 2), p3 = _mm_loadu_si128(at + 3);
        // A 4 x 4 transpose: the first unpacks give b0 b1 g0 g1 and r0 r1 a0 a1, the second ones
        // collect four blues, greens, reds and alphas, which widen to 64-bit lanes for the
        // multiplications.
        const __m128i bg01 = _mm_unpacklo_epi32(p0, p1), ra01 = _mm_unpackhi_epi32(p0, p1);
        const __m128i bg23 = _mm_unpacklo_epi32(p2, p3), ra23 = _mm_unpackhi_epi32(p2, p3);
        const __m256i v[4] = {_mm256_cvtepu32_epi64(_mm_unpacklo_epi64(bg01, bg23)),
                              _mm256_cvtepu32_epi64(_mm_unpackhi_epi64(bg01, bg23)),
                              _mm256_cvtepu32_epi64(_mm_unpacklo_epi64(ra01, ra23)),
                              _mm256_cvtepu32_epi64(_mm_unpackhi_epi64(ra01, ra23))};
        const __m256i alpha = scaled(v[3]);
        const __m256i full = _mm256_cmpeq_epi64(alpha, white);
        // Marks the lanes that must become the zero pixel, by the same two tests as the portable
        // form. The mask is applied only to the finished pixels, so the colours worked out for
        // these lanes do not matter.
        const __m256i none = _mm256_or_si256(_mm256_cmpeq_epi64(v[3], zero), _mm256_cmpeq_epi64(alpha, zero));
        __m256i colours[3];
        // Lanes of full alpha take the scaled colours, the others the
        // straight ones; either form is left out when no lane needs it.
        const int fullLanes = _mm256_movemask_pd(_mm256_castsi256_pd(full));
        if (fullLanes != 0)
            for (int c = 0; c < 3; ++c) colours[c] = scaled(v[c]);
        if (fullLanes != 0xF) {
            const __m256i shifted = _mm256_cmpgt_epi64(v[3], large);
            __m256i d = _mm256_blendv_epi8(v[3], _mm256_srli_epi64(v[3], 8), shifted);
            d = _mm256_blendv_epi8(d, _mm256_set1_epi64x(1), _mm256_cmpeq_epi64(d, zero));  // lanes left out below
            const __m256d reciprocal = _mm256_div_pd(one, AsDouble(d));
            for (int c = 0; c < 3; ++c) {
                // Colour and alpha sums shift by the same mask, taken from the alpha, so their
                // ratio keeps its scale.
                const __m256i colour = _mm256_blendv_epi8(v[c], _mm256_srli_epi64(v[c], 8), shifted);
                const __m256d q =
                    _mm256_add_pd(_mm256_mul_pd(AsDouble(_mm256_mul_epu32(colour, white)), reciprocal), bias);
                // The minimum comes before the conversion because a quotient beyond the signed
                // 32-bit range, possible when a large colour sum meets a small alpha sum, would
                // not convert to a usable number.
                const __m256i straight = _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(_mm256_min_pd(q, whiteD)));
                // With no lane of full alpha, colours[c] has not been set yet and must not enter
                // the blend.
                colours[c] = fullLanes != 0 ? _mm256_blendv_epi8(straight, colours[c], full) : straight;
            }
        }
        __m256i pixel = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi64(alpha, 24), colours[0]),
                                        _mm256_or_si256(_mm256_slli_epi64(colours[1], 8),
                                                        _mm256_slli_epi64(colours[2], 16)));
        pixel = _mm256_andnot_si256(none, pixel);
        const __m128i pixels = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(pixel, low32));
        uint8_t* o = out + std::ptrdiff_t(i) * outStep;
        if (outStep == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), pixels);
        } else {
            alignas(16) uint32_t four[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(four), pixels);
            for (int k = 0; k < 4; ++k) std::memcpy(o + std::ptrdiff_t(k) * outStep, &four[k], 4);
        }
    }
    _mm256_zeroupper();
    AlphaOutPortable(sums + 4 * std::ptrdiff_t(i), out + std::ptrdiff_t(i) * outStep, outStep, n - i, multiplier,
                     rounding, shift);
}

// Two pixels (8 bytes) of a line whose pixels lie stepBytes apart.
inline uint64_t TwoPixels(const uint8_t* p, int32_t stepBytes) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + stepBytes, 4);
    return uint64_t(a) | uint64_t(b) << 32;
}

// Two positions a register, eight a step; the prefix sums run along the
// positions one register half at a time.
KIV_TARGET_AVX2 void ContributionsAVX2(const uint8_t* pixels, int32_t stepBytes, int32_t n, bool alphaWeighted,
                                       bool prefix, uint32_t* out) {
    // In the opaque form this clears the fourth byte of each pixel, which gives the lane of 0 that
    // Contribution writes.
    const __m256i keep = alphaWeighted ? _mm256_set1_epi32(-1) : _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i factor = _mm256_set1_epi32(alphaWeighted ? 32897 : 0);
    __m128i run = _mm_setzero_si128();
    uint32_t* o = out;
    if (prefix) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), run);
        o += 4;
    }
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t* p = pixels + std::ptrdiff_t(i) * stepBytes;
        for (int j = 0; j < 4; ++j) {
            const __m256i x = _mm256_cvtepu8_epi32(
                _mm_cvtsi64_si128(int64_t(TwoPixels(p + std::ptrdiff_t(2 * j) * stepBytes, stepBytes))));
            __m256i c = _mm256_and_si256(x, keep);
            if (alphaWeighted) {
                const __m256i f = _mm256_mullo_epi32(_mm256_shuffle_epi32(x, 0xFF), factor);
                // Blend mask 0x88 takes lanes 3 and 7 from x, since the alpha itself is passed on
                // as it is and not as a x a / 255.
                c = _mm256_blend_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(x, f), 23), x, 0x88);
            }
            __m128i* to = reinterpret_cast<__m128i*>(o + 4 * std::ptrdiff_t(i + 2 * j));
            if (prefix) {
                // The lower half is the earlier position, so it must be added and stored before
                // the upper one; run carries over to the next pair and the next step.
                run = _mm_add_epi32(run, _mm256_castsi256_si128(c));
                _mm_storeu_si128(to, run);
                run = _mm_add_epi32(run, _mm256_extracti128_si256(c, 1));
                _mm_storeu_si128(to + 1, run);
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), c);
            }
        }
    }
    alignas(16) uint32_t last[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), run);
    _mm256_zeroupper();
    if (i == n) return;
    // The rest, continuing the prefix sums from where the vector loop ended.
    const uint8_t* rest = pixels + std::ptrdiff_t(i) * stepBytes;
    // ContributionsPortable cannot finish a prefix run, as it starts from zero and writes its own
    // leading zero position; PrefixFrom takes the running total instead.
    if (prefix) PrefixFrom(rest, stepBytes, n - i, alphaWeighted, last, o + 4 * std::ptrdiff_t(i));
    else ContributionsPortable(rest, stepBytes, n - i, alphaWeighted, false, o + 4 * std::ptrdiff_t(i));
}
#endif

// Entries follow the field order of LineSumKernels. opaqueOut and alphaOut have the same function
// type, so swapping them would still compile.
const LineSumKernels kPortable{&TapSumsPortable, &BoxSumsPortable, &OpaqueOutPortable, &AlphaOutPortable,
                               &ContributionsPortable};
#if KIV_HAVE_AVX2_PATH
const LineSumKernels kAVX2{&TapSumsAVX2, &BoxSumsAVX2, &OpaqueOutAVX2, &AlphaOutAVX2, &ContributionsAVX2};
#endif

}  // namespace

// Builds without the AVX2 path use the portable table whatever path is asked for. Both tables are
// constants of static lifetime, so the returned reference stays valid.
const LineSumKernels& LineSumKernelsFor(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path)) return kAVX2;
#endif
    (void)path;
    return kPortable;
}

const LineSumKernels& ActiveLineSumKernels() { return LineSumKernelsFor(kivsimd::ActiveKernelPath()); }

}  // namespace kivconv

KIV_END_DEPTH

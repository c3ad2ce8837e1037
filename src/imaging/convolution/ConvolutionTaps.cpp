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
    for (int32_t t = 0; t < count / 2; ++t)
        if (weights[t] != weights[count - 1 - t]) return false;
    return true;
}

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
            const uint64_t x = (uint64_t(v[c]) * multiplier + rounding) >> shift;
            o[c] = uint8_t(x > 255 ? 255 : x);
        }
        o[3] = 255;
    }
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
    BoxSumsPortable(prefix + 4 * std::ptrdiff_t(i), height, first, last, boxes, out + 4 * std::ptrdiff_t(i), n - i);
}

// Two positions (8 lanes) to their channels in 32-bit lanes, each at most
// 255.
KIV_TARGET_AVX2 inline __m256i ScaledPair(__m256i v, __m256i m, __m256i round, __m128i shift) {
    const __m256i white = _mm256_set1_epi64x(255);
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
#endif

const LineSumKernels kPortable{&TapSumsPortable, &BoxSumsPortable, &OpaqueOutPortable};
#if KIV_HAVE_AVX2_PATH
const LineSumKernels kAVX2{&TapSumsAVX2, &BoxSumsAVX2, &OpaqueOutAVX2};
#endif

}  // namespace

const LineSumKernels& LineSumKernelsFor(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (path == kivsimd::KernelPath::kAVX2) return kAVX2;
#endif
    (void)path;
    return kPortable;
}

const LineSumKernels& ActiveLineSumKernels() { return LineSumKernelsFor(kivsimd::ActiveKernelPath()); }

}  // namespace kivconv

KIV_END_DEPTH

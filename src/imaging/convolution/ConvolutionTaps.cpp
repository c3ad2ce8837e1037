#include "imaging/convolution/ConvolutionTaps.h"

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
        const uint32_t* q = line + 4 * ptrdiff_t(i);
        for (int32_t t = 0; t < count; ++t) {
            const uint32_t w = uint32_t(weights[t]);
            for (int c = 0; c < 4; ++c) v[c] += w * q[4 * t + c];
        }
        for (int c = 0; c < 4; ++c) out[4 * ptrdiff_t(i) + c] = v[c];
    }
}

void BoxSumsPortable(const uint32_t* prefix, const int32_t* height, const int32_t* first, const int32_t* last,
                     int32_t boxes, uint32_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t v[4] = {0, 0, 0, 0};
        const uint32_t* q = prefix + 4 * ptrdiff_t(i);
        for (int32_t k = 0; k < boxes; ++k) {
            const uint32_t h = uint32_t(height[k]);
            const uint32_t* hi = q + 4 * ptrdiff_t(last[k] + 1);
            const uint32_t* lo = q + 4 * ptrdiff_t(first[k]);
            for (int c = 0; c < 4; ++c) v[c] += h * (hi[c] - lo[c]);
        }
        for (int c = 0; c < 4; ++c) out[4 * ptrdiff_t(i) + c] = v[c];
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
        const uint32_t* q = line + 4 * ptrdiff_t(i);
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
        StoreEight(out + 4 * ptrdiff_t(i), a0, a1, a2, a3);
    }
    _mm256_zeroupper();
    TapSumsPortable(line + 4 * ptrdiff_t(i), weights, count, out + 4 * ptrdiff_t(i), n - i);
}

// Eight positions a step.
KIV_TARGET_AVX2 void BoxSumsAVX2(const uint32_t* prefix, const int32_t* height, const int32_t* first,
                                 const int32_t* last, int32_t boxes, uint32_t* out, int32_t n) {
    const auto at = [](const uint32_t* p) { return reinterpret_cast<const __m256i*>(p); };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t* q = prefix + 4 * ptrdiff_t(i);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t k = 0; k < boxes; ++k) {
            const __m256i h = _mm256_set1_epi32(height[k]);
            const uint32_t* hi = q + 4 * ptrdiff_t(last[k] + 1);
            const uint32_t* lo = q + 4 * ptrdiff_t(first[k]);
            const auto box = [&](int j) KIV_TARGET_AVX2 {
                return _mm256_mullo_epi32(h, _mm256_sub_epi32(_mm256_loadu_si256(at(hi + 8 * j)),
                                                              _mm256_loadu_si256(at(lo + 8 * j))));
            };
            a0 = _mm256_add_epi32(a0, box(0));
            a1 = _mm256_add_epi32(a1, box(1));
            a2 = _mm256_add_epi32(a2, box(2));
            a3 = _mm256_add_epi32(a3, box(3));
        }
        StoreEight(out + 4 * ptrdiff_t(i), a0, a1, a2, a3);
    }
    _mm256_zeroupper();
    BoxSumsPortable(prefix + 4 * ptrdiff_t(i), height, first, last, boxes, out + 4 * ptrdiff_t(i), n - i);
}
#endif

const LineSumKernels kPortable{&TapSumsPortable, &BoxSumsPortable};
#if KIV_HAVE_AVX2_PATH
const LineSumKernels kAVX2{&TapSumsAVX2, &BoxSumsAVX2};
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

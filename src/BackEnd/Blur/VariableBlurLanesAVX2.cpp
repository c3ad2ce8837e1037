// The packed rows of the variable-radius blurs on the AVX2 path.
#include "BackEnd/Blur/VariableBlur.h"

#include <cstdint>
#include <cstring>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

KIV_BEGIN_AVX2_CODE
#include "BackEnd/Blur/VariableBlurLanes.h"

KIV_BEGIN_DEPTH

namespace {

struct AVX2Lanes {
    // The runs' vectors: two pixels.
    using Wide = varblurlanes::Words256;
    static constexpr int32_t kShortestRun = 4;
    // Unsigned words to doubles (exact): flip the top bit, convert as
    // signed, add 2^31 back.
    static __m256d Unsigned(__m128i w) {
        const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(int32_t(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
    }
    // floor(N / D) for N = 2 sum + area, D = 2 area (see VariableBlurLanes.h),
    // limited to white as the scalar Rounded is.
    static __m128i Quotient(__m128i sum, double area, double inverse) {
        const __m256d s = Unsigned(sum);
        const __m256d d = _mm256_set1_pd(2.0 * area);
        const __m256d n = _mm256_add_pd(_mm256_add_pd(s, s), _mm256_set1_pd(area));
        __m256d q = _mm256_floor_pd(_mm256_mul_pd(n, _mm256_set1_pd(inverse)));
        const __m256d p = _mm256_mul_pd(q, d);
        const __m256d one = _mm256_set1_pd(1.0);
        q = _mm256_sub_pd(q, _mm256_and_pd(_mm256_cmp_pd(p, n, _CMP_GT_OQ), one));
        q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(p, d), n, _CMP_LE_OQ), one));
        return _mm256_cvttpd_epi32(_mm256_min_pd(q, _mm256_set1_pd(double(kWhite))));
    }
    static __m256i Rounded(__m128i sumA, double areaA, double inverseA, __m128i sumB, double areaB, double inverseB) {
        return _mm256_set_m128i(Quotient(sumB, areaB, inverseB), Quotient(sumA, areaA, inverseA));
    }
};

// The premultiplied channels of two pixels as eight words (b, g, r, a
// each), as blur::Premultiplied; kOne: of one pixel (the high half zero),
// reading that pixel only.
template <bool kOne = false>
inline __m256i PremultipliedPair(const Pixel* p) {
    __m256i x;
    if constexpr (kIs16Bit) {
        const __m128i bits = kOne ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                                  : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        x = _mm256_cvtepu16_epi32(bits);
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_shuffle_epi32(x, 0xFF)), _mm256_set1_epi32(0x4000));
        return _mm256_blend_epi32(_mm256_srli_epi32(t, 15), x, 0x88);
    } else {
        __m128i bits;
        if constexpr (kOne) {
            uint32_t word;
            std::memcpy(&word, p, sizeof word);
            bits = _mm_cvtsi32_si128(int32_t(word));
        } else {
            bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        }
        x = _mm256_cvtepu8_epi32(bits);
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_shuffle_epi32(x, 0xFF)), _mm256_set1_epi32(128));
        return _mm256_blend_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(t, 8), t), 8), x, 0x88);
    }
}

// Two pixels' words summed along: (p0, p0 + p1).
inline __m256i PairPrefix(__m256i v) { return _mm256_add_epi32(v, _mm256_permute2x128_si256(v, v, 0x08)); }
// The second pixel's four words in both halves.
inline __m256i HighBoth(__m256i v) { return _mm256_permute4x64_epi64(v, 0xEE); }

// The step of the row sums below: out[j] = running (+ above[j]) after
// running += the four words Words gives for position j.  Words::Pair(j)
// answers those of positions j and j + 1, Words::Quad(j, a, b) those of j,
// j + 1 in a and of j + 2, j + 3 in b, Words::One(j) those of j in the low
// half; every position's words are read before out[j] is written (out
// may be the row Words reads).
template <bool kAbove, class Words>
inline void RowSums(uint32_t* out, const uint32_t* above, const Words& words, int32_t n, uint32_t (&running)[4]) {
    __m256i run = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(running)));
    int32_t j = 0;
    // Four positions a step; the running sum waits for one addition a step
    // (the step's own sums are worked out beside it).
    for (; j + 4 <= n; j += 4) {
        __m256i p01, p23;
        words.Quad(j, p01, p23);
        const __m256i w0 = PairPrefix(p01);
        const __m256i w1 = _mm256_add_epi32(PairPrefix(p23), HighBoth(w0));
        __m256i o0 = _mm256_add_epi32(w0, run), o1 = _mm256_add_epi32(w1, run);
        run = _mm256_add_epi32(run, HighBoth(w1));
        if constexpr (kAbove) {
            o0 = _mm256_add_epi32(o0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 4 * size_t(j))));
            o1 = _mm256_add_epi32(o1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 4 * size_t(j) + 8)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(j)), o0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(j) + 8), o1);
    }
    __m128i r = _mm256_castsi256_si128(run);
    for (; j < n; ++j) {
        r = _mm_add_epi32(r, _mm256_castsi256_si128(words.One(j)));
        __m128i e = r;
        if constexpr (kAbove) e = _mm_add_epi32(e, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * size_t(j))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(j)), e);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running), r);
    _mm256_zeroupper();
}

// The premultiplied words of source pixels.
struct SourceWords {
    const Pixel* src;
    __m256i Pair(int32_t j) const { return PremultipliedPair(src + j); }
    __m256i One(int32_t j) const { return PremultipliedPair<true>(src + j); }
    // Pair(j) and Pair(j + 2).  At 8 bits the four pixels go through the
    // products in one register of sixteen 16-bit words: c a + 128 is at
    // most 255 * 255 + 128, and adding its top byte at most 254 more, so
    // every step of blur::Premultiplied's rounding fits a word.
    void Quad(int32_t j, __m256i& p01, __m256i& p23) const {
        if constexpr (kIs16Bit) {
            p01 = Pair(j);
            p23 = Pair(j + 2);
        } else {
            const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j)));
            const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                                    6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
            const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, _mm256_shuffle_epi8(x, spread)), _mm256_set1_epi16(128));
            const __m256i q = _mm256_blend_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(t, 8), t), 8), x, 0x88);
            p01 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(q));
            p23 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(q, 1));
        }
    }
};

// The words of a table row (four a position).
struct TableWords {
    const uint32_t* row;
    __m256i Pair(int32_t j) const { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * size_t(j))); }
    __m256i One(int32_t j) const {
        return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(j))));
    }
    void Quad(int32_t j, __m256i& p01, __m256i& p23) const {
        p01 = Pair(j);
        p23 = Pair(j + 2);
    }
};

}  // namespace

void VariablePWBlur::PackedSourceRunAVX2(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                         uint32_t (&running)[4]) {
    if (above) RowSums<true>(out, above, SourceWords{src}, n, running);
    else RowSums<false>(out, above, SourceWords{src}, n, running);
}

void VariablePWBlur::PackedPrefixAVX2(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n) {
    uint32_t running[4] = {0, 0, 0, 0};
    if (above) RowSums<true>(out, above, TableWords{row}, n, running);
    else RowSums<false>(out, above, TableWords{row}, n, running);
}

void VariablePWBlur::PackedRowAVX2(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                   const int32_t* ry16, int32_t n, int32_t* lerped) {
    varblurlanes::PackedRow<AVX2Lanes>(view, y, xs, rx16, ry16, n, lerped);
}

void VariablePWBlur::PackedRowsAVX2(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                   const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    varblurlanes::PackedRows<AVX2Lanes>(view, y, rows, xs, rx16, ry16, n, lerped);
}

int32_t VariablePWBlur::FinishRowAVX2(const int32_t* lerped, int32_t n, Pixel* out) {
    return varblurlanes::FinishQuads(lerped, n, out);
}

KIV_END_DEPTH

KIV_END_TARGET_CODE
#endif

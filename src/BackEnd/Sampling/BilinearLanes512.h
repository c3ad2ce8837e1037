// Sixteen-lane steps of the bilinear reads that the sampler's AVX-512 form
// and the row kernels built on it share.  Include it between
// KIV_BEGIN_AVX512_CODE and KIV_END_TARGET_CODE, after <immintrin.h>.
#pragma once
#include <cstdint>
#include <immintrin.h>

namespace kivbilinear {

// The bilinear read of sixteen pixels whose four neighbours p (packed
// 8-bit BGRA) all weigh in opaque, by their weights w (adding to 256 in
// each lane): each channel the rounded weighted sum (sum + 128) >> 8.
// Premultiplying and dividing back leave opaque colours as they are and the
// alpha comes out 255.  Two channels share a lane a word each: a weighted
// channel is at most 255 x 256 and the four add to at most 255 x 256 too,
// so with the 128 of the rounding neither word carries into the next.  A
// neighbour of weight 0 adds nothing, whatever it holds.
inline __m512i OpaqueBilinear16(const __m512i p[4], const __m512i w[4]) {
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512i words = _mm512_set1_epi32(0x00FF00FF);
    __m512i even = _mm512_set1_epi32(0x00800080), odd = even;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        even = _mm512_add_epi32(even, _mm512_mullo_epi32(_mm512_and_si512(p[k], words), w[k]));
        odd = _mm512_add_epi32(
            odd, _mm512_mullo_epi32(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll, p[k], 8), words), w[k]));
    }
    return _mm512_or_si512(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll, even, 8), words),
                           _mm512_maskz_andnot_epi32(kAll, words, odd));
}

// The weights of the four neighbours (X, Y), (X + 1, Y), (X, Y + 1),
// (X + 1, Y + 1) of sixteen reads from their fractions fx and fy (0..255).
inline void BilinearWeights16(__m512i fx, __m512i fy, __m512i w[4]) {
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512i w11 = _mm512_maskz_srli_epi32(kAll, _mm512_mullo_epi32(fx, fy), 8);
    w[0] = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(_mm512_set1_epi32(256), fx), fy), w11);
    w[1] = _mm512_sub_epi32(fx, w11);
    w[2] = _mm512_sub_epi32(fy, w11);
    w[3] = w11;
}

// The eight bytes at base + offsets[i] for i = 0 .. 7, in that order.
inline __m512i EightPairs(const uint8_t* base, const int32_t* offsets) {
    const auto two = [&](int i) {
        const __m128d one = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + offsets[i])));
        return _mm_castpd_si128(_mm_loadh_pd(one, reinterpret_cast<const double*>(base + offsets[i + 1])));
    };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1);
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
}

}  // namespace kivbilinear

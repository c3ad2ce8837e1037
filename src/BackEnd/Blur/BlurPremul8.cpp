#include "BackEnd/Blur/BlurPremul8.h"

#include "BackEnd/Blur/BlurWords8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE4_1__) || KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace blur {

namespace {

inline int32_t PremultipliedChannel(int32_t c, int32_t a) {
    const int32_t t = c * a + 128;
    return ((t >> 8) + t) >> 8;
}

inline uint8_t ScaledChannel(uint64_t mul, uint32_t s) {
    const uint64_t v = (mul * s + (uint64_t(1) << 29)) >> 30;
    return uint8_t(v > 255 ? 255 : v);
}

// Scalar forms, from pixel `from` on: the tails of the vector ones.
void LoadScalar(int32_t* lanes, const uint8_t* row, int32_t n, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const uint8_t* p = row + 4 * x;
        int32_t* l = lanes + 4 * x;
        const int32_t a = p[3];
        l[0] = PremultipliedChannel(p[0], a);
        l[1] = PremultipliedChannel(p[1], a);
        l[2] = PremultipliedChannel(p[2], a);
        l[3] = a;
    }
}

void OutScalar(const int32_t* sums, uint8_t* out, int32_t n, int64_t N, const int64_t* mul, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const int32_t* s = sums + 4 * x;
        const uint64_t a = (uint64_t(N) * uint32_t(s[3]) + (uint64_t(1) << 29)) >> 30;
        const uint32_t i = a > 255 ? 255u : uint32_t(a);
        const uint64_t m = uint64_t(mul[i]);
        const uint8_t pixel[4] = {ScaledChannel(m, uint32_t(s[0])), ScaledChannel(m, uint32_t(s[1])),
                                  ScaledChannel(m, uint32_t(s[2])), uint8_t(i)};
        std::memcpy(out + 4 * x, pixel, 4);
    }
}

void BytesScalar(uint8_t* out, const uint8_t* row, int32_t n, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const uint8_t* p = row + 4 * x;
        const int32_t a = p[3];
        const uint8_t pixel[4] = {uint8_t(PremultipliedChannel(p[0], a)), uint8_t(PremultipliedChannel(p[1], a)),
                                  uint8_t(PremultipliedChannel(p[2], a)), uint8_t(a)};
        std::memcpy(out + 4 * x, pixel, 4);
    }
}

void OutWordsScalar(const uint16_t* sums, uint8_t* out, int32_t n, int64_t N, const int64_t* mul, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const uint16_t* s = sums + 4 * x;
        const int32_t lanes[4] = {s[0], s[1], s[2], s[3]};
        OutScalar(lanes, out + 4 * x, 1, N, mul, 0);
    }
}

using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Words8 = uint16_t __attribute__((vector_size(16)));

// Two pixels premultiplied in 16-bit lanes, where c a + 128 and
// (t + (t >> 8)) both stay below 2^16.
inline Words8 PremultipliedPair(const uint8_t* two) {
    const Words8 colour = {0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0};
    Bytes8 bytes;
    std::memcpy(&bytes, two, sizeof bytes);
    const Words8 v = __builtin_convertvector(bytes, Words8);
    const Words8 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
    const Words8 t = v * a + 128;
    return (((t >> 8) + t) >> 8 & colour) | (v & ~colour);
}

void LoadPortable(int32_t* lanes, const uint8_t* row, int32_t n) {
    using Ints4 = int32_t __attribute__((vector_size(16)));
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 2 <= n; x += 2) {
            const Words8 pm = PremultipliedPair(row + 4 * x);
            // Interleaving with zero words widens the lanes to 32 bits.
            const Words8 zero = {};
            const Ints4 first = reinterpret_cast<Ints4>(__builtin_shufflevector(pm, zero, 0, 8, 1, 9, 2, 10, 3, 11));
            const Ints4 second =
                reinterpret_cast<Ints4>(__builtin_shufflevector(pm, zero, 4, 12, 5, 13, 6, 14, 7, 15));
            std::memcpy(lanes + 4 * x, &first, sizeof first);
            std::memcpy(lanes + 4 * x + 4, &second, sizeof second);
        }
    }
    LoadScalar(lanes, row, n, x);
}

// One pixel a step: the colour products in 64-bit lanes as two 32 x 32-bit
// halves of the factor.
void OutPortable(const int32_t* sums, uint8_t* out, int32_t n, int64_t N, const int64_t* mul) {
    int32_t x = 0;
#if defined(__SSE4_1__)
    const __m128i round = _mm_set1_epi64x(int64_t(1) << 29);
    const __m128i white = _mm_set1_epi64x(255);
    for (; x < n; ++x) {
        const int32_t* s = sums + 4 * x;
        const uint64_t a = (uint64_t(N) * uint32_t(s[3]) + (uint64_t(1) << 29)) >> 30;
        const uint32_t i = a > 255 ? 255u : uint32_t(a);
        const uint64_t m = uint64_t(mul[i]);
        const __m128i lo = _mm_set1_epi64x(int64_t(m & 0xFFFFFFFFu));
        const __m128i hi = _mm_set1_epi64x(int64_t(m >> 32));
        const auto scaled = [&](__m128i w) {
            const __m128i p = _mm_add_epi64(_mm_mul_epu32(w, lo), _mm_slli_epi64(_mm_mul_epu32(w, hi), 32));
            const __m128i v = _mm_srli_epi64(_mm_add_epi64(p, round), 30);
            return _mm_blendv_epi8(v, white, _mm_cmpgt_epi64(v, white));
        };
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i c = _mm_or_si128(scaled(v), _mm_slli_epi64(scaled(_mm_srli_epi64(v, 32)), 32));
        const __m128i words = _mm_packus_epi32(c, c);
        const uint32_t bgr = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) & 0x00FFFFFFu;
        const uint32_t pixel = bgr | (i << 24);
        std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
#endif
    OutScalar(sums, out, n, N, mul, x);
}

void BytesPortable(uint8_t* out, const uint8_t* row, int32_t n) {
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 2 <= n; x += 2) {
            const Bytes8 result = __builtin_convertvector(PremultipliedPair(row + 4 * x), Bytes8);
            std::memcpy(out + 4 * x, &result, sizeof result);
        }
    }
    BytesScalar(out, row, n, x);
}

void OutScaledPortable(const int32_t* sums, uint8_t* out, int32_t n, const PremulLaneTable& table) {
    OutPortable(sums, out, n, table.N, table.mul);
}

void OutWordsPortable(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    const int64_t N = table.N;
    const int64_t* mul = table.mul;
    int32_t lanes[4 * 64];
    for (int32_t x = 0; x < n; x += 64) {
        const int32_t m = n - x < 64 ? n - x : 64;
        for (int32_t i = 0; i < 4 * m; ++i) lanes[i] = sums[4 * x + i];
        OutPortable(lanes, out + 4 * x, m, N, mul);
    }
}

// Calls run(entry), entry(at) the address in `base` (the table's scale or
// lanes, entries of 32 bytes) of the entry for the pixel whose sums are at
// `at`: by alphaOffset where the table has it, else from the rounded alpha
// product.
template <class T, class Run>
[[gnu::always_inline]] inline void WithEntries(const PremulWordTable& table, const T (*base)[4], const Run& run) {
    if (table.alphaLimit >= 0) {
        const char* const bytes = reinterpret_cast<const char*>(base);
        const uint32_t limit = uint32_t(table.alphaLimit);
        const uint16_t* const offset = table.alphaOffset;
        run([bytes, limit, offset](const uint16_t* at) {
            const uint32_t s = at[3];
            return reinterpret_cast<const T*>(bytes + offset[s < limit ? s : limit]);
        });
    } else {
        const uint64_t factorN = uint64_t(table.N);
        run([base, factorN](const uint16_t* at) {
            const uint64_t a = (factorN * at[3] + (uint64_t(1) << 29)) >> 30;
            return base[a > 255 ? 255 : a];
        });
    }
}

#if KIV_HAVE_AVX2_PATH
// Every AVX2 form clears the upper register halves before it hands over to
// baseline code.

// Eight pixels a step: bytes to words, alpha spread over its pixel's words,
// the rounded products, then words to 32-bit lanes.
KIV_TARGET_AVX2 void LoadAVX2(int32_t* lanes, const uint8_t* row, int32_t n) {
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i round = _mm256_set1_epi16(128);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i* in = reinterpret_cast<const __m128i*>(row + 4 * x);
        __m256i* at = reinterpret_cast<__m256i*>(lanes + 4 * x);
        for (int half = 0; half < 2; ++half) {
            // Pixels 0, 1 | 2, 3 of the half.
            const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(in + half));
            const __m256i a = _mm256_shuffle_epi8(v, spread);
            const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(v, a), round);
            const __m256i pm = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(t, 8), t), 8);
            const __m256i mixed = _mm256_blend_epi16(pm, v, 0x88);
            _mm256_storeu_si256(at + 2 * half, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(mixed)));
            _mm256_storeu_si256(at + 2 * half + 1, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(mixed, 1)));
        }
    }
    _mm256_zeroupper();
    LoadScalar(lanes, row, n, x);
}

// (m w + 2^29) >> 30 modulo 2^64 in every 64-bit lane (the low halves of w,
// m split into halves), limited to 255.
KIV_TARGET_AVX2 inline __m256i ScaledLanes(__m256i w, __m256i m, __m256i mHigh) {
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << 29);
    const __m256i white64 = _mm256_set1_epi64x(255);
    const __m256i p = _mm256_add_epi64(_mm256_mul_epu32(w, m), _mm256_slli_epi64(_mm256_mul_epu32(w, mHigh), 32));
    const __m256i s = _mm256_srli_epi64(_mm256_add_epi64(p, round), 30);
    return _mm256_blendv_epi8(s, white64, _mm256_cmpgt_epi64(s, white64));
}

// Two pixels (b0 g0 r0 a0 | b1 g1 r1 a1) to their straight channels in
// 32-bit lanes, alpha the table index, with their factors m = (m0, m0 | m1,
// m1) and indexes (i0, i0 | i1, i1) found beforehand.
KIV_TARGET_AVX2 inline __m256i OutPairWith(__m256i v, __m256i m, __m256i index) {
    const __m256i mHigh = _mm256_srli_epi64(m, 32);
    const __m256i odd = _mm256_srli_epi64(v, 32);  // g0 a0 | g1 a1
    const __m256i c =
        _mm256_or_si256(ScaledLanes(v, m, mHigh), _mm256_slli_epi64(ScaledLanes(odd, m, mHigh), 32));
    return _mm256_blend_epi32(c, _mm256_slli_epi64(index, 32), 0x88);
}

// The same finding the factors itself: the alphas' rounded products index
// the factor table by a gather, spread as (m0, m0 | m1, m1).
KIV_TARGET_AVX2 inline __m256i OutPair(__m256i v, __m256i N, const int64_t* mul) {
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << 29);
    const __m256i white64 = _mm256_set1_epi64x(255);
    const __m256i alphas = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), N), round), 30);
    // The alpha products are below 2^32, so their high halves are zero.
    const __m256i index = _mm256_min_epu32(_mm256_shuffle_epi32(alphas, 0xEE), white64);
    const __m256i m = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(mul), index, 8);
    return OutPairWith(v, m, index);
}

// Four pixels' table indexes from two pairs of sums: the alphas' rounded
// products limited to 255, in the order (i0, i2 | i1, i3).
KIV_TARGET_AVX2 inline __m256i FourIndexes(__m256i v01, __m256i v23, __m256i N) {
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << 29);
    const __m256i white64 = _mm256_set1_epi64x(255);
    // The alpha sums sit in the high halves of the odd 64-bit lanes.
    const __m256i a01 = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v01, 32), N), round), 30);
    const __m256i a23 = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v23, 32), N), round), 30);
    // The alpha products are below 2^32, so their high halves are zero.
    return _mm256_min_epu32(_mm256_unpackhi_epi64(a01, a23), white64);
}

// Eight pixels a step: one gather of four factors for four pixels (the
// pairs' own gathers would read each factor twice).
KIV_TARGET_AVX2 void OutAVX2(const int32_t* sums, uint8_t* out, int32_t n, int64_t N, const int64_t* mul) {
    const __m256i factor = _mm256_set1_epi64x(N);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const long long* const table = reinterpret_cast<const long long*>(mul);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i* at = reinterpret_cast<const __m256i*>(sums + 4 * x);
        const __m256i v01 = _mm256_loadu_si256(at), v23 = _mm256_loadu_si256(at + 1);
        const __m256i v45 = _mm256_loadu_si256(at + 2), v67 = _mm256_loadu_si256(at + 3);
        const __m256i i0213 = FourIndexes(v01, v23, factor), i4657 = FourIndexes(v45, v67, factor);
        const __m256i m0213 = _mm256_i64gather_epi64(table, i0213, 8);
        const __m256i m4657 = _mm256_i64gather_epi64(table, i4657, 8);
        // (x0, x2 | x1, x3) spread to (x0, x0 | x1, x1) (0xA0) and (x2, x2 |
        // x3, x3) (0xF5).
        const __m256i p01 = OutPairWith(v01, _mm256_permute4x64_epi64(m0213, 0xA0), _mm256_permute4x64_epi64(i0213, 0xA0));
        const __m256i p23 = OutPairWith(v23, _mm256_permute4x64_epi64(m0213, 0xF5), _mm256_permute4x64_epi64(i0213, 0xF5));
        const __m256i p45 = OutPairWith(v45, _mm256_permute4x64_epi64(m4657, 0xA0), _mm256_permute4x64_epi64(i4657, 0xA0));
        const __m256i p67 = OutPairWith(v67, _mm256_permute4x64_epi64(m4657, 0xF5), _mm256_permute4x64_epi64(i4657, 0xF5));
        // Words of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6 |
        // 1 3 5 7) put back in order.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(p01, p23), _mm256_packus_epi32(p45, p67));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    _mm256_zeroupper();
    OutScalar(sums, out, n, N, mul, x);
}
// One pixel's lanes times its table entry, limited to 255 and rounded to
// integers (b g r a in 32-bit lanes); the alpha index found in scalar code.
KIV_TARGET_AVX2 inline __m128i ScaledLanePixel(const int32_t* at, const PremulLaneTable& table) {
    const uint64_t a = (uint64_t(table.N) * uint32_t(at[3]) + (uint64_t(1) << 29)) >> 30;
    const __m256d s = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    const __m256d v = _mm256_mul_pd(s, _mm256_load_pd(table.scale[a > 255 ? 255 : a]));
    return _mm256_cvtpd_epi32(_mm256_min_pd(v, _mm256_set1_pd(255.0)));
}

// Four pixels a step where the table is exact, else OutAVX2.
KIV_TARGET_AVX2 void OutScaledAVX2(const int32_t* sums, uint8_t* out, int32_t n, const PremulLaneTable& table) {
    if (!table.exact) return OutAVX2(sums, out, n, table.N, table.mul);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const int32_t* at = sums + 4 * x;
        const __m128i w01 = _mm_packs_epi32(ScaledLanePixel(at, table), ScaledLanePixel(at + 4, table));
        const __m128i w23 = _mm_packs_epi32(ScaledLanePixel(at + 8, table), ScaledLanePixel(at + 12, table));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(w01, w23));
    }
    _mm256_zeroupper();
    OutScalar(sums, out, n, table.N, table.mul, x);
}

// Eight pixels a step.
KIV_TARGET_AVX2 void BytesAVX2(uint8_t* out, const uint8_t* row, int32_t n) {
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i round = _mm256_set1_epi16(128);
    int32_t x = 0;
    const auto premultiplied = [&](__m128i four) KIV_TARGET_AVX2 {
        const __m256i v = _mm256_cvtepu8_epi16(four);
        const __m256i a = _mm256_shuffle_epi8(v, spread);
        const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(v, a), round);
        const __m256i pm = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(t, 8), t), 8);
        return _mm256_blend_epi16(pm, v, 0x88);
    };
    for (; x + 8 <= n; x += 8) {
        const __m128i* in = reinterpret_cast<const __m128i*>(row + 4 * x);
        const __m256i lo = premultiplied(_mm_loadu_si128(in));
        const __m256i hi = premultiplied(_mm_loadu_si128(in + 1));
        // Bytes (0-1 4-5 | 2-3 6-7) put back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), bytes);
    }
    _mm256_zeroupper();
    BytesScalar(out, row, n, x);
}

// One pixel's lanes (four words) times its table entry, plus 2^52: the low
// halves of the results are the outputs (see PremulWordTable).
KIV_TARGET_AVX2 inline __m256d ScaledPixel(const uint16_t* at, const double* entry) {
    const __m256d s = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
    return _mm256_add_pd(_mm256_mul_pd(s, _mm256_load_pd(entry)), _mm256_set1_pd(0x1p52));
}

// Four pixels' results of ScaledPixel to words (bg of 0-3 | ra of 0-3),
// saturated to 32767: the low halves (b0 g0 b1 g1 | r0 a0 r1 a1) and the
// same of pixels 2, 3, packed.
KIV_TARGET_AVX2 inline __m256i LowHalves(__m256d a, __m256d b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), 0x88));
}
KIV_TARGET_AVX2 inline __m256i ScaledWords(const uint16_t* at, const double* e0, const double* e1,
                                           const double* e2, const double* e3) {
    return _mm256_packs_epi32(LowHalves(ScaledPixel(at, e0), ScaledPixel(at + 4, e1)),
                              LowHalves(ScaledPixel(at + 8, e2), ScaledPixel(at + 12, e3)));
}

// Words of ScaledWords to four pixels' bytes, saturated to 255.
KIV_TARGET_AVX2 inline __m128i ScaledBytes(__m256i words) {
    const __m256i w = _mm256_shuffle_epi32(_mm256_permute4x64_epi64(words, 0xD8), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

// The tests for runs of opaque pixels (every alpha sum at least the table's
// opaqueLimit, colour sums below 2^15: the domain of the opaque word output,
// where the split form's outputs are that kernel's) and of clear ones (alpha
// sums below its clearLimit: zero bytes), eight pixels (four words each) a
// group.  Set once a call of the split forms, which test the first group of
// each block of 256 pixels and take a block that starts otherwise the split
// way without further tests: most of a frame whose transparency lies in
// places goes the short ways, while frames with soft alpha everywhere pay
// one test a block.
struct RunTests {
    bool opaque = false, clear = false;
    __m256i limits, caps, clearCaps;
    KIV_TARGET_AVX2 explicit RunTests(const PremulWordTable& table)
        : opaque(table.opaqueLimit >= 0),
          clear(table.clearLimit > 0),
          limits(_mm256_set1_epi64x(int64_t(uint64_t(uint32_t(std::max(table.opaqueLimit, 0))) << 48))),
          caps(_mm256_set1_epi64x(int64_t(0xFFFF7FFF7FFF7FFFull))),
          clearCaps(_mm256_set1_epi64x(
              int64_t((uint64_t(uint32_t(std::max(table.clearLimit - 1, 0))) << 48) | 0xFFFFFFFFFFFFull))) {}
    KIV_TARGET_AVX2 bool Opaque(__m256i v0, __m256i v1) const {
        const __m256i short0 = _mm256_or_si256(_mm256_subs_epu16(limits, v0), _mm256_subs_epu16(v0, caps));
        const __m256i short1 = _mm256_or_si256(_mm256_subs_epu16(limits, v1), _mm256_subs_epu16(v1, caps));
        const __m256i any = _mm256_or_si256(short0, short1);
        return opaque && _mm256_testz_si256(any, any) != 0;
    }
    KIV_TARGET_AVX2 bool Clear(__m256i v0, __m256i v1) const {
        const __m256i any = _mm256_or_si256(_mm256_subs_epu16(v0, clearCaps), _mm256_subs_epu16(v1, clearCaps));
        return clear && _mm256_testz_si256(any, any) != 0;
    }
    static KIV_TARGET_AVX2 __m256i Load(const uint16_t* at, int32_t k) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at) + k);
    }
    // Whether the group at `at` starts a run of either kind.
    KIV_TARGET_AVX2 bool Starts(const uint16_t* at) const {
        const __m256i v0 = Load(at, 0), v1 = Load(at, 1);
        return Opaque(v0, v1) || Clear(v0, v1);
    }
};
constexpr int32_t kRunTestBlock = 256;

// The run that starts at x (RunTests::Starts) written, through the opaque
// word output or as zero bytes; answers where it ends.  Stream: both around
// the cache (x a multiple of eight pixels, so out + 4 x is aligned to 32).
template <bool Stream>
__attribute__((noinline)) KIV_TARGET_AVX2 int32_t WriteRun(const uint16_t* sums, uint8_t* out, int32_t x, int32_t n,
                                 const PremulWordTable& table, const RunTests& tests) {
    int32_t end = x;
    const auto group = [&](int32_t at) KIV_TARGET_AVX2 {
        return std::pair{RunTests::Load(sums + 4 * at, 0), RunTests::Load(sums + 4 * at, 1)};
    };
    if (const auto [v0, v1] = group(x); tests.Opaque(v0, v1)) {
        for (end = x + 8; end + 8 <= n;) {
            const auto [w0, w1] = group(end);
            if (!tests.Opaque(w0, w1)) break;
            end += 8;
        }
        const WordKernels& k = WordKernelsFor(kivsimd::KernelPath::kAVX2);
        (Stream ? k.outStreamed : k.out)(sums + 4 * x, out + 4 * x, end - x, table.N);
        return end;
    }
    for (end = x + 8; end + 8 <= n;) {
        const auto [w0, w1] = group(end);
        if (!tests.Clear(w0, w1)) break;
        end += 8;
    }
    if constexpr (Stream) {
        for (int32_t i = x; i < end; i += 8)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_setzero_si256());
    } else {
        std::memset(out + 4 * x, 0, size_t(end - x) * 4);
    }
    return end;
}

// The steps of eight pixels from x on: a run that starts at a step
// (RunTests::Starts) written by WriteRun<Stream>, every other stretch of up to
// kRunTestBlock pixels by block(x, stop), which steps from x while below
// stop and answers where it stopped.  Answers the first pixel past the
// last whole step.
template <bool Stream, class Block>
[[gnu::always_inline]] KIV_TARGET_AVX2 inline int32_t RunsAndBlocks(const uint16_t* sums, uint8_t* out, int32_t x,
                                                                    int32_t n, const PremulWordTable& table,
                                                                    const Block& block) {
    const RunTests tests(table);
    const bool runs = tests.opaque || tests.clear;
    while (x + 8 <= n) {
        if (runs && tests.Starts(sums + 4 * x)) {
            x = WriteRun<Stream>(sums, out, x, n, table, tests);
            continue;
        }
        x = block(x, std::min(x + kRunTestBlock, n - 7));
    }
    return x;
}

// RunsAndBlocks whose blocks are steps of eight pixels, eight(at) giving
// the 32 output bytes of the pixels whose sums start at `at`; stored around
// the cache with Stream.
template <bool Stream, class Eight>
[[gnu::always_inline]] KIV_TARGET_AVX2 inline int32_t RunsAndEights(const uint16_t* sums, uint8_t* out, int32_t x,
                                                                    int32_t n, const PremulWordTable& table,
                                                                    const Eight& eight) {
    return RunsAndBlocks<Stream>(sums, out, x, n, table, [&](int32_t i, int32_t stop) KIV_TARGET_AVX2 {
        for (; i < stop; i += 8) {
            const __m256i bytes = eight(sums + 4 * i);
            if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * i), bytes);
            else _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), bytes);
        }
        return i;
    });
}

// Stream: the split form's steps of eight pixels and its runs write their
// bytes around the cache (out + 4 x aligned to 32 at every such step, as the
// steps start at 0 and take eight pixels each); the rest as with Stream
// false.
template <bool Stream>
KIV_TARGET_AVX2 void OutWordsAVX2With(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    const int64_t N = table.N;
    const int64_t* mul = table.mul;
    const __m256i factor = _mm256_set1_epi64x(N);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto pair = [&](const uint16_t* at) KIV_TARGET_AVX2 {
        return OutPair(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), factor, mul);
    };
    int32_t x = 0;
    // Eight pixels a step in doubles (then four), the table entries found in
    // scalar code beside them; the packs saturate (to 32767, then to 255).
    const auto run = [&](const auto& entry) KIV_TARGET_AVX2 {
        // Bytes (bg of 0-3, bg of 4-7 | ra of 0-3, ra of 4-7) to pixels.
        const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                    0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        x = RunsAndEights<Stream>(sums, out, x, n, table, [&](const uint16_t* at) KIV_TARGET_AVX2 {
            const __m256i w03 = ScaledWords(at, entry(at), entry(at + 4), entry(at + 8), entry(at + 12));
            const __m256i w47 = ScaledWords(at + 16, entry(at + 16), entry(at + 20), entry(at + 24), entry(at + 28));
            return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(_mm256_packus_epi16(w03, w47), 0xD8), interleave);
        });
        if (x + 4 <= n) {
            const uint16_t* at = sums + 4 * x;
            const __m128i bytes = ScaledBytes(ScaledWords(at, entry(at), entry(at + 4), entry(at + 8), entry(at + 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), bytes);
            x += 4;
        }
    };
    if (table.split) WithEntries(table, table.scale, run);
    for (; x + 8 <= n; x += 8) {
        const uint16_t* at = sums + 4 * x;
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(pair(at), pair(at + 8)),
                                                  _mm256_packus_epi32(pair(at + 16), pair(at + 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    _mm256_zeroupper();
    OutWordsScalar(sums, out, n, N, mul, x);
}

KIV_TARGET_AVX2 void OutWordsAVX2(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    OutWordsAVX2With<false>(sums, out, n, table);
}

// A streamed word output from its plain and streaming forms, as
// WordKernels::outStreamed is made: the pixels before the row's first
// 64-byte boundary plain, the rest streamed from it, then a fence.
template <auto Plain, auto Streaming>
KIV_TARGET_AVX2 void OutWordsStreamedBy(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    const int32_t before = PixelsBeforeLine(out, n);
    if (before > 0) Plain(sums, out, before, table);
    if (before < n) {
        Streaming(sums + 4 * before, out + 4 * before, n - before, table);
        _mm_sfence();
    }
}

KIV_TARGET_AVX2 void OutWordsStreamedAVX2(const uint16_t* sums, uint8_t* out, int32_t n,
                                          const PremulWordTable& table) {
    OutWordsStreamedBy<&OutWordsAVX2With<false>, &OutWordsAVX2With<true>>(sums, out, n, table);
}
#endif

}  // namespace

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
namespace {

// OutWordsAVX2's split form on 512-bit registers: two pixels a product,
// each pixel's lanes times its own table entry, and the products rounded
// to integers by the conversion (rounding to nearest, as adding 2^52 does);
// the packs saturate as before.  Tables that do not split take the AVX2
// form.
template <bool Stream>
void OutWordsAVX512With(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    if (!table.split) return OutWordsAVX2With<Stream>(sums, out, n, table);
    // Every lane kept: the zero-masking forms leave nothing undefined.
    constexpr __mmask8 all8 = 0xFF;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = 0;
    const auto run = [&](const auto& entry) {
        // Pixels 2 k and 2 k + 1 to 32-bit lanes (b g r a | b g r a).
        const auto pair = [&](const uint16_t* at) {
            const __m512d s = _mm512_maskz_cvtepi32_pd(
                all8, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
            const __m512d m = _mm512_maskz_insertf64x4(all8, _mm512_castpd256_pd512(_mm256_load_pd(entry(at))),
                                                       _mm256_load_pd(entry(at + 4)), 1);
            return _mm512_maskz_cvtpd_epi32(all8, _mm512_mul_pd(s, m));
        };
        x = RunsAndEights<Stream>(sums, out, x, n, table, [&](const uint16_t* at) {
            // Words of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6
            // | 1 3 5 7) put back in order.  The first pack saturates to
            // 32767 (the products stay below 2^27), the second to 255.
            return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packs_epi32(pair(at), pair(at + 8)),
                                                                   _mm256_packs_epi32(pair(at + 16), pair(at + 24))),
                                               order);
        });
    };
    WithEntries(table, table.scale, run);
    _mm256_zeroupper();
    if (x < n) OutWordsAVX2(sums + 4 * x, out + 4 * x, n - x, table);
}

void OutWordsAVX512(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    OutWordsAVX512With<false>(sums, out, n, table);
}

void OutWordsStreamedAVX512(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    OutWordsStreamedBy<&OutWordsAVX512With<false>, &OutWordsAVX512With<true>>(sums, out, n, table);
}

}  // namespace
KIV_END_TARGET_CODE

namespace {

// OutWordsAVX512With's split form through the 52-bit multiply-adds where
// the table has its integer lanes: two pixels a multiply-add, each pixel's
// sums times its own entry of `lanes` plus 2^(29 + k), shifted down by 30 + k
// (PremulWordTable::laneShift; with k = 2 the high halves are the outputs
// and no shift is needed); the saturating narrowing to bytes gives the limit
// of 255.  Other tables take OutWordsAVX512With.
// Pixels 2 k and 2 k + 1 of `at` in 64-bit lanes (b g r a | b g r a): their
// sums times their entries plus `round`, shifted down by 30 unless High.
template <bool High, class Entry>
[[gnu::always_inline]] KIV_TARGET_AVX512IFMA inline __m512i OutputPair(const uint16_t* at, const Entry& entry,
                                                                        __m512i round) {
    // Every lane kept: the zero-masking forms leave nothing undefined.
    constexpr __mmask8 all8 = 0xFF;
    const __m512i s = _mm512_maskz_cvtepu16_epi64(all8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(entry(at)));
    const __m256i m1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(entry(at + 4)));
    const __m512i r = _mm512_madd52lo_epu64(round, s, _mm512_maskz_inserti64x4(all8, _mm512_castsi256_si512(m0), m1, 1));
    if constexpr (High) return r;
    else return _mm512_maskz_srli_epi64(all8, r, 30);
}

// Pixels 0-3 of `at` in 32-bit lanes, one pixel a 128-bit lane (each output
// below 2^22), their halves picked from two OutputPair results by `halves`.
template <bool High, class Entry>
[[gnu::always_inline]] KIV_TARGET_AVX512IFMA inline __m512i FourOutputs(const uint16_t* at, const Entry& entry,
                                                                         __m512i round, __m512i halves) {
    return _mm512_permutex2var_epi32(OutputPair<High>(at, entry, round), halves, OutputPair<High>(at + 8, entry, round));
}

template <bool Stream, bool High>
KIV_TARGET_AVX512IFMA void OutWordsIFMAShifted(const uint16_t* sums, uint8_t* out, int32_t n,
                                               const PremulWordTable& table) {
    // Every lane kept: the zero-masking forms leave nothing undefined.
    constexpr __mmask16 all16 = 0xFFFF;
    const __m512i round = _mm512_set1_epi64(int64_t(1) << (High ? 31 : 29));
    // The outputs' halves of two registers' 64-bit lanes, the first's then
    // the second's.
    const __m512i halves = High ? _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31)
                                : _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    int32_t x = 0;
    const auto run = [&](const auto& entry) KIV_TARGET_AVX512IFMA {
        // Four pixels' bytes.
        const auto four = [&](const uint16_t* at) KIV_TARGET_AVX512IFMA {
            return _mm512_maskz_cvtusepi32_epi8(all16, FourOutputs<High>(at, entry, round, halves));
        };
        x = RunsAndEights<Stream>(sums, out, x, n, table, [&](const uint16_t* at) KIV_TARGET_AVX512IFMA {
            return _mm256_set_m128i(four(at + 16), four(at));
        });
    };
    WithEntries(table, table.lanes, run);
    _mm256_zeroupper();
    if (x < n) OutWordsAVX2(sums + 4 * x, out + 4 * x, n - x, table);
}

template <bool Stream>
KIV_TARGET_AVX512IFMA void OutWordsIFMAWith(const uint16_t* sums, uint8_t* out, int32_t n,
                                            const PremulWordTable& table) {
    if (table.laneShift == 2) return OutWordsIFMAShifted<Stream, true>(sums, out, n, table);
    if (table.laneShift == 0) return OutWordsIFMAShifted<Stream, false>(sums, out, n, table);
    OutWordsAVX512With<Stream>(sums, out, n, table);
}

KIV_TARGET_AVX512IFMA void OutWordsIFMA(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    OutWordsIFMAWith<false>(sums, out, n, table);
}

KIV_TARGET_AVX512IFMA void OutWordsStreamedIFMA(const uint16_t* sums, uint8_t* out, int32_t n,
                                                const PremulWordTable& table) {
    OutWordsStreamedBy<&OutWordsIFMAWith<false>, &OutWordsIFMAWith<true>>(sums, out, n, table);
}

// Two pixels' words a 128-bit lane (alpha: words 3 and 7, every word at
// most 255) premultiplied: colour t = c a + 128 gives (t + (t >> 8)) >> 8,
// alpha stays.
KIV_TARGET_AVX512BW inline __m512i PremultipliedWords(__m512i v) {
    // Every lane kept: the zero-masking forms leave nothing undefined.
    const __m512i spread = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
    const __m512i a = _mm512_shuffle_epi8(v, spread);
    const __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(v, a), _mm512_set1_epi16(128));
    const __m512i pm = _mm512_srli_epi16(_mm512_add_epi16(_mm512_srli_epi16(t, 8), t), 8);
    return _mm512_mask_blend_epi16(0x88888888u, pm, v);
}

// BytesAVX2 on 512-bit registers where the processor has the word forms
// (AVX-512 BW): sixteen pixels a step, the same operations on every word;
// the rest through BytesAVX2.
KIV_TARGET_AVX512BW void BytesAVX512(uint8_t* out, const uint8_t* row, int32_t n) {
    // Bytes (lanes of pixels 0-7 and 8-15 interleaved by the pack) put back
    // in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const auto premultiplied = [&](const uint8_t* eight) KIV_TARGET_AVX512BW {
        return PremultipliedWords(
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight))));
    };
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m512i lo = premultiplied(row + 4 * x), hi = premultiplied(row + 4 * x + 32);
        _mm512_storeu_si512(out + 4 * x, _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(lo, hi)));
    }
    _mm256_zeroupper();
    if (x < n) BytesAVX2(out + 4 * x, row + 4 * x, n - x);
}

// OutWordsIFMAShifted's pixels premultiplied in registers, as BytesAVX512
// premultiplies them, the straight bytes never stored: sixteen pixels a
// step, their 32-bit outputs narrowed to words by saturating packs, limited
// to 255, premultiplied, narrowed to bytes by one more pack and put in order
// by one permute (eight where a block has eight left).  The runs of opaque
// and clear pixels are their own premultiplication (alpha 255 keeps every
// colour, zero stays zero); the rest of the row goes through the straight
// output and BytesAVX512.
template <bool High>
KIV_TARGET_AVX512IFMABW void OutWordsPremultipliedIFMAShifted(const uint16_t* sums, uint8_t* out, int32_t n,
                                                              const PremulWordTable& table) {
    const __m512i round = _mm512_set1_epi64(int64_t(1) << (High ? 31 : 29));
    const __m512i halves = High ? _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31)
                                : _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i white = _mm512_set1_epi16(255);
    // After the packs, pixel p of a step lies at 32-bit lane 4 (p mod 4) + p / 4.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int32_t x = 0;
    const auto run = [&](const auto& entry) KIV_TARGET_AVX512IFMABW {
        const auto four = [&](const uint16_t* at) KIV_TARGET_AVX512IFMABW {
            return FourOutputs<High>(at, entry, round, halves);
        };
        // Pixels 0-7 of `at` premultiplied in words: k and k + 4 in 128-bit
        // lane k.
        const auto eight = [&](const uint16_t* at) KIV_TARGET_AVX512IFMABW {
            return PremultipliedWords(_mm512_min_epu16(_mm512_packus_epi32(four(at), four(at + 16)), white));
        };
        x = RunsAndBlocks<false>(sums, out, x, n, table, [&](int32_t i, int32_t stop) KIV_TARGET_AVX512IFMABW {
            for (; i + 8 < stop; i += 16) {
                const uint16_t* at = sums + 4 * i;
                const __m512i bytes = _mm512_packus_epi16(eight(at), eight(at + 32));
                _mm512_storeu_si512(out + 4 * i, _mm512_maskz_permutexvar_epi32(0xFFFF, order, bytes));
            }
            if (i < stop) {
                const __m512i w = eight(sums + 4 * i);
                _mm512_mask_storeu_epi32(out + 4 * i, 0x00FF,
                                         _mm512_maskz_permutexvar_epi32(0xFFFF, order, _mm512_packus_epi16(w, w)));
                i += 8;
            }
            return i;
        });
    };
    WithEntries(table, table.lanes, run);
    _mm256_zeroupper();
    if (x < n) {
        OutWordsAVX2(sums + 4 * x, out + 4 * x, n - x, table);
        BytesAVX512(out + 4 * x, out + 4 * x, n - x);
    }
}

KIV_TARGET_AVX512IFMABW void OutWordsPremultipliedIFMA(const uint16_t* sums, uint8_t* out, int32_t n,
                                                       const PremulWordTable& table) {
    if (table.laneShift == 2) return OutWordsPremultipliedIFMAShifted<true>(sums, out, n, table);
    if (table.laneShift == 0) return OutWordsPremultipliedIFMAShifted<false>(sums, out, n, table);
    OutWordsAVX512(sums, out, n, table);
    BytesAVX512(out, out, n);
}


}  // namespace

KIV_BEGIN_AVX512_CODE
namespace {

// OutScaledAVX2 on 512-bit registers: two pixels a product, eight a step.
void OutScaledAVX512(const int32_t* sums, uint8_t* out, int32_t n, const PremulLaneTable& table) {
    if (!table.exact) return OutAVX2(sums, out, n, table.N, table.mul);
    constexpr __mmask8 all8 = 0xFF;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m512d white = _mm512_set1_pd(255.0);
    const uint64_t N = uint64_t(table.N);
    const auto entry = [&](const int32_t* at) {
        const uint64_t a = (N * uint32_t(at[3]) + (uint64_t(1) << 29)) >> 30;
        return _mm256_load_pd(table.scale[a > 255 ? 255 : a]);
    };
    // Pixels 2 k and 2 k + 1 to 32-bit lanes (b g r a | b g r a).
    const auto pair = [&](const int32_t* at) {
        const __m512d s = _mm512_maskz_cvtepi32_pd(all8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
        const __m512d m = _mm512_maskz_insertf64x4(all8, _mm512_castpd256_pd512(entry(at)), entry(at + 4), 1);
        return _mm512_maskz_cvtpd_epi32(all8, _mm512_maskz_min_pd(all8, _mm512_mul_pd(s, m), white));
    };
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const int32_t* at = sums + 4 * x;
        // Words of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6 |
        // 1 3 5 7) put back in order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(pair(at), pair(at + 8)),
                                                  _mm256_packs_epi32(pair(at + 16), pair(at + 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    _mm256_zeroupper();
    if (x < n) OutScaledAVX2(sums + 4 * x, out + 4 * x, n - x, table);
}

}  // namespace
KIV_END_TARGET_CODE
#endif

// The factor f 2^-30 raised by four units in its last place (zero stays
// zero).
static double RaisedFactor(int64_t f) {
    const double d = double(f) / double(int64_t(1) << 30);
    return f == 0 ? 0.0 : std::bit_cast<double>(std::bit_cast<uint64_t>(d) + 4);
}

// scale[a] = (f, f, f, g) of factor a and N, raised (RaisedFactor).
static void FillScale(double (&scale)[256][4], int64_t N, const int64_t* factors) {
    for (int a = 0; a < 256; ++a) {
        const double m = RaisedFactor(factors[a]);
        scale[a][0] = m;
        scale[a][1] = m;
        scale[a][2] = m;
        scale[a][3] = RaisedFactor(N);
    }
}

PremulLaneTable::PremulLaneTable(int64_t n, const int64_t* factors) : N(n), mul(factors) {
    constexpr int64_t kLimit = int64_t(1) << 33;
    exact = N >= 0 && N < (int64_t(1) << 31);
    for (int a = 0; a < 256 && exact; ++a) exact = factors[a] >= 0 && factors[a] < kLimit;
    if (exact) FillScale(scale, N, factors);
}

PremulWordTable::PremulWordTable(int64_t n, const int64_t* factors) : N(n), mul(factors) {
    constexpr int64_t kLimit = int64_t(1) << 40;
    split = N >= 0 && N < (int64_t(1) << 30);
    for (int a = 0; a < 256 && split; ++a) split = factors[a] >= 0 && factors[a] < kLimit;
    if (!split) return;
    for (int32_t sum = 0; sum < kAlphaSums; ++sum) {
        const int64_t a = std::min<int64_t>((N * sum + (int64_t(1) << 29)) >> 30, 255);
        alphaOffset[sum] = uint16_t(a * int64_t(sizeof scale[0]));
        if (a == 255) {
            alphaLimit = sum;
            break;
        }
    }
    // The least alpha sum giving index i or more (N > 0): from the quotient
    // of the rounded product, then corrected by a step either way.
    const auto least = [&](int64_t i) -> int32_t {
        const auto index = [&](int64_t sum) { return (N * sum + (int64_t(1) << 29)) >> 30; };
        int64_t sum = std::max<int64_t>(((i << 30) - (int64_t(1) << 29) + N - 1) / N, 0);
        while (sum > 0 && index(sum - 1) >= i) --sum;
        while (sum < 65536 && index(sum) < i) ++sum;
        return sum < 65536 ? int32_t(sum) : -1;
    };
    if (N > 0 && factors[255] == N) opaqueLimit = least(255);
    if (N > 0 && factors[0] == 0) clearLimit = least(1);
    FillScale(scale, N, factors);
    static_assert(sizeof lanes[0] == sizeof scale[0], "alphaOffset addresses both tables");
    const int64_t largest = *std::max_element(factors, factors + 256);
    if (largest >= (int64_t(1) << 52) / 65535) return;
    laneShift = largest < (int64_t(1) << 50) / 65535 ? 2 : 0;
    for (int a = 0; a < 256; ++a) {
        lanes[a][0] = lanes[a][1] = lanes[a][2] = factors[a] << laneShift;
        lanes[a][3] = N << laneShift;
    }
}

namespace {

// A premultiplied word output from a path's straight one and its
// premultiplication, in place.
template <auto Out, auto Bytes>
void OutThenPremultiply(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table) {
    Out(sums, out, n, table);
    Bytes(out, out, n);
}

// The portable form has no stores around the cache: its streamed word
// output is its plain one.
const PremulKernels kPortable{&LoadPortable,      &OutPortable,
                              &BytesPortable,     &OutWordsPortable,
                              &OutWordsPortable,  &OutThenPremultiply<&OutWordsPortable, &BytesPortable>,
                              &OutScaledPortable};
#if KIV_HAVE_AVX2_PATH
const PremulKernels kAVX2{&LoadAVX2,
                          &OutAVX2,
                          &BytesAVX2,
                          &OutWordsAVX2,
                          &OutWordsStreamedAVX2,
                          &OutThenPremultiply<&OutWordsAVX2, &BytesAVX2>,
                          &OutScaledAVX2};
const PremulKernels kAVX512{&LoadAVX2,
                            &OutAVX2,
                            &BytesAVX2,
                            &OutWordsAVX512,
                            &OutWordsStreamedAVX512,
                            &OutThenPremultiply<&OutWordsAVX512, &BytesAVX2>,
                            &OutScaledAVX512};
const PremulKernels kAVX512BW{&LoadAVX2,
                              &OutAVX2,
                              &BytesAVX512,
                              &OutWordsAVX512,
                              &OutWordsStreamedAVX512,
                              &OutThenPremultiply<&OutWordsAVX512, &BytesAVX512>,
                              &OutScaledAVX512};
// Where the processor has the 52-bit multiply-adds besides BW.
const PremulKernels kAVX512IFMA{&LoadAVX2,    &OutAVX2,
                                &BytesAVX512, &OutWordsIFMA,
                                &OutWordsStreamedIFMA, &OutWordsPremultipliedIFMA,
                                &OutScaledAVX512};
#endif

}  // namespace

const PremulKernels& PremulKernelsFor(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) {
        if (!kivsimd::ProcessorHasAVX512BW()) return kAVX512;
        return kivsimd::ProcessorHasAVX512IFMA() ? kAVX512IFMA : kAVX512BW;
    }
    if (kivsimd::UsesAVX2(path)) return kAVX2;
#endif
    (void)path;
    return kPortable;
}

const PremulKernels& ActivePremulKernels() { return PremulKernelsFor(kivsimd::ActiveKernelPath()); }

}  // namespace blur

KIV_END_DEPTH

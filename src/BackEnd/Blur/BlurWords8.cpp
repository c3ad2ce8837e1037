#include "BackEnd/Blur/BlurWords8.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__SSE4_1__) || KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace blur {

namespace {

inline uint8_t ScaleOne(int64_t s, int64_t N) {
    const int64_t v = (N * s + (int64_t(1) << 29)) >> 30;
    return uint8_t(v > 255 ? 255 : v);
}

// Scalar forms: the tails of the vector ones, and the whole rows where there
// are no vectors.
void AddScalar(uint16_t* sum, const uint8_t* row, int32_t n, int32_t from) {
    for (int32_t i = 4 * from; i < 4 * n; ++i) sum[i] = uint16_t(sum[i] + row[i]);
}
void StepScalar(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int32_t n, int32_t from) {
    for (int32_t i = 4 * from; i < 4 * n; ++i) sum[i] = uint16_t(sum[i] + enter[i] - leave[i]);
}
void OutScalar(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const uint16_t* s = sum + 4 * x;
        const uint8_t pixel[4] = {ScaleOne(s[0], N), ScaleOne(s[1], N), ScaleOne(s[2], N), 255};
        std::memcpy(out + 4 * x, pixel, 4);
    }
}
void OutLanesScalar(const int32_t* sums, uint8_t* out, int32_t n, int64_t N, int32_t from) {
    for (int32_t x = from; x < n; ++x) {
        const int32_t* s = sums + 4 * x;
        const uint8_t pixel[4] = {ScaleOne(s[0], N), ScaleOne(s[1], N), ScaleOne(s[2], N), 255};
        std::memcpy(out + 4 * x, pixel, 4);
    }
}

void TentStepScalar(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                    const uint8_t* c, const uint8_t* l, int32_t n, int64_t G, int32_t from) {
    const auto d = [G](int64_t v) { return uint16_t((G * v + (int64_t(1) << 29)) >> 30); };
    for (int32_t i = 4 * from; i < 4 * n; ++i) {
        right[i] = uint16_t(right[i] + e[i] - c[i]);
        uint16_t step = uint16_t(right[i] - (left[i] + c[i]));
        if (G != 0) {
            const uint16_t de = d(e[i]);
            step = uint16_t(step - (de - parts[i]));
            parts[i] = de;
        }
        sum[i] = uint16_t(sum[i] + step);
        left[i] = uint16_t(left[i] + c[i] - l[i]);
    }
}

// The first window sum, then from x = from on, each from the one before.
void BoxRowStart(uint16_t* sum, const uint8_t* row, int32_t R) {
    for (int c = 0; c < 4; ++c) {
        uint32_t s = 0;
        for (int32_t k = -R; k <= R; ++k) s += row[4 * k + c];
        sum[c] = uint16_t(s);
    }
}
void BoxRowScalar(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R, int32_t from) {
    for (int32_t i = 4 * from; i < 4 * n; ++i)
        sum[i] = uint16_t(sum[i - 4] + row[i + 4 * R] - row[i - 4 * R - 4]);
}

// The triangle along a row.  With t(x) the tent and c(x) the parts of the
// window at x,
//     t(x) - t(x-1) = D(x) = (R + 1 pixels from x on) - (R + 1 pixels before x),
//     D(x) - D(x-1) = row[x + R] - 2 row[x - 1] + row[x - R - 2],
//     c(x) - c(x-1) = d(row[x + R]) - d(row[x - R - 1]),
// so the sums are two running totals of differences (exact modulo 2^16).
inline uint16_t FracOf(int64_t G, int32_t v) { return uint16_t((G * v + (int64_t(1) << 29)) >> 30); }

// The sums of pixel x written out.
void TentRowAt(uint16_t* sum, const uint8_t* row, int32_t x, int32_t R, int64_t G) {
    for (int c = 0; c < 4; ++c) {
        uint32_t s = 0;
        for (int32_t k = -R; k <= R; ++k) {
            const int32_t v = row[4 * (x + k) + c];
            s += uint32_t(R + 1 - (k < 0 ? -k : k)) * uint32_t(v) - FracOf(G, v);
        }
        sum[4 * x + c] = uint16_t(s);
    }
}

// D(x) of channel c written out (x >= 1).
uint16_t TentSlope(const uint8_t* row, int32_t x, int32_t R, int c) {
    uint32_t s = 0;
    for (int32_t k = 0; k <= R; ++k) s += uint32_t(row[4 * (x + k) + c]) - row[4 * (x - 1 - k) + c];
    return uint16_t(s);
}

// Sums from pixel `from` on (from >= 1, the sums of from - 1 in place).
void TentRowScalar(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R, int64_t G, int32_t from) {
    if (from >= n) return;
    for (int c = 0; c < 4; ++c) {
        uint16_t slope = TentSlope(row, from, R, c);
        uint16_t s = sum[4 * (from - 1) + c];
        for (int32_t x = from;;) {
            s = uint16_t(s + slope - FracOf(G, row[4 * (x + R) + c]) + FracOf(G, row[4 * (x - R - 1) + c]));
            sum[4 * x + c] = s;
            if (++x >= n) break;
            slope = uint16_t(slope + row[4 * (x + R) + c] - 2 * row[4 * (x - 1) + c] + row[4 * (x - R - 2) + c]);
        }
    }
}

// The first two pixels' sums, written out; the vector forms go on from
// pixel 2 (the first whose difference reads only the padded row).
void TentRowStart(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    TentRowAt(sum, row, 0, R, G);
    TentRowScalar(sum, row, n < 2 ? n : 2, R, G, 1);
}

[[maybe_unused]] void TentRowPlain(uint16_t* sum, uint16_t*, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    if (n <= 0) return;
    TentRowAt(sum, row, 0, R, G);
    TentRowScalar(sum, row, n, R, G, 1);
}

// D(1) of the four channels as one 64-bit value (the running slope the
// vector forms carry).
int64_t TentSlopeStart(const uint8_t* row, int32_t R) {
    uint16_t d[4];
    for (int c = 0; c < 4; ++c) d[c] = TentSlope(row, 1, R, c);
    int64_t v;
    std::memcpy(&v, d, sizeof v);
    return v;
}

// d of the pixels `from` <= i < R + n + R of the padded row at parts + 4 i
// (parts and row start at pixel -R).
void PartsScalar(uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G, int32_t from) {
    for (int32_t i = 4 * from; i < 4 * (n + 2 * R); ++i) parts[i] = FracOf(G, row[i]);
}

#if defined(__SSE4_1__)
// (G v + 2^29) >> 30 of eight words v < 2^15 (G < 2^30): the fractional
// parts d(v) and the opaque outputs.  With G = H 2^14 + L (L < 2^14) and
// T = 2^15 + ((4 L v) >> 16) (below 2^16),
//     (G v + 2^29) >> 30 = (H v + T) >> 16 = hi(H v) + ((lo(H v) + T) >> 16),
// the floors nesting exactly; the carry is the top bit of the 17-bit
// average (lo + (T - 1) + 1) >> 1.  h = H, l = 4 L (both below 2^16).  The
// results stay below 2^15.
inline __m128i FracWords(__m128i v, __m128i h, __m128i l) {
    const __m128i t = _mm_add_epi16(_mm_mulhi_epu16(l, v), _mm_set1_epi16(0x7FFF));
    return _mm_add_epi16(_mm_mulhi_epu16(h, v), _mm_srli_epi16(_mm_avg_epu16(_mm_mullo_epi16(h, v), t), 15));
}
inline __m128i FracHigh(int64_t G) { return _mm_set1_epi16(int16_t(uint16_t(G >> 14))); }
inline __m128i FracLow(int64_t G) { return _mm_set1_epi16(int16_t(uint16_t((G & 0x3FFF) << 2))); }

void AddSSE(uint16_t* sum, const uint8_t* row, int32_t n) {
    int32_t x = 0;
    for (; x + 2 <= n; x += 2) {
        const __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * x)));
        __m128i* s = reinterpret_cast<__m128i*>(sum + 4 * x);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), v));
    }
    AddScalar(sum, row, n, x);
}

void StepSSE(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int32_t n) {
    int32_t x = 0;
    for (; x + 2 <= n; x += 2) {
        const __m128i e = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(enter + 4 * x)));
        const __m128i l = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(leave + 4 * x)));
        __m128i* s = reinterpret_cast<__m128i*>(sum + 4 * x);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_sub_epi16(e, l)));
    }
    StepScalar(sum, enter, leave, n, x);
}

void OutSSE(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    const __m128i high = FracHigh(N), low = FracLow(N);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i a = FracWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + 4 * x)), high, low);
        const __m128i b = FracWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + 4 * x + 8)), high, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_packus_epi16(a, b), alpha));
    }
    OutScalar(sum, out, n, N, x);
}

void OutLanesSSE(const int32_t* sums, uint8_t* out, int32_t n, int64_t N) {
    const __m128i high = FracHigh(N), low = FracLow(N);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const auto at = [sums](int32_t x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * x)); };
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i a = FracWords(_mm_packs_epi32(at(x), at(x + 1)), high, low);
        const __m128i b = FracWords(_mm_packs_epi32(at(x + 2), at(x + 3)), high, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_packus_epi16(a, b), alpha));
    }
    OutLanesScalar(sums, out, n, N, x);
}

// Two sums a step: the differences d(x) = row[x + R] - row[x - R - 1] of two
// pixels, their running total inside the register, plus the sum before.
void BoxRowSSE(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R) {
    if (n <= 0) return;
    BoxRowStart(sum, row, R);
    __m128i carry = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sum));
    carry = _mm_unpacklo_epi64(carry, carry);
    int32_t x = 1;
    for (; x + 2 <= n; x += 2) {
        const __m128i e = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * (x + R))));
        const __m128i l =
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * (x - R - 1))));
        const __m128i d = _mm_sub_epi16(e, l);
        const __m128i t = _mm_add_epi16(d, _mm_slli_si128(d, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + 4 * x), _mm_add_epi16(t, carry));
        carry = _mm_add_epi16(carry, _mm_shuffle_epi32(t, 0xEE));
    }
    BoxRowScalar(sum, row, n, R, x);
}

// Two pixels a step.
template <bool Frac>
void TentStepSSEFrom(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                     const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    const __m128i high = FracHigh(G), low = FracLow(G);
    const auto bytes = [](const uint8_t* p) {
        return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    const auto at = [](uint16_t* p) { return reinterpret_cast<__m128i*>(p); };
    int32_t x = 0;
    for (; x + 2 <= n; x += 2) {
        const int32_t i = 4 * x;
        const __m128i ve = bytes(e + i), vc = bytes(c + i), vl = bytes(l + i);
        const __m128i r = _mm_add_epi16(_mm_loadu_si128(at(right + i)), _mm_sub_epi16(ve, vc));
        const __m128i lf = _mm_loadu_si128(at(left + i));
        _mm_storeu_si128(at(right + i), r);
        __m128i step = _mm_sub_epi16(r, _mm_add_epi16(lf, vc));
        if constexpr (Frac) {
            const __m128i de = FracWords(ve, high, low);
            step = _mm_sub_epi16(step, _mm_sub_epi16(de, _mm_loadu_si128(at(parts + i))));
            _mm_storeu_si128(at(parts + i), de);
        }
        _mm_storeu_si128(at(sum + i), _mm_add_epi16(_mm_loadu_si128(at(sum + i)), step));
        _mm_storeu_si128(at(left + i), _mm_add_epi16(lf, _mm_sub_epi16(vc, vl)));
    }
    TentStepScalar(sum, right, left, parts, e, c, l, n, G, x);
}

void TentStepSSE(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                 const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    if (G == 0) TentStepSSEFrom<false>(sum, right, left, parts, e, c, l, n, G);
    else TentStepSSEFrom<true>(sum, right, left, parts, e, c, l, n, G);
}

// Two pixels a step.
template <bool Frac>
void TentRowSSEFrom(uint16_t* sum, const uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    const auto bytes = [row](int32_t x) {
        return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * x)));
    };
    const auto words = [parts, R](int32_t x) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(parts + 4 * (x + R)));
    };
    __m128i slope = _mm_set1_epi64x(TentSlopeStart(row, R));
    __m128i carry;
    {
        int64_t v;
        std::memcpy(&v, sum + 4, sizeof v);
        carry = _mm_set1_epi64x(v);
    }
    int32_t x = 2;
    for (; x + 2 <= n; x += 2) {
        const __m128i e = _mm_add_epi16(_mm_sub_epi16(bytes(x + R), _mm_slli_epi16(bytes(x - 1), 1)), bytes(x - R - 2));
        const __m128i te = _mm_add_epi16(e, _mm_slli_si128(e, 8));
        __m128i f = _mm_add_epi16(te, slope);
        slope = _mm_add_epi16(slope, _mm_shuffle_epi32(te, 0xEE));
        if constexpr (Frac) f = _mm_sub_epi16(f, _mm_sub_epi16(words(x + R), words(x - R - 1)));
        const __m128i tf = _mm_add_epi16(f, _mm_slli_si128(f, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + 4 * x), _mm_add_epi16(tf, carry));
        carry = _mm_add_epi16(carry, _mm_shuffle_epi32(tf, 0xEE));
    }
    TentRowScalar(sum, row, n, R, G, x);
}

void TentRowSSE(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    if (n <= 0) return;
    TentRowStart(sum, row, n, R, G);
    if (n <= 2) return;
    if (G == 0) return TentRowSSEFrom<false>(sum, parts, row, n, R, G);
    const __m128i high = FracHigh(G), low = FracLow(G);
    const uint8_t* const first = row - 4 * R;
    int32_t i = 0;
    for (; i + 2 <= n + 2 * R; i += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(parts + 4 * i),
                         FracWords(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + 4 * i))),
                                   high, low));
    PartsScalar(parts, first, n, R, G, i);
    TentRowSSEFrom<true>(sum, parts, row, n, R, G);
}
#else
void TentStepSSE(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                 const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    TentStepScalar(sum, right, left, parts, e, c, l, n, G, 0);
}
void BoxRowSSE(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R) {
    if (n <= 0) return;
    BoxRowStart(sum, row, R);
    BoxRowScalar(sum, row, n, R, 1);
}
void TentRowSSE(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    TentRowPlain(sum, parts, row, n, R, G);
}
void AddSSE(uint16_t* sum, const uint8_t* row, int32_t n) { AddScalar(sum, row, n, 0); }
void StepSSE(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int32_t n) {
    StepScalar(sum, enter, leave, n, 0);
}
void OutSSE(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) { OutScalar(sum, out, n, N, 0); }
void OutLanesSSE(const int32_t* sums, uint8_t* out, int32_t n, int64_t N) { OutLanesScalar(sums, out, n, N, 0); }
#endif

#if KIV_HAVE_AVX2_PATH
// Every AVX2 form clears the upper register halves before it hands over to
// baseline code (a tail call is not given that by the compiler): baseline
// instructions run with them in use pay for it on every instruction.
// FracWords on sixteen samples.
KIV_TARGET_AVX2 inline __m256i FracWords256(__m256i v, __m256i h, __m256i l) {
    const __m256i t = _mm256_add_epi16(_mm256_mulhi_epu16(l, v), _mm256_set1_epi16(0x7FFF));
    return _mm256_add_epi16(_mm256_mulhi_epu16(h, v),
                            _mm256_srli_epi16(_mm256_avg_epu16(_mm256_mullo_epi16(h, v), t), 15));
}

// The two factors FracWords256 takes for G (as FracHigh and FracLow).
KIV_TARGET_AVX2 inline __m256i FracHigh256(int64_t G) { return _mm256_set1_epi16(int16_t(uint16_t(G >> 14))); }
KIV_TARGET_AVX2 inline __m256i FracLow256(int64_t G) {
    return _mm256_set1_epi16(int16_t(uint16_t((G & 0x3FFF) << 2)));
}

// The one-multiply form of a factor (see WithOneMultiply) on sixteen words.
struct OneMultiply256 {
    __m256i m, half;
    __m128i b;
};
KIV_TARGET_AVX2 inline OneMultiply256 OneMultiplyOf256(int64_t F) {
    const int32_t b = std::max(OneShift(F), 1);
    return {_mm256_set1_epi16(int16_t(OneMultiplier(F))), _mm256_set1_epi16(int16_t(1 << (b - 1))),
            _mm_cvtsi32_si128(b)};
}
KIV_TARGET_AVX2 inline __m256i OneWords256(__m256i v, const OneMultiply256& o) {
    return _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(v, o.m), o.half), o.b);
}

KIV_TARGET_AVX2 void AddAVX2(uint16_t* sum, const uint8_t* row, int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x)));
        __m256i* s = reinterpret_cast<__m256i*>(sum + 4 * x);
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), v));
    }
    AddScalar(sum, row, n, x);
}

KIV_TARGET_AVX2 void StepAVX2(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i e = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + 4 * x)));
        const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + 4 * x)));
        __m256i* s = reinterpret_cast<__m256i*>(sum + 4 * x);
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), _mm256_sub_epi16(e, l)));
    }
    StepScalar(sum, enter, leave, n, x);
}

// 32 output bytes at p: through the cache, or (Stream, p aligned to 32)
// around it.
template <bool Stream>
KIV_TARGET_AVX2 inline void StoreOut256(uint8_t* p, __m256i v) {
    if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <bool Stream>
KIV_TARGET_AVX2 void OutAVX2One(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    const OneMultiply256 one = OneMultiplyOf256(N);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i a = OneWords256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + 4 * x)), one);
        const __m256i b = OneWords256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + 4 * x + 16)), one);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        StoreOut256<Stream>(out + 4 * x, _mm256_or_si256(bytes, alpha));
    }
    _mm256_zeroupper();
    OutScalar(sum, out, n, PlainFactor(N), x);
}

template <bool Stream>
KIV_TARGET_AVX2 void OutAVX2With(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    if (HasOneMultiply(N)) return OutAVX2One<Stream>(sum, out, n, N);
    const __m256i high = _mm256_set1_epi16(int16_t(uint16_t(N >> 14)));
    const __m256i low = _mm256_set1_epi16(int16_t(uint16_t((N & 0x3FFF) << 2)));
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        // Pixels 0-3 and 4-7; the byte pack interleaves the 128-bit halves.
        const __m256i a = FracWords256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + 4 * x)), high, low);
        const __m256i b =
            FracWords256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + 4 * x + 16)), high, low);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        StoreOut256<Stream>(out + 4 * x, _mm256_or_si256(bytes, alpha));
    }
    _mm256_zeroupper();
    OutScalar(sum, out, n, N, x);
}

KIV_TARGET_AVX2 void OutAVX2(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    OutAVX2With<false>(sum, out, n, N);
}

// A streamed output form from its plain one and its streaming one: the
// pixels before the row's first 64-byte boundary through the plain one,
// the rest streamed from the boundary (each pixel's bytes depend on its own
// sums only), then a fence, so the streamed bytes are in memory before
// anything the caller does next (another thread may read them once it
// learns the row is done).
template <auto Plain, auto Streaming>
KIV_TARGET_AVX2 void OutStreamedBy(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    const int32_t before = PixelsBeforeLine(out, n);
    if (before > 0) Plain(sum, out, before, N);
    if (before < n) {
        Streaming(sum + 4 * before, out + 4 * before, n - before, N);
        _mm_sfence();
    }
}

KIV_TARGET_AVX2 void OutStreamedAVX2(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    OutStreamedBy<&OutAVX2With<false>, &OutAVX2With<true>>(sum, out, n, N);
}

KIV_TARGET_AVX2 void OutLanesAVX2(const int32_t* sums, uint8_t* out, int32_t n, int64_t N) {
    const __m256i high = _mm256_set1_epi16(int16_t(uint16_t(N >> 14)));
    const __m256i low = _mm256_set1_epi16(int16_t(uint16_t((N & 0x3FFF) << 2)));
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        // Words of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6 |
        // 1 3 5 7) put back in order.
        const __m256i* at = reinterpret_cast<const __m256i*>(sums + 4 * x);
        const __m256i a = FracWords256(_mm256_packs_epi32(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)), high, low);
        const __m256i b =
            FracWords256(_mm256_packs_epi32(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)), high, low);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_or_si256(bytes, alpha));
    }
    _mm256_zeroupper();
    OutLanesSSE(sums + 4 * x, out + 4 * x, n - x, N);
}

// Four sums a step: the differences of four pixels, their running total
// across the register (within each half, then the first half's total into
// the second), plus the sum before, whose chain is one add a step.
KIV_TARGET_AVX2 void BoxRowAVX2(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R) {
    if (n <= 0) return;
    BoxRowStart(sum, row, R);
    __m256i carry = _mm256_set1_epi64x(0);
    {
        int64_t first;
        std::memcpy(&first, sum, sizeof first);
        carry = _mm256_set1_epi64x(first);
    }
    int32_t x = 1;
    for (; x + 4 <= n; x += 4) {
        const __m256i e =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (x + R))));
        const __m256i l =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (x - R - 1))));
        const __m256i d = _mm256_sub_epi16(e, l);
        const __m256i pairs = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
        const __m256i low = _mm256_shuffle_epi32(_mm256_permute2x128_si256(pairs, pairs, 0x08), 0xEE);
        const __m256i t = _mm256_add_epi16(pairs, low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + 4 * x), _mm256_add_epi16(t, carry));
        carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(t, 0xFF));
    }
    _mm256_zeroupper();
    BoxRowScalar(sum, row, n, R, x);
}

// Four pixels a step.
// One: G carries the one-multiply form (see WithOneMultiply).
template <bool Frac, bool One = false>
KIV_TARGET_AVX2 int32_t TentStepAVX2From(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts,
                                         const uint8_t* e, const uint8_t* c, const uint8_t* l, int32_t n,
                                         int64_t G) {
    const __m256i high = FracHigh256(G), low = FracLow256(G);
    const OneMultiply256 one = OneMultiplyOf256(G);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const int32_t i = 4 * x;
        const __m256i ve = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i)));
        const __m256i vc = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)));
        const __m256i vl = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i)));
        __m256i* pr = reinterpret_cast<__m256i*>(right + i);
        __m256i* ps = reinterpret_cast<__m256i*>(sum + i);
        __m256i* pl = reinterpret_cast<__m256i*>(left + i);
        const __m256i r = _mm256_add_epi16(_mm256_loadu_si256(pr), _mm256_sub_epi16(ve, vc));
        const __m256i lf = _mm256_loadu_si256(pl);
        _mm256_storeu_si256(pr, r);
        __m256i step = _mm256_sub_epi16(r, _mm256_add_epi16(lf, vc));
        if constexpr (Frac) {
            __m256i* pp = reinterpret_cast<__m256i*>(parts + i);
            const __m256i de = One ? OneWords256(ve, one) : FracWords256(ve, high, low);
            step = _mm256_sub_epi16(step, _mm256_sub_epi16(de, _mm256_loadu_si256(pp)));
            _mm256_storeu_si256(pp, de);
        }
        _mm256_storeu_si256(ps, _mm256_add_epi16(_mm256_loadu_si256(ps), step));
        _mm256_storeu_si256(pl, _mm256_add_epi16(lf, _mm256_sub_epi16(vc, vl)));
    }
    _mm256_zeroupper();
    return x;
}

KIV_TARGET_AVX2 void TentStepAVX2(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts,
                                  const uint8_t* e, const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    const int32_t x = G == 0              ? TentStepAVX2From<false>(sum, right, left, parts, e, c, l, n, G)
                      : HasOneMultiply(G) ? TentStepAVX2From<true, true>(sum, right, left, parts, e, c, l, n, G)
                                          : TentStepAVX2From<true>(sum, right, left, parts, e, c, l, n, G);
    TentStepScalar(sum, right, left, parts, e, c, l, n, PlainFactor(G), x);
}

// The running total of four pixels' words across the register: within each
// half, then the first half's total into the second (one lane-crossing move
// and a blend instead of two moves).
KIV_TARGET_AVX2 inline __m256i Across256(__m256i d) {
    const __m256i pairs = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
    const __m256i low = _mm256_blend_epi32(_mm256_permute4x64_epi64(pairs, 0x55), _mm256_setzero_si256(), 0x0F);
    return _mm256_add_epi16(pairs, low);
}

// The words of pixels x .. x + 3 of an array of four words a pixel.
KIV_TARGET_AVX2 inline __m256i WordsAt(const uint16_t* p, int32_t x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * x));
}

// The sums from pixel 2 on, four pixels a step, from the padded row's words
// (words + 4 i: pixel i - R) and, with Frac, their fractional parts (parts,
// laid out the same): the second differences of three word loads, their two
// running totals across the register, and the totals before.
template <bool Frac>
KIV_TARGET_AVX2 int32_t TentRowAVX2From(uint16_t* sum, const uint16_t* words, const uint16_t* parts,
                                        const uint8_t* row, int32_t n, int32_t R) {
    const uint16_t* const word = words + 4 * R;  // pixel 0's words
    const uint16_t* const part = parts + 4 * R;
    __m256i slope = _mm256_set1_epi64x(TentSlopeStart(row, R));
    __m256i carry;
    {
        int64_t v;
        std::memcpy(&v, sum + 4, sizeof v);
        carry = _mm256_set1_epi64x(v);
    }
    int32_t x = 2;
    for (; x + 4 <= n; x += 4) {
        const __m256i e =
            _mm256_add_epi16(_mm256_sub_epi16(WordsAt(word, x + R), _mm256_slli_epi16(WordsAt(word, x - 1), 1)),
                             WordsAt(word, x - R - 2));
        const __m256i te = Across256(e);
        __m256i f = _mm256_add_epi16(te, slope);
        slope = _mm256_add_epi16(slope, _mm256_permute4x64_epi64(te, 0xFF));
        if constexpr (Frac) f = _mm256_sub_epi16(f, _mm256_sub_epi16(WordsAt(part, x + R), WordsAt(part, x - R - 1)));
        const __m256i tf = Across256(f);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + 4 * x), _mm256_add_epi16(tf, carry));
        carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(tf, 0xFF));
    }
    _mm256_zeroupper();
    return x;
}

// Small radii take each sum straight from its window instead of from the
// running totals, whose carries across the register cost more than the
// window's adds.  With q(v) = v - d(v) the tent splits into
//     sum[x] = sum_{|k|<R} (R - |k|) row[x + k] + sum_{|k|<=R} q(row[x + k]),
// and a tent of radius M is built from the centre out: acc = row[x],
// tot = acc, then for k = 1 .. M acc += row[x - k] + row[x + k], tot += acc,
// which counts row[x +- k] M + 1 - k times.  words and qs are the padded
// row's words and q (pixel i - R at 4 i); without fractional parts
// (Frac false) the sum is the tent of radius R of the words alone.
constexpr int32_t kTentRowDirectRadius = 4;

// The radius as a constant for the direct forms (1 <= R <= 4).
template <class F>
[[gnu::always_inline]] inline void WithDirectRadius(int32_t R, const F& f) {
    switch (R) {
        case 1: return f(std::integral_constant<int32_t, 1>{});
        case 2: return f(std::integral_constant<int32_t, 2>{});
        case 3: return f(std::integral_constant<int32_t, 3>{});
        default: return f(std::integral_constant<int32_t, 4>{});
    }
}

// The direct form's walk along a row: the padded row's words and (with G)
// their q widened a block of pixels ahead of the sums that read them, so
// that those words are still in the first-level cache, then the pixels
// past the last whole group of four.  widen(i, need) widens from padded
// pixel i while whole vectors fit below need and answers where it stopped
// (the rest up to need is widened here); sums(x, end) writes the sums of
// x <= p < end (groups of four); finish() clears the vector state.
template <int32_t kStep, class Widen, class Sums, class Finish>
[[gnu::always_inline]] inline void DirectRowBlocks(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n,
                                                   int32_t R, int64_t G, const Widen& widen, const Sums& sums,
                                                   const Finish& finish) {
    constexpr int32_t kBlock = 128;
    const int32_t padded = n + 2 * R;
    uint16_t* const words = parts;
    uint16_t* const qs = parts + 4 * size_t(padded);
    const uint8_t* const first = row - 4 * R;
    const int32_t vectorEnd = n & ~3;
    int32_t i = 0;  // padded pixels widened so far
    for (int32_t x = 0; x < vectorEnd; x += kBlock) {
        const int32_t end = std::min(x + kBlock, vectorEnd);
        // The block's windows reach padded pixel end - 1 + 2 R.
        const int32_t need = std::min((end + 2 * R + kStep - 1) & ~(kStep - 1), padded);
        for (i = widen(i, need); i < need; ++i)
            for (int32_t j = 4 * i; j < 4 * i + 4; ++j) {
                words[j] = first[j];
                if (G != 0) qs[j] = uint16_t(first[j] - FracOf(G, first[j]));
            }
        sums(x, end);
    }
    finish();
    int32_t x = vectorEnd;
    if (x == 0) {
        TentRowAt(sum, row, 0, R, G);
        x = 1;
    }
    TentRowScalar(sum, row, n, R, G, x);
}

template <int32_t R, bool Frac>
KIV_TARGET_AVX2 void TentRowDirectAVX2(uint16_t* sum, const uint16_t* words, const uint16_t* qs, int32_t x,
                                       int32_t end) {
    constexpr int32_t M = Frac ? R - 1 : R;
    const uint16_t* const word = words + 4 * R;  // pixel 0's words
    const uint16_t* const q = qs + 4 * R;
    for (; x < end; x += 4) {
        __m256i acc = WordsAt(word, x);
        __m256i tot = acc;
#pragma GCC unroll 8
        for (int32_t k = 1; k <= M; ++k) {
            acc = _mm256_add_epi16(acc, _mm256_add_epi16(WordsAt(word, x - k), WordsAt(word, x + k)));
            tot = _mm256_add_epi16(tot, acc);
        }
        if constexpr (Frac) {
            __m256i box = WordsAt(q, x);
#pragma GCC unroll 8
            for (int32_t k = 1; k <= R; ++k)
                box = _mm256_add_epi16(box, _mm256_add_epi16(WordsAt(q, x - k), WordsAt(q, x + k)));
            tot = _mm256_add_epi16(tot, box);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + 4 * x), tot);
    }
}

// The sums straight from the windows (1 <= R <= kTentRowDirectRadius).
// G plain; oneMultiply: the fractional parts from one's form.
KIV_TARGET_AVX2 void TentRowDirectRowAVX2(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R,
                                          int64_t G, bool oneMultiply, const OneMultiply256& one) {
    const int32_t padded = n + 2 * R;
    uint16_t* const words = parts;
    uint16_t* const qs = parts + 4 * size_t(padded);
    const uint8_t* const first = row - 4 * R;
    const __m256i high = FracHigh256(G), low = FracLow256(G);
    DirectRowBlocks<4>(
        sum, parts, row, n, R, G,
        [&](int32_t i, int32_t need) KIV_TARGET_AVX2 {
            const auto widen = [&](auto q) KIV_TARGET_AVX2 {
                for (; i + 4 <= need; i += 4) {
                    const __m256i v =
                        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4 * i)));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 4 * i), v);
                    if (G != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(qs + 4 * i), q(v));
                }
            };
            if (oneMultiply) widen([&](__m256i v) KIV_TARGET_AVX2 { return _mm256_sub_epi16(v, OneWords256(v, one)); });
            else widen([&](__m256i v) KIV_TARGET_AVX2 { return _mm256_sub_epi16(v, FracWords256(v, high, low)); });
            return i;
        },
        [&](int32_t x, int32_t end) KIV_TARGET_AVX2 {
            WithDirectRadius(R, [&](auto r) KIV_TARGET_AVX2 {
                if (G == 0) TentRowDirectAVX2<r(), false>(sum, words, qs, x, end);
                else TentRowDirectAVX2<r(), true>(sum, words, qs, x, end);
            });
        },
        []() KIV_TARGET_AVX2 { _mm256_zeroupper(); });
}

// The padded row's words (and, with G, their fractional parts) first, four
// pixels a step, then the sums from them: the sums' loop widens no bytes.
KIV_TARGET_AVX2 void TentRowAVX2(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R,
                                 int64_t G) {
    if (n <= 0) return;
    const bool oneMultiply = HasOneMultiply(G);
    const OneMultiply256 one = OneMultiplyOf256(G);
    G = PlainFactor(G);
    if (R >= 1 && R <= kTentRowDirectRadius) return TentRowDirectRowAVX2(sum, parts, row, n, R, G, oneMultiply, one);
    TentRowStart(sum, row, n, R, G);
    if (n <= 2) return;
    const int32_t padded = n + 2 * R;
    uint16_t* const words = parts;
    uint16_t* const fractions = parts + 4 * size_t(padded);
    const uint8_t* const first = row - 4 * R;
    const __m256i high = FracHigh256(G), low = FracLow256(G);
    int32_t i = 0;
    const auto widen = [&](auto d) KIV_TARGET_AVX2 {
        for (; i + 4 <= padded; i += 4) {
            const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4 * i)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 4 * i), v);
            if (G != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(fractions + 4 * i), d(v));
        }
    };
    if (oneMultiply) widen([&](__m256i v) KIV_TARGET_AVX2 { return OneWords256(v, one); });
    else widen([&](__m256i v) KIV_TARGET_AVX2 { return FracWords256(v, high, low); });
    _mm256_zeroupper();
    for (int32_t j = 4 * i; j < 4 * padded; ++j) words[j] = first[j];
    if (G != 0) PartsScalar(fractions, first, n, R, G, i);
    const int32_t x = G == 0 ? TentRowAVX2From<false>(sum, words, fractions, row, n, R)
                             : TentRowAVX2From<true>(sum, words, fractions, row, n, R);
    // The plain tail is reached by a jump that leaves the vector registers'
    // upper halves set, which slows every SSE instruction after it.
    _mm256_zeroupper();
    TentRowScalar(sum, row, n, R, G, x);
}

// The AVX-512 path's forms of the triangle kernels, on 32 words a register
// where the processor has the 16-bit lane instructions (AVX-512BW, beside
// the path's own sets); the same arithmetic as the AVX2 forms, which take
// the ends of each row that do not fill a register.

KIV_TARGET_AVX512BW inline __m512i FracWords512(__m512i v, __m512i h, __m512i l) {
    const __m512i t = _mm512_add_epi16(_mm512_mulhi_epu16(l, v), _mm512_set1_epi16(0x7FFF));
    return _mm512_add_epi16(_mm512_mulhi_epu16(h, v),
                            _mm512_srli_epi16(_mm512_avg_epu16(_mm512_mullo_epi16(h, v), t), 15));
}
KIV_TARGET_AVX512BW inline __m512i FracHigh512(int64_t G) { return _mm512_set1_epi16(int16_t(uint16_t(G >> 14))); }
KIV_TARGET_AVX512BW inline __m512i FracLow512(int64_t G) {
    return _mm512_set1_epi16(int16_t(uint16_t((G & 0x3FFF) << 2)));
}
// The one-multiply form of a factor (see WithOneMultiply) on 32 words.
struct OneMultiply512 {
    __m512i m, half;
    __m128i b;
};
KIV_TARGET_AVX512BW inline OneMultiply512 OneMultiplyOf512(int64_t F) {
    const int32_t b = std::max(OneShift(F), 1);
    return {_mm512_set1_epi16(int16_t(OneMultiplier(F))), _mm512_set1_epi16(int16_t(1 << (b - 1))),
            _mm_cvtsi32_si128(b)};
}
KIV_TARGET_AVX512BW inline __m512i OneWords512(__m512i v, const OneMultiply512& o) {
    return _mm512_srl_epi16(_mm512_add_epi16(_mm512_mulhi_epu16(v, o.m), o.half), o.b);
}
// The words of pixels x .. x + 7, and eight pixels' bytes widened.
KIV_TARGET_AVX512BW inline __m512i WordsAt512(const uint16_t* p, int32_t x) { return _mm512_loadu_si512(p + 4 * x); }
KIV_TARGET_AVX512BW inline __m512i Bytes512(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

template <bool One, bool Stream>
KIV_TARGET_AVX512BW void OutAVX512With(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    const __m512i high = FracHigh512(N), low = FracLow512(N);
    const OneMultiply512 one = OneMultiplyOf512(N);
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    // The byte pack interleaves the 128-bit quarters of its two sources.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const auto scaled = [&](__m512i v) KIV_TARGET_AVX512BW {
        if constexpr (One) return OneWords512(v, one);
        else return FracWords512(v, high, low);
    };
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m512i a = scaled(WordsAt512(sum, x));
        const __m512i b = scaled(WordsAt512(sum, x + 8));
        // (The zero-masking form with every lane kept leaves nothing undefined.)
        const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(a, b));
        if constexpr (Stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 4 * x), _mm512_or_si512(bytes, alpha));
        else _mm512_storeu_si512(out + 4 * x, _mm512_or_si512(bytes, alpha));
    }
    _mm256_zeroupper();
    OutAVX2With<Stream>(sum + 4 * x, out + 4 * x, n - x, N);
}

template <bool Stream>
KIV_TARGET_AVX512BW void OutAVX512By(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    if (HasOneMultiply(N)) OutAVX512With<true, Stream>(sum, out, n, N);
    else OutAVX512With<false, Stream>(sum, out, n, N);
}

KIV_TARGET_AVX512BW void OutAVX512(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    OutAVX512By<false>(sum, out, n, N);
}

KIV_TARGET_AVX512BW void OutStreamedAVX512(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) {
    OutStreamedBy<&OutAVX512By<false>, &OutAVX512By<true>>(sum, out, n, N);
}

template <bool Frac, bool One = false>
KIV_TARGET_AVX512BW int32_t TentStepAVX512From(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts,
                                             const uint8_t* e, const uint8_t* c, const uint8_t* l, int32_t n,
                                             int64_t G) {
    const __m512i high = FracHigh512(G), low = FracLow512(G);
    const OneMultiply512 one = OneMultiplyOf512(G);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const int32_t i = 4 * x;
        const __m512i ve = Bytes512(e + i), vc = Bytes512(c + i), vl = Bytes512(l + i);
        const __m512i r = _mm512_add_epi16(_mm512_loadu_si512(right + i), _mm512_sub_epi16(ve, vc));
        const __m512i lf = _mm512_loadu_si512(left + i);
        _mm512_storeu_si512(right + i, r);
        __m512i step = _mm512_sub_epi16(r, _mm512_add_epi16(lf, vc));
        if constexpr (Frac) {
            const __m512i de = One ? OneWords512(ve, one) : FracWords512(ve, high, low);
            step = _mm512_sub_epi16(step, _mm512_sub_epi16(de, _mm512_loadu_si512(parts + i)));
            _mm512_storeu_si512(parts + i, de);
        }
        _mm512_storeu_si512(sum + i, _mm512_add_epi16(_mm512_loadu_si512(sum + i), step));
        _mm512_storeu_si512(left + i, _mm512_add_epi16(lf, _mm512_sub_epi16(vc, vl)));
    }
    _mm256_zeroupper();
    return x;
}

KIV_TARGET_AVX512BW void TentStepAVX512(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts,
                                        const uint8_t* e, const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    const int32_t x = G == 0              ? TentStepAVX512From<false>(sum, right, left, parts, e, c, l, n, G)
                      : HasOneMultiply(G) ? TentStepAVX512From<true, true>(sum, right, left, parts, e, c, l, n, G)
                                          : TentStepAVX512From<true>(sum, right, left, parts, e, c, l, n, G);
    const int32_t i = 4 * x;
    TentStepAVX2(sum + i, right + i, left + i, parts ? parts + i : nullptr, e + i, c + i, l + i, n - x, G);
}

// The pixels k places on from those of `cur` (-8 < k < 8), from it and the
// vectors of the eight pixels before and after it.
template <int32_t k>
KIV_TARGET_AVX512BW inline __m512i PixelsOn(__m512i before, __m512i cur, __m512i after) {
    // (The zero-masking form with every lane kept leaves nothing undefined.)
    if constexpr (k == 0) return cur;
    else if constexpr (k > 0) return _mm512_maskz_alignr_epi64(0xFF, after, cur, k);
    else return _mm512_maskz_alignr_epi64(0xFF, cur, before, 8 + k);
}

// The direct sums of TentRowDirectAVX2, eight pixels a step, straight from
// the padded row's bytes (row: pixel 0): each step widens the eight pixels
// after its own and takes q of them (qOf, with Frac), and each window's
// neighbours are moved out of the vectors of the eight pixels before, at and
// after the step's instead of loaded from memory, so nothing is stored but
// the sums (at radius 3, twelve word loads a step, most of them across a
// cache line, and the two stores and loads of the widened row are gone).
// Pixels x - 8 .. end + 7 must lie in the padded row (x >= 8).  Answers
// where it stopped.
template <int32_t R, bool Frac, class Q>
KIV_TARGET_AVX512BW int32_t TentRowSlideAVX512(uint16_t* sum, const uint8_t* row, int32_t x, int32_t end,
                                               const Q& qOf) {
    constexpr int32_t M = Frac ? R - 1 : R;
    __m512i wb = Bytes512(row + 4 * (x - 8)), wc = Bytes512(row + 4 * x);
    __m512i qb = wb, qc = wc;
    if constexpr (Frac) {
        qb = qOf(wb);
        qc = qOf(wc);
    }
    for (; x + 8 <= end; x += 8) {
        const __m512i wa = Bytes512(row + 4 * (x + 8));
        __m512i acc = wc, tot = wc;
        [&]<int32_t... k>(std::integer_sequence<int32_t, k...>) KIV_TARGET_AVX512BW {
            ((acc = _mm512_add_epi16(acc, _mm512_add_epi16(PixelsOn<-(k + 1)>(wb, wc, wa), PixelsOn<k + 1>(wb, wc, wa))),
              tot = _mm512_add_epi16(tot, acc)),
             ...);
        }(std::make_integer_sequence<int32_t, M>{});
        if constexpr (Frac) {
            const __m512i qa = qOf(wa);
            __m512i box = qc;
            [&]<int32_t... k>(std::integer_sequence<int32_t, k...>) KIV_TARGET_AVX512BW {
                ((box = _mm512_add_epi16(box, _mm512_add_epi16(PixelsOn<-(k + 1)>(qb, qc, qa), PixelsOn<k + 1>(qb, qc, qa)))),
                 ...);
            }(std::make_integer_sequence<int32_t, R>{});
            tot = _mm512_add_epi16(tot, box);
            qb = qc;
            qc = qa;
        }
        _mm512_storeu_si512(sum + 4 * x, tot);
        wb = wc;
        wc = wa;
    }
    return x;
}

template <int32_t R, bool Frac>
KIV_TARGET_AVX512BW void TentRowDirectAVX512(uint16_t* sum, const uint16_t* words, const uint16_t* qs, int32_t x,
                                             int32_t end) {
    constexpr int32_t M = Frac ? R - 1 : R;
    const uint16_t* const word = words + 4 * R;  // pixel 0's words
    const uint16_t* const q = qs + 4 * R;
    for (; x + 8 <= end; x += 8) {
        __m512i acc = WordsAt512(word, x);
        __m512i tot = acc;
#pragma GCC unroll 8
        for (int32_t k = 1; k <= M; ++k) {
            acc = _mm512_add_epi16(acc, _mm512_add_epi16(WordsAt512(word, x - k), WordsAt512(word, x + k)));
            tot = _mm512_add_epi16(tot, acc);
        }
        if constexpr (Frac) {
            __m512i box = WordsAt512(q, x);
#pragma GCC unroll 8
            for (int32_t k = 1; k <= R; ++k)
                box = _mm512_add_epi16(box, _mm512_add_epi16(WordsAt512(q, x - k), WordsAt512(q, x + k)));
            tot = _mm512_add_epi16(tot, box);
        }
        _mm512_storeu_si512(sum + 4 * x, tot);
    }
    if (x < end) TentRowDirectAVX2<R, Frac>(sum, words, qs, x, end);
}

// The row's first eight sums and those past the sliding part from the
// widened words of the padded pixels they reach, the rest from the bytes.
KIV_TARGET_AVX512BW void TentRowAVX512(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R,
                                       int64_t G) {
    if (n <= 0) return;
    if (R < 1 || R > kTentRowDirectRadius) return TentRowAVX2(sum, parts, row, n, R, G);
    const int32_t padded = n + 2 * R;
    uint16_t* const words = parts;
    uint16_t* const qs = parts + 4 * size_t(padded);
    const uint8_t* const first = row - 4 * R;
    const bool oneMultiply = HasOneMultiply(G);
    const OneMultiply512 one = OneMultiplyOf512(G);
    G = PlainFactor(G);
    const __m512i high = FracHigh512(G), low = FracLow512(G);
    const auto qOne = [&](__m512i v) KIV_TARGET_AVX512BW { return _mm512_sub_epi16(v, OneWords512(v, one)); };
    const auto qPlain = [&](__m512i v) KIV_TARGET_AVX512BW {
        return _mm512_sub_epi16(v, FracWords512(v, high, low));
    };
    // Words (and with G, q) of padded pixels i <= p < end.
    const auto widen = [&](int32_t i, int32_t end) KIV_TARGET_AVX512BW {
        const auto each = [&](const auto& q) KIV_TARGET_AVX512BW {
            for (; i + 8 <= end; i += 8) {
                const __m512i v = Bytes512(first + 4 * i);
                _mm512_storeu_si512(words + 4 * i, v);
                if (G != 0) _mm512_storeu_si512(qs + 4 * i, q(v));
            }
        };
        if (oneMultiply) each(qOne);
        else each(qPlain);
        for (; i < end; ++i)
            for (int32_t j = 4 * i; j < 4 * i + 4; ++j) {
                words[j] = first[j];
                if (G != 0) qs[j] = uint16_t(first[j] - FracOf(G, first[j]));
            }
    };
    // Sums of groups of four x <= p < end from the widened words.
    const auto fromWords = [&](int32_t x, int32_t end) KIV_TARGET_AVX512BW {
        WithDirectRadius(R, [&](auto r) KIV_TARGET_AVX512BW {
            if (G == 0) TentRowDirectAVX512<r(), false>(sum, words, qs, x, end);
            else TentRowDirectAVX512<r(), true>(sum, words, qs, x, end);
        });
    };
    const int32_t vectorEnd = n & ~3;
    int32_t x = 0;  // sums written below x
    if (n >= 8) {
        // Pixel 0's window reaches padded pixel 2 R, pixel 7's 7 + 2 R.
        widen(0, 8 + 2 * R);
        fromWords(0, 8);
        x = 8;
        // The last step reads the bytes of pixels up to end + 7, which must
        // be at most n + R - 1, the padded row's last.
        const int32_t end = std::min(vectorEnd, n + R - 8);
        if (x + 8 <= end)
            WithDirectRadius(R, [&](auto r) KIV_TARGET_AVX512BW {
                if (G == 0) x = TentRowSlideAVX512<r(), false>(sum, row, x, end, qPlain);
                else if (oneMultiply) x = TentRowSlideAVX512<r(), true>(sum, row, x, end, qOne);
                else x = TentRowSlideAVX512<r(), true>(sum, row, x, end, qPlain);
            });
    }
    // Pixel x's window starts at padded pixel x.
    widen(x, padded);
    fromWords(x, vectorEnd);
    _mm256_zeroupper();
    x = vectorEnd;
    if (x == 0) {
        TentRowAt(sum, row, 0, R, G);
        x = 1;
    }
    TentRowScalar(sum, row, n, R, G, x);
}

#endif

// The portable forms take the plain factors.
void OutPortable(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N) { OutSSE(sum, out, n, PlainFactor(N)); }
void TentStepPortable(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                      const uint8_t* c, const uint8_t* l, int32_t n, int64_t G) {
    TentStepSSE(sum, right, left, parts, e, c, l, n, PlainFactor(G));
}
void TentRowPortable(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G) {
    TentRowSSE(sum, parts, row, n, R, PlainFactor(G));
}

// The portable form has no stores around the cache: its streamed output is
// its plain one.
const WordKernels kPortable{&AddSSE,      &StepSSE,   &OutPortable,      &OutPortable,
                            &OutLanesSSE, &BoxRowSSE, &TentStepPortable, &TentRowPortable};
#if KIV_HAVE_AVX2_PATH
const WordKernels kAVX2{&AddAVX2,      &StepAVX2,   &OutAVX2,      &OutStreamedAVX2,
                        &OutLanesAVX2, &BoxRowAVX2, &TentStepAVX2, &TentRowAVX2};
const WordKernels kAVX512{&AddAVX2,      &StepAVX2,   &OutAVX512,      &OutStreamedAVX512,
                          &OutLanesAVX2, &BoxRowAVX2, &TentStepAVX512, &TentRowAVX512};
#endif

}  // namespace

int64_t WithOneMultiply(int64_t factor, int64_t largest) {
    if (factor <= 0 || factor >= (int64_t(1) << 30) || largest <= 0 || largest >= (int64_t(1) << 16)) return factor;
    const auto exact = [&](int64_t s) { return (factor * s + (int64_t(1) << 29)) >> 30; };
    const int64_t top = exact(largest);
    for (int32_t b = 14; b >= 1; --b) {
        const int64_t near = ((factor << b) + (int64_t(1) << 13)) >> 14;
        for (const int64_t M : {near, near - 1, near + 1}) {
            if (M <= 0 || M >= (int64_t(1) << 16)) continue;
            const auto one = [&](int64_t s) { return (((s * M) >> 16) + (int64_t(1) << (b - 1))) >> b; };
            // Both are monotone and the exact one grows by at most 1 a
            // step (factor < 2^30): they agree everywhere when they agree
            // at the last value and on both sides of each step.
            bool same = one(largest) == top;
            for (int64_t v = 1; same && v <= top; ++v) {
                const int64_t s = ((v << 30) - (int64_t(1) << 29) + factor - 1) / factor;  // the first of v
                if (s > largest) break;
                same = one(s) == v && one(s - 1) == v - 1;
            }
            if (same) return factor | int64_t(1) << 62 | int64_t(b) << 48 | M << 32;
        }
    }
    return factor;
}

const WordKernels& WordKernelsFor(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512 && kivsimd::ProcessorHasAVX512BW()) return kAVX512;
    if (kivsimd::UsesAVX2(path)) return kAVX2;
#endif
    (void)path;
    return kPortable;
}

const WordKernels& ActiveWordKernels() { return WordKernelsFor(kivsimd::ActiveKernelPath()); }

}  // namespace blur

KIV_END_DEPTH

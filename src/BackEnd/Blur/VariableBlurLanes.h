// The packed rows of the variable-radius blurs on vector lanes: one pixel at
// a time, its two whole-radius queries side by side (the four channels of
// each a lane), the same double division and rounding as the scalar form
// and the interpolation in 32-bit words.  Included by the lane files between
// their target markers; Lanes gives the width-specific steps.
#pragma once
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "BackEnd/Blur/VariableBlur.h"

KIV_BEGIN_DEPTH
namespace varblurlanes {

// The packed box sum (four words) of (2u + 1) x (2v + 1) around (Y, X).
inline __m128i BoxSum(const uint32_t* table, size_t rowWords, int32_t X, int32_t Y, int32_t u, int32_t v) {
    const uint32_t* hi = table + size_t(Y + v) * rowWords;
    const uint32_t* lo = table + size_t(Y - v - 1) * rowWords;
    const size_t right = 4 * size_t(X + u), left = 4 * size_t(X - u - 1);
    const auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(hi + right), at(hi + left)), at(lo + right)), at(lo + left));
}

// The packed tent sum: the second difference over +-l, +-m around (f, e).
inline __m128i TentSum(const uint32_t* table, size_t rowWords, int32_t e, int32_t f, int32_t l, int32_t m) {
    const uint32_t* r0 = table + size_t(f - m) * rowWords;
    const uint32_t* r1 = table + size_t(f) * rowWords;
    const uint32_t* r2 = table + size_t(f + m) * rowWords;
    const size_t c0 = 4 * size_t(e - l), c1 = 4 * size_t(e), c2 = 4 * size_t(e + l);
    const auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i corners = _mm_add_epi32(_mm_add_epi32(at(r0 + c0), at(r0 + c2)), _mm_add_epi32(at(r2 + c0), at(r2 + c2)));
    const __m128i sides = _mm_add_epi32(_mm_add_epi32(at(r0 + c1), at(r2 + c1)), _mm_add_epi32(at(r1 + c0), at(r1 + c2)));
    return _mm_add_epi32(_mm_sub_epi32(corners, _mm_slli_epi32(sides, 1)), _mm_slli_epi32(at(r1 + c1), 2));
}

// Lanes: static __m256i Rounded(__m128i sumA, double areaA, __m128i sumB,
// double areaB) answers the rounded averages of query a (low half) and b.
template <class Lanes>
void PackedRow(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
               const int32_t* ry16, int32_t n, int32_t* lerped) {
    const size_t rowWords = 4 * size_t(v.tableWidth);
    const int32_t yc = std::clamp(y, 0, std::max(v.height - 1, 0));
    const int32_t xLast = std::max(v.width - 1, 0);
    for (int32_t k = 0; k < n; ++k) {
        const int64_t d = std::min<int64_t>(2 * v.limitX, std::max(rx16[k], 0));
        const int64_t e = std::min<int64_t>(2 * v.limitY, std::max(ry16[k], 0));
        const int32_t rx = int32_t(d >> 16), ry = int32_t(e >> 16);
        const int32_t x = std::clamp(xs[k], 0, xLast);
        __m256i q;
        if (v.triangle) {
            const int32_t la = std::clamp(rx + 1, 1, v.padX - 1), ma = std::clamp(ry + 1, 1, v.padY - 1);
            const int32_t lb = std::clamp(rx + 2, 1, v.padX - 1), mb = std::clamp(ry + 2, 1, v.padY - 1);
            const int32_t ex = x + v.padX - 1, fy = yc + v.padY - 1;
            q = Lanes::Rounded(TentSum(v.table, rowWords, ex, fy, la, ma), double(la) * double(la) * double(ma) * double(ma),
                               TentSum(v.table, rowWords, ex, fy, lb, mb), double(lb) * double(lb) * double(mb) * double(mb));
        } else {
            const int32_t ua = std::clamp(rx, 0, v.padX - 1), va = std::clamp(ry, 0, v.padY - 1);
            const int32_t ub = std::clamp(rx + 1, 0, v.padX - 1), vb = std::clamp(ry + 1, 0, v.padY - 1);
            const int32_t X = x + v.padX, Y = yc + v.padY;
            q = Lanes::Rounded(BoxSum(v.table, rowWords, X, Y, ua, va), double(2 * ua + 1) * double(2 * va + 1),
                               BoxSum(v.table, rowWords, X, Y, ub, vb), double(2 * ub + 1) * double(2 * vb + 1));
        }
        const int32_t t = int32_t(((d & 0xFFFF) + (e & 0xFFFF)) >> 1);
        const __m128i a = _mm256_castsi256_si128(q), b = _mm256_extracti128_si256(q, 1);
        // |t (b - a)| < 2^31: t < 2^16 and |b - a| <= white <= 2^15.
        const __m128i step = _mm_srai_epi32(_mm_mullo_epi32(_mm_set1_epi32(t), _mm_sub_epi32(b, a)), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lerped + 4 * size_t(k)), _mm_add_epi32(a, step));
    }
}

}  // namespace varblurlanes
KIV_END_DEPTH

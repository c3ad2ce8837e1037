// The packed rows of the variable-radius blurs on vector lanes.  The
// queries of eight pixels (clamps, table offsets, weights) are worked out
// side by side, then each pixel's two whole-radius queries are summed and
// divided side by side (the four channels of each a lane), the rounded
// quotient of the scalar form, and interpolated in 32-bit words.  Included
// by the lane files between their target markers (everything here has
// internal linkage, so each path keeps its own instructions); Lanes gives
// the width-specific steps.
//
// The quotient without a division a pixel.  The scalar form rounds
// t = fl(fl(s / a) + 0.5) and truncates it (then limits it to white).  With
// N = 2s + a and D = 2a that is floor(N / D): where N / D is whole, s / a is
// a half, exact in doubles, and so is t; elsewhere N / D is at least 1 / D
// (> 2^-27) from a whole number while the two roundings move t by less than
// 2^-36 (N / D <= white + 1/2 <= 2^15 + 1).  The lanes take
// q = floor(N * fl(1 / D)), within one of floor(N / D) for the same
// reasons, and correct it by one where q D > N or (q + 1) D <= N; N < 2^34
// and q D < 2^42 are exact in doubles.  The reciprocals come eight at a
// time with the offsets (one pixel at a time, a weight's reciprocal is kept
// while the next pixel's weight is the same: a row's radii change slowly).
//
// Eight pixels at a time (VariableBlurBlocks) the same quotient comes from
// single floats and 32-bit words, both queries of a pixel in one register
// of eight.  fl(s) fl(1 / fl(a)) is within 4 * 2^-24 of s / a relatively,
// so less than 2^-7 from it (s / a <= white <= 2^15), and adding the half
// moves it by less than 2^-8 more: the truncation q of fl(e + 0.5) is
// within one of floor(N / D).  The remainder N - q D, a small number
// (-D <= N - q D < 2D, and D = 2a < 2^31 / 4 wherever the tables are
// packed), is exact in words modulo 2^32 even where N passes 2^32, and
// says which way to correct q.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>

#include <immintrin.h>

#include "BackEnd/Blur/VariableBlur.h"

KIV_BEGIN_DEPTH
namespace varblurlanes {
namespace {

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

// The reciprocal 1 / (2 area) of the last weight asked for.
struct Reciprocal {
    double area = -1.0;
    double inverse = 0.0;
    double Of(double a) {
        if (a != area) {
            area = a;
            inverse = 1.0 / (2.0 * a);
        }
        return inverse;
    }
};

// Lerps the rounded averages q (query a low, b high) by t into four words.
inline void StoreLerped(__m256i q, int32_t t, int32_t* out) {
    const __m128i a = _mm256_castsi256_si128(q), b = _mm256_extracti128_si256(q, 1);
    // |t (b - a)| < 2^31: t < 2^16 and |b - a| <= white <= 2^15.
    const __m128i step = _mm_srai_epi32(_mm_mullo_epi32(_mm_set1_epi32(t), _mm_sub_epi32(b, a)), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(a, step));
}

// Lanes: static __m256i Rounded(__m128i sumA, double areaA, double inverseA,
// __m128i sumB, double areaB, double inverseB) answers the rounded averages
// of query a (low half) and b, inverse being 1 / (2 area).  PackedPixels
// does pixels from..to - 1 of a row one at a time.
template <class Lanes>
void PackedPixels(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
                  const int32_t* ry16, int32_t from, int32_t to, int32_t* lerped) {
    const size_t rowWords = 4 * size_t(v.tableWidth);
    const int32_t yc = std::clamp(y, 0, std::max(v.height - 1, 0));
    const int32_t xLast = std::max(v.width - 1, 0);
    Reciprocal inverseA, inverseB;
    for (int32_t k = from; k < to; ++k) {
        const int64_t d = std::min<int64_t>(2 * v.limitX, std::max(rx16[k], 0));
        const int64_t e = std::min<int64_t>(2 * v.limitY, std::max(ry16[k], 0));
        const int32_t rx = int32_t(d >> 16), ry = int32_t(e >> 16);
        const int32_t x = std::clamp(xs[k], 0, xLast);
        __m256i q;
        if (v.triangle) {
            const int32_t la = std::clamp(rx + 1, 1, v.padX - 1), ma = std::clamp(ry + 1, 1, v.padY - 1);
            const int32_t lb = std::clamp(rx + 2, 1, v.padX - 1), mb = std::clamp(ry + 2, 1, v.padY - 1);
            const int32_t ex = x + v.padX - 1, fy = yc + v.padY - 1;
            const double areaA = double(la) * double(la) * double(ma) * double(ma);
            const double areaB = double(lb) * double(lb) * double(mb) * double(mb);
            q = Lanes::Rounded(TentSum(v.table, rowWords, ex, fy, la, ma), areaA, inverseA.Of(areaA),
                               TentSum(v.table, rowWords, ex, fy, lb, mb), areaB, inverseB.Of(areaB));
        } else {
            const int32_t ua = std::clamp(rx, 0, v.padX - 1), va = std::clamp(ry, 0, v.padY - 1);
            const int32_t ub = std::clamp(rx + 1, 0, v.padX - 1), vb = std::clamp(ry + 1, 0, v.padY - 1);
            const int32_t X = x + v.padX, Y = yc + v.padY;
            const double areaA = double(2 * ua + 1) * double(2 * va + 1);
            const double areaB = double(2 * ub + 1) * double(2 * vb + 1);
            q = Lanes::Rounded(BoxSum(v.table, rowWords, X, Y, ua, va), areaA, inverseA.Of(areaA),
                               BoxSum(v.table, rowWords, X, Y, ub, vb), areaB, inverseB.Of(areaB));
        }
        StoreLerped(q, int32_t(((d & 0xFFFF) + (e & 0xFFFF)) >> 1), lerped + 4 * size_t(k));
    }
}

// Eight pixels' queries worked out side by side: the word offsets of the
// table rows and columns each query reads (box: the rows Y + v and
// Y - v - 1, the columns X + u and X - u - 1; tent: f - m, f, f + m and
// e - l, e, e + l), its weight and 1 / weight, and the interpolation
// step; query 0 is the whole radius below, 1 the one above.
struct Block {
    alignas(32) int32_t rows[2][3][8];
    alignas(32) int32_t cols[2][3][8];
    alignas(32) int32_t area[2][8];
    alignas(32) float inverse[2][8];  // fl(1 / fl(area))
    alignas(32) int32_t t[8];
};

// Block for pixels xs[0..7] of row yc (already limited to the source), the
// scalar form's clamps lane by lane; the offsets fit 32 bits (the caller
// checks the table's size).
template <bool kTriangle>
inline void PrepareBlock(const VariablePWBlur::PackedView& v, int32_t yc, const int32_t* xs, const int32_t* rx16,
                         const int32_t* ry16, Block& b) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    // Beyond 2^31 the limit cannot bind: the radii are 32-bit words.
    const __m256i limitX = _mm256_set1_epi32(int32_t(std::min<int64_t>(2 * v.limitX, INT32_MAX)));
    const __m256i limitY = _mm256_set1_epi32(int32_t(std::min<int64_t>(2 * v.limitY, INT32_MAX)));
    const __m256i d = _mm256_min_epi32(limitX, _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rx16)), zero));
    const __m256i e = _mm256_min_epi32(limitY, _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ry16)), zero));
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.t), _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(d, low), _mm256_and_si256(e, low)), 1));
    const __m256i rx = _mm256_srli_epi32(d, 16), ry = _mm256_srli_epi32(e, 16);
    const __m256i x = _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs)), zero), _mm256_set1_epi32(std::max(v.width - 1, 0)));
    const __m256i rowWords = _mm256_set1_epi32(4 * v.tableWidth);
    const __m256i topX = _mm256_set1_epi32(v.padX - 1), topY = _mm256_set1_epi32(v.padY - 1);
    for (int32_t q = 0; q < 2; ++q) {
        __m256i area;
        if constexpr (kTriangle) {
            const __m256i add = _mm256_set1_epi32(q + 1);
            const __m256i l = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(rx, add), one), topX);
            const __m256i m = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(ry, add), one), topY);
            const __m256i ex = _mm256_add_epi32(x, topX);
            const __m256i fy = _mm256_set1_epi32(yc + v.padY - 1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][0]), _mm256_mullo_epi32(_mm256_sub_epi32(fy, m), rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][1]), _mm256_mullo_epi32(fy, rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][2]), _mm256_mullo_epi32(_mm256_add_epi32(fy, m), rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.cols[q][0]), _mm256_slli_epi32(_mm256_sub_epi32(ex, l), 2));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.cols[q][1]), _mm256_slli_epi32(ex, 2));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.cols[q][2]), _mm256_slli_epi32(_mm256_add_epi32(ex, l), 2));
            // l^2 m^2 < 2^32 / white: a word.
            const __m256i lm = _mm256_mullo_epi32(l, m);
            area = _mm256_mullo_epi32(lm, lm);
        } else {
            const __m256i add = _mm256_set1_epi32(q);
            const __m256i u = _mm256_min_epi32(_mm256_add_epi32(rx, add), topX);
            const __m256i w = _mm256_min_epi32(_mm256_add_epi32(ry, add), topY);
            const __m256i X = _mm256_add_epi32(x, _mm256_set1_epi32(v.padX));
            const __m256i Y = _mm256_set1_epi32(yc + v.padY);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][0]), _mm256_mullo_epi32(_mm256_add_epi32(Y, w), rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][1]), _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Y, w), one), rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.cols[q][0]), _mm256_slli_epi32(_mm256_add_epi32(X, u), 2));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.cols[q][1]), _mm256_slli_epi32(_mm256_sub_epi32(_mm256_sub_epi32(X, u), one), 2));
            // (2u + 1)(2w + 1) < 2^32 / white: a word.
            const __m256i twoU = _mm256_add_epi32(_mm256_add_epi32(u, u), one);
            const __m256i twoW = _mm256_add_epi32(_mm256_add_epi32(w, w), one);
            area = _mm256_mullo_epi32(twoU, twoW);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(b.area[q]), area);
        _mm256_store_ps(b.inverse[q], _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(area)));
    }
}

// The rounded averages of both queries of a pixel (a low, b high) in single
// floats and words (see the head of this file), limited to white as the
// scalar Rounded is.
inline __m256i RoundedFloat(__m128i sumA, __m128i sumB, const Block& b, int32_t p) {
    const __m256i s = _mm256_set_m128i(sumB, sumA);
    const __m256i area = _mm256_set_m128i(_mm_set1_epi32(b.area[1][p]), _mm_set1_epi32(b.area[0][p]));
    const __m256 inverse = _mm256_set_m128(_mm_set1_ps(b.inverse[1][p]), _mm_set1_ps(b.inverse[0][p]));
    // The sums as unsigned words: their halves are exact floats.
    const __m256 high = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(s, 16)), _mm256_set1_ps(65536.0f));
    const __m256 sf = _mm256_add_ps(high, _mm256_cvtepi32_ps(_mm256_and_si256(s, _mm256_set1_epi32(0xFFFF))));
    __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sf, inverse), _mm256_set1_ps(0.5f)));
    const __m256i n = _mm256_add_epi32(_mm256_add_epi32(s, s), area);  // modulo 2^32
    const __m256i d = _mm256_add_epi32(area, area);
    const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    q = _mm256_add_epi32(q, _mm256_srai_epi32(r, 31));                  // r < 0: one less
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));  // r >= D: one more
    return _mm256_min_epi32(q, _mm256_set1_epi32(kWhite));
}

template <class Lanes, bool kTriangle>
void PackedBlocks(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
                  const int32_t* ry16, int32_t n, int32_t* lerped) {
    const int32_t yc = std::clamp(y, 0, std::max(v.height - 1, 0));
    const uint32_t* table = v.table;
    const auto at = [table](int32_t row, int32_t col) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + size_t(uint32_t(row)) + size_t(uint32_t(col))));
    };
    Block b;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        PrepareBlock<kTriangle>(v, yc, xs + k, rx16 + k, ry16 + k, b);
        for (int32_t p = 0; p < 8; ++p) {
            // Both sums stay in registers (a loop over the two queries kept
            // them on the stack, and the wide read of two narrow stores
            // waited for them).
            const auto sum = [&](int32_t q) {
                const int32_t r0 = b.rows[q][0][p], r1 = b.rows[q][1][p];
                const int32_t c0 = b.cols[q][0][p], c1 = b.cols[q][1][p];
                if constexpr (kTriangle) {
                    const int32_t r2 = b.rows[q][2][p], c2 = b.cols[q][2][p];
                    const __m128i corners = _mm_add_epi32(_mm_add_epi32(at(r0, c0), at(r0, c2)), _mm_add_epi32(at(r2, c0), at(r2, c2)));
                    const __m128i sides = _mm_add_epi32(_mm_add_epi32(at(r0, c1), at(r2, c1)), _mm_add_epi32(at(r1, c0), at(r1, c2)));
                    return _mm_add_epi32(_mm_sub_epi32(corners, _mm_slli_epi32(sides, 1)), _mm_slli_epi32(at(r1, c1), 2));
                } else {
                    return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(r0, c0), at(r0, c1)), at(r1, c0)), at(r1, c1));
                }
            };
            const __m128i sumA = sum(0), sumB = sum(1);
            StoreLerped(RoundedFloat(sumA, sumB, b, p), b.t[p], lerped + 4 * size_t(k + p));
        }
    }
    PackedPixels<Lanes>(v, y, xs, rx16, ry16, k, n, lerped);
}

// The straight pixels of lerped premultiplied words (b, g, r, a; alpha h):
// colour c * white / h truncated and limited to white, all clear where
// h <= 0, as the division table (8 bits) and the 16-bit quotient give them.
// At 8 bits fl(255 c / h) is within 2^-24 * 255 of 255 c / h, which is whole
// or at least 1 / h >= 1 / 255 from a whole number, so its truncation is
// the quotient's; at 16 bits doubles hold 2^15 c exactly and miss c 2^15 / h
// by 2^-38 at most (against 1 / h >= 2^-15).  Pixels in pairs; answers how
// many it did (the caller finishes an odd last one).
inline int32_t FinishPairs(const int32_t* lerped, int32_t n, Pixel* out) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), white = _mm256_set1_epi32(kWhite);
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lerped + 4 * size_t(k)));
        const __m256i h = _mm256_shuffle_epi32(w, 0xFF);
        const __m256i denominator = _mm256_max_epi32(h, one);
        __m256i q;
        if constexpr (kIs16Bit) {
            const auto half = [](__m128i c, __m128i d) {
                const __m256d x = _mm256_mul_pd(_mm256_cvtepi32_pd(c), _mm256_set1_pd(double(kWhite)));
                return _mm256_cvttpd_epi32(_mm256_div_pd(x, _mm256_cvtepi32_pd(d)));
            };
            q = _mm256_set_m128i(half(_mm256_extracti128_si256(w, 1), _mm256_extracti128_si256(denominator, 1)),
                                 half(_mm256_castsi256_si128(w), _mm256_castsi256_si128(denominator)));
        } else {
            const __m256 x = _mm256_cvtepi32_ps(_mm256_mullo_epi32(w, white));
            q = _mm256_cvttps_epi32(_mm256_div_ps(x, _mm256_cvtepi32_ps(denominator)));
        }
        q = _mm256_min_epi32(q, white);
        q = _mm256_blend_epi32(q, h, 0x88);                       // the alpha lanes are h
        q = _mm256_and_si256(q, _mm256_cmpgt_epi32(h, zero));     // h <= 0: clear
        const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
        const __m128i words = _mm_packus_epi32(lo, hi);  // eight channels of 16 bits
        if constexpr (kIs16Bit) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), words);
        else _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
    }
    return k;
}

template <class Lanes>
void PackedRow(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
               const int32_t* ry16, int32_t n, int32_t* lerped) {
    // Eight at a time where every word offset of the tables fits 31 bits.
    const bool small = 4.0 * double(v.tableWidth) * (double(v.height) + 2.0 * double(v.padY)) < 2147483648.0;
    if (!small) PackedPixels<Lanes>(v, y, xs, rx16, ry16, 0, n, lerped);
    else if (v.triangle) PackedBlocks<Lanes, true>(v, y, xs, rx16, ry16, n, lerped);
    else PackedBlocks<Lanes, false>(v, y, xs, rx16, ry16, n, lerped);
}

}  // namespace
}  // namespace varblurlanes
KIV_END_DEPTH

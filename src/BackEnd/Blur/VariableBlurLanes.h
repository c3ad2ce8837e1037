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
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <type_traits>

#include <immintrin.h>

#include "BackEnd/Blur/VariableBlur.h"

KIV_BEGIN_DEPTH
namespace varblurlanes {
namespace {

// The packed box sum (four words) of (2u + 1) x (2v + 1) around (Y, X).
inline __m128i BoxSum(const VariablePWBlur::PackedView& view, int32_t X, int32_t Y, int32_t u, int32_t v) {
    const uint32_t* hi = view.table + view.RowOffset(Y + v);
    const uint32_t* lo = view.table + view.RowOffset(Y - v - 1);
    const size_t right = 4 * size_t(X + u), left = 4 * size_t(X - u - 1);
    const auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(hi + right), at(hi + left)), at(lo + right)), at(lo + left));
}

// The packed tent sum: the second difference over +-l, +-m around (f, e).
inline __m128i TentSum(const VariablePWBlur::PackedView& view, int32_t e, int32_t f, int32_t l, int32_t m) {
    const uint32_t* r0 = view.table + view.RowOffset(f - m);
    const uint32_t* r1 = view.table + view.RowOffset(f);
    const uint32_t* r2 = view.table + view.RowOffset(f + m);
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
            const int32_t ex = x + v.padX - 1 - v.colBase, fy = yc + v.padY - 1;
            const double areaA = double(la) * double(la) * double(ma) * double(ma);
            const double areaB = double(lb) * double(lb) * double(mb) * double(mb);
            q = Lanes::Rounded(TentSum(v, ex, fy, la, ma), areaA, inverseA.Of(areaA), TentSum(v, ex, fy, lb, mb), areaB,
                               inverseB.Of(areaB));
        } else {
            const int32_t ua = std::clamp(rx, 0, v.padX - 1), va = std::clamp(ry, 0, v.padY - 1);
            const int32_t ub = std::clamp(rx + 1, 0, v.padX - 1), vb = std::clamp(ry + 1, 0, v.padY - 1);
            const int32_t X = x + v.padX - v.colBase, Y = yc + v.padY;
            const double areaA = double(2 * ua + 1) * double(2 * va + 1);
            const double areaB = double(2 * ub + 1) * double(2 * vb + 1);
            q = Lanes::Rounded(BoxSum(v, X, Y, ua, va), areaA, inverseA.Of(areaA), BoxSum(v, X, Y, ub, vb), areaB,
                               inverseB.Of(areaB));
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

// The word offsets of eight table rows: row + toSlot, less slots where
// past lastSlot, times rowWords.
inline __m256i RowOffsets(__m256i row, __m256i toSlot, __m256i slots, __m256i lastSlot, __m256i rowWords) {
    const __m256i s = _mm256_add_epi32(row, toSlot);
    return _mm256_mullo_epi32(_mm256_sub_epi32(s, _mm256_and_si256(_mm256_cmpgt_epi32(s, lastSlot), slots)), rowWords);
}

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
    const __m256i toColumn = _mm256_set1_epi32(v.padX - 1 - v.colBase);  // tent: e = x + this
    // Table rows to word offsets (in a window, to their places in it).
    const __m256i toSlot = _mm256_set1_epi32(v.ringRows > 0 ? v.ringSlot - v.ringRow : 0);
    const __m256i slots = _mm256_set1_epi32(v.ringRows > 0 ? v.ringRows : INT32_MAX);
    const __m256i lastSlot = _mm256_sub_epi32(slots, one);
    for (int32_t q = 0; q < 2; ++q) {
        __m256i area;
        if constexpr (kTriangle) {
            const __m256i add = _mm256_set1_epi32(q + 1);
            const __m256i l = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(rx, add), one), topX);
            const __m256i m = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(ry, add), one), topY);
            const __m256i ex = _mm256_add_epi32(x, toColumn);
            const __m256i fy = _mm256_set1_epi32(yc + v.padY - 1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][0]), RowOffsets(_mm256_sub_epi32(fy, m), toSlot, slots, lastSlot, rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][1]), RowOffsets(fy, toSlot, slots, lastSlot, rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][2]), RowOffsets(_mm256_add_epi32(fy, m), toSlot, slots, lastSlot, rowWords));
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
            const __m256i X = _mm256_add_epi32(x, _mm256_set1_epi32(v.padX - v.colBase));
            const __m256i Y = _mm256_set1_epi32(yc + v.padY);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][0]), RowOffsets(_mm256_add_epi32(Y, w), toSlot, slots, lastSlot, rowWords));
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.rows[q][1]), RowOffsets(_mm256_sub_epi32(_mm256_sub_epi32(Y, w), one), toSlot, slots, lastSlot, rowWords));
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
// scalar Rounded is; inverse is fl(1 / fl(area)).
inline __m256i RoundedFloat(__m128i sumA, __m128i sumB, int32_t areaA, int32_t areaB, float inverseA, float inverseB) {
    const __m256i s = _mm256_set_m128i(sumB, sumA);
    const __m256i area = _mm256_set_m128i(_mm_set1_epi32(areaB), _mm_set1_epi32(areaA));
    const __m256 inverse = _mm256_set_m128(_mm_set1_ps(inverseB), _mm_set1_ps(inverseA));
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

// The sums of query q of pixel p of a block: both stay in registers (a
// loop over the two queries kept them on the stack, and the wide read of
// two narrow stores waited for them).
template <bool kTriangle>
inline __m128i BlockSum(const uint32_t* table, const Block& b, int32_t q, int32_t p) {
    const auto at = [table](int32_t row, int32_t col) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + size_t(uint32_t(row)) + size_t(uint32_t(col))));
    };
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
}

// Eight pixels of a row, each with radii of its own.
template <bool kTriangle>
inline void BlockPixels(const VariablePWBlur::PackedView& v, int32_t yc, const int32_t* xs, const int32_t* rx16,
                        const int32_t* ry16, int32_t* lerped) {
    Block b;
    PrepareBlock<kTriangle>(v, yc, xs, rx16, ry16, b);
    for (int32_t p = 0; p < 8; ++p) {
        const __m128i sumA = BlockSum<kTriangle>(v.table, b, 0, p), sumB = BlockSum<kTriangle>(v.table, b, 1, p);
        StoreLerped(RoundedFloat(sumA, sumB, b.area[0][p], b.area[1][p], b.inverse[0][p], b.inverse[1][p]), b.t[p],
                    lerped + 4 * size_t(p));
    }
}

// Runs: pixels side by side in a row whose whole radii are the same read
// the corners of both queries from the same table rows at consecutive
// columns, so one load takes a corner of several pixels (four words each),
// and the weights and reciprocals are the run's.  Box: at[q][c], corner c
// of query q (hi right, hi left, lo right, lo left) of the run's first
// pixel.  Tent: the rows f - m and f + m of query q (rows[q]) and the row f
// both share (middle), read at the word offsets of columns e - l and e + l
// (cols[q]) and e (centre) for the run's first pixel; a pass along the run
// moves five row pointers, where nine corners a query would not stay in
// registers.
struct RunCorners {
    const uint32_t* at[2][4];
    const uint32_t* rows[2][2];
    const uint32_t* middle;
    size_t cols[2][2];
    size_t centre;
    int32_t area[2];
    float inverse[2];  // fl(1 / fl(area))
    bool exact;        // both quotients need no correction (RoundsWithoutCorrection)
};

// RoundsWithoutCorrection of a box weight, asked once a weight a window.
inline bool ExactArea(const VariablePWBlur::PackedView& v, int32_t area) {
    if (area < 0 || area >= v.exactAreas) return false;
    uint8_t& known = v.exact[area];
    if (known == 0) known = VariablePWBlur::RoundsWithoutCorrection(area) ? 1 : 2;
    return known == 1;
}

// The corners of a run from its first pixel x (in the source) and its whole
// radii rx, ry (at least 0, as the row's limits leave them), with the
// scalar form's clamps; the weights' reciprocals from inverse and exact
// (0 or 1) where given (those of the same radii: they depend on neither x
// nor the row, exact on the weights alone).
template <bool kTriangle>
inline RunCorners MakeRunCorners(const VariablePWBlur::PackedView& v, int32_t x, int32_t yc, int32_t rx, int32_t ry,
                                 const float* inverse = nullptr, int32_t exact = -1) {
    RunCorners c;
#pragma GCC unroll 2
    for (int32_t q = 0; q < 2; ++q) {
        if constexpr (kTriangle) {
            const int32_t l = std::clamp(rx + 1 + q, 1, v.padX - 1), m = std::clamp(ry + 1 + q, 1, v.padY - 1);
            const int32_t e = x + v.padX - 1 - v.colBase, f = yc + v.padY - 1;
            c.rows[q][0] = v.table + v.RowOffset(f - m);
            c.rows[q][1] = v.table + v.RowOffset(f + m);
            c.cols[q][0] = 4 * size_t(e - l);
            c.cols[q][1] = 4 * size_t(e + l);
            if (q == 0) {
                c.middle = v.table + v.RowOffset(f);
                c.centre = 4 * size_t(e);
            }
            const int32_t lm = l * m;
            c.area[q] = lm * lm;
        } else {
            const int32_t u = std::min(rx + q, v.padX - 1), w = std::min(ry + q, v.padY - 1);
            const int32_t X = x + v.padX - v.colBase, Y = yc + v.padY;
            const uint32_t* hi = v.table + v.RowOffset(Y + w);
            const uint32_t* lo = v.table + v.RowOffset(Y - w - 1);
            c.at[q][0] = hi + 4 * size_t(X + u);
            c.at[q][1] = hi + 4 * size_t(X - u - 1);
            c.at[q][2] = lo + 4 * size_t(X + u);
            c.at[q][3] = lo + 4 * size_t(X - u - 1);
            c.area[q] = (2 * u + 1) * (2 * w + 1);
        }
        c.inverse[q] = inverse ? inverse[q] : 1.0f / float(c.area[q]);
    }
    c.exact = exact >= 0 ? exact == 1 : !kTriangle && ExactArea(v, c.area[0]) && ExactArea(v, c.area[1]);
    return c;
}

// W: a vector of W::kPixels pixels (four words each) and its operations.
// The box sum of the corners at (hi right, hi left, lo right, lo left),
// o words along.
template <class W>
inline typename W::I BoxRunSum(const uint32_t* const (&at)[4], size_t o) {
    return W::Add(W::Sub(W::Sub(W::Load(at[0] + o), W::Load(at[1] + o)), W::Load(at[2] + o)), W::Load(at[3] + o));
}

// The tent sum of rows top, middle, bottom at the columns left, centre,
// right (word offsets): corners - 2 sides + 4 middle.
template <class W>
inline typename W::I TentRunSum(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, size_t left,
                                size_t centre, size_t right) {
    const auto corners = W::Add(W::Add(W::Load(top + left), W::Load(top + right)),
                                W::Add(W::Load(bottom + left), W::Load(bottom + right)));
    const auto sides = W::Add(W::Add(W::Load(top + centre), W::Load(bottom + centre)),
                              W::Add(W::Load(middle + left), W::Load(middle + right)));
    const auto m = W::Load(middle + centre);
    return W::Add(W::Sub(corners, W::Add(sides, sides)), W::Add(W::Add(m, m), W::Add(m, m)));
}

// The rounded averages of one query of W::kPixels pixels, as RoundedFloat.
// kExact: a weight for which VariablePWBlur::RoundsWithoutCorrection holds,
// so that the truncation q is floor(N / D) itself for every sum the weight
// can have (all of 0 .. white * weight), and the remainder is not needed.
// Nor is the limit: the sum of a box of that weight is at most white times
// it (every table word a premultiplied channel), and the check found the
// same single-float steps giving white at white times the weight and not
// going down as the sum grows, so q is white at most.
// Such a sum is also below 2^31 (white * kLargestExactArea is 2^29 at most),
// so the words convert as signed ones: the same rounded float as the
// unsigned conversion of the same whole number.
template <class W, bool kExact>
inline typename W::I RunQuotient(typename W::I s, typename W::I area, typename W::I d, typename W::I dLess1,
                                 typename W::F inverse) {
    static_assert(int64_t(kWhite) * VariablePWBlur::kLargestExactArea < (int64_t(1) << 31));
    if constexpr (kExact) return W::Truncate(W::AddF(W::MulF(W::ToFloatSigned(s), inverse), W::SetF(0.5f)));
    auto q = W::Truncate(W::AddF(W::MulF(W::ToFloat(s), inverse), W::SetF(0.5f)));
    const auto n = W::Add(W::Add(s, s), area);  // modulo 2^32
    const auto r = W::Sub(n, W::Mul(q, d));
    return W::Min(W::Correct(q, r, dLess1), W::Set(kWhite));
}

// Pixels j.. of a run of count, W::kPixels at a time: answers where it
// stopped.  Where fewer than W::kPixels are left after the last step, a
// step of the run's last W::kPixels finishes it (its first pixels again:
// each pixel's words depend on that pixel alone, so the same words).
// kRows: the runs of rows y .. y + kRows - 1 with the same pixels (box
// only), c[r] and lerped[r] row y + r's, step by step down the rows: the
// rows' corners share their lines (the upper query's rows of one row are
// the lower query's of the next), which the loads then find still near.
template <class W, bool kTriangle, bool kExact, int32_t kRows = 1>
inline int32_t RunPart(const RunCorners* cs, int32_t j, int32_t count, const int32_t* t, int32_t* const* lerpedRows) {
    static_assert(kRows == 1 || !kTriangle);
    const RunCorners& c = cs[0];
    int32_t* const lerped = lerpedRows[0];
    if (j + W::kPixels > count) return j;
    const auto areaA = W::Set(c.area[0]), areaB = W::Set(c.area[1]);
    const auto dA = W::Add(areaA, areaA), dB = W::Add(areaB, areaB);
    const auto one = W::Set(1);
    const auto dLess1A = W::Sub(dA, one), dLess1B = W::Sub(dB, one);
    const auto inverseA = W::SetF(c.inverse[0]), inverseB = W::SetF(c.inverse[1]);
    // |t (b - a)| < 2^31: t < 2^16 and |b - a| <= white <= 2^15.
    const auto store = [&](int32_t at, typename W::I a, typename W::I b, int32_t* to = nullptr) {
        W::Store((to ? to : lerped) + 4 * size_t(at), W::Add(a, W::Srai16(W::Mul(W::Expand(t + at), W::Sub(b, a)))));
    };
    if constexpr (kTriangle) {
        // The rows move along the run; the columns' offsets stay.
        const size_t o = 4 * size_t(j);
        const uint32_t *topA = c.rows[0][0] + o, *bottomA = c.rows[0][1] + o, *middle = c.middle + o;
        const uint32_t *topB = c.rows[1][0] + o, *bottomB = c.rows[1][1] + o;
        const size_t leftA = c.cols[0][0], rightA = c.cols[0][1], leftB = c.cols[1][0], rightB = c.cols[1][1];
        const size_t centre = c.centre;
        constexpr size_t kStep = 4 * size_t(W::kPixels);
        for (; j + W::kPixels <= count; j += W::kPixels) {
            const auto a = RunQuotient<W, kExact>(TentRunSum<W>(topA, middle, bottomA, leftA, centre, rightA), areaA, dA,
                                                  dLess1A, inverseA);
            const auto b = RunQuotient<W, kExact>(TentRunSum<W>(topB, middle, bottomB, leftB, centre, rightB), areaB, dB,
                                                  dLess1B, inverseB);
            store(j, a, b);
            topA += kStep, bottomA += kStep, middle += kStep, topB += kStep, bottomB += kStep;
        }
        if (j < count) {
            const size_t back = 4 * size_t(j + W::kPixels - count);
            topA -= back, bottomA -= back, middle -= back, topB -= back, bottomB -= back;
            const auto a = RunQuotient<W, kExact>(TentRunSum<W>(topA, middle, bottomA, leftA, centre, rightA), areaA, dA,
                                                  dLess1A, inverseA);
            const auto b = RunQuotient<W, kExact>(TentRunSum<W>(topB, middle, bottomB, leftB, centre, rightB), areaB, dB,
                                                  dLess1B, inverseB);
            store(count - W::kPixels, a, b);
            j = count;
        }
    } else {
        // The corners held here: a store to the words out may not be
        // proven apart from c, which would have them loaded again each
        // step.
        const uint32_t* a[kRows][4];
        const uint32_t* b[kRows][4];
        int32_t* to[kRows];
        for (int32_t r = 0; r < kRows; ++r) {
            for (int32_t k = 0; k < 4; ++k) a[r][k] = cs[r].at[0][k], b[r][k] = cs[r].at[1][k];
            to[r] = lerpedRows[r];
        }
        const auto step = [&](int32_t at) {
            const size_t o = 4 * size_t(at);
#pragma GCC unroll 4
            for (int32_t r = 0; r < kRows; ++r)
                store(at, RunQuotient<W, kExact>(BoxRunSum<W>(a[r], o), areaA, dA, dLess1A, inverseA),
                      RunQuotient<W, kExact>(BoxRunSum<W>(b[r], o), areaB, dB, dLess1B, inverseB), to[r]);
        };
        for (; j + W::kPixels <= count; j += W::kPixels) step(j);
        if (j < count) {
            step(count - W::kPixels);
            j = count;
        }
    }
    return j;
}

// Two pixels (eight words) a vector.
struct Words256 {
    using I = __m256i;
    using F = __m256;
    static constexpr int32_t kPixels = 2;
    static I Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I Set(int32_t v) { return _mm256_set1_epi32(v); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I Mul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
    static I Srai16(I a) { return _mm256_srai_epi32(a, 16); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static I Truncate(F a) { return _mm256_cvttps_epi32(a); }
    // Words below 2^31.
    static F ToFloatSigned(I s) { return _mm256_cvtepi32_ps(s); }
    // Unsigned words: their halves are exact floats.
    static F ToFloat(I s) {
        const __m256 high = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(s, 16)), _mm256_set1_ps(65536.0f));
        return _mm256_add_ps(high, _mm256_cvtepi32_ps(_mm256_and_si256(s, _mm256_set1_epi32(0xFFFF))));
    }
    // r < 0: one less; r >= D: one more.
    static I Correct(I q, I r, I dLess1) {
        return _mm256_sub_epi32(_mm256_add_epi32(q, _mm256_srai_epi32(r, 31)), _mm256_cmpgt_epi32(r, dLess1));
    }
    // Each of two interpolation steps to the four words of its pixel.
    static I Expand(const int32_t* t) {
        return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t))),
                                           _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    }
};

// The last pixel j of a run, both queries in one register.
template <bool kTriangle>
inline void LastRunPixel(const RunCorners& c, int32_t j, const int32_t* t, int32_t* lerped) {
    {
        const size_t o = 4 * size_t(j);
        const auto at = [&](int32_t q, int32_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.at[q][k] + o));
        };
        const auto sum = [&](int32_t q) {
            if constexpr (kTriangle) {
                const auto word = [&](const uint32_t* row, size_t column) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + o + column));
                };
                const uint32_t *top = c.rows[q][0], *bottom = c.rows[q][1], *middle = c.middle;
                const size_t left = c.cols[q][0], right = c.cols[q][1], centre = c.centre;
                const __m128i corners = _mm_add_epi32(_mm_add_epi32(word(top, left), word(top, right)),
                                                      _mm_add_epi32(word(bottom, left), word(bottom, right)));
                const __m128i sides = _mm_add_epi32(_mm_add_epi32(word(top, centre), word(bottom, centre)),
                                                    _mm_add_epi32(word(middle, left), word(middle, right)));
                return _mm_add_epi32(_mm_sub_epi32(corners, _mm_slli_epi32(sides, 1)), _mm_slli_epi32(word(middle, centre), 2));
            } else {
                return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(q, 0), at(q, 1)), at(q, 2)), at(q, 3));
            }
        };
        const __m128i sumA = sum(0), sumB = sum(1);
        StoreLerped(RoundedFloat(sumA, sumB, c.area[0], c.area[1], c.inverse[0], c.inverse[1]), t[j], lerped + o);
    }
}

// A run of count pixels: Wide's vectors, then narrower ones, then a last
// pixel with both queries in one register.
template <class Wide, bool kTriangle, int32_t kRows = 1>
inline void RunPixels(const RunCorners* cs, int32_t count, const int32_t* t, int32_t* const* lerpedRows) {
    const auto part = [&](auto vector, int32_t from) {
        using W = typename decltype(vector)::type;
        return cs[0].exact ? RunPart<W, kTriangle, true, kRows>(cs, from, count, t, lerpedRows)
                           : RunPart<W, kTriangle, false, kRows>(cs, from, count, t, lerpedRows);
    };
    int32_t j = part(std::type_identity<Wide>{}, 0);
    if constexpr (Wide::kPixels > 2) j = part(std::type_identity<Words256>{}, j);
    if (j < count)
        for (int32_t r = 0; r < kRows; ++r) LastRunPixel<kTriangle>(cs[r], j, t, lerpedRows[r]);
}

inline __m256i LoadEight(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The plan of pixels cx[0..m-1] (see VariablePWBlur::PlanChunk) but the
// runs' reciprocals: their whole radii and interpolation steps as the scalar
// form limits them, and bit k of same: pixel k continues the run of pixel
// k - 1 (the same whole radii, the next column, both inside the source).
__attribute__((always_inline)) inline void PlanPixels(const int32_t* cx, const int32_t* rx16, const int32_t* ry16,
                                                     int32_t m, int32_t limitX, int32_t limitY, int32_t xLast,
                                                     VariablePWBlur::PlanChunk& p) {
    int32_t k = 0;
    const __m256i zero = _mm256_setzero_si256(), low = _mm256_set1_epi32(0xFFFF);
    const __m256i lx = _mm256_set1_epi32(limitX), ly = _mm256_set1_epi32(limitY);
    for (; k + 8 <= m; k += 8) {
        const __m256i d = _mm256_min_epi32(lx, _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rx16 + k)), zero));
        const __m256i e = _mm256_min_epi32(ly, _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ry16 + k)), zero));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p.t + k), _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(d, low), _mm256_and_si256(e, low)), 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.rx + k + 1), _mm256_srli_epi32(d, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.ry + k + 1), _mm256_srli_epi32(e, 16));
    }
    for (; k < m; ++k) {
        const int32_t d = std::min(limitX, std::max(rx16[k], 0));
        const int32_t e = std::min(limitY, std::max(ry16[k], 0));
        p.t[k] = ((d & 0xFFFF) + (e & 0xFFFF)) >> 1;
        p.rx[k + 1] = d >> 16;
        p.ry[k + 1] = e >> 16;
    }
    uint64_t same = 0;
    k = 1;
    {
        const __m256i before = _mm256_set1_epi32(-1), last = _mm256_set1_epi32(xLast), one = _mm256_set1_epi32(1);
        for (; k + 8 <= m; k += 8) {
            const __m256i x = LoadEight(cx + k), xPrevious = LoadEight(cx + k - 1);
            const __m256i radii = _mm256_and_si256(_mm256_cmpeq_epi32(LoadEight(p.rx + k + 1), LoadEight(p.rx + k)),
                                                   _mm256_cmpeq_epi32(LoadEight(p.ry + k + 1), LoadEight(p.ry + k)));
            const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(xPrevious, before), _mm256_cmpgt_epi32(last, xPrevious));
            const __m256i next = _mm256_cmpeq_epi32(x, _mm256_add_epi32(xPrevious, one));
            const __m256i all = _mm256_and_si256(_mm256_and_si256(radii, inside), next);
            same |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(all)))) << k;
        }
    }
    for (; k < m; ++k)
        if (p.rx[k + 1] == p.rx[k] && p.ry[k + 1] == p.ry[k] && cx[k - 1] >= 0 && cx[k - 1] < xLast &&
            cx[k] == cx[k - 1] + 1)
            same |= uint64_t(1) << k;
    p.same = same;
}

// A row's pixels: first their whole radii and interpolation steps as the
// scalar form limits them; then runs of kShortestRun or more neighbours
// with the same whole radii (inside the source) go by RunPixels, the pixels
// between them eight at a time with radii of their own, and the few left
// over one at a time (or a short run at a time).  Lanes::kShortestRun: on
// two-pixel vectors a run's set-up costs about what a block's pixel does,
// so the short runs of a radius that changes quickly (a border band) take
// fewer instructions in blocks; four-pixel vectors keep runs of two.
// kRows: rows y .. y + kRows - 1 of the same pixels into lerpedRows[r]
// (box only; see RunPart), from one plan.
template <class Lanes, bool kTriangle, int32_t kRows = 1>
void PackedBlocks(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
                  const int32_t* ry16, int32_t n, int32_t* const* lerpedRows) {
    static_assert(kRows == 1 || !kTriangle);
    const int32_t yc = std::clamp(y, 0, std::max(v.height - 1, 0));
    const int32_t xLast = std::max(v.width - 1, 0);
    constexpr int32_t kChunk = VariablePWBlur::kPlanPixels;
    // Entry k + 1 of the whole radii is pixel k's (so that the entries of
    // pixels k - 1 and k load side by side); in the view's plan where it
    // keeps one.
    // Without a kept plan a chunk's plan is made in one of two of its own
    // (that of the next chunk may be made before its turn, below).
    VariablePWBlur::PlanChunk own[2];
    VariablePWBlur::PlanChunk* plan = v.plan;
    // Beyond 2^31 the limit cannot bind: the radii are 32-bit words.
    const int32_t limitX = int32_t(std::min<int64_t>(2 * v.limitX, INT32_MAX));
    const int32_t limitY = int32_t(std::min<int64_t>(2 * v.limitY, INT32_MAX));
    const bool again = plan && v.reusePlan;
    // Chunk base's plan made ahead (by the run that went on into it).
    bool madeAhead = false;
    // Pixels at the start of the chunk done by the run that went on into it.
    int32_t carried = 0;
    for (int32_t base = 0, chunk = 0; base < n;
         base += kChunk, ++chunk, plan = plan ? plan + 1 : nullptr) {
        const int32_t m = std::min(kChunk, n - base);
        const int32_t* cx = xs + base;
        // The rows' words of the chunk's pixel k.
        const auto outAt = [&](int32_t k) {
            std::array<int32_t*, kRows> o;
            for (int32_t r = 0; r < kRows; ++r) o[size_t(r)] = lerpedRows[r] + 4 * size_t(base + k);
            return o;
        };
        VariablePWBlur::PlanChunk& p = plan ? *plan : own[chunk & 1];
        int32_t* rxW = p.rx;
        int32_t* ryW = p.ry;
        int32_t* tW = p.t;
        int32_t runs = 0;  // the runs' reciprocals of the plan taken so far
        const auto corners = [&](int32_t x, int32_t rx, int32_t ry) {
            // A run's reciprocals: worked out (and kept in a plan) the
            // first time, read from the plan after.
            if (again) {
                const int32_t r = runs++;
                return MakeRunCorners<kTriangle>(v, x, yc, rx, ry, p.inverse[r], p.exact[r] ? 1 : 0);
            }
            const RunCorners c = MakeRunCorners<kTriangle>(v, x, yc, rx, ry);
            if (plan) {
                p.inverse[runs][0] = c.inverse[0];
                p.inverse[runs][1] = c.inverse[1];
                p.exact[runs++] = c.exact;
            }
            return c;
        };
        // The corners of each row's run (the rows below the first: the same
        // weights, so the same reciprocals).
        const auto cornersRows = [&](int32_t x, int32_t rx, int32_t ry) {
            std::array<RunCorners, kRows> c;
            c[0] = corners(x, rx, ry);
            for (int32_t r = 1; r < kRows; ++r)
                c[size_t(r)] = MakeRunCorners<kTriangle>(v, x, yc + r, rx, ry, c[0].inverse, c[0].exact ? 1 : 0);
            return c;
        };
        if (!again && !madeAhead) PlanPixels(cx, rx16 + base, ry16 + base, m, limitX, limitY, xLast, p);
        madeAhead = false;
        const uint64_t same = p.same;
        // Bit k of longRuns: pixels k .. k + kShortestRun - 2 all continue
        // a run (that of pixel k - 1 goes on for kShortestRun pixels at
        // least).
        constexpr int32_t kShortestRun = Lanes::kShortestRun;
        uint64_t longRuns = same;
        for (int32_t t = 1; t + 1 < kShortestRun; ++t) longRuns &= same >> t;
        const auto from = [](uint64_t bits, int32_t bit) { return bit < 64 ? bits >> bit : uint64_t(0); };
        int32_t k = carried;
        carried = 0;
        while (k < m) {
            const int32_t count = 1 + std::countr_one(from(same, k + 1));
            if (count >= kShortestRun) {
                const std::array<RunCorners, kRows> c = cornersRows(cx[k], rxW[k + 1], ryW[k + 1]);
                // A run that reaches the chunk's end and goes on at the start
                // of the next one (its first pixel with the same whole radii
                // as this one's last, in the next column, the last inside the
                // source: what a bit of same says within a chunk) runs on
                // there in the same call, its steps side by side: the same
                // corners, one column further a pixel, as a run set up again
                // at the next chunk's first pixel has.  The next chunk's plan
                // is made now where it is not kept from the row before; the
                // pixels carried over are left out of its runs both times.
                if (k + count == m && m == kChunk && base + m < n) {
                    VariablePWBlur::PlanChunk& q = plan ? plan[1] : own[(chunk + 1) & 1];
                    const int32_t nextM = std::min(kChunk, n - base - m);
                    if (!again) PlanPixels(cx + m, rx16 + base + m, ry16 + base + m, nextM, limitX, limitY, xLast, q);
                    madeAhead = !again;
                    const int32_t last = cx[m - 1];
                    if (q.rx[1] == rxW[m] && q.ry[1] == ryW[m] && last >= 0 && last < xLast && cx[m] == last + 1) {
                        const int32_t more = 1 + std::countr_one(q.same >> 1);
                        // Eight words a step: this chunk's steps k .. m - 1
                        // in blocks that end at its last (the first block
                        // may start before k: the words before the run's go
                        // to the room in front), then the next chunk's from
                        // its first (the last block may go past the run's
                        // end).  The source address is hidden from the
                        // compiler each step, which would otherwise make the
                        // loops a string move (whose start-up costs more than
                        // these short copies).
                        alignas(32) int32_t room[8 + 2 * kChunk + 8];
                        int32_t* const steps = room + 8;
                        const auto eight = [](int32_t* to, const int32_t* from) {
                            asm("" : "+r"(from));
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
                        };
                        for (int32_t j = m - 8; j > k - 8; j -= 8) eight(steps + (j - k), tW + j);
                        for (int32_t j = 0; j < more; j += 8) eight(steps + count + j, q.t + j);
                        RunPixels<typename Lanes::Wide, kTriangle, kRows>(c.data(), count + more, steps, outAt(k).data());
                        carried = more;
                        break;
                    }
                }
                RunPixels<typename Lanes::Wide, kTriangle, kRows>(c.data(), count, tW + k, outAt(k).data());
                k += count;
                continue;
            }
            // Up to the next run of kShortestRun or more: the pixel before
            // the next one that continues such a run.
            const int32_t end = std::min(m, k + 1 + std::countr_zero(from(longRuns, k + 2)));
            const auto blocks = [&](int32_t k) {
                const std::array<int32_t*, kRows> o = outAt(k);
                for (int32_t r = 0; r < kRows; ++r)
                    BlockPixels<kTriangle>(v, yc + r, cx + k, rx16 + base + k, ry16 + base + k, o[size_t(r)]);
            };
            for (; k + 8 <= end; k += 8) blocks(k);
            // A few left: the block of the last eight (its first pixels
            // again, the same bytes).
            if (end - k >= 2 && end >= 8) {
                blocks(end - 8);
                k = end;
            }
            // The rest one at a time, or a short run's pixels together.
            while (k < end) {
                const int32_t n = std::min(end - k, 1 + std::countr_one(from(same, k + 1)));
                const std::array<RunCorners, kRows> c = cornersRows(std::clamp(cx[k], 0, xLast), rxW[k + 1], ryW[k + 1]);
                RunPixels<typename Lanes::Wide, kTriangle, kRows>(c.data(), n, tW + k, outAt(k).data());
                k += n;
            }
        }
    }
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
        __m256i q;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(h, white)) == -1) {
            // Both opaque (most pixels of most pictures): c * white / white
            // is c in single floats and in doubles alike, no division.
            q = w;
        } else if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(h, zero)) == 0) {
            // Both clear.
            q = zero;
        } else if constexpr (kIs16Bit) {
            const __m256i denominator = _mm256_max_epi32(h, one);
            const auto half = [](__m128i c, __m128i d) {
                const __m256d x = _mm256_mul_pd(_mm256_cvtepi32_pd(c), _mm256_set1_pd(double(kWhite)));
                return _mm256_cvttpd_epi32(_mm256_div_pd(x, _mm256_cvtepi32_pd(d)));
            };
            q = _mm256_set_m128i(half(_mm256_extracti128_si256(w, 1), _mm256_extracti128_si256(denominator, 1)),
                                 half(_mm256_castsi256_si128(w), _mm256_castsi256_si128(denominator)));
        } else {
            const __m256i denominator = _mm256_max_epi32(h, one);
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

// The bytes of FinishPairs, four pixels a step where all four are opaque or
// all four clear (one test for the four; opaque: each word limited to 0 ..
// white, as FinishPairs's limit and its saturating packs leave it, the
// alphas being white already; clear: all zero), a step of other pixels by
// its two pair steps.  Answers how many it did (the caller finishes an odd
// last one).
inline int32_t FinishQuads(const int32_t* lerped, int32_t n, Pixel* out) {
    const __m256i zero = _mm256_setzero_si256(), white = _mm256_set1_epi32(kWhite);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lerped + 4 * size_t(k)));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lerped + 4 * size_t(k) + 8));
        // The alpha lanes (3 and 7) of both vectors white: their sign bits
        // in the words that compare equal to white.
        const __m256i opaque = _mm256_and_si256(_mm256_cmpeq_epi32(w0, white), _mm256_cmpeq_epi32(w1, white));
        if (_mm256_testc_ps(_mm256_castsi256_ps(opaque), _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1)))) {
            // Words of pixels 0, 2 | 1, 3 after the pack, 0 .. 3 in order
            // after the 64-bit permute.
            const __m256i words = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_min_epi32(w0, white), _mm256_min_epi32(w1, white)), 0xD8);
            if constexpr (kIs16Bit) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), words);
            } else {
                const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
            }
            continue;
        }
        // All four clear: every word zero.  (A lerped colour word lies
        // between 0 and its alpha word, so words of clear pixels are zero;
        // were one not, the pair steps below would write these same zeros.)
        const __m256i any = _mm256_or_si256(w0, w1);
        if (_mm256_testz_si256(any, any)) {
            if constexpr (kIs16Bit) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), zero);
            else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(zero));
            continue;
        }
        FinishPairs(lerped + 4 * size_t(k), 4, out + k);
    }
    return k + FinishPairs(lerped + 4 * size_t(k), n - k, out + k);
}

template <class Lanes>
void PackedRow(const VariablePWBlur::PackedView& v, int32_t y, const int32_t* xs, const int32_t* rx16,
               const int32_t* ry16, int32_t n, int32_t* lerped) {
    // Eight at a time where every word offset of the tables fits 31 bits.
    const double rows = v.ringRows > 0 ? double(v.ringRows) : double(v.height) + 2.0 * double(v.padY);
    const bool small = 4.0 * double(v.tableWidth) * rows < 2147483648.0;
    if (!small) PackedPixels<Lanes>(v, y, xs, rx16, ry16, 0, n, lerped);
    else if (v.triangle) PackedBlocks<Lanes, true>(v, y, xs, rx16, ry16, n, &lerped);
    else PackedBlocks<Lanes, false>(v, y, xs, rx16, ry16, n, &lerped);
}

// PackedRow for rows y .. y + rows - 1 of a window's view (row y's, holding
// the rows' queries) that sample the same pixels, row y + r into
// lerped[r]: box rows two or four at a time (PackedBlocks), the others one
// after the other, those below the first reading the plan the first made.
template <class Lanes>
void PackedRows(const VariablePWBlur::PackedView& v, int32_t y, int32_t rows, const int32_t* xs, const int32_t* rx16,
                const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    const double held = v.ringRows > 0 ? double(v.ringRows) : double(v.height) + 2.0 * double(v.padY);
    if (4.0 * double(v.tableWidth) * held < 2147483648.0 && !v.triangle && (rows == 2 || rows == 4)) {
        if (rows == 2) PackedBlocks<Lanes, false, 2>(v, y, xs, rx16, ry16, n, lerped);
        else PackedBlocks<Lanes, false, 4>(v, y, xs, rx16, ry16, n, lerped);
        return;
    }
    VariablePWBlur::PackedView row = v;
    for (int32_t r = 0; r < rows; ++r) {
        PackedRow<Lanes>(row, y + r, xs, rx16, ry16, n, lerped[r]);
        row.reusePlan = row.plan != nullptr;
    }
}

}  // namespace
}  // namespace varblurlanes
KIV_END_DEPTH

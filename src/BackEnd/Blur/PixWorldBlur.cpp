#include "BackEnd/Blur/PixWorldBlur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/BlurPremul8.h"
#include "BackEnd/Blur/BlurWords8.h"
#include "BackEnd/Blur/ColourMap8.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"

KIV_BEGIN_DEPTH

namespace {

using blur::Vec;
using Variant = PixWorldBlur::Variant;

constexpr int32_t kMemFull = -108;
constexpr int32_t kParamErr = -50;
constexpr int64_t kWhite64 = kWhite;

struct RowStep {
    ProgressCounter* progress;
    bool active;
    void operator()(int32_t y, int32_t rows) const {
        if (active && progress) progress->Step(y, rows, 0.0f, 1.0f);
    }
};

inline Channel ClampWhite(int64_t v) { return Channel(v < 0 ? 0 : (v > kWhite64 ? kWhite64 : v)); }

// Lanes of a buffered pixel: blue, green, red (and alpha).
template <class S, int L>
struct BufferGet {
    const Pixel* buffer;
    Vec<S, L> operator()(int32_t i) const {
        const Pixel& q = buffer[i];
        if constexpr (L == 3) return Vec<S, 3>{{S(q.b), S(q.g), S(q.r)}};
        else return Vec<S, 4>{{S(q.b), S(q.g), S(q.r), S(q.a)}};
    }
};

// Fills the line buffer with row y: raw pixels, or premultiplied ones.
template <bool Opaque>
void LoadRow(Pixel* buffer, const Pixel* row, int32_t n) {
    if constexpr (Opaque) std::copy(row, row + n, buffer);
    else
        for (int32_t x = 0; x < n; ++x) buffer[x] = blur::Premultiplied(row[x]);
}

// The 8-bit output factor per alpha a: colour c = (S_c * mul[a] + 2^29) >> 30.
// a = white: N itself (2.30).  Otherwise Q = white / a in 16.16 and
// F = Q / (total weight) in 16.16; F above 1.0 is used as it stands (a 16.16
// product (S F + 2^15) >> 16 is the same as the 2.30 product with F << 14),
// else N' = N Q in 2.30.  Computed once per call instead of dividing per
// pixel.
struct AlphaFactors {
    int64_t mul[256];
    // The same factors for the 8-bit output kernels of 32-bit sums.
    std::optional<blur::PremulLaneTable> lanes;
    explicit AlphaFactors(int64_t N) {
        mul[0] = 0;
        for (int64_t a = 1; a < 255; ++a) {
            const int64_t q = (a / 2 + (kWhite64 << 16)) / a;
            const int64_t f = (q * ((N + (int64_t(1) << 13)) >> 14) + (int64_t(1) << 15)) >> 16;
            mul[a] = f > 65536 ? f << 14 : (N * q + (int64_t(1) << 15)) >> 16;
        }
        mul[255] = N;
        if constexpr (!kIs16Bit) lanes.emplace(N, mul);
    }
};

// The output tables of premultiplied passes with a given N: the factors and,
// for word sums, the word table that reads them.  They take longer to make
// than a small blur's pass takes a band, and every pass of a blur with the
// same radius (both directions, both blurs of a Gaussian) and every frame
// after it asks for the same ones, so the latest few are kept.
struct PremulTables {
    std::shared_ptr<const AlphaFactors> factors;
    std::shared_ptr<const blur::PremulWordTable> words;  // asked for: null where not
};

PremulTables PremulTablesFor(int64_t N, bool words) {
    struct Kept {
        int64_t N;
        PremulTables tables;
    };
    static constexpr size_t kKept = 8;
    // Never destroyed: blurs may run during static destruction.
    static std::mutex* const lock = new std::mutex;
    static std::vector<Kept>* const kept = new std::vector<Kept>;
    const std::lock_guard<std::mutex> hold(*lock);
    auto found = std::find_if(kept->begin(), kept->end(), [N](const Kept& k) { return k.N == N; });
    try {
        if (found == kept->end()) {
            if (kept->size() >= kKept) kept->erase(kept->begin());
            kept->push_back(Kept{N, {std::make_shared<const AlphaFactors>(N), nullptr}});
            found = kept->end() - 1;
        }
        PremulTables& tables = found->tables;
        if (words && !tables.words)
            tables.words = std::make_shared<const blur::PremulWordTable>(N, tables.factors->mul);
        return PremulTables{tables.factors, words ? tables.words : nullptr};
    } catch (const std::bad_alloc&) {
        throw int32_t(kMemFull);
    }
}

// Straight pixel from premultiplied sums (blue, green, red, alpha lanes) and
// N ~ 1 / (total weight) in 2.30.
inline Pixel PremultipliedOut(const blur::Lanes4& s, int64_t N, const AlphaFactors* factors) {
    const int64_t a = blur::Fix30(N, s[3]);
    if (a <= 0) return Pixel{0, 0, 0, 0};
    if constexpr (kIs16Bit) {
        (void)factors;
        if (a >= kWhite64)
            return Pixel{ClampWhite(blur::Fix30(N, s[0])), ClampWhite(blur::Fix30(N, s[1])),
                         ClampWhite(blur::Fix30(N, s[2])), Channel(kWhite)};
        // 16.16 steps are too coarse for 16-bit levels: divide the colour
        // sums by the alpha sum directly.
        const int64_t sa = s[3];
        auto c = [sa](int64_t v) { return ClampWhite((v * kWhite64 + sa / 2) / sa); };
        return Pixel{c(s[0]), c(s[1]), c(s[2]), Channel(a)};
    } else {
        const size_t i = a >= kWhite64 ? size_t(kWhite64) : size_t(a);
        const int64_t mul = factors->mul[i];
        return Pixel{ClampWhite(blur::Fix30(mul, s[0])), ClampWhite(blur::Fix30(mul, s[1])),
                     ClampWhite(blur::Fix30(mul, s[2])), Channel(i)};
    }
}

// Small triangle radii: the radius-1 result v mixed with the source pixel s
// by b (16.16); the opaque routines keep alpha white.
inline Pixel BlendTowards(const Pixel& s, const Pixel& v, int64_t b, bool keepAlphaWhite) {
    auto mix = [b](int64_t from, int64_t to) { return Channel(from + ((b * (to - from)) >> 16)); };
    return Pixel{mix(s.b, v.b), mix(s.g, v.g), mix(s.r, v.r), keepAlphaWhite ? Channel(kWhite) : mix(s.a, v.a)};
}

inline blur::Lanes4 LanesOf(const Pixel& p) { return blur::Lanes4{p.b, p.g, p.r, p.a}; }

// The rounded fractional part d(v) = (G v + 2^29) >> 30 of every lane, for
// 0 <= G < 2^30 and samples 0 <= v < 2^16.  With G = Gh 2^15 + Gl the 64-bit
// product splits into two 32-bit ones:
//   d(v) = (Gh v + ((Gl v + 2^29) >> 15)) >> 15
// (both floors are exact), so four lanes take two vector multiplies.
struct FractionParts {
    using U4 = uint32_t __attribute__((vector_size(16)));
    uint32_t high, low;
    explicit FractionParts(int64_t g) : high(uint32_t(g >> 15)), low(uint32_t(g & 0x7FFF)) {}
    blur::Lanes4 operator()(const blur::Lanes4& v) const {
        const U4 u = reinterpret_cast<const U4&>(v);
        const U4 d = (u * high + ((u * low + (1u << 29)) >> 15)) >> 15;
        return reinterpret_cast<const blur::Lanes4&>(d);
    }
};

// Opaque 8-bit outputs from the window sums (0 <= s < 2^31, N < 2^31):
// colour min((N s + 2^29) >> 30, 255), alpha white.  The 32 x 32-bit
// products are exact in 64-bit lanes, so four pixels take eight vector
// multiplies.
void OpaqueOut8(const blur::Lanes4* s, Pixel* out, int32_t n, int64_t N) {
    int32_t x = 0;
#if defined(__SSE4_1__)
    if constexpr (!kIs16Bit) {
        const __m128i k = _mm_set1_epi64x(N);
        const __m128i round = _mm_set1_epi64x(int64_t(1) << 29);
        const __m128i white = _mm_set1_epi32(255);
        const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        auto channels = [&](const blur::Lanes4& lanes) {
            const __m128i v = reinterpret_cast<const __m128i&>(lanes);
            const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(v, k), round), 30);
            const __m128i odd = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), k), round), 30);
            return _mm_min_epu32(_mm_or_si128(even, _mm_slli_epi64(odd, 32)), white);
        };
        for (; x + 4 <= n; x += 4) {
            const __m128i w01 = _mm_packus_epi32(channels(s[x]), channels(s[x + 1]));
            const __m128i w23 = _mm_packus_epi32(channels(s[x + 2]), channels(s[x + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(w01, w23), alpha));
        }
    }
#endif
    for (; x < n; ++x)
        out[x] = Pixel{ClampWhite(blur::Fix30(N, s[x][0])), ClampWhite(blur::Fix30(N, s[x][1])),
                       ClampWhite(blur::Fix30(N, s[x][2])), Channel(kWhite)};
}

// The triangle window of opaque rows down one row over n columns of 32-bit
// lane sums, as the column strips step it: with e, c and g the entering
// row, the one passing the centre and the leaving one,
//     out = sum;  right += e - c;  sum += right - (left + c);  left += c - g,
// and with fractional parts, sum -= d(e) - d(g).  Every operation wraps
// modulo 2^32 in its lane, so the vector forms below (8-bit rows; lanes of
// adjacent columns side by side) give the same sums.
using TentColumnStepFn = void (*)(blur::Lanes4* out, blur::Lanes4* sum, blur::Lanes4* right, blur::Lanes4* left,
                                  const Pixel* e, const Pixel* c, const Pixel* g, int32_t n,
                                  const FractionParts* parts);

template <bool Frac>
void TentColumnStepPlain(blur::Lanes4* out, blur::Lanes4* sum, blur::Lanes4* right, blur::Lanes4* left,
                         const Pixel* e, const Pixel* c, const Pixel* g, int32_t n, const FractionParts* parts) {
    for (int32_t k = 0; k < n; ++k) {
        out[k] = sum[k];
        const blur::Lanes4 va = LanesOf(e[k]), vb = LanesOf(c[k]), vc = LanesOf(g[k]);
        right[k] += va - vb;
        sum[k] += right[k] - (left[k] + vb);
        left[k] += vb - vc;
        if constexpr (Frac) sum[k] -= (*parts)(va) - (*parts)(vc);
    }
}

// The rounded fractional parts d[i] = parts(p[i]) of count lanes, as the row
// pass takes them; the vector forms below (8-bit rows) apply the same 32-bit
// operations to more lanes at once.
using FractionLanesFn = void (*)(const blur::Lanes4* p, blur::Lanes4* d, int32_t count, const FractionParts& parts);

void FractionLanesPlain(const blur::Lanes4* p, blur::Lanes4* d, int32_t count, const FractionParts& parts) {
    for (int32_t i = 0; i < count; ++i) d[i] = parts(p[i]);
}

// The lanes of n opaque pixels as they stand (the row pass's padded lanes);
// the vector forms below (8-bit rows) widen several pixels' bytes at once.
using OpaqueLanesFn = void (*)(blur::Lanes4* out, const Pixel* row, int32_t n);

void OpaqueLanesPlain(blur::Lanes4* out, const Pixel* row, int32_t n) {
    for (int32_t x = 0; x < n; ++x) out[x] = LanesOf(row[x]);
}

// OpaqueOut8's forms of the wider paths (blur::OpaqueLanesOut8For): the
// same lanes, products and clamps, two pixels a register (AVX2) or four
// (AVX-512, whose unsigned saturating narrowing is the clamp), the remainder
// through the narrower form.
#if KIV_DEPTH == 8 && KIV_HAVE_AVX2_PATH
// The channels of pixels at and at + 1, each min((N s + 2^29) >> 30, 255).
KIV_TARGET_AVX2 inline __m256i OpaqueChannels2(const blur::Lanes4* at, __m256i k, __m256i round, __m256i white) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(v, k), round), 30);
    const __m256i odd = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), k), round), 30);
    return _mm256_min_epu32(_mm256_or_si256(even, _mm256_slli_epi64(odd, 32)), white);
}

KIV_TARGET_AVX2 void OpaqueOut8AVX2(const blur::Lanes4* s, Pixel* out, int32_t n, int64_t N) {
    const __m256i k = _mm256_set1_epi64x(N);
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << 29);
    const __m256i white = _mm256_set1_epi32(255);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        // Words of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7); bytes (0 2 4 6 |
        // 1 3 5 7) put back in order.
        const __m256i p01 = OpaqueChannels2(s + x, k, round, white);
        const __m256i p23 = OpaqueChannels2(s + x + 2, k, round, white);
        const __m256i p45 = OpaqueChannels2(s + x + 4, k, round, white);
        const __m256i p67 = OpaqueChannels2(s + x + 6, k, round, white);
        const __m256i a = _mm256_packus_epi32(p01, p23), b = _mm256_packus_epi32(p45, p67);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(bytes, alpha));
    }
    _mm256_zeroupper();
    OpaqueOut8(s + x, out + x, n - x, N);
}

KIV_TARGET_AVX2 inline __m256i TentParts8(__m256i v, __m256i high, __m256i low, __m256i round) {
    const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, low), round), 15);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, high), lo), 15);
}

// TentColumnStepPlain two columns a step.
template <bool Frac>
KIV_TARGET_AVX2 void TentColumnStepAVX2(blur::Lanes4* out, blur::Lanes4* sum, blur::Lanes4* right, blur::Lanes4* left,
                                        const Pixel* e, const Pixel* c, const Pixel* g, int32_t n,
                                        const FractionParts* parts) {
    const __m256i high = _mm256_set1_epi32(Frac ? int32_t(parts->high) : 0);
    const __m256i low = _mm256_set1_epi32(Frac ? int32_t(parts->low) : 0);
    const __m256i round = _mm256_set1_epi32(1 << 29);
    const auto pixels2 = [](const Pixel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    int32_t x = 0;
    for (; x + 2 <= n; x += 2) {
        const __m256i va = _mm256_cvtepu8_epi32(pixels2(e + x));
        const __m256i vb = _mm256_cvtepu8_epi32(pixels2(c + x));
        const __m256i vc = _mm256_cvtepu8_epi32(pixels2(g + x));
        __m256i* const sp = reinterpret_cast<__m256i*>(sum + x);
        __m256i* const rp = reinterpret_cast<__m256i*>(right + x);
        __m256i* const lp = reinterpret_cast<__m256i*>(left + x);
        __m256i s = _mm256_loadu_si256(sp), r = _mm256_loadu_si256(rp), l = _mm256_loadu_si256(lp);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), s);
        r = _mm256_add_epi32(r, _mm256_sub_epi32(va, vb));
        s = _mm256_add_epi32(s, _mm256_sub_epi32(r, _mm256_add_epi32(l, vb)));
        l = _mm256_add_epi32(l, _mm256_sub_epi32(vb, vc));
        if constexpr (Frac)
            s = _mm256_sub_epi32(
                s, _mm256_sub_epi32(TentParts8(va, high, low, round), TentParts8(vc, high, low, round)));
        _mm256_storeu_si256(sp, s);
        _mm256_storeu_si256(rp, r);
        _mm256_storeu_si256(lp, l);
    }
    _mm256_zeroupper();
    TentColumnStepPlain<Frac>(out + x, sum + x, right + x, left + x, e + x, c + x, g + x, n - x, parts);
}

// FractionLanesPlain two lanes of four a step.
KIV_TARGET_AVX2 void FractionLanesAVX2(const blur::Lanes4* p, blur::Lanes4* d, int32_t count,
                                       const FractionParts& parts) {
    const __m256i high = _mm256_set1_epi32(int32_t(parts.high)), low = _mm256_set1_epi32(int32_t(parts.low));
    const __m256i round = _mm256_set1_epi32(1 << 29);
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), TentParts8(v, high, low, round));
    }
    _mm256_zeroupper();
    FractionLanesPlain(p + i, d + i, count - i, parts);
}

// OpaqueLanesPlain two pixels a step.
KIV_TARGET_AVX2 void OpaqueLanesAVX2(blur::Lanes4* out, const Pixel* row, int32_t n) {
    int32_t x = 0;
    for (; x + 2 <= n; x += 2)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x))));
    _mm256_zeroupper();
    OpaqueLanesPlain(out + x, row + x, n - x);
}

// GCC 12's AVX-512 headers start the lanes an instruction leaves alone as
// uninitialized on purpose (_mm512_undefined_epi32), which its
// uninitialized-use analysis reports once these forms are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
KIV_TARGET_AVX512F void OpaqueOut8AVX512(const blur::Lanes4* s, Pixel* out, int32_t n, int64_t N) {
    const __m512i k = _mm512_set1_epi64(N);
    const __m512i round = _mm512_set1_epi64(int64_t(1) << 29);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m512i v = _mm512_loadu_si512(s + x);
        const __m512i even = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epu32(v, k), round), 30);
        const __m512i odd =
            _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(v, 32), k), round), 30);
        // Each lane below 2^32: narrowed to min(lane, 255).
        const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_or_si512(even, _mm512_slli_epi64(odd, 32)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(bytes, alpha));
    }
    _mm256_zeroupper();
    OpaqueOut8(s + x, out + x, n - x, N);
}

KIV_TARGET_AVX512F inline __m512i TentParts16(__m512i v, __m512i high, __m512i low, __m512i round) {
    const __m512i lo = _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(v, low), round), 15);
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(v, high), lo), 15);
}

// Four columns at x of TentColumnStepAVX512; Masked: only the k < 4 there.
template <bool Frac, bool Masked>
KIV_TARGET_AVX512F inline void TentColumns4(blur::Lanes4* out, blur::Lanes4* sum, blur::Lanes4* right,
                                            blur::Lanes4* left, const Pixel* e, const Pixel* c, const Pixel* g,
                                            int32_t x, int32_t k, __m512i high, __m512i low, __m512i round) {
    const __mmask8 pixels = __mmask8((1u << k) - 1u);
    const __mmask16 m = __mmask16((1u << (4 * k)) - 1u);
    __m128i be, bc, bg;
    if constexpr (Masked) {
        be = _mm_maskz_loadu_epi32(pixels, e + x);
        bc = _mm_maskz_loadu_epi32(pixels, c + x);
        bg = _mm_maskz_loadu_epi32(pixels, g + x);
    } else {
        be = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x));
        bc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
        bg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    }
    const __m512i va = _mm512_cvtepu8_epi32(be), vb = _mm512_cvtepu8_epi32(bc), vc = _mm512_cvtepu8_epi32(bg);
    __m512i s = Masked ? _mm512_maskz_loadu_epi32(m, sum + x) : _mm512_loadu_si512(sum + x);
    __m512i r = Masked ? _mm512_maskz_loadu_epi32(m, right + x) : _mm512_loadu_si512(right + x);
    __m512i l = Masked ? _mm512_maskz_loadu_epi32(m, left + x) : _mm512_loadu_si512(left + x);
    if constexpr (Masked) _mm512_mask_storeu_epi32(out + x, m, s);
    else _mm512_storeu_si512(out + x, s);
    r = _mm512_add_epi32(r, _mm512_sub_epi32(va, vb));
    s = _mm512_add_epi32(s, _mm512_sub_epi32(r, _mm512_add_epi32(l, vb)));
    l = _mm512_add_epi32(l, _mm512_sub_epi32(vb, vc));
    if constexpr (Frac)
        s = _mm512_sub_epi32(
            s, _mm512_sub_epi32(TentParts16(va, high, low, round), TentParts16(vc, high, low, round)));
    if constexpr (Masked) {
        _mm512_mask_storeu_epi32(sum + x, m, s);
        _mm512_mask_storeu_epi32(right + x, m, r);
        _mm512_mask_storeu_epi32(left + x, m, l);
    } else {
        _mm512_storeu_si512(sum + x, s);
        _mm512_storeu_si512(right + x, r);
        _mm512_storeu_si512(left + x, l);
    }
}

// TentColumnStepPlain four columns a step, the last step's loads and
// stores only over the columns left.
template <bool Frac>
KIV_TARGET_AVX512F void TentColumnStepAVX512(blur::Lanes4* out, blur::Lanes4* sum, blur::Lanes4* right,
                                             blur::Lanes4* left, const Pixel* e, const Pixel* c, const Pixel* g,
                                             int32_t n, const FractionParts* parts) {
    const __m512i high = _mm512_set1_epi32(Frac ? int32_t(parts->high) : 0);
    const __m512i low = _mm512_set1_epi32(Frac ? int32_t(parts->low) : 0);
    const __m512i round = _mm512_set1_epi32(1 << 29);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) TentColumns4<Frac, false>(out, sum, right, left, e, c, g, x, 4, high, low, round);
    if (x < n) TentColumns4<Frac, true>(out, sum, right, left, e, c, g, x, n - x, high, low, round);
}
// FractionLanesPlain four lanes of four a step.
KIV_TARGET_AVX512F void FractionLanesAVX512(const blur::Lanes4* p, blur::Lanes4* d, int32_t count,
                                            const FractionParts& parts) {
    const __m512i high = _mm512_set1_epi32(int32_t(parts.high)), low = _mm512_set1_epi32(int32_t(parts.low));
    const __m512i round = _mm512_set1_epi32(1 << 29);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) _mm512_storeu_si512(d + i, TentParts16(_mm512_loadu_si512(p + i), high, low, round));
    _mm256_zeroupper();
    FractionLanesPlain(p + i, d + i, count - i, parts);
}
// OpaqueLanesPlain four pixels a step.
KIV_TARGET_AVX512F void OpaqueLanesAVX512(blur::Lanes4* out, const Pixel* row, int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4)
        _mm512_storeu_si512(out + x, _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))));
    _mm256_zeroupper();
    OpaqueLanesPlain(out + x, row + x, n - x);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The form of TentColumnStepPlain<frac> a path runs.
TentColumnStepFn TentColumnStepFor(bool frac, kivsimd::KernelPath path) {
#if KIV_DEPTH == 8 && KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512)
        return frac ? &TentColumnStepAVX512<true> : &TentColumnStepAVX512<false>;
    if (kivsimd::UsesAVX2(path)) return frac ? &TentColumnStepAVX2<true> : &TentColumnStepAVX2<false>;
#endif
    (void)path;
    return frac ? &TentColumnStepPlain<true> : &TentColumnStepPlain<false>;
}

// The form of OpaqueLanesPlain a path runs.
OpaqueLanesFn OpaqueLanesFor(kivsimd::KernelPath path) {
#if KIV_DEPTH == 8 && KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) return &OpaqueLanesAVX512;
    if (kivsimd::UsesAVX2(path)) return &OpaqueLanesAVX2;
#endif
    (void)path;
    return &OpaqueLanesPlain;
}

// The form of FractionLanesPlain a path runs.
FractionLanesFn FractionLanesFor(kivsimd::KernelPath path) {
#if KIV_DEPTH == 8 && KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) return &FractionLanesAVX512;
    if (kivsimd::UsesAVX2(path)) return &FractionLanesAVX2;
#endif
    (void)path;
    return &FractionLanesPlain;
}

// A row into lanes: premultiplied (premul: the 8-bit kernels of the active
// path) or raw.
template <bool Premultiply>
void LoadLanes(blur::Lanes4* out, const Pixel* row, int32_t n, const blur::PremulKernels* premul) {
    if constexpr (Premultiply && !kIs16Bit) {
        premul->load(reinterpret_cast<int32_t*>(out), reinterpret_cast<const uint8_t*>(row), n);
        return;
    }
    (void)premul;
    for (int32_t x = 0; x < n; ++x) out[x] = LanesOf(Premultiply ? blur::Premultiplied(row[x]) : row[x]);
}

// Premultiplied 8-bit outputs from the window sums: alpha a = (N s_a + 2^29)
// >> 30 (zero: a transparent pixel), the colours through the factor of
// min(a, white), clamped.
inline void PremultipliedOut8(const blur::Lanes4* s, Pixel* out, int32_t n, const AlphaFactors* factors,
                              const blur::PremulKernels* premul) {
    premul->outScaled(reinterpret_cast<const int32_t*>(s), reinterpret_cast<uint8_t*>(out), n, *factors->lanes);
}

}  // namespace

namespace blur {

OpaqueLanesOutFn OpaqueLanesOut8For(kivsimd::KernelPath path) {
#if KIV_DEPTH == 8 && KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) return &OpaqueOut8AVX512;
    if (kivsimd::UsesAVX2(path)) return &OpaqueOut8AVX2;
#endif
    (void)path;
    return &OpaqueOut8;
}

using RowStepFn = RowStep;

// Working memory of one band: the padded row of lanes and its fractional
// parts (fixed point), a line buffer (floating point), the column buffers
// of a tile of the vertical pass, and the ring of filtered rows of the two
// passes at once.  Grown on demand, never shrunk.
struct BandScratch {
    std::vector<Lanes4> lanes, parts, sums, strip;
    std::vector<uint16_t> words, rowWords;  // 16-bit sums down the columns and along a row
    std::vector<uint16_t> rowParts;         // the words and fractional parts along a row
    std::vector<Pixel> line, tileIn, tileOut, ring;
    std::vector<Pixel> premulRows;  // the premultiplied rows of a window
    std::vector<Pixel> mapped;      // a source row through the colour map
    std::vector<uint8_t> zeros;     // a row of zero bytes, never written
    std::vector<const Pixel*> window;  // the rows of a column window as it starts

    template <class T>
    static void Grow(std::vector<T>& v, size_t size) {
        if (v.size() >= size) return;
        try {
            v.resize(size);
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
    }
};

// The opacity test of kBlurAlphaAutoInPasses while the passes run opaque:
// each tile tests the source pixels of its own rows and columns as its row
// pass reads them (so every source pixel once), and throws kFoundTransparency
// at the first one short of white, or as soon as another tile has.
constexpr int32_t kFoundTransparency = -30517;
struct OpacityWatch {
    // A pixel as one word, its alpha channel's bits and white there.
    using Word = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;
    static_assert(sizeof(Word) == sizeof(Pixel));
    Word mask = 0, white = 0;
    mutable std::atomic<bool> found{false};

    // Alpha in the first channel (ARGB, RGBA spaces) or the last.
    explicit OpacityWatch(bool alphaFirst) {
        const int index = alphaFirst ? 0 : 3;  // the channel in memory order
        const int shift = (std::endian::native == std::endian::little ? index : 3 - index) * int(8 * sizeof(Channel));
        mask = Word(Word(Channel(~Channel(0))) << shift);
        white = Word(Word(Channel(kWhite)) << shift);
    }

    void Test(const Pixel* p, int32_t n) const {
        if (found.load(std::memory_order_relaxed)) throw int32_t(kFoundTransparency);
        // Every pixel's alpha against white, a word a pixel, sixteen bytes
        // at a time, without a branch per pixel.
        using Words = Word __attribute__((vector_size(16)));
        constexpr int32_t kPer = int32_t(16 / sizeof(Word));
        const Words masks = Words{} + mask, whites = Words{} + white;
        Words lanes{};
        int32_t x = 0;
        for (; x + kPer <= n; x += kPer) {
            Words v;
            std::memcpy(&v, p + x, sizeof v);
            lanes |= (v ^ whites) & masks;
        }
        Word differs = 0;
        for (int32_t i = 0; i < kPer; ++i) differs |= lanes[i];
        for (; x < n; ++x) {
            Word v;
            std::memcpy(&v, p + x, sizeof v);
            differs |= (v ^ white) & mask;
        }
        if (differs != 0) {
            found.store(true, std::memory_order_relaxed);
            throw int32_t(kFoundTransparency);
        }
    }
};

// Rows of a frame held from frame row `first` on: a world's rows (first 0),
// or the rows a band keeps of a frame in its own memory.
struct FrameRows {
    PixelRowRef top;  // frame row `first`
    int32_t first = 0;
    Pixel* Row(int32_t y) const { return top.Below(y - first); }
};

// The output rows of a piece of the two passes at once that other jobs may
// take from its bottom: the rows its own job holds (from the first on) and
// the piece's end, in one word, so that a row is either the job's or cut
// off, never both.  The job holds the first row from the start and further
// rows a few at a time as it comes to them.
struct PieceHead;
struct PieceHeads;
struct alignas(64) RowClaim {
    static constexpr int32_t kRowsATake = 8;
    std::atomic<uint64_t> state{0};
    int32_t x0 = 0, x1 = 0;  // the piece's columns (set before the state)
    // The run's kept heads and this piece's own (set before the state);
    // null: the piece keeps none and reads none.
    PieceHeads* heads = nullptr;
    PieceHead* head = nullptr;

    static uint64_t Pack(int32_t held, int32_t end) { return uint64_t(uint32_t(held)) | uint64_t(uint32_t(end)) << 32; }
    static int32_t Held(uint64_t s) { return int32_t(uint32_t(s)); }
    static int32_t End(uint64_t s) { return int32_t(uint32_t(s >> 32)); }

    // Rows first <= y < end of columns x0 <= x < x1, the first row held.
    void Publish(int32_t first, int32_t end, int32_t left, int32_t right) {
        x0 = left;
        x1 = right;
        state.store(Pack(std::min(first + 1, end), end), std::memory_order_release);
    }
    // The owner, at row y, the row after those it holds (held): whether the
    // row is still its own (then it holds a few more).
    bool Take(int32_t y, int32_t& held) {
        uint64_t s = state.load(std::memory_order_relaxed);
        for (;;) {
            const int32_t end = End(s);
            if (y >= end) return false;
            const int32_t upTo = std::min(end, y + kRowsATake);
            if (state.compare_exchange_weak(s, Pack(upTo, end), std::memory_order_relaxed)) {
                held = upTo;
                return true;
            }
        }
    }
    // Rows of the piece no job holds yet.
    int32_t Unclaimed() const {
        const uint64_t s = state.load(std::memory_order_acquire);
        return End(s) - Held(s);
    }
    // Another job: the bottom rows of those no job holds, taken off this
    // piece into from <= y < end.  The new piece first spends about `prime`
    // rows' work filling its window, so it takes (left - prime) / 2 rows and
    // the two jobs end together; none when that is fewer than minRows.
    bool Cut(int32_t minRows, int32_t prime, int32_t& from, int32_t& end) {
        uint64_t s = state.load(std::memory_order_acquire);
        for (;;) {
            const int32_t held = Held(s), last = End(s);
            const int32_t mid = last - (last - held - prime) / 2;
            if (last - mid < minRows) return false;
            if (state.compare_exchange_weak(s, Pack(held, mid), std::memory_order_acq_rel)) {
                from = mid;
                end = last;
                return true;
            }
        }
    }
};

// A piece's head: the 2 R source rows around its first output row (from
// first - R on) as its horizontal pass filters them for its window.  The
// piece above it in the same columns, which ends at that row, reads the
// same rows through the same filter on the way to its end: it copies them
// from here once they are ready, in place of filtering them again.  The
// rows are the same bytes whichever piece filters them (a row filtered
// along the row depends only on the source row and the columns).
struct alignas(64) PieceHead {
    std::atomic<int32_t> ready{0};  // 1: first, x0, x1 and the rows are set
    int32_t first = 0, x0 = 0, x1 = 0;
    uint8_t* rows = nullptr;  // 2 R rows of x1 - x0 pixels, in the run's memory
};

// The heads of one run's pieces, a slot each beside its claim.
struct PieceHeads {
    PieceHead* heads = nullptr;
    const std::atomic<int32_t>* pieces = nullptr;  // slots published so far
    int32_t capacity = 0, R = 0;
    // The rows of every slot's head, slotBytes each, one slot after the
    // other (kept from run to run: see FusedPieces).
    uint8_t* memory = nullptr;
    size_t slotBytes = 0;
    uint8_t* RowsOf(const PieceHead* head) const { return memory + size_t(head - heads) * slotBytes; }
    // Row y filtered along the row for columns x0 <= x < x1 as some other
    // piece's ready head holds it; null: none does.
    const Pixel* Find(int32_t y, int32_t x0, int32_t x1, const PieceHead* self) const {
        const int32_t known = std::min(pieces->load(std::memory_order_acquire), capacity);
        for (int32_t i = 0; i < known; ++i) {
            const PieceHead& h = heads[size_t(i)];
            if (&h == self || !h.ready.load(std::memory_order_acquire)) continue;
            if (h.x0 != x0 || h.x1 != x1 || y < h.first - R || y >= h.first + R) continue;
            return reinterpret_cast<const Pixel*>(h.rows) + ptrdiff_t(y - (h.first - R)) * (x1 - x0);
        }
        return nullptr;
    }
};

// What one pass computes once and every band reads: the radius terms of the
// chosen routine and, for premultiplied 8-bit outputs, the factor table.
struct PassSetup {
    using LineFn = void (*)(const PassSetup&, const Pixel* in, Pixel* out, int32_t n, BandScratch&);
    // Columns first <= x < end of src filtered down into dst; null: the
    // vertical pass filters tiles of columns with `line`.
    using ColumnsFn = void (*)(const PassSetup&, XGWorld& dst, const XGWorld& src, int32_t n, int32_t first,
                               int32_t end, int32_t columns, const RowStepFn& step, BandScratch&);
    // Both passes over output rows first <= y < end and columns x0 <= x < x1
    // (this setup the vertical one, `rows` the horizontal one; columns other
    // than the whole width need rows.segment).  The source rows that `kept`
    // marks (null: none) are read from the same rows of `keptRows`.  claim
    // (null: none): the rows first <= y < end as published there, which
    // other jobs may cut short; the rows written are the ones it keeps.
    using FusedFn = void (*)(const PassSetup& rows, const PassSetup& cols, const FrameRows& dst,
                             const FrameRows& src, const uint8_t* kept, const FrameRows& keptRows, int32_t width,
                             int32_t height, int32_t first, int32_t end, int32_t x0, int32_t x1,
                             const RowStepFn& step, BandScratch&, RowClaim* claim);
    // Pixels x0 <= x < x0 + n of a row of `width` pixels filtered along the
    // row into out[0..n), reading the row's own pixels beyond the ends of the
    // span (edge-mapped only beyond the row's ends): the same bytes as the
    // span of `line` over the whole row.
    using SegmentFn = void (*)(const PassSetup&, const Pixel* row, int32_t width, int32_t x0, int32_t n,
                               Pixel* out, BandScratch&);
    LineFn line = nullptr;
    SegmentFn segment = nullptr;  // null: only whole rows
    ColumnsFn columns = nullptr;
    FusedFn fused = nullptr;
    int32_t R = 0;
    int64_t G = 0, N = 0, blend = 65536;
    float w = 0.0f, total = 0.0f, inv = 0.0f;
    std::unique_ptr<FractionParts> parts;
    std::shared_ptr<const AlphaFactors> factors;
    // Opaque 8-bit outputs whose window sums all fit 15 bits: the word
    // kernels of the active path; else null.
    const WordKernels* words = nullptr;
    // Opaque 8-bit outputs from 32-bit lane sums: the active path's form.
    blur::OpaqueLanesOutFn opaqueOut = &OpaqueOut8;
    // Opaque triangle column strips on 32-bit lane sums: the active path's
    // step (with fractional parts where the pass has them).
    TentColumnStepFn tentColumns = nullptr;
    // The row pass's fractional parts: the active path's form.
    FractionLanesFn fractionLanes = &FractionLanesPlain;
    // Opaque rows into the row pass's lanes: the active path's form.
    OpaqueLanesFn opaqueLanes = &OpaqueLanesPlain;
    // N and G as the word kernels take them: with their one-multiply forms
    // where those are exact for every sum and sample (blur::WithOneMultiply).
    int64_t wordN = 0, wordG = 0;
    // Premultiplied 8-bit passes: the kernels of the active path; else null.
    const blur::PremulKernels* premul = nullptr;
    // Premultiplied 8-bit passes on word sums: their output table.
    std::shared_ptr<const blur::PremulWordTable> premulWords;
    // The two passes at once: the colour map of the rows read (the
    // horizontal setup's) or of the rows written (the vertical one's); null:
    // none.
    const Channel* colourMap = nullptr;
    MapColoursFn mapColours = nullptr;  // with a colour map: the form that looks it up
    // The colour map as a window and the form that computes it in lanes
    // (16 bits, on the paths that have one); else null: the table.
    const WindowMap* window = nullptr;
    MapWindow16Fn mapWindow = nullptr;
    // The two passes at once (the vertical setup): run on each row written.
    const PixWorldBlur::RowFinisher* finisher = nullptr;
    // The vertical setup: the rows written are the caller's result, which
    // nothing reads while the blur runs (no colour map or finishing function
    // after it): the word outputs write them around the cache.
    bool streamOut = false;
    // The two passes at once (the horizontal setup): tests the source rows
    // read; null: none.
    const OpacityWatch* opacity = nullptr;
    // Premultiplied 8-bit passes whose rows go through WordSegment (a
    // horizontal setup) or ColumnStrip's word sums (a vertical one).
    bool wordPremul = false;
    // The two passes at once (set together by HandOverPremultiplied): the
    // horizontal pass writes its rows premultiplied (the kernels'
    // outWordsPremultiplied), and the vertical pass sums them as they stand
    // instead of premultiplying them itself.  Two blurs at once
    // (HandOverPremultiplied too): the first blur's vertical pass writes its rows
    // premultiplied, and the second blur's horizontal pass sums them as
    // they stand (premultipliedSource).
    bool premultipliedOut = false;
    bool premultipliedIn = false;
    bool premultipliedSource = false;
};

// One pooled run of tiles: the tiles every job takes from, one at a time.
struct alignas(64) TileRun {
    void (*fn)(const void* context, int32_t tile, BandScratch& scratch) = nullptr;
    const void* context = nullptr;
    int32_t count = 0;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
};

// A job of a tile run: takes tiles until none is left (or one failed),
// working in its own band memory.
class TileJob final : public Job {
public:
    TileRun* run = nullptr;
    BandScratch* scratch = nullptr;
    void Run() override {
        for (;;) {
            if (run->failed.load(std::memory_order_relaxed)) return;
            const int32_t tile = run->next.fetch_add(1, std::memory_order_relaxed);
            if (tile >= run->count) return;
            try {
                run->fn(run->context, tile, *scratch);
            } catch (...) {
                run->failed.store(true, std::memory_order_relaxed);
                throw;
            }
        }
    }
};

// The jobs a blur object submits, kept from run to run.
struct TileJobs {
    std::unique_ptr<TileJob[]> jobs;
    int32_t count = 0;
};

}  // namespace blur

namespace {

using blur::BandScratch;
using blur::PassSetup;
using blur::WordKernels;

// Window index i of n lines mapped onto a line.
template <bool Mirror>
inline int32_t EdgeLine(int32_t i, int32_t n) {
    return uint32_t(i) < uint32_t(n) ? i : (Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n));
}

template <bool Triangle, bool Mirror, bool Opaque>
void WordSegment(const PassSetup& setup, const Pixel* row, int32_t width, int32_t x0, int32_t n, Pixel* out,
                 BandScratch& scratch);

// Fixed point: 32-bit sums of the four lanes, 2.30 weights for the outer
// taps, one 64-bit multiply by N per channel and output.  p: the lanes of
// the n pixels with R padding lanes on either side (indexes -R .. n + R - 1,
// in the band's lanes memory); in: the n source pixels (the small-radius
// blend reads them).
template <bool Triangle, bool Opaque, bool Frac>
void FixedPadded(const PassSetup& setup, const blur::Lanes4* p, const Pixel* in, Pixel* out, int32_t n,
                 BandScratch& scratch) {
    const int32_t R = setup.R;
    const int64_t N = setup.N, blend = setup.blend;
    if constexpr (Frac) BandScratch::Grow(scratch.parts, size_t(n) + 2 * size_t(R));
    blur::Lanes4* const fractions = Frac ? scratch.parts.data() + R : nullptr;
    const blur::Lanes4* const d = Frac ? fractions : p;
    if constexpr (Frac) {
        setup.fractionLanes(p - R, fractions - R, n + 2 * R, *setup.parts);
    }
    if constexpr (Opaque && !kIs16Bit) {
        // The window sums first, then the outputs a vector at a time.
        BandScratch::Grow(scratch.sums, size_t(n));
        blur::Lanes4* const sums = scratch.sums.data();
        const auto keep = [sums](int32_t x, const blur::Lanes4& s) { sums[x] = s; };
        if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, keep);
        else blur::BoxRowPadded<Frac>(n, R, p, d, keep);
        if (setup.words)
            setup.words->outLanes(reinterpret_cast<const int32_t*>(sums), reinterpret_cast<uint8_t*>(out), n, N);
        else setup.opaqueOut(sums, out, n, N);
        if constexpr (Triangle)
            if (blend < 65536)
                for (int32_t x = 0; x < n; ++x) out[x] = BlendTowards(in[x], out[x], blend, true);
        return;
    }
    if constexpr (!Opaque && !kIs16Bit) {
        BandScratch::Grow(scratch.sums, size_t(n));
        blur::Lanes4* const sums = scratch.sums.data();
        const auto keep = [sums](int32_t x, const blur::Lanes4& s) { sums[x] = s; };
        if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, keep);
        else blur::BoxRowPadded<Frac>(n, R, p, d, keep);
        PremultipliedOut8(sums, out, n, setup.factors.get(), setup.premul);
        if constexpr (Triangle)
            if (blend < 65536)
                for (int32_t x = 0; x < n; ++x) out[x] = BlendTowards(in[x], out[x], blend, false);
        return;
    }
    const AlphaFactors* factors = setup.factors.get();
    const auto emit = [&](int32_t x, const blur::Lanes4& s) {
        Pixel v;
        if constexpr (Opaque) {
            v = Pixel{ClampWhite(blur::Fix30(N, s[0])), ClampWhite(blur::Fix30(N, s[1])),
                      ClampWhite(blur::Fix30(N, s[2])), Channel(kWhite)};
        } else {
            v = PremultipliedOut(s, N, factors);
        }
        if constexpr (Triangle)
            if (blend < 65536) v = BlendTowards(in[x], v, blend, Opaque);
        out[x] = v;
    };
    if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, emit);
    else blur::BoxRowPadded<Frac>(n, R, p, d, emit);
}

template <bool Triangle, bool Mirror, bool Opaque, bool Frac>
void FixedLine(const PassSetup& setup, const Pixel* in, Pixel* out, int32_t n, BandScratch& scratch) {
    if constexpr ((Triangle || !Frac) && !kIs16Bit) {
        // 16-bit window sums.
        if (setup.words) return WordSegment<Triangle, Mirror, Opaque>(setup, in, n, 0, n, out, scratch);
    }
    const int32_t R = setup.R;
    BandScratch::Grow(scratch.lanes, size_t(n) + 2 * size_t(R));
    blur::Lanes4* const p = scratch.lanes.data() + R;
    if constexpr (Opaque) setup.opaqueLanes(p, in, n);
    else LoadLanes<true>(p, in, n, setup.premul);
    blur::FillPads<Mirror>(p, n, R);
    FixedPadded<Triangle, Opaque, Frac>(setup, p, in, out, n, scratch);
}

// FixedLine over the span x0 <= x < x0 + n of a row of `width` pixels: the
// lanes of the R pixels on either side of the span come from the row itself
// and, beyond its ends, from the edge-mapped pixels FillPads would repeat
// there, so the padded lanes hold what the whole row's hold at the same
// indexes.  The integer sums are exact, so a run of them starting at x0
// gives the whole row's outputs there.
template <bool Triangle, bool Mirror, bool Opaque, bool Frac>
void FixedSegment(const PassSetup& setup, const Pixel* row, int32_t width, int32_t x0, int32_t n, Pixel* out,
                  BandScratch& scratch) {
    if (n <= 0) return;
    const int32_t R = setup.R;
    BandScratch::Grow(scratch.lanes, size_t(n) + 2 * size_t(R));
    blur::Lanes4* const p = scratch.lanes.data() + R;
    const int32_t lo = x0 - R, hi = x0 + n + R;
    const int32_t in0 = std::clamp(lo, 0, width), in1 = std::clamp(hi, in0, width);
    const auto mapped = [&](int32_t a, int32_t b) {
        for (int32_t i = a; i < b; ++i) LoadLanes<!Opaque>(p + (i - x0), row + EdgeLine<Mirror>(i, width), 1, setup.premul);
    };
    if (in0 < in1) {
        if constexpr (Opaque) setup.opaqueLanes(p + (in0 - x0), row + in0, in1 - in0);
        else LoadLanes<true>(p + (in0 - x0), row + in0, in1 - in0, setup.premul);
        mapped(lo, in0);
        mapped(in1, hi);
    } else {
        mapped(lo, hi);
    }
    FixedPadded<Triangle, Opaque, Frac>(setup, p, row + x0, out, n, scratch);
}

// Single precision.  With an opaque source (Opaque) alpha is written white
// and only the colours are averaged.
template <bool Triangle, bool Mirror, bool Opaque>
void FloatLine(const PassSetup& setup, const Pixel* in, Pixel* out, int32_t n, BandScratch& scratch) {
    BandScratch::Grow(scratch.line, size_t(n));
    Pixel* const buffer = scratch.line.data();
    const int32_t R = setup.R;
    const float w = setup.w, total = setup.total, inv = setup.inv;
    const float white = float(kWhite);
    constexpr int L = Opaque ? 3 : 4;
    LoadRow<Opaque>(buffer, in, n);
    const auto fetch = blur::MakeFetch<Mirror>(BufferGet<float, L>{buffer}, n);
    const auto emit = [&](int32_t x, const float* s) {
        Pixel v;
        const float round = Triangle ? 0.5f : 0.0f;
        if constexpr (Opaque) {
            v = Pixel{ClampWhite(int64_t(s[0] * inv + round)), ClampWhite(int64_t(s[1] * inv + round)),
                      ClampWhite(int64_t(s[2] * inv + round)), Channel(kWhite)};
        } else {
            int64_t a;
            float k;
            if constexpr (Triangle) {
                a = ClampWhite(int64_t(s[3] / total + 0.5f));
                k = a == kWhite64 ? inv : white / s[3];
            } else {
                a = std::min<int64_t>(int64_t(s[3] / total), kWhite64);
                k = a < kWhite64 ? white / s[3] : inv;
            }
            if (a <= 0) v = Pixel{0, 0, 0, 0};
            else
                v = Pixel{ClampWhite(int64_t(s[0] * k + round)), ClampWhite(int64_t(s[1] * k + round)),
                          ClampWhite(int64_t(s[2] * k + round)), Channel(a)};
        }
        out[x] = v;
    };
    if constexpr (Triangle) blur::TriangleRowFloat<float, L>(n, R, w, fetch, emit);
    else blur::BoxRowFloat<L>(n, R, w, fetch, emit);
}

// One row of outputs from window sums: the vector routines at 8 bits.
template <bool Opaque>
inline void OutputRow(const blur::Lanes4* sums, Pixel* out, int32_t n, int64_t N, const AlphaFactors* factors,
                      const blur::WordKernels* words, const blur::PremulKernels* premul,
                      blur::OpaqueLanesOutFn opaqueOut) {
    if constexpr (!kIs16Bit) {
        if (Opaque && words)
            words->outLanes(reinterpret_cast<const int32_t*>(sums), reinterpret_cast<uint8_t*>(out), n, N);
        else if constexpr (Opaque) opaqueOut(sums, out, n, N);
        else PremultipliedOut8(sums, out, n, factors, premul);
    } else {
        for (int32_t x = 0; x < n; ++x) {
            const blur::Lanes4& s = sums[x];
            if constexpr (Opaque)
                out[x] = Pixel{ClampWhite(blur::Fix30(N, s[0])), ClampWhite(blur::Fix30(N, s[1])),
                               ClampWhite(blur::Fix30(N, s[2])), Channel(kWhite)};
            else out[x] = PremultipliedOut(s, N, factors);
        }
    }
}

// The vertical running sums of the fixed-point routines over a strip of w
// adjacent columns, for output rows yFirst <= y < yEnd.  rowAt(i) answers the
// strip's input row at window index i (any integer: the caller maps the
// edges), outAt(y) the output row y.  The sums (one per column and lane) move
// down the rows together, reading each input row of the strip as one
// contiguous run and writing each output row the same way; they are the ones
// the row routines keep along a row, so the outputs are the same.  Starting
// at any yFirst gives the sums a run from row 0 would reach there, since they
// are exact.  stepRow(y) is called before row y; more(y), before every row
// after the first, ends the strip there when it answers false.
struct EveryRow {
    bool operator()(int32_t) const { return true; }
};
template <bool Triangle, bool Opaque, bool Frac, class RowAt, class OutAt, class StepRow, class More = EveryRow>
void ColumnStrip(const PassSetup& setup, const RowAt& rowAt, const OutAt& outAt, int32_t w, int32_t yFirst,
                 int32_t yEnd, BandScratch& scratch, const StepRow& stepRow, const More& more = More{}) {
    const int32_t R = setup.R;
    const int64_t N = setup.N, blend = setup.blend;
    const AlphaFactors* factors = setup.factors.get();
    const FractionParts* parts = setup.parts.get();
    if (yFirst >= yEnd) return;
    if constexpr (!kIs16Bit) {
        // Word sums (setup.words): opaque rows as they stand; premultiplied
        // passes premultiply each row once, as the window reaches it, into a
        // ring of 2 R + 2 rows (the window and the row that leaves it).
        if (setup.words && (Opaque || setup.premulWords)) {
            const WordKernels& k = *setup.words;
            const int32_t K = 2 * R + 2;
            int32_t next = yFirst - R;  // the lowest window index not yet premultiplied
            const auto rowBytes = [&](int32_t i) -> const uint8_t* {
                if constexpr (Opaque) {
                    return reinterpret_cast<const uint8_t*>(rowAt(i));
                } else {
                    if (setup.premultipliedIn) return reinterpret_cast<const uint8_t*>(rowAt(i));
                    const auto slot = [&](int32_t j) {
                        return reinterpret_cast<uint8_t*>(scratch.premulRows.data() +
                                                          ptrdiff_t(((j % K) + K) % K) * w);
                    };
                    for (; next <= i; ++next)
                        setup.premul->bytes(slot(next), reinterpret_cast<const uint8_t*>(rowAt(next)), w);
                    return slot(i);
                }
            };
            // A triangle below radius 1 reads each row again to blend it.
            const bool stream = setup.streamOut && (!Triangle || blend >= 65536);
            const auto output = [&](const uint16_t* sums, Pixel* row) {
                uint8_t* const bytes = reinterpret_cast<uint8_t*>(row);
                if constexpr (Opaque) (stream ? k.outStreamed : k.out)(sums, bytes, w, setup.wordN);
                else (setup.premultipliedOut ? setup.premul->outWordsPremultiplied
                      : stream               ? setup.premul->outWordsStreamed
                                             : setup.premul->outWords)(sums, bytes, w, *setup.premulWords);
            };
            if constexpr (!Opaque)
                if (!setup.premultipliedIn) BandScratch::Grow(scratch.premulRows, size_t(w) * size_t(K));
            if constexpr (!Triangle && !Frac) {
                BandScratch::Grow(scratch.words, size_t(w) * 4);
                uint16_t* const words = scratch.words.data();
                std::memset(words, 0, size_t(w) * 4 * sizeof(uint16_t));
                for (int32_t i = -R; i <= R; ++i) k.add(words, rowBytes(yFirst + i), w);
                for (int32_t y = yFirst;;) {
                    stepRow(y);
                    output(words, outAt(y));
                    if (++y >= yEnd || !more(y)) break;
                    const uint8_t* enter = rowBytes(y + R);
                    k.step(words, enter, rowBytes(y - R - 1), w);
                }
                return;
            }
            if constexpr (Triangle) {
                // 16-bit sums (the tent less the fractional parts) and
                // halves, a row of channels at a time.
                const size_t m = size_t(w) * 4;
                // With fractional parts, a ring of the parts of the 2 R + 1
                // rows in the window: the step at y finds those of the row
                // leaving (it entered 2 R + 1 steps before) in slot y mod
                // (2 R + 1) and leaves the entering row's there.
                const int32_t P = 2 * R + 1;
                const size_t arrays = 3 + (Frac ? size_t(P) : 0);
                BandScratch::Grow(scratch.words, m * arrays);
                uint16_t* const sums = scratch.words.data();
                uint16_t* const up = sums + m;  // the centre and the R rows below it
                uint16_t* const down = up + m;  // the R rows above the centre
                uint16_t* const partRing = down + m;
                std::memset(sums, 0, m * arrays * sizeof(uint16_t));
                const auto partsAt = [&](int32_t y) -> uint16_t* {
                    if constexpr (!Frac) return nullptr;
                    return partRing + ptrdiff_t(((y % P) + P) % P) * ptrdiff_t(m);
                };
                const int64_t G = Frac ? setup.wordG : 0;
                // The window at yFirst from an empty one, 2 R + 1 steps
                // down, the rows above yFirst - R taken as zero: the sums
                // are linear in the rows (d(0) = 0, and the ring starts at
                // zero) and exact modulo 2^16, so they are the window's own.
                // The zero rows are never written.
                BandScratch::Grow(scratch.zeros, m);
                const uint8_t* const zeros = scratch.zeros.data();
                for (int32_t y = yFirst - 2 * R; y <= yFirst; ++y) {
                    const uint8_t* e = rowBytes(y + R);
                    const uint8_t* c = y - 1 >= yFirst - R ? rowBytes(y - 1) : zeros;
                    k.tentStep(sums, up, down, partsAt(y), e, c, zeros, w, G);
                }
                for (int32_t y = yFirst;;) {
                    stepRow(y);
                    Pixel* row = outAt(y);
                    output(sums, row);
                    if (blend < 65536) {
                        const Pixel* source = rowAt(y);
                        for (int32_t x = 0; x < w; ++x) row[x] = BlendTowards(source[x], row[x], blend, Opaque);
                    }
                    if (++y >= yEnd || !more(y)) break;
                    const uint8_t* e = rowBytes(y + R);
                    k.tentStep(sums, up, down, partsAt(y), e, rowBytes(y - 1), rowBytes(y - R - 1), w, G);
                }
                return;
            }
        }
    }
    // The lane sums, one per column of the strip.  Opaque rows are taken
    // into lanes where they stand, so a row of the strip is one sweep over
    // the sums; premultiplied rows are premultiplied into buffers of kChunk
    // columns first, which stay in the first-level cache meanwhile (each
    // column's sums depend on that column alone, so any chunking gives the
    // same words).  Triangle: the tent less the window's fractional parts
    // in one sum.
    constexpr int32_t kChunk = 64;
    const int32_t chunk = Opaque ? w : kChunk;
    BandScratch::Grow(scratch.strip, size_t(w) * (Triangle ? 3 : 1) + size_t(chunk) + (Opaque ? 0 : 3 * size_t(kChunk)));
    blur::Lanes4* const sum = scratch.strip.data();        // the box window, or the tent less the parts
    blur::Lanes4* const right = sum + w;                    // triangle: the centre and the R rows below it
    blur::Lanes4* const left = right + (Triangle ? w : 0);  // triangle: the R rows above the centre
    blur::Lanes4* const out = left + (Triangle ? w : 0);
    blur::Lanes4* const laneA = out + chunk;
    blur::Lanes4* const laneB = laneA + (Opaque ? 0 : kChunk);
    blur::Lanes4* const laneC = laneB + (Opaque ? 0 : kChunk);
    // Columns k0 <= k < k0 + n of a row: premultiplied into lanes, and the
    // lanes of column k0 + k of it.
    const auto load = [&](const Pixel* row, int32_t k0, int32_t n, blur::Lanes4* lanes) {
        if constexpr (!Opaque) LoadLanes<true>(lanes, row + k0, n, setup.premul);
    };
    const auto at = [](const Pixel* row, const blur::Lanes4* lanes, int32_t k) -> blur::Lanes4 {
        if constexpr (Opaque) return LanesOf(row[k]);
        else return lanes[k];
    };
    // The window's 2 R + 1 rows at yFirst (all in the ring together).
    {
        BandScratch::Grow(scratch.window, size_t(2 * R + 1));
        const Pixel** const window = scratch.window.data();
        for (int32_t i = -R; i <= R; ++i) window[i + R] = rowAt(yFirst + i);
        for (int32_t k0 = 0; k0 < w; k0 += chunk) {
            const int32_t n = std::min(chunk, w - k0);
            blur::Lanes4* const s = sum + k0;
            for (int32_t k = 0; k < n; ++k) s[k] = blur::Lanes4{};
            if constexpr (!Triangle) {
                for (int32_t i = -R; i <= R; ++i) {
                    const Pixel* const a = window[i + R] + k0;
                    load(window[i + R], k0, n, laneA);
                    for (int32_t k = 0; k < n; ++k) s[k] += at(a, laneA, k);
                }
            } else {
                blur::Lanes4* const r = right + k0;
                blur::Lanes4* const l = left + k0;
                for (int32_t k = 0; k < n; ++k) r[k] = l[k] = blur::Lanes4{};
                for (int32_t i = -R; i <= R; ++i) {
                    const Pixel* const a = window[i + R] + k0;
                    load(window[i + R], k0, n, laneA);
                    const int32_t weight = R + 1 - (i < 0 ? -i : i);
                    for (int32_t k = 0; k < n; ++k) {
                        const blur::Lanes4 v = at(a, laneA, k);
                        s[k] += weight * v;
                        if constexpr (Frac) s[k] -= (*parts)(v);
                        if (i >= 0) r[k] += v;
                        else l[k] += v;
                    }
                }
            }
        }
    }
    // Row y from the sums, chunk by chunk, and where the strip goes on, the
    // window moved down to y + 1 in the same sweep while its sums are at
    // hand: row y + R + 1 enters, y - R leaves (triangle: y passes the
    // centre).  Every row the step reads is in the ring with row y.
    for (int32_t y = yFirst;; ++y) {
        stepRow(y);
        const bool on = y + 1 < yEnd && more(y + 1);
        // Box with fractional parts: the window's end rows.
        const Pixel* const lo = !Triangle && Frac ? rowAt(y - R) : nullptr;
        const Pixel* const hi = !Triangle && Frac ? rowAt(y + R) : nullptr;
        const Pixel* const enter = on ? rowAt(y + 1 + R) : nullptr;
        const Pixel* const centre = on && Triangle ? rowAt(y) : nullptr;
        const Pixel* const leave = on ? rowAt(y - R) : nullptr;
        Pixel* const row = outAt(y);
        for (int32_t k0 = 0; k0 < w; k0 += chunk) {
            const int32_t n = std::min(chunk, w - k0);
            blur::Lanes4* const s = sum + k0;
            if constexpr (!Triangle) {
                if constexpr (Frac) {
                    const Pixel* const l0 = lo + k0;
                    const Pixel* const h0 = hi + k0;
                    load(lo, k0, n, laneB);
                    load(hi, k0, n, laneC);
                    for (int32_t k = 0; k < n; ++k)
                        out[k] = s[k] - (*parts)(at(l0, laneB, k)) - (*parts)(at(h0, laneC, k));
                } else {
                    for (int32_t k = 0; k < n; ++k) out[k] = s[k];
                }
                if (on) {
                    const Pixel* const e = enter + k0;
                    const Pixel* const g = leave + k0;
                    load(enter, k0, n, laneA);
                    load(leave, k0, n, laneB);
                    for (int32_t k = 0; k < n; ++k) s[k] += at(e, laneA, k) - at(g, laneB, k);
                }
            }
            if constexpr (Triangle) {
                if (!on) {
                    for (int32_t k = 0; k < n; ++k) out[k] = s[k];
                } else {
                    if constexpr (Opaque) {
                        setup.tentColumns(out, s, right + k0, left + k0, enter + k0, centre + k0, leave + k0, n, parts);
                        OutputRow<Opaque>(out, row + k0, n, N, factors, setup.words, setup.premul, setup.opaqueOut);
                        continue;
                    }
                    load(enter, k0, n, laneA);
                    load(centre, k0, n, laneB);
                    load(leave, k0, n, laneC);
                    const Pixel* const e = enter + k0;
                    const Pixel* const c = centre + k0;
                    const Pixel* const g = leave + k0;
                    blur::Lanes4* const r = right + k0;
                    blur::Lanes4* const l = left + k0;
                    for (int32_t k = 0; k < n; ++k) {
                        out[k] = s[k];
                        const blur::Lanes4 va = at(e, laneA, k), vb = at(c, laneB, k), vc = at(g, laneC, k);
                        r[k] += va - vb;
                        s[k] += r[k] - (l[k] + vb);
                        l[k] += vb - vc;
                        if constexpr (Frac) s[k] -= (*parts)(va) - (*parts)(vc);
                    }
                }
            }
            OutputRow<Opaque>(out, row + k0, n, N, factors, setup.words, setup.premul, setup.opaqueOut);
        }
        if constexpr (Triangle)
            if (blend < 65536) {
                const Pixel* source = rowAt(y);
                for (int32_t k = 0; k < w; ++k) row[k] = BlendTowards(source[k], row[k], blend, Opaque);
            }
        if (!on) break;
    }
}

// Pixels lo <= i < hi of a row of `width` pixels, edge-mapped where i lies
// outside the row.
template <bool Mirror>
void GatherEdgeMapped(Pixel* out, const Pixel* row, int32_t width, int32_t lo, int32_t hi) {
    for (int32_t i = lo; i < hi; ++i) out[i - lo] = row[EdgeLine<Mirror>(i, width)];
}

// The 16-bit box and triangle routines over a span x0 <= x < x0 + n of a
// row: the window sums of a pixel read the R pixels on each side, the row's
// own where it has them and edge-mapped beyond its ends, which is the padded
// row FixedLine builds, so the sums and the outputs are the same as the whole
// row's.  Premultiplied rows are premultiplied into the band's memory first
// (padded span and all); opaque ones are summed where they stand except at
// the row's ends, whose pixels go through a padded copy of their own.  The
// sums are exact, so a run of them starting anywhere gives the same words.
template <bool Triangle, bool Mirror, bool Opaque>
void WordSegment(const PassSetup& setup, const Pixel* row, int32_t width, int32_t x0, int32_t n, Pixel* out,
                 BandScratch& scratch) {
    if (n <= 0) return;
    const int32_t R = setup.R;
    BandScratch::Grow(scratch.rowWords, size_t(n) * 4);
    uint16_t* const words = scratch.rowWords.data();
    // The sums of pixels from <= x < to (padded: row points at pixel from,
    // its R neighbours on either side readable).
    const auto sums = [&](const Pixel* padded, int32_t from, int32_t to) {
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(padded);
        uint16_t* const at = words + 4 * size_t(from - x0);
        if constexpr (Triangle) {
            BandScratch::Grow(scratch.rowParts, size_t(to - from + 2 * R) * 8);
            setup.words->tentRow(at, scratch.rowParts.data(), bytes, to - from, R, setup.wordG);
        } else {
            setup.words->boxRow(at, bytes, to - from, R);
        }
    };
    // Rows summed as they stand: opaque ones, and those a blur before
    // premultiplied.
    const bool standing = Opaque || setup.premultipliedSource;
    const auto copy = [&](Pixel* to, const Pixel* from, int32_t count) {
        if (standing) std::copy(from, from + count, to);
        else setup.premul->bytes(reinterpret_cast<uint8_t*>(to), reinterpret_cast<const uint8_t*>(from), count);
    };
    // Pixels from <= x < to through a padded copy of their windows.
    const auto throughCopy = [&](int32_t from, int32_t to) {
        if (from >= to) return;
        const int32_t lo = from - R, hi = to + R;
        BandScratch::Grow(scratch.line, size_t(hi - lo));
        Pixel* const padded = scratch.line.data();
        // The edge-mapped pixels a <= i < b (outside the row) through a copy.
        const auto mapped = [&](int32_t a, int32_t b) {
            if (a >= b) return;
            BandScratch::Grow(scratch.tileIn, size_t(b - a));
            GatherEdgeMapped<Mirror>(scratch.tileIn.data(), row, width, a, b);
            copy(padded + (a - lo), scratch.tileIn.data(), b - a);
        };
        const int32_t in0 = std::max(lo, 0), in1 = std::min(hi, width);
        if (in0 < in1) {
            copy(padded + (in0 - lo), row + in0, in1 - in0);
            mapped(lo, in0);
            mapped(in1, hi);
        } else {
            mapped(lo, hi);
        }
        sums(padded + R, from, to);
    };
    if (standing) {
        // Windows inside the row: a <= x < b.
        const int32_t a = std::min(std::max(x0, R), x0 + n);
        const int32_t b = std::max(std::min(x0 + n, width - R), a);
        throughCopy(x0, a);
        if (a < b) sums(row + a, a, b);
        throughCopy(b, x0 + n);
    } else {
        throughCopy(x0, x0 + n);
    }
    if constexpr (Opaque) setup.words->out(words, reinterpret_cast<uint8_t*>(out), n, setup.wordN);
    else (setup.premultipliedOut ? setup.premul->outWordsPremultiplied
                                 : setup.premul->outWords)(words, reinterpret_cast<uint8_t*>(out), n, *setup.premulWords);
    if constexpr (Triangle)
        if (setup.blend < 65536)
            for (int32_t x = 0; x < n; ++x) out[x] = BlendTowards(row[x0 + x], out[x], setup.blend, Opaque);
}

// The vertical pass of the fixed-point routines without any transposition:
// columns first <= x < end of src in strips of 256 columns, every row.
template <bool Triangle, bool Mirror, bool Opaque, bool Frac>
void FixedColumns(const PassSetup& setup, XGWorld& dst, const XGWorld& src, int32_t n, int32_t first, int32_t end,
                  int32_t columns, const RowStep& step, BandScratch& scratch) {
    constexpr int32_t kStrip = 256;
    const PixelRowRef in0 = src.GetRow(0);
    const PixelRowRef out0 = dst.GetRow(0);
    for (int32_t x0 = first; x0 < end; x0 += kStrip) {
        const int32_t w = std::min(kStrip, end - x0);
        for (int32_t k = 0; k < w; ++k) step(x0 + k, columns);
        const auto rowAt = [&](int32_t i) -> const Pixel* { return in0.Below(EdgeLine<Mirror>(i, n)) + x0; };
        const auto outAt = [&](int32_t y) { return out0.Below(y) + x0; };
        ColumnStrip<Triangle, Opaque, Frac>(setup, rowAt, outAt, w, 0, n, scratch, [](int32_t) {});
    }
}

// Pixels with their colour channels looked up in a table of every channel
// value, alpha kept (out may be in): the active path's 8-bit form.
blur::MapColoursFn ActiveMapColours() {
#if KIV_DEPTH == 8
    return blur::ActiveMapColours8();
#else
    return [](const Channel* map, const Pixel* in, Pixel* out, int32_t n) { blur::MapColoursPlain(map, in, out, n); };
#endif
}

// Pixels through a pass's colour map (out may be in): computed in lanes
// where the pass has that form, else looked up in the table.
inline void MapThrough(const PassSetup& pass, const Pixel* in, Pixel* out, int32_t n) {
#if KIV_DEPTH == 16
    if (pass.mapWindow) return pass.mapWindow(*pass.window, in, out, n);
#endif
    pass.mapColours(pass.colourMap, in, out, n);
}

// Both passes at once over output rows first <= y < end: the rows of the
// source the vertical window reaches are filtered along the row (setup
// `rows`) into a ring of 2 R + 2 rows as the window comes to them, and the
// ring's columns are filtered down into the destination (setup `cols`, a
// fixed-point routine).  The ring holds the rows the whole-frame internal
// world would hold at the same indexes, so the outputs are the same, while
// the working set stays in cache.
template <bool Triangle, bool Mirror, bool Opaque, bool Frac>
void FusedRows(const PassSetup& rows, const PassSetup& cols, const blur::FrameRows& dst, const blur::FrameRows& src,
               const uint8_t* kept, const blur::FrameRows& keptRows, int32_t width, int32_t height, int32_t first,
               int32_t end, int32_t x0, int32_t x1, const RowStep& step, BandScratch& scratch, blur::RowClaim* claim) {
    const int32_t R = cols.R;
    const int32_t K = 2 * R + 2;
    const int32_t w = x1 - x0;
    if (w <= 0) return;
    const bool whole = x0 == 0 && x1 == width;
    if (!whole && !rows.segment) throw int32_t(kParamErr);
    BandScratch::Grow(scratch.ring, size_t(K) * size_t(w));
    Pixel* const ring = scratch.ring.data();
    int32_t next = first - R;  // the lowest window index the sums ask for
    const int32_t aheadFirst = whole ? 0 : std::max(0, x0 - rows.R);
    const int32_t aheadEnd = whole ? width : std::min(width, x1 + rows.R);
    // The pixels of a source row the span reads: its own R on either side
    // and, past the row's ends, the edge-mapped ones, which lie within R of
    // the end they mirror or repeat.  A span is wider than any fused radius
    // and starts at 0 or more than R in, so those lie inside the span's own
    // R either side too, and nothing beyond that is mapped.
    const int32_t mapFirst = whole ? 0 : std::max(0, x0 - rows.R);
    const int32_t mapEnd = whole ? width : std::min(width, x1 + rows.R);
    if (rows.colourMap) BandScratch::Grow(scratch.mapped, size_t(width));
    // Heads (pieces that others may cut, reading no kept rows): this
    // piece's own, where its window's first rows are all inside the frame,
    // and the rows near its end that another piece's head holds.
    const blur::PieceHeads* const heads = claim && !kept ? claim->heads : nullptr;
    blur::PieceHead* own = nullptr;
    Pixel* ownRows = nullptr;
    if (heads && claim->head && first >= R && first + R <= height &&
        size_t(2 * R) * size_t(w) * sizeof(Pixel) <= heads->slotBytes) {
        own = claim->head;
        own->rows = heads->RowsOf(own);
        own->first = first;
        own->x0 = x0;
        own->x1 = x1;
        ownRows = reinterpret_cast<Pixel*>(own->rows);
    }
    const auto rowAt = [&](int32_t i) -> const Pixel* {
        for (; next <= i; ++next) {
            Pixel* line = ring + ptrdiff_t(((next % K) + K) % K) * w;
            const int32_t at = EdgeLine<Mirror>(next, height);
            const Pixel* in = (kept && kept[at] ? keptRows : src).Row(at);
            if (rows.opacity && next >= first && next < end) rows.opacity->Test(in + x0, w);
            // Only rows within R of the piece's end (as cut so far) can lie
            // in the head of a piece below it.
            const Pixel* filtered = nullptr;
            if (heads && next == at && next + R >= blur::RowClaim::End(claim->state.load(std::memory_order_relaxed)))
                filtered = heads->Find(next, x0, x1, own);
            if (filtered) {
                std::memcpy(line, filtered, size_t(w) * sizeof(Pixel));
            } else {
                if (rows.colourMap) {
                    MapThrough(rows, in + mapFirst, scratch.mapped.data() + mapFirst, mapEnd - mapFirst);
                    in = scratch.mapped.data();
                }
                if (!whole) rows.segment(rows, in, width, x0, w, line, scratch);
                else rows.line(rows, in, line, width, scratch);
            }
            if (own && next >= first - R && next < first + R) {
                std::memcpy(ownRows + ptrdiff_t(next - (first - R)) * w, line, size_t(w) * sizeof(Pixel));
                if (next == first + R - 1) own->ready.store(1, std::memory_order_release);
            }
            // The part of the source row after it that the span reads, on
            // its way to the cache meanwhile (rows the window reaches only).
            if (next + 1 < end + R) {
                const char* ahead = reinterpret_cast<const char*>(src.Row(EdgeLine<Mirror>(next + 1, height)));
                for (size_t b = size_t(aheadFirst) * sizeof(Pixel); b < size_t(aheadEnd) * sizeof(Pixel); b += 64)
                    __builtin_prefetch(ahead + b);
            }
        }
        return ring + ptrdiff_t(((i % K) + K) % K) * w;
    };
    const auto outAt = [&](int32_t y) { return dst.Row(y) + x0; };
    // The rows written go through the colour map while they are in cache:
    // each one as the strip comes to the next, the last at the end.
    const auto mapWritten = [&](int32_t y) {
        if (cols.colourMap) MapThrough(cols, outAt(y), outAt(y), w);
        // Opaque passes write white alphas only, which a finisher that
        // keeps opaque spans leaves as they are.
        if (cols.finisher && !(Opaque && cols.finisher->keepsOpaqueSpans))
            cols.finisher->fn(cols.finisher->context, y, x0, x1);
    };
    int32_t last = first - 1;  // the last row written
    int32_t held = first + 1;  // the rows the claim holds for this job
    ColumnStrip<Triangle, Opaque, Frac>(
        cols, rowAt, outAt, w, first, end, scratch,
        [&](int32_t y) {
            step(y, height);
            if (y > first) mapWritten(y - 1);
            last = y;
        },
        [&](int32_t y) { return !claim || y < held || claim->Take(y, held); });
    if (last >= first) mapWritten(last);
}

template <bool Triangle, bool Mirror, bool Opaque>
PassSetup::ColumnsFn FixedColumnsFor(bool frac) {
    return frac ? &FixedColumns<Triangle, Mirror, Opaque, true> : &FixedColumns<Triangle, Mirror, Opaque, false>;
}

template <bool Triangle, bool Mirror, bool Opaque>
PassSetup::FusedFn FusedFor(bool frac) {
    return frac ? &FusedRows<Triangle, Mirror, Opaque, true> : &FusedRows<Triangle, Mirror, Opaque, false>;
}

template <bool Triangle, bool Mirror>
PassSetup::FusedFn FusedFor(Variant variant, bool frac) {
    switch (variant) {
        case Variant::kFloat: return nullptr;
        case Variant::kOpaque: return FusedFor<Triangle, Mirror, true>(frac);
        case Variant::kPremultiplied: return FusedFor<Triangle, Mirror, false>(frac);
    }
    return nullptr;
}

template <bool Triangle, bool Mirror>
PassSetup::ColumnsFn ColumnsFor(Variant variant, bool frac) {
    switch (variant) {
        case Variant::kFloat: return nullptr;
        case Variant::kOpaque: return FixedColumnsFor<Triangle, Mirror, true>(frac);
        case Variant::kPremultiplied: return FixedColumnsFor<Triangle, Mirror, false>(frac);
    }
    return nullptr;
}

template <bool Triangle, bool Mirror, bool Opaque>
PassSetup::LineFn FixedLineFor(bool frac) {
    return frac ? &FixedLine<Triangle, Mirror, Opaque, true> : &FixedLine<Triangle, Mirror, Opaque, false>;
}

template <bool Triangle, bool Mirror>
PassSetup::LineFn LineFor(Variant variant, bool opaqueSource, bool frac) {
    switch (variant) {
        case Variant::kFloat:
            return opaqueSource ? &FloatLine<Triangle, Mirror, true> : &FloatLine<Triangle, Mirror, false>;
        case Variant::kOpaque: return FixedLineFor<Triangle, Mirror, true>(frac);
        case Variant::kPremultiplied: return FixedLineFor<Triangle, Mirror, false>(frac);
    }
    return nullptr;
}

template <bool Triangle, bool Mirror, bool Opaque>
PassSetup::SegmentFn FixedSegmentFor(bool frac) {
    return frac ? &FixedSegment<Triangle, Mirror, Opaque, true> : &FixedSegment<Triangle, Mirror, Opaque, false>;
}

template <bool Triangle, bool Mirror>
PassSetup::SegmentFn FixedSegmentFor(bool opaque, bool frac) {
    return opaque ? FixedSegmentFor<Triangle, Mirror, true>(frac) : FixedSegmentFor<Triangle, Mirror, false>(frac);
}

// The span routine of the fixed-point lanes (the word sums have their own).
PassSetup::SegmentFn FixedSegmentFor(bool triangle, bool mirror, Variant variant, bool frac) {
    const bool opaque = variant == Variant::kOpaque;
    if (triangle) return mirror ? FixedSegmentFor<true, true>(opaque, frac) : FixedSegmentFor<true, false>(opaque, frac);
    return mirror ? FixedSegmentFor<false, true>(opaque, frac) : FixedSegmentFor<false, false>(opaque, frac);
}

// The radius terms of a pass and its line routine.
void PreparePass(PassSetup& setup, bool triangle, bool mirror, Variant variant, bool opaqueSource, float radius) {
    float r = blur::LimitRadius(radius);
    bool frac = false;
    setup.opaqueOut = blur::OpaqueLanesOut8For(kivsimd::ActiveKernelPath());
    if (variant == Variant::kFloat) {
        setup.R = blur::KernelRadius(r);
        setup.w = float(setup.R) - r;
        setup.total = triangle ? float(setup.R + 1) * float(setup.R + 1) - setup.w * float(2 * setup.R + 1)
                               : 2.0f * r + 1.0f;
        setup.inv = 1.0f / setup.total;
    } else {
        if (triangle) {
            const blur::TriangleTerms t = blur::TriangleTermsOf(r);
            setup.R = t.R;
            setup.G = t.G;
            setup.N = t.N;
            setup.blend = t.blend;
        } else {
            setup.R = blur::KernelRadius(r);
            setup.G = int64_t((float(setup.R) - r) * 1073741824.0f);
            const int64_t D = kWhite64 * (2 * setup.R + 1) - 2 * blur::Fix30(setup.G, kWhite64);
            setup.N = (D / 2 + (kWhite64 << 30)) / D;
        }
        const int32_t R = setup.R;
        frac = setup.G != 0;
        if (frac) setup.parts = std::make_unique<FractionParts>(setup.G);
        const int64_t largestSum = kWhite64 * (triangle ? int64_t(R + 1) * (R + 1) : 2 * int64_t(R) + 1);
        const bool wordSums = variant != Variant::kFloat && !kIs16Bit && blur::WordSumsFit(setup.N, largestSum) &&
                              blur::WordSumsFit(setup.G, kWhite64);
        if (variant == Variant::kPremultiplied && !kIs16Bit) {
            PremulTables tables = PremulTablesFor(setup.N, wordSums);
            setup.factors = std::move(tables.factors);
            setup.premulWords = std::move(tables.words);
            setup.premul = &blur::ActivePremulKernels();
        }
        if (wordSums) {
            setup.words = &blur::ActiveWordKernels();
            setup.wordN = blur::WithOneMultiply(setup.N, largestSum);
            setup.wordG = blur::WithOneMultiply(setup.G, kWhite64);
        }
    }
    setup.tentColumns = TentColumnStepFor(frac, kivsimd::ActiveKernelPath());
    setup.fractionLanes = FractionLanesFor(kivsimd::ActiveKernelPath());
    setup.opaqueLanes = OpaqueLanesFor(kivsimd::ActiveKernelPath());
    if (variant != Variant::kFloat) setup.segment = FixedSegmentFor(triangle, mirror, variant, frac);
    if ((triangle || !frac) && setup.words && (variant == Variant::kOpaque || setup.premulWords)) {
        const bool opaque = variant == Variant::kOpaque;
        setup.wordPremul = !opaque;
        if (triangle)
            setup.segment = mirror ? (opaque ? &WordSegment<true, true, true> : &WordSegment<true, true, false>)
                                   : (opaque ? &WordSegment<true, false, true> : &WordSegment<true, false, false>);
        else
            setup.segment = mirror ? (opaque ? &WordSegment<false, true, true> : &WordSegment<false, true, false>)
                                   : (opaque ? &WordSegment<false, false, true> : &WordSegment<false, false, false>);
    }
    if (triangle) {
        setup.line = mirror ? LineFor<true, true>(variant, opaqueSource, frac)
                            : LineFor<true, false>(variant, opaqueSource, frac);
        setup.columns = mirror ? ColumnsFor<true, true>(variant, frac) : ColumnsFor<true, false>(variant, frac);
        setup.fused = mirror ? FusedFor<true, true>(variant, frac) : FusedFor<true, false>(variant, frac);
    } else {
        setup.line = mirror ? LineFor<false, true>(variant, opaqueSource, frac)
                            : LineFor<false, false>(variant, opaqueSource, frac);
        setup.columns = mirror ? ColumnsFor<false, true>(variant, frac) : ColumnsFor<false, false>(variant, frac);
        setup.fused = mirror ? FusedFor<false, true>(variant, frac) : FusedFor<false, false>(variant, frac);
    }
}

// A pass's rows handed to the next pass premultiplied where both are
// premultiplied passes on word sums and neither blends below radius 1
// (which reads the straight rows): `from` writes them premultiplied, and
// `to` sums the bytes it would have made of them itself, as `taken` says —
// premultipliedIn for the vertical pass of the same blur (the two passes at
// once), premultipliedSource for the horizontal pass of a second blur (two
// blurs at once).
void HandOverPremultiplied(PassSetup& from, PassSetup& to, bool PassSetup::*taken) {
    const bool premultiplied = from.wordPremul && to.wordPremul && from.blend >= 65536 && to.blend >= 65536;
    from.premultipliedOut = premultiplied;
    to.*taken = premultiplied;
}

// Columns per tile of the vertical pass: two cache lines of every row.
constexpr int32_t kTileColumns = int32_t(128 / sizeof(Pixel));

// Rows first <= y < end of src filtered into the same rows of dst, n pixels
// each.
void FilterRows(const PassSetup& setup, XGWorld& dst, const XGWorld& src, int32_t n, int32_t first, int32_t end,
                int32_t rows, const RowStep& step, BandScratch& scratch) {
    for (int32_t y = first; y < end; ++y) {
        step(y, rows);
        setup.line(setup, src.GetRow(y).row, dst.GetRow(y).row, n, scratch);
    }
}

// Columns first <= x < end of src filtered into the same columns of dst, n
// pixels each: the pass's column routine, or (floating point) a tile of
// adjacent columns at a time, each filtered as a row.
void FilterColumns(const PassSetup& setup, XGWorld& dst, const XGWorld& src, int32_t n, int32_t first,
                   int32_t end, int32_t columns, const RowStep& step, BandScratch& scratch) {
    if (setup.columns) return setup.columns(setup, dst, src, n, first, end, columns, step, scratch);
    BandScratch::Grow(scratch.tileIn, size_t(n) * size_t(kTileColumns));
    BandScratch::Grow(scratch.tileOut, size_t(n) * size_t(kTileColumns));
    Pixel* const tileIn = scratch.tileIn.data();
    Pixel* const tileOut = scratch.tileOut.data();
    const PixelRowRef in0 = src.GetRow(0);
    const PixelRowRef out0 = dst.GetRow(0);
    for (int32_t x0 = first; x0 < end; x0 += kTileColumns) {
        const int32_t count = std::min(kTileColumns, end - x0);
        for (int32_t k = 0; k < count; ++k) step(x0 + k, columns);
        for (int32_t y = 0; y < n; ++y) {
            const Pixel* row = in0.Below(y) + x0;
            for (int32_t k = 0; k < count; ++k) tileIn[ptrdiff_t(k) * n + y] = row[k];
        }
        for (int32_t k = 0; k < count; ++k)
            setup.line(setup, tileIn + ptrdiff_t(k) * n, tileOut + ptrdiff_t(k) * n, n, scratch);
        for (int32_t y = 0; y < n; ++y) {
            Pixel* row = out0.Below(y) + x0;
            for (int32_t k = 0; k < count; ++k) row[k] = tileOut[ptrdiff_t(k) * n + y];
        }
    }
}

void CopyArea(XGWorld& dst, const XGWorld& src, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const Pixel* in = src.GetRow(y).row;
        Pixel* out = dst.GetRow(y).row;
        if (in != out) std::memmove(out, in, size_t(width) * sizeof(Pixel));
    }
}

// Whether the first `height` rows of `width` pixels of two worlds share any
// memory.
bool AreasOverlap(const XGWorld& a, const XGWorld& b, int32_t width, int32_t height) {
    const auto span = [&](const XGWorld& w) {
        const uintptr_t top = reinterpret_cast<uintptr_t>(w.GetRow(0).row);
        const uintptr_t bottom = reinterpret_cast<uintptr_t>(w.GetRow(height - 1).row);
        const uintptr_t low = std::min(top, bottom);
        return std::pair<uintptr_t, uintptr_t>(low, std::max(top, bottom) + size_t(width) * sizeof(Pixel));
    };
    const auto sa = span(a), sb = span(b);
    return sa.first < sb.second && sb.first < sa.second;
}

// Whether the first `height` rows of two worlds are the same memory.
bool SameRows(const XGWorld& a, const XGWorld& b, int32_t height) {
    if (height <= 0 || a.GetRow(0).row != b.GetRow(0).row) return false;
    return height < 2 || a.GetRow(1).row == b.GetRow(1).row;
}

bool SharePixels(const XGWorld& a, const XGWorld& b) {
    return a.GetBaseAddress() != nullptr && a.GetBaseAddress() == b.GetBaseAddress();
}

}  // namespace

// ---------------------------------------------------------------- frame

namespace {

// Working memory of blur objects that have ended, for the next blur of the
// same size: the internal world and the band scratch.  The passes write the
// whole internal area before reading it, so reused memory gives the same
// bytes as fresh memory.
struct BlurWorkspace {
    std::unique_ptr<PixWorld> world;
    std::vector<std::unique_ptr<blur::BandScratch>> scratch;
};

class BlurWorkspaceCache {
public:
    static BlurWorkspaceCache& Instance() {
        // Never destroyed: blur objects may end during static destruction.
        static BlurWorkspaceCache* cache = new BlurWorkspaceCache;
        return *cache;
    }
    bool Take(int32_t width, int32_t height, BlurWorkspace& out) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (size_t i = 0; i < fEntries.size(); ++i) {
            const PixWorld& w = *fEntries[i].world;
            if (w.GetWidth() != width || w.GetHeight() != height) continue;
            out = std::move(fEntries[i]);
            fEntries.erase(fEntries.begin() + ptrdiff_t(i));
            return true;
        }
        return false;
    }
    void Give(BlurWorkspace&& workspace) {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fEntries.size() >= kKept) fEntries.erase(fEntries.begin());
        fEntries.push_back(std::move(workspace));
    }

private:
    static constexpr size_t kKept = 2;
    std::mutex fMutex;
    std::vector<BlurWorkspace> fEntries;
};

}  // namespace

PixWorldBlur::PixWorldBlur(ProgressCounter* progress, XGWorld* destination, XGWorld* source, Host* host,
                           int32_t alphaMode, bool mirrorEdges)
    : fDestination(destination),
      fSource(source),
      fProgress(progress),
      fHost(host),
      fAlphaMode(alphaMode),
      fMirrorEdges(mirrorEdges) {
    if (!destination || !source) throw int32_t(kParamErr);
    fMultiProcess = destination->HasPixels() && destination->GetHeight() >= 20 && blur::BlurUsesPool(host);
    if (fAlphaMode == kBlurAlphaAuto) {
        fFoundOpaque = SourceIsOpaque();
        fAlphaMode = fFoundOpaque ? kBlurAlphaOpaque : kBlurAlphaPremultiplied;
    } else if (fAlphaMode == kBlurAlphaAutoInPasses) {
        // Transparency in the first row settles it at once; otherwise the
        // passes run opaque until they find some (or the whole source is
        // tested where they cannot).
        const bool firstOpaque = !source->HasPixels() || source->IsOpaqueRows(0, 0, 1, source->GetWidth());
        fAlphaMode = firstOpaque ? kBlurAlphaOpaque : kBlurAlphaPremultiplied;
        fAlphaPending = firstOpaque;
    }
    if (source->HasPixels() && destination->HasPixels()) {
        fWidth = std::min(source->GetWidth(), destination->GetWidth());
        fHeight = std::min(source->GetHeight(), destination->GetHeight());
    }
    if (fWidth > 0 && fHeight > 0) {
        BlurWorkspace reused;
        if (BlurWorkspaceCache::Instance().Take(fWidth, fHeight, reused)) {
            fInternal = std::move(reused.world);
            fScratch = std::move(reused.scratch);
            return;
        }
    }
    fInternal.reset(new (std::nothrow) PixWorld);
    if (!fInternal) throw int32_t(kMemFull);
    if (fWidth > 0 && fHeight > 0 && !fInternal->AllocateSize(fWidth, fHeight, false)) throw int32_t(kMemFull);
}

PixWorldBlur::~PixWorldBlur() {
    if (fInternal && fInternal->HasPixels() && fInternal->GetWidth() == fWidth && fInternal->GetHeight() == fHeight) {
        BlurWorkspace done{std::move(fInternal), std::move(fScratch)};
        try {
            BlurWorkspaceCache::Instance().Give(std::move(done));
        } catch (...) {
            // No room to keep it: the memory is simply freed.
        }
    }
}

PixWorldBlur::Variant PixWorldBlur::ChooseVariant(float radius) const {
    if (fForceFloat || radius > FloatRadiusLimit()) return Variant::kFloat;
    if (fAlphaMode == kBlurAlphaOpaque) return Variant::kOpaque;
    return Variant::kPremultiplied;
}

blur::BandScratch& PixWorldBlur::ScratchFor(int32_t slot) {
    std::unique_ptr<BandScratch>& s = fScratch[size_t(slot)];
    if (!s) {
        s.reset(new (std::nothrow) BandScratch);
        if (!s) throw int32_t(kMemFull);
    }
    return *s;
}

void PixWorldBlur::RunBlur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    fFinished = false;
    fForceFloat = forceFloat;
    if (fWidth <= 0 || fHeight <= 0) return;
    // Blurring in place overwrites the source's alpha, so keep it aside
    // when it is to be restored.
    std::vector<Channel> alpha;
    const bool restoreAlphaInPlace = !blurAlpha && SharePixels(*fSource, *fDestination);
    if (restoreAlphaInPlace) {
        try {
            alpha.resize(size_t(fWidth) * size_t(fHeight));
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
        for (int32_t y = 0; y < fHeight; ++y) {
            const Pixel* row = fSource->GetRow(y).row;
            for (int32_t x = 0; x < fWidth; ++x) alpha[size_t(y) * size_t(fWidth) + size_t(x)] = row[x].a;
        }
    }
    // An unsettled mode is settled by the passes at once where they can test
    // the source as they read it, else by testing it here.
    bool fused = FusedPasses(rx, ry);
    if (!fused && fAlphaPending) {
        SettleAlphaByScan();
        fused = FusedPasses(rx, ry);
    }
    if (!fused) {
        if (blur::PassBlurs(rx)) BlurPass(*fInternal, *fSource, rx, false);
        else CopyArea(*fInternal, *fSource, fWidth, fHeight);
        if (blur::PassBlurs(ry)) BlurPass(*fDestination, *fInternal, ry, true);
        else CopyArea(*fDestination, *fInternal, fWidth, fHeight);
    }
    if (restoreAlphaInPlace) {
        for (int32_t y = 0; y < fHeight; ++y) {
            Pixel* row = fDestination->GetRow(y).row;
            for (int32_t x = 0; x < fWidth; ++x) row[x].a = alpha[size_t(y) * size_t(fWidth) + size_t(x)];
        }
    } else if (!blurAlpha) {
        fDestination->CopyAlphaFrom(*fSource);
    }
    fFinished = true;
}

bool PixWorldBlur::BlurThroughMaps(float rx, float ry, const Channel* sourceMap, const Channel* resultMap) {
    fFinished = false;
    fForceFloat = false;
    // The source is read through its map, so it must stay as it is while
    // the destination is written.
    if (fWidth <= 0 || fHeight <= 0 || !sourceMap || !resultMap || AreasOverlap(*fSource, *fDestination, fWidth, fHeight))
        return false;
    struct Maps {
        PixWorldBlur& blur;
        Maps(PixWorldBlur& b, const Channel* in, const Channel* out) : blur(b) {
            blur.fSourceMap = in;
            blur.fResultMap = out;
        }
        ~Maps() { blur.fSourceMap = blur.fResultMap = nullptr; }
    } maps(*this, sourceMap, resultMap);
    fFinished = FusedPasses(rx, ry);
    return fFinished;
}

namespace {

// Whether a world's pixels hold alpha in their fourth channel, where the
// opacity test looks for it.
bool AlphaLast(const XGWorld& world) {
    if (!world.HasPixels() || !world.GetImage()) return false;
    const int32_t space = world.GetImage()->GetColorSpace();
    return space != kColorSpaceARGB && space != kColorSpaceRGBA;
}

}  // namespace

bool PixWorldBlur::LeftOpaque() const {
    // The source's alphas are all white; the opaque passes write white
    // alpha, their copies and a kept alpha keep the source's.
    return fFinished && fFoundOpaque && fWidth == fDestination->GetWidth() &&
           fHeight == fDestination->GetHeight() && AlphaLast(*fSource) && AlphaLast(*fDestination);
}

void PixWorldBlur::RunTiles(int32_t count, TileFn fn, const void* context) {
    if (count <= 0) return;
    if (fScratch.size() < size_t(kMaxBands)) fScratch.resize(size_t(kMaxBands));
    MultiProcessor* const pool = fMultiProcess ? RenderPoolFor(fHost) : nullptr;
    const int32_t jobs = pool ? std::min({count, GetProcessorCount(), int32_t(kMaxBands)}) : 1;
    if (jobs <= 1) {
        BandScratch& scratch = ScratchFor(0);
        for (int32_t tile = 0; tile < count; ++tile) fn(context, tile, scratch);
        return;
    }
    if (!fJobs || fJobs->count < jobs) {
        auto made = std::unique_ptr<blur::TileJobs>(new (std::nothrow) blur::TileJobs);
        if (!made) throw int32_t(kMemFull);
        made->jobs.reset(new (std::nothrow) blur::TileJob[size_t(jobs)]);
        if (!made->jobs) throw int32_t(kMemFull);
        made->count = jobs;
        fJobs = std::move(made);
    }
    blur::TileRun run;
    run.fn = fn;
    run.context = context;
    run.count = count;
    for (int32_t j = 0; j < jobs; ++j) {
        blur::TileJob& job = fJobs->jobs[size_t(j)];
        job.run = &run;
        job.scratch = &ScratchFor(j);
    }
    pool->RunCycleOrThrowJobError(jobs, [this](int32_t j) { return &fJobs->jobs[size_t(j)]; },
                                  fQuietTiles ? nullptr : fHost);
}

namespace {

// The start of tile t of `count` tiles over `lines` lines, a multiple of
// `align` (tile count ends at `lines`); tiles may be empty when there are
// more tiles than aligned starts.
inline int32_t TileStart(int32_t t, int32_t count, int32_t lines, int32_t align) {
    if (t >= count) return lines;
    const int64_t at = int64_t(t) * lines / count;
    return int32_t(std::min<int64_t>(at / align * align, lines));
}

// Columns of a tile start at a multiple of 16 pixels, so neighbouring tiles
// never write the same cache line of a row.
constexpr int32_t kTileAlign = 16;

// How the two passes at once split a width x height frame for `threads`
// threads: bands of output rows times spans of columns (spans only when the
// horizontal routine filters spans).  Every band filters the 2 R rows around
// it along the row once more, every span the R columns on each side, and
// every band primes its column sums over 2 R + 1 rows; about three tiles per
// thread (when the frame allows) so that a thread the system holds back
// leaves its share to the others.  bands 0: not worth it.
struct FusedTiling {
    int32_t bands = 0;
    int32_t spans = 1;
};

// Spans are at least this wide: narrower ones read too little of each row
// at a time to keep the memory streaming.
constexpr int32_t kMinSpan = 480;

// Of b x c tiles (b <= maxBands, c <= maxSpans, at least one a thread),
// the tiling of the least work(b, c) in whole rounds of tiles per thread,
// with a penalty for fewer than three tiles a thread: on a busy machine a
// tile whose thread is held back, or a worker that wakes late, delays the
// whole pass by up to a tile.  bands 0: none.
template <class Work>
FusedTiling CheapestTiling(int32_t maxBands, int32_t maxSpans, int32_t threads, const Work& work) {
    FusedTiling best;
    double bestCost = 0.0;
    for (int32_t b = 1; b <= maxBands; ++b)
        for (int32_t c = 1; c <= maxSpans; ++c) {
            const int32_t tiles = b * c;
            if (tiles < threads) continue;
            const double rounds = double((tiles + threads - 1) / threads) * threads / tiles;
            const double cost = work(b, c) * rounds * (tiles < 3 * threads ? 1.1 : 1.0);
            if (best.bands == 0 || cost < bestCost) {
                best.bands = b;
                best.spans = c;
                bestCost = cost;
            }
        }
    return best;
}

FusedTiling PlanFusedTiles(int32_t width, int32_t height, int32_t R, int32_t threads, bool spans) {
    FusedTiling best;
    // Bands of at least 4 R rows.
    if (int64_t(height) < 4 * int64_t(R)) return best;
    if (threads <= 1) {
        best.bands = 1;
        return best;
    }
    const int32_t maxBands = int32_t(std::min<int64_t>(height / (4 * int64_t(std::max(R, 1))), 4 * int64_t(threads)));
    const int32_t maxSpans = spans ? std::max(1, std::min(width / std::max(kMinSpan, 4 * R), 4 * threads)) : 1;
    return CheapestTiling(maxBands, maxSpans, threads, [&](int32_t b, int32_t c) {
        const double along = (double(height) + 2.0 * R * b) * (double(width) + 2.0 * R * (c - 1));
        const double down = double(height) * width + double(2 * R + 1) * width * b;
        return along + down;
    });
}

// The pieces of one run of both passes at once on the pool: the planned
// tiles, published as claims (cuts true) from whose bottom a job with no
// tile left takes rows of the piece with the most left to do (a tile, or a
// part cut off before): as many as let both end together, its window's
// extra rows counted, while that is at least a few rows: the pass then ends
// about when its work is done, not when the slowest thread's tile is.
// minRows > 0: the lower half instead, while both halves hold at least
// minRows rows.  With cuts each piece keeps its head (PieceHead) for the
// piece above it, so a row filtered for two windows across a tile's or a
// cut's edge is filtered once where the timing allows.  Without cuts the
// tiles run as planned.
class FusedPieces {
public:
    FusedPieces(const FusedTiling& tiling, int32_t width, int32_t height, int32_t R, int32_t threads, bool cuts,
                int32_t minRows = 0)
        : fTiling(tiling),
          fWidth(width),
          fHeight(height),
          fTiles(tiling.bands * tiling.spans),
          fCapacity(cuts ? fTiles + 4 * threads : 0),
          fPrimeRows(minRows > 0 ? 0 : R + 1),
          fMinCutRows(minRows > 0 ? minRows : 2 * blur::RowClaim::kRowsATake),
          fPieces(fTiles) {
        if (!cuts) return;
        fClaims.reset(new (std::nothrow) blur::RowClaim[size_t(fCapacity)]);
        if (!fClaims) throw int32_t(kMemFull);
        // The heads' rows: room for the widest span in each slot, taken
        // from the memory blurs keep for the next run of the same size, so
        // that a frame after the first touches no new pages for them.
        // Without room for the heads the pieces filter every row themselves.
        int32_t widest = 0;
        for (int32_t span = 0; span < tiling.spans; ++span)
            widest = std::max(widest, TileStart(span + 1, tiling.spans, width, kTileAlign) -
                                          TileStart(span, tiling.spans, width, kTileAlign));
        const size_t slotBytes = (size_t(2 * R) * size_t(widest) * sizeof(Pixel) + 63) / 64 * 64;
        // At most kHeadMemory bytes kept: the first slots (the tiles', then
        // the first cuts') keep heads, the rest none.
        fHeadSlots = slotBytes > 0 ? int32_t(std::min<size_t>(size_t(fCapacity), kHeadMemory / slotBytes)) : 0;
        fHeadBytes = slotBytes * size_t(fHeadSlots);
        fHeads.reset(new (std::nothrow) blur::PieceHead[size_t(fCapacity)]);
        if (fHeads && fHeadBytes > 0) fHeadMemory = blur::TakeBlurMemory(fHeadBytes);
        if (fHeadMemory)
            fBoard = blur::PieceHeads{fHeads.get(), &fPieces, fCapacity, R, fHeadMemory.get(), slotBytes};
        else
            fHeads.reset();
        for (int32_t t = 0; t < fTiles; ++t) {
            int32_t first, end, x0, x1;
            Area(t, first, end, x0, x1);
            Keep(fClaims[size_t(t)], t);
            fClaims[size_t(t)].Publish(first, end, x0, x1);
        }
    }
    ~FusedPieces() { blur::GiveBlurMemory(std::move(fHeadMemory), fHeadBytes); }
    FusedPieces(const FusedPieces&) = delete;
    FusedPieces& operator=(const FusedPieces&) = delete;
    int32_t Tiles() const { return fTiles; }
    // Tile t: run(first, end, x0, x1, claim) over its rows and columns
    // (claim null without cuts), when it has any.
    template <class Run>
    void RunTile(int32_t t, const Run& run) {
        int32_t first, end, x0, x1;
        Area(t, first, end, x0, x1);
        if (first < end && x0 < x1) run(first, end, x0, x1, fClaims ? &fClaims[size_t(t)] : nullptr);
    }
    // Cuts the bottom off the piece with the most rows left and runs it as
    // RunTile does: false when no piece has enough left to cut.
    template <class Run>
    bool CutOnce(const Run& run) {
        if (!fClaims) return false;
        for (;;) {
            int32_t most = 0;
            blur::RowClaim* from = nullptr;
            const int32_t known = std::min(fPieces.load(std::memory_order_acquire), fCapacity);
            for (int32_t i = 0; i < known; ++i)
                if (const int32_t left = fClaims[size_t(i)].Unclaimed(); left > most) {
                    most = left;
                    from = &fClaims[size_t(i)];
                }
            if (!from || most < fPrimeRows + 2 * fMinCutRows) return false;
            int32_t first = 0, end = 0;
            if (!from->Cut(fMinCutRows, fPrimeRows, first, end)) continue;
            const int32_t slot = fPieces.fetch_add(1, std::memory_order_acq_rel);
            blur::RowClaim alone;  // no slot left: a part no one cuts again
            blur::RowClaim& claim = slot < fCapacity ? fClaims[size_t(slot)] : alone;
            if (slot < fCapacity) Keep(claim, slot);
            claim.Publish(first, end, from->x0, from->x1);
            run(first, end, claim.x0, claim.x1, &claim);
            return true;
        }
    }

private:
    // Slot's claim keeps its head in the slot beside it (before it is
    // published).
    void Keep(blur::RowClaim& claim, int32_t slot) {
        if (!fHeads) return;
        claim.heads = &fBoard;
        if (slot < fHeadSlots) claim.head = &fHeads[size_t(slot)];
    }
    void Area(int32_t t, int32_t& first, int32_t& end, int32_t& x0, int32_t& x1) const {
        const int32_t band = t / fTiling.spans, span = t % fTiling.spans;
        first = TileStart(band, fTiling.bands, fHeight, 1);
        end = TileStart(band + 1, fTiling.bands, fHeight, 1);
        x0 = TileStart(span, fTiling.spans, fWidth, kTileAlign);
        x1 = TileStart(span + 1, fTiling.spans, fWidth, kTileAlign);
    }

    FusedTiling fTiling;
    // A cut piece fills its window with the 2 R + 1 rows around its first
    // output row along the row, about half a row's work each.
    int32_t fWidth, fHeight, fTiles, fCapacity, fPrimeRows, fMinCutRows;
    std::unique_ptr<blur::RowClaim[]> fClaims;
    std::unique_ptr<blur::PieceHead[]> fHeads;
    static constexpr size_t kHeadMemory = size_t(32) << 20;
    std::unique_ptr<uint8_t[]> fHeadMemory;
    size_t fHeadBytes = 0;
    int32_t fHeadSlots = 0;  // the slots with room for a head
    std::atomic<int32_t> fPieces;
    blur::PieceHeads fBoard;
};

}  // namespace

bool PixWorldBlur::SourceIsOpaque() {
    const int32_t rows = fSource->HasPixels() ? fSource->GetHeight() : 0;
    const int32_t threads = fMultiProcess ? std::max(1, std::min(GetProcessorCount(), int32_t(kMaxBands))) : 1;
    if (threads <= 1 || rows < 64) return fSource->IsOpaque();
    const int32_t width = fSource->GetWidth();
    // Transparency in the first row answers without waking the pool.
    if (!fSource->IsOpaqueRows(0, 0, 1, width)) return false;
    const int32_t parts = std::min(rows / 16, 4 * threads);
    std::atomic<bool> clear{false};
    struct Quiet {
        bool& flag;
        explicit Quiet(bool& f) : flag(f) { flag = true; }
        ~Quiet() { flag = false; }
    } quiet(fQuietTiles);
    RunTiles(parts, [&](int32_t part, BandScratch&) {
        if (clear.load(std::memory_order_relaxed)) return;
        if (!fSource->IsOpaqueRows(TileStart(part, parts, rows, 1), 0, TileStart(part + 1, parts, rows, 1), width))
            clear.store(true, std::memory_order_relaxed);
    });
    return !clear.load();
}

void PixWorldBlur::SettleAlphaByScan() {
    if (!fAlphaPending) return;
    fFoundOpaque = SourceIsOpaque();
    fAlphaMode = fFoundOpaque ? kBlurAlphaOpaque : kBlurAlphaPremultiplied;
    fAlphaPending = false;
}

bool PixWorldBlur::FusedPasses(float rx, float ry) {
    if (!blur::PassBlurs(rx) || !blur::PassBlurs(ry)) return false;
    if (!fRowByRow || !fSource->HasPixels() || !fDestination->HasPixels()) return false;
    PassSetup cols;
    PreparePass(cols, IsTriangle(), fMirrorEdges, ChooseVariant(ry), fAlphaMode == kBlurAlphaOpaque, ry);
    if (!cols.fused || cols.R > kFusedMaxRadius) return false;
    PassSetup rows;
    PreparePass(rows, IsTriangle(), fMirrorEdges, ChooseVariant(rx), fAlphaMode == kBlurAlphaOpaque, rx);
    HandOverPremultiplied(rows, cols, &PassSetup::premultipliedIn);
    rows.colourMap = fSourceMap;
    cols.colourMap = fResultMap;
    rows.mapColours = cols.mapColours = ActiveMapColours();
#if KIV_DEPTH == 16
    if (fSourceMap && fSourceWindow) {
        rows.window = fSourceWindow;
        rows.mapWindow = blur::MapWindow16For(kivsimd::ActiveKernelPath());
    }
    if (fResultMap && fResultWindow) {
        cols.window = fResultWindow;
        cols.mapWindow = blur::MapWindow16For(kivsimd::ActiveKernelPath());
    }
#endif
    cols.finisher = fFinisher;
    const int32_t threads = fMultiProcess ? std::max(1, std::min(GetProcessorCount(), int32_t(kMaxBands))) : 1;
    const bool inPlace = SameRows(*fSource, *fDestination, fHeight);
    const FusedTiling tiling = PlanFusedTiles(fWidth, fHeight, cols.R, threads, rows.segment != nullptr && !inPlace);
    if (tiling.bands <= 0) return false;
    const bool overlap = AreasOverlap(*fSource, *fDestination, fWidth, fHeight);
    const int32_t space = fSource->GetImage() ? fSource->GetImage()->GetColorSpace() : 0;
    const blur::OpacityWatch watch(space == kColorSpaceARGB || space == kColorSpaceRGBA);
    if (fAlphaPending) {
        // Starting again from the source needs it untouched, and a finishing
        // function must see each row once, unless the caller lets rows be
        // finished again (BlurThroughMapsThenFinishRows).  Colour maps start
        // over with the rows: the source's through the map into band memory
        // again, the result's on each row as it is written anew.
        if (overlap || (fFinisher && !fRowsMayRepeat)) {
            SettleAlphaByScan();
            return FusedPasses(rx, ry);
        }
        rows.opacity = &watch;
    }
    const XGWorld* source = fSource;
    std::vector<uint8_t> kept;  // in place: the source rows read from their copies
    if (overlap) {
        if (!fInternal->HasPixels()) return false;
        std::vector<int32_t> copied;
        if (inPlace) {
            // Whole rows, so that no band reads a column another writes.  A
            // band reads each of its own rows before it writes it (a row
            // enters the window R rows ahead of its output); it reads after
            // they are written only the R rows on either side of a band
            // boundary (its neighbour's) and, mirrored below the last row,
            // the R rows above it: those rows are read from copies in the
            // internal world.
            const int32_t R = cols.R;
            try {
                kept.assign(size_t(fHeight), 0);
                for (int32_t b = 1; b < tiling.bands; ++b) {
                    const int32_t boundary = TileStart(b, tiling.bands, fHeight, 1);
                    for (int32_t y = std::max(boundary - R, 0); y < std::min(boundary + R, fHeight); ++y) kept[size_t(y)] = 1;
                }
                if (fMirrorEdges)
                    for (int32_t y = std::max(fHeight - 1 - R, 0); y < fHeight - 1; ++y) kept[size_t(y)] = 1;
                for (int32_t y = 0; y < fHeight; ++y)
                    if (kept[size_t(y)]) copied.push_back(y);
            } catch (const std::bad_alloc&) {
                throw int32_t(kMemFull);
            }
        } else {
            // Other overlaps: the bands read a copy of the whole source.
            try {
                copied.resize(size_t(fHeight));
            } catch (const std::bad_alloc&) {
                throw int32_t(kMemFull);
            }
            for (int32_t y = 0; y < fHeight; ++y) copied[size_t(y)] = y;
            source = fInternal.get();
        }
        const int32_t count = int32_t(copied.size());
        const int32_t parts = std::max(1, std::min(count / 16, 4 * threads));
        RunTiles(parts, [&](int32_t part, BandScratch&) {
            const int32_t end = TileStart(part + 1, parts, count, 1);
            for (int32_t i = TileStart(part, parts, count, 1); i < end; ++i) {
                const int32_t y = copied[size_t(i)];
                std::memcpy(fInternal->GetRow(y).row, fSource->GetRow(y).row, size_t(fWidth) * sizeof(Pixel));
            }
        });
    }
    const RowStep step{fProgress, !fMultiProcess};
    // Not in place, where the bands' boundary rows are copied for the tiling
    // as planned, pieces may be cut.
    FusedPieces pieces(tiling, fWidth, fHeight, cols.R, threads, threads > 1 && !inPlace);
    const auto piece = [&](BandScratch& scratch) {
        return [&](int32_t first, int32_t end, int32_t x0, int32_t x1, blur::RowClaim* claim) {
            cols.fused(rows, cols, blur::FrameRows{fDestination->GetRow(0)}, blur::FrameRows{source->GetRow(0)},
                       kept.empty() ? nullptr : kept.data(),
                       kept.empty() ? blur::FrameRows{} : blur::FrameRows{fInternal->GetRow(0)}, fWidth, fHeight,
                       first, end, x0, x1, step, scratch, claim);
        };
    };
    const int32_t tiles = pieces.Tiles();
    const auto run = [&] {
        // After the tiles, one turn of cutting for each job.
        RunTiles(tiles + (threads > 1 && !inPlace ? threads : 0), [&](int32_t tile, BandScratch& scratch) {
            if (tile < tiles) return pieces.RunTile(tile, piece(scratch));
            while (pieces.CutOnce(piece(scratch))) {
            }
        });
    };
    if (rows.opacity) {
        try {
            run();
        } catch (int32_t code) {
            if (code != blur::kFoundTransparency) throw;
            // Not opaque after all: everything again, premultiplied.
            fAlphaPending = false;
            fFoundOpaque = false;
            fAlphaMode = kBlurAlphaPremultiplied;
            return FusedPasses(rx, ry);
        }
        fAlphaPending = false;
        fFoundOpaque = true;
    } else {
        run();
    }
    fFinisherRan = fFinisher != nullptr;
    return true;
}

void PixWorldBlur::BlurPass(XGWorld& dst, const XGWorld& src, float radius, bool columns) {
    const int32_t lines = columns ? fWidth : fHeight;
    const int32_t n = columns ? fHeight : fWidth;
    if (lines <= 0 || n <= 0 || !dst.HasPixels() || !src.HasPixels()) return;
    PassSetup setup;
    PreparePass(setup, IsTriangle(), fMirrorEdges, ChooseVariant(radius), fAlphaMode == kBlurAlphaOpaque, radius);
    const RowStep step{fProgress, !fMultiProcess};
    // Rows are filtered one by one: bands of a few rows.  Columns are
    // filtered in strips that each prime their sums and read a short piece
    // of every row: bands of at least 192 columns, starting on whole cache
    // lines.
    const int32_t threads = fMultiProcess ? std::max(1, std::min(GetProcessorCount(), int32_t(kMaxBands))) : 1;
    const int32_t align = columns ? kTileAlign : 1;
    const int32_t parts = threads <= 1 ? 1 : std::max(1, std::min(lines / (columns ? 192 : 8), 4 * threads));
    RunTiles(parts, [&](int32_t part, BandScratch& scratch) {
        const int32_t first = TileStart(part, parts, lines, align);
        const int32_t end = TileStart(part + 1, parts, lines, align);
        if (first >= end) return;
        if (columns) FilterColumns(setup, dst, src, n, first, end, lines, step, scratch);
        else FilterRows(setup, dst, src, n, first, end, lines, step, scratch);
    });
}

// The finishing function of the passes for the length of a call.
struct PixWorldBlur::FinisherScope {
    PixWorldBlur& blur;
    FinisherScope(PixWorldBlur& b, const RowFinisher& f, bool rowsMayRepeat) : blur(b) {
        blur.fFinisher = &f;
        blur.fFinisherRan = false;
        blur.fRowsMayRepeat = rowsMayRepeat;
    }
    ~FinisherScope() {
        blur.fFinisher = nullptr;
        blur.fRowsMayRepeat = false;
    }
};

void PixWorldBlur::BlurWithFinisher(float rx, float ry, const RowFinisher& finisher) {
    const FinisherScope scope(*this, finisher, false);
    // Every alpha blurred: the rows the passes write are the final ones.
    Blur(rx, ry, true, false);
    if (fFinisherRan || fWidth <= 0 || fHeight <= 0) return;
    const int32_t threads = fMultiProcess ? std::max(1, std::min(GetProcessorCount(), int32_t(kMaxBands))) : 1;
    const int32_t parts = threads <= 1 ? 1 : std::max(1, std::min(fHeight / 8, 4 * threads));
    RunTiles(parts, [&](int32_t part, BandScratch&) {
        const int32_t end = TileStart(part + 1, parts, fHeight, 1);
        for (int32_t y = TileStart(part, parts, fHeight, 1); y < end; ++y) finisher.fn(finisher.context, y, 0, fWidth);
    });
}

bool PixWorldBlur::BlurThroughMapsWithFinisher(float rx, float ry, const Channel* sourceMap, const Channel* resultMap,
                                               const RowFinisher& finisher) {
    // Only the passes at once take the maps, and they finish every row.
    const FinisherScope scope(*this, finisher, true);
    return BlurThroughMaps(rx, ry, sourceMap, resultMap);
}

namespace {

// Whether every pixel of a row has white alpha (alpha last).
bool AlphaWhite(const Pixel* p, int32_t n) {
    Channel differs = 0;
    for (int32_t x = 0; x < n; ++x) differs |= Channel(p[x].a ^ Channel(kWhite));
    return differs == 0;
}

}  // namespace

bool PixWorldBlur::BlurTwiceWithFinisher(float rx, float ry, const RowFinisher& finisher) {
    return BlurThenBlurWithFinisher(rx, ry, SecondBlur{IsTriangle(), rx, ry}, finisher);
}

bool PixWorldBlur::BlurThenBlurWithFinisher(float rx, float ry, const SecondBlur& second, const RowFinisher& finisher) {
    fFinished = false;
    fForceFloat = false;
    if (fWidth <= 0 || fHeight <= 0 || !fRowByRow || !blur::PassBlurs(rx) || !blur::PassBlurs(ry) ||
        !blur::PassBlurs(second.rx) || !blur::PassBlurs(second.ry))
        return false;
    // The second blur's area is the destination's and its alpha mode is
    // found from the first's result: both as the first's here.
    if (fWidth != fDestination->GetWidth() || fHeight != fDestination->GetHeight() || !AlphaLast(*fSource) ||
        !AlphaLast(*fDestination) || AreasOverlap(*fSource, *fDestination, fWidth, fHeight) ||
        !fInternal->HasPixels())
        return false;
    // A caller's opaque mode is not this blur's finding.
    if (fAlphaMode == kBlurAlphaOpaque && !fFoundOpaque && !fAlphaPending) return false;
    // On one thread (where the first result goes over premultiplied) the
    // tiles run in order: every piece of the first blur, then the second's,
    // each blur stepping the progress counter as a blur of its own would.
    const int32_t threads = fMultiProcess ? std::max(1, std::min(GetProcessorCount(), int32_t(kMaxBands))) : 1;
    const RowStep step{fProgress, !fMultiProcess};
    const RowStep quiet{nullptr, false};
    const RowStep& firstStep = threads > 1 ? quiet : step;
    const blur::OpacityWatch watch(false);
    const blur::FrameRows source{fSource->GetRow(0)};
    const blur::FrameRows middle{fInternal->GetRow(0)};  // the first result
    const blur::FrameRows destination{fDestination->GetRow(0)};
    for (;;) {
        const bool opaque = fAlphaMode == kBlurAlphaOpaque;
        PassSetup rows1, cols1, rows2, cols2;
        PreparePass(cols1, IsTriangle(), fMirrorEdges, ChooseVariant(ry), opaque, ry);
        if (!cols1.fused || cols1.R > kFusedMaxRadius) return false;
        PreparePass(rows1, IsTriangle(), fMirrorEdges, ChooseVariant(rx), opaque, rx);
        // The second blur: opaque where the first runs opaque (its result
        // then has white alpha everywhere), else premultiplied unless the
        // first result proves opaque after all.
        const float limit2 = second.triangle ? kTriangleFloatRadiusLimit : kBoxFloatRadiusLimit;
        const auto variant2 = [&](float r) {
            return r > limit2 ? Variant::kFloat : opaque ? Variant::kOpaque : Variant::kPremultiplied;
        };
        PreparePass(cols2, second.triangle, fMirrorEdges, variant2(second.ry), opaque, second.ry);
        PreparePass(rows2, second.triangle, fMirrorEdges, variant2(second.rx), opaque, second.rx);
        if (!cols2.fused || cols2.R > kFusedMaxRadius) return false;
        HandOverPremultiplied(rows1, cols1, &PassSetup::premultipliedIn);
        HandOverPremultiplied(rows2, cols2, &PassSetup::premultipliedIn);
        HandOverPremultiplied(cols1, rows2, &PassSetup::premultipliedSource);
        // On one thread the two blurs at once save work only where the first
        // result goes over premultiplied (nothing has run yet: a run that
        // starts over found transparency after an opaque start, which one
        // thread does not take).
        if (threads <= 1 && !rows2.premultipliedSource) return false;
        if (finisher.fn) cols2.finisher = &finisher;
        cols2.streamOut = !finisher.fn;
        if (fAlphaPending) rows1.opacity = &watch;
        const FusedTiling tiling1 = PlanFusedTiles(fWidth, fHeight, cols1.R, threads, rows1.segment != nullptr);
        const FusedTiling tiling2 = PlanFusedTiles(fWidth, fHeight, cols2.R, threads, rows2.segment != nullptr);
        if (tiling1.bands <= 0 || tiling2.bands <= 0) return false;
        // The first result is tested for alpha short of white row by row as
        // it is written, while the row is in cache.
        struct WhiteTest {
            const blur::FrameRows* rows;
            mutable std::atomic<bool> notOpaque;
        } white{&middle, {opaque}};
        const RowFinisher testWhite{[](const void* c, int32_t y, int32_t x0, int32_t x1) {
                                        const auto& t = *static_cast<const WhiteTest*>(c);
                                        if (!t.notOpaque.load(std::memory_order_relaxed) &&
                                            !AlphaWhite(t.rows->Row(y) + x0, x1 - x0))
                                            t.notOpaque.store(true, std::memory_order_relaxed);
                                    },
                                    &white};
        if (!opaque) cols1.finisher = &testWhite;
        // Both blurs in one run of tiles: the first blur's pieces (into the
        // internal world), then the second's, each of which waits until the
        // first result has every row its window reaches, cutting pieces of
        // the first blur meanwhile; then turns of cutting for each job.
        FusedPieces first(tiling1, fWidth, fHeight, cols1.R, threads, true);
        // The second blur's pieces end the run: a job with none left would
        // only wait for the others, so it cuts pieces down to R + 2 rows,
        // a cut that costs about its window's rows again but ends sooner
        // where the job it relieves runs slower.
        FusedPieces second(tiling2, fWidth, fHeight, cols2.R, threads, true, cols2.R + 2);
        std::unique_ptr<std::atomic<int32_t>[]> done(new (std::nothrow) std::atomic<int32_t>[size_t(fHeight)]);
        if (!done) throw int32_t(kMemFull);
        for (int32_t y = 0; y < fHeight; ++y) done[size_t(y)].store(0, std::memory_order_relaxed);
        std::atomic<bool> failed{false};  // a piece of the first blur threw: its rows never come
        const auto firstPiece = [&](BandScratch& scratch) {
            return [&](int32_t a, int32_t b, int32_t x0, int32_t x1, blur::RowClaim* claim) {
                try {
                    cols1.fused(rows1, cols1, middle, source, nullptr, blur::FrameRows{}, fWidth, fHeight, a, b, x0, x1,
                                firstStep, scratch, claim);
                } catch (...) {
                    failed.store(true, std::memory_order_relaxed);
                    throw;
                }
                // The rows written: those the claim kept.
                const int32_t kept = claim ? blur::RowClaim::End(claim->state.load(std::memory_order_acquire)) : b;
                for (int32_t y = a; y < kept; ++y) done[size_t(y)].fetch_add(x1 - x0, std::memory_order_acq_rel);
            };
        };
        const auto secondPiece = [&](BandScratch& scratch) {
            return [&](int32_t a, int32_t b, int32_t x0, int32_t x1, blur::RowClaim* claim) {
                // The rows the window reaches, edge-mapped ones included.
                const int32_t reach = cols2.R + 2;
                int32_t y = std::max(0, a - reach);
                const int32_t hi = std::min(fHeight, b + reach);
                for (int32_t spins = 0; y < hi;) {
                    if (done[size_t(y)].load(std::memory_order_acquire) == fWidth) {
                        ++y;
                        continue;
                    }
                    if (failed.load(std::memory_order_relaxed)) return;  // the run reports that error
                    if (first.CutOnce(firstPiece(scratch))) continue;
                    if (++spins < 64) _mm_pause();
                    else std::this_thread::yield();
                }
                cols2.fused(rows2, cols2, destination, middle, nullptr, blur::FrameRows{}, fWidth, fHeight, a, b, x0,
                            x1, step, scratch, claim);
            };
        };
        const int32_t tiles1 = first.Tiles(), tiles2 = second.Tiles();
        const auto run = [&] {
            RunTiles(tiles1 + tiles2 + threads, [&](int32_t tile, BandScratch& scratch) {
                if (tile < tiles1) return first.RunTile(tile, firstPiece(scratch));
                if (tile < tiles1 + tiles2) return second.RunTile(tile - tiles1, secondPiece(scratch));
                while (first.CutOnce(firstPiece(scratch)) || second.CutOnce(secondPiece(scratch))) {
                }
            });
        };
        if (rows1.opacity) {
            try {
                run();
            } catch (int32_t code) {
                if (code != blur::kFoundTransparency) throw;
                // Not opaque after all: everything again, premultiplied.
                fAlphaPending = false;
                fFoundOpaque = false;
                fAlphaMode = kBlurAlphaPremultiplied;
                continue;
            }
            fAlphaPending = false;
            fFoundOpaque = true;
        } else {
            run();
        }
        return white.notOpaque.load();
    }
}

bool PixWorldBlur::BlurTwice(float rx, float ry) { return BlurTwiceWithFinisher(rx, ry, RowFinisher{nullptr, nullptr}); }

bool PixWorldBlur::BlurThenTriangle(float rx, float ry, float secondRx, float secondRy) {
    return BlurThenBlurWithFinisher(rx, ry, SecondBlur{true, secondRx, secondRy}, RowFinisher{nullptr, nullptr});
}

// ---------------------------------------------------------------- box and triangle

PixWorldBoxBlur::~PixWorldBoxBlur() = default;

void PixWorldBoxBlur::Blur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    RunBlur(rx, ry, blurAlpha, forceFloat);
}

PixWorldTriangleBlur::~PixWorldTriangleBlur() = default;

void PixWorldTriangleBlur::Blur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    RunBlur(rx, ry, blurAlpha, forceFloat);
}

KIV_END_DEPTH

// Pixel-map blends and alpha operations.  Every loop walks picture rows
// through GetRow, so top-down and bottom-up worlds behave alike.
#include "BackEnd/Blend/BlendOps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelWords.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// A channel of this depth from an 8-bit value (thresholds, colour words).
constexpr int32_t Level(int32_t c8) { return FromChannel8(uint8_t(c8)); }

Pixel PixelFromWord(uint32_t word) {
    return Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                 FromChannel8(uint8_t(word >> 24))};
}

// x x y / white rounded down: the 8-bit build's (x y 32897) >> 23 is an
// exact floor division by 255.
constexpr Channel MulAlpha(uint32_t x, uint32_t y) {
    if constexpr (kIs16Bit) return Channel((x * y) >> 15);
    else return Channel((x * y * 32897u) >> 23);
}

// The rows and columns two worlds share.
struct Common {
    int32_t width;
    int32_t height;
};
Common CommonArea(const XGWorld& a, const XGWorld& b) {
    if (!a.HasPixels() || !b.HasPixels()) return {0, 0};
    return {std::min(a.GetWidth(), b.GetWidth()), std::min(a.GetHeight(), b.GetHeight())};
}

// Calls fn(row, width) for every row of a world.
template <class Fn>
void ForEachRow(XGWorld& world, Fn fn) {
    if (!world.HasPixels()) return;
    const int32_t width = world.GetWidth();
    for (int32_t y = 0, h = world.GetHeight(); y < h; ++y) fn(world.GetRow(y).row, width);
}

// Calls fn(srcRow, dstRow, width) over the area two worlds share.
template <class Fn>
void ForEachRowPair(const XGWorld& src, XGWorld& dst, Fn fn) {
    const Common c = CommonArea(src, dst);
    for (int32_t y = 0; y < c.height; ++y) fn(static_cast<const Pixel*>(src.GetRow(y).row), dst.GetRow(y).row, c.width);
}

// k and w of the straight and premultiplied blends: k = floor(amount + 0.5)
// with the amount taken through the 256 scale in single precision; false
// when nothing is to be done (amount 0 or not a number).
bool BlendWeight(float amount, int32_t& w) {
    if (amount == 0.0f || std::isnan(amount)) return false;
    const float scaled = amount * 256.0f * (1.0f / 256.0f) + 0.5f;
    const double k = std::floor(double(scaled));
    // Amounts beyond any useful range extrapolate to the clamp anyway.
    const double limited = std::clamp(k, -65536.0, 65536.0);
    w = 256 - int32_t(limited);
    return true;
}

// f of ScaleAlpha and CopyScaledAlpha: trunc(percent x 2.565), limited to a
// range where the alpha products cannot overflow.
int32_t ScaleFactor(float percent) {
    const double f = std::trunc(double(percent) * 2.565);
    return int32_t(std::clamp(f, -65536.0, 65536.0));
}

// The premultiply pass: one row of dst from the same row of src.
class PreMultiplyRenderer : public SimpleMPRenderer {
public:
    PreMultiplyRenderer(const XGWorld& src, XGWorld& dst)
        : SimpleMPRenderer(std::min(src.GetWidth(), dst.GetWidth()), std::min(src.GetHeight(), dst.GetHeight()),
                           nullptr, false, nullptr, &dst),
          fSource(src) {}

    void RenderLine(int32_t line, int32_t) override {
        const Pixel* s = fSource.GetRow(line).row;
        Pixel* d = fWorld->GetRow(line).row;
        for (int32_t x = 0; x < fWidth; ++x) {
            const Pixel p = s[x];
            const uint32_t a = p.a;
            if (a == 0) {
                d[x] = Pixel{0, 0, 0, 0};
            } else if (a >= uint32_t(kWhite)) {
                d[x] = p;
            } else {
                d[x] = Pixel{Channel((p.b * a) >> kProductShift), Channel((p.g * a) >> kProductShift),
                             Channel((p.r * a) >> kProductShift), p.a};
            }
        }
    }

private:
    const XGWorld& fSource;
};

}  // namespace

// ---------------------------------------------------------------- pixel rows

void LerpPixelRow256(const Pixel* base, Pixel* target, int32_t count, int32_t w) {
    if (uint32_t(w) <= 256u) {
        for (int32_t x = 0; x < count; ++x) {
            const Pixel b = base[x];
            Pixel& t = target[x];
            t.b = Channel(b.b + (((int32_t(t.b) - int32_t(b.b)) * w) >> 8));
            t.g = Channel(b.g + (((int32_t(t.g) - int32_t(b.g)) * w) >> 8));
            t.r = Channel(b.r + (((int32_t(t.r) - int32_t(b.r)) * w) >> 8));
            t.a = Channel(b.a + (((int32_t(t.a) - int32_t(b.a)) * w) >> 8));
        }
    } else {
        for (int32_t x = 0; x < count; ++x) LerpPixelClamped256(target[x], target[x], base[x], w);
    }
}

namespace {

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// MattePixel of four pixels whose channels c (alpha included) and
// background channels b stand in 16-bit lanes: the 32-bit product
// (c - b) x a is kept as its high and low halves, so that the shift right by
// 8 floors it as the plain form does.
KIV_TARGET_AVX2 inline __m256i MatteHalfAVX2(__m256i c, __m256i b) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
    const __m256i diff = _mm256_sub_epi16(c, b);
    const __m256i lo = _mm256_mullo_epi16(diff, a), hi = _mm256_mulhi_epi16(diff, a);
    return _mm256_add_epi16(b, _mm256_or_si256(_mm256_slli_epi16(hi, 8), _mm256_srli_epi16(lo, 8)));
}

// Eight pixels a step; steps of opaque pixels are left as they are, and
// the opaque pixels of any other step keep their bytes.
KIV_TARGET_AVX2 void MatteRowAVX2(Pixel* p, const Pixel* back, int32_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(d, alpha), alpha);
        if (_mm256_movemask_epi8(opaque) == -1) continue;
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + x));
        const __m256i low = MatteHalfAVX2(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(g, zero));
        const __m256i high = MatteHalfAVX2(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(g, zero));
        const __m256i matted = _mm256_or_si256(_mm256_packus_epi16(low, high), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_blendv_epi8(matted, d, opaque));
    }
    _mm256_zeroupper();
    for (; x < count; ++x) MattePixel(p[x], back[x]);
}

// FlattenPixelOnColor of two pixels whose channels v stand in 32-bit lanes
// (one pixel a 128-bit half) over the colour's channels c: the weight
// floor(a x 65536 / 255) is 257 a for every alpha below white, so each
// channel is c + ((257 a (v - c) + 2^15) >> 16), the plain form's rounded
// mix; the alpha lanes become a or 0.
KIV_TARGET_AVX2 inline __m256i FlattenPairAVX2(__m256i v, __m256i c, __m256i alphaKeep) {
    const __m256i a = _mm256_shuffle_epi32(v, 0xFF);
    const __m256i w = _mm256_add_epi32(_mm256_slli_epi32(a, 8), a);
    const __m256i mix = _mm256_add_epi32(
        c, _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(w, _mm256_sub_epi32(v, c)), _mm256_set1_epi32(1 << 15)),
                             16));
    return _mm256_blend_epi32(mix, _mm256_and_si256(v, alphaKeep), 0x88);
}

// Eight pixels a step, as MatteRowAVX2: opaque steps untouched, opaque
// pixels of any other step keep their bytes.
KIV_TARGET_AVX2 void FlattenRowOnColorAVX2(Pixel* p, int32_t count, Pixel colour, bool keepAlpha) {
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i c = _mm256_setr_epi32(colour.b, colour.g, colour.r, 0, colour.b, colour.g, colour.r, 0);
    const __m256i alphaKeep = _mm256_set1_epi32(keepAlpha ? -1 : 0);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // A clear pixel takes the colour's channels and keeps its alpha 0.
    const __m256i colourClear =
        _mm256_set1_epi32(int32_t(uint32_t(colour.b) | uint32_t(colour.g) << 8 | uint32_t(colour.r) << 16));
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        const __m256i a = _mm256_and_si256(d, alpha);
        const __m256i opaque = _mm256_cmpeq_epi32(a, alpha);
        if (_mm256_movemask_epi8(opaque) == -1) continue;
        // Steps of clear and opaque pixels only need no mixing.
        const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
        if (_mm256_movemask_epi8(_mm256_or_si256(opaque, clear)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_blendv_epi8(colourClear, d, opaque));
            continue;
        }
        const __m128i lo = _mm256_castsi256_si128(d), hi = _mm256_extracti128_si256(d, 1);
        const __m256i p01 = FlattenPairAVX2(_mm256_cvtepu8_epi32(lo), c, alphaKeep);
        const __m256i p23 = FlattenPairAVX2(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)), c, alphaKeep);
        const __m256i p45 = FlattenPairAVX2(_mm256_cvtepu8_epi32(hi), c, alphaKeep);
        const __m256i p67 = FlattenPairAVX2(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)), c, alphaKeep);
        // Packed as pixels 0 2 4 6 1 3 5 7, then put in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(p01, p23), _mm256_packus_epi32(p45, p67));
        const __m256i flat = _mm256_permutevar8x32_epi32(packed, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_blendv_epi8(flat, d, opaque));
    }
    _mm256_zeroupper();
    for (; x < count; ++x) FlattenPixelOnColor(p[x], colour, keepAlpha);
}
#endif

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 16
// Four pixels a step in 32-bit lanes (one pixel a 128-bit half): a pixel
// whose alpha has its top bit set (white or past it) is opaque to both
// flattens, so steps with every such bit set are left as they are.
KIV_TARGET_AVX2 inline bool OpaqueStep16(__m256i d) {
    constexpr int32_t kAlphaTops = int32_t(0x80808080u);
    return (_mm256_movemask_epi8(d) & kAlphaTops) == kAlphaTops;
}

// Pixels 0..3 from the two 32-bit-lane pairs, in order.
KIV_TARGET_AVX2 inline __m256i PackPairs16(__m256i p01, __m256i p23) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(p01, p23), 0xD8);
}

// MattePixel in 32-bit lanes: b + ((c - b) x a >> 15), the product exact
// for every channel and any alpha below white; opaque pixels keep theirs.
KIV_TARGET_AVX2 inline __m256i MattePair16(__m256i v, __m256i b) {
    const __m256i a = _mm256_shuffle_epi32(v, 0xFF);
    const __m256i opaque = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(kWhite - 1));
    const __m256i mix = _mm256_add_epi32(b, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(v, b), a), 15));
    const __m256i matted = _mm256_blend_epi32(mix, _mm256_set1_epi32(kWhite), 0x88);
    return _mm256_blendv_epi8(matted, v, opaque);
}

KIV_TARGET_AVX2 void MatteRowAVX2(Pixel* p, const Pixel* back, int32_t count) {
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        if (OpaqueStep16(d)) continue;
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + x));
        const __m256i p01 = MattePair16(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(d)),
                                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(g)));
        const __m256i p23 = MattePair16(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1)),
                                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(g, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), PackPairs16(p01, p23));
    }
    _mm256_zeroupper();
    for (; x < count; ++x) MattePixel(p[x], back[x]);
}

// FlattenPixelOnColor in 32-bit lanes over the colour's channels c: at 16
// bits the weight floor(a x 65536 / white) is 2 a, so each channel is
// c + ((a (v - c) + 2^14) >> 15), exact for any channel with alpha below
// white; the alpha lanes become a or 0, white pixels keep theirs.
KIV_TARGET_AVX2 inline __m256i FlattenPair16(__m256i v, __m256i c, __m256i alphaKeep) {
    const __m256i a = _mm256_shuffle_epi32(v, 0xFF);
    const __m256i white = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(kWhite));
    const __m256i mix = _mm256_add_epi32(
        c, _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_sub_epi32(v, c)), _mm256_set1_epi32(1 << 14)),
                             15));
    return _mm256_blendv_epi8(_mm256_blend_epi32(mix, _mm256_and_si256(v, alphaKeep), 0x88), v, white);
}

// Four pixels a step; a step with an alpha past white (whose plain weight
// leaves the 32-bit range) takes the plain form.
KIV_TARGET_AVX2 void FlattenRowOnColorAVX2(Pixel* p, int32_t count, Pixel colour, bool keepAlpha) {
    const __m256i c = _mm256_setr_epi32(colour.b, colour.g, colour.r, 0, colour.b, colour.g, colour.r, 0);
    const __m256i alphaKeep = _mm256_set1_epi32(keepAlpha ? -1 : 0);
    const __m256i white = _mm256_set1_epi64x(kWhite);
    // A clear pixel takes the colour's channels and keeps its alpha 0.
    const __m256i colourClear = _mm256_set1_epi64x(
        int64_t(uint64_t(colour.b) | uint64_t(colour.g) << 16 | uint64_t(colour.r) << 32));
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        // Each pixel's alpha word as a 64-bit lane: past white, the plain form.
        const __m256i past = _mm256_cmpgt_epi64(_mm256_srli_epi64(d, 48), white);
        if (!_mm256_testz_si256(past, past)) {
            for (int32_t i = x; i < x + 4; ++i) FlattenPixelOnColor(p[i], colour, keepAlpha);
            continue;
        }
        if (OpaqueStep16(d)) continue;  // every alpha white
        // Steps of clear and white pixels only need no mixing.
        const __m256i a = _mm256_srli_epi64(d, 48);
        const __m256i whole = _mm256_cmpeq_epi64(a, white);
        if (_mm256_movemask_epi8(_mm256_or_si256(whole, _mm256_cmpeq_epi64(a, _mm256_setzero_si256()))) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_blendv_epi8(colourClear, d, whole));
            continue;
        }
        const __m256i p01 = FlattenPair16(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(d)), c, alphaKeep);
        const __m256i p23 = FlattenPair16(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1)), c, alphaKeep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), PackPairs16(p01, p23));
    }
    _mm256_zeroupper();
    for (; x < count; ++x) FlattenPixelOnColor(p[x], colour, keepAlpha);
}
#endif

}  // namespace

void MatteRowOnBackground(kivsimd::KernelPath path, Pixel* p, const Pixel* back, int32_t count) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        MatteRowAVX2(p, back, count);
        return;
    }
#endif
    (void)path;
    for (int32_t x = 0; x < count; ++x) MattePixel(p[x], back[x]);
}

void FlattenRowOnColor(kivsimd::KernelPath path, Pixel* p, int32_t count, Pixel colour, bool keepAlpha) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        FlattenRowOnColorAVX2(p, count, colour, keepAlpha);
        return;
    }
#endif
    (void)path;
    for (int32_t x = 0; x < count; ++x) FlattenPixelOnColor(p[x], colour, keepAlpha);
}

void MultiplyAlphaRow(const Pixel* src, Pixel* dst, int32_t count) {
    for (int32_t x = 0; x < count; ++x) dst[x].a = MulAlpha(src[x].a, dst[x].a);
}

// ---------------------------------------------------------------- blends

void BlendInto(const XGWorld& world, XGWorld& dst, float amount) {
    int32_t w;
    if (!BlendWeight(amount, w)) return;
    ForEachRowPair(world, dst, [w](const Pixel* s, Pixel* d, int32_t n) { LerpPixelRow256(s, d, n, w); });
}

void BlendIntoByCount(const XGWorld& world, XGWorld& dst, uint32_t amount) { BlendInto(world, dst, float(amount)); }

bool BlendIntoWeight(float amount, int32_t& w) { return BlendWeight(amount, w); }

bool PremultipliedBlendWeight(float amount, int32_t& w) { return BlendWeight(amount, w) && uint32_t(w) <= 256u; }

void BlendIntoPremultiplied(const XGWorld& world, XGWorld& dst, float amount) {
    int32_t w;
    if (!PremultipliedBlendWeight(amount, w)) return;
    ForEachRowPair(world, dst, [w](const Pixel* s, Pixel* d, int32_t n) {
        for (int32_t x = 0; x < n; ++x) LerpPixelPremultiplied(d[x], d[x], s[x], w);
    });
}

void BlendWithColor(XGWorld& world, uint32_t colour, float amount) {
    int32_t w;
    if (std::fabs(amount - 0.5f) < 0.001f) w = 512;
    else if (std::isnan(amount)) return;
    else w = int32_t(std::clamp(std::trunc(amount * 1024.0f), -65536.0f, 65536.0f));
    const Pixel c = PixelFromWord(colour);
    ForEachRow(world, [&](Pixel* p, int32_t n) {
        for (int32_t x = 0; x < n; ++x) LerpPixelAlphaWeighted(p[x], c, p[x], w);
    });
}

namespace {

// Mattes the non-opaque pixels of a world onto one colour, row by row, over
// a row of that colour.
class MatteOnColorRenderer : public SimpleMPRenderer {
public:
    MatteOnColorRenderer(XGWorld& world, Pixel colour)
        : SimpleMPRenderer(world.GetWidth(), world.GetHeight(), nullptr, false, nullptr, &world),
          fColourRow(size_t(world.GetWidth()), colour),
          fPath(kivsimd::ActiveKernelPath()) {}

    void RenderLine(int32_t line, int32_t) override {
        MatteRowOnBackground(fPath, fWorld->GetRow(line).row, fColourRow.data(), fWidth);
    }

private:
    std::vector<Pixel> fColourRow;
    kivsimd::KernelPath fPath;
};

}  // namespace

void FlattenOnColor(XGWorld& world, uint32_t colour) {
    if (!world.HasPixels()) return;
    MatteOnColorRenderer renderer(world, PixelFromWord(colour));
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

// ---------------------------------------------------------------- alpha

void ScaleAlpha(XGWorld& world, float percent) {
    if (percent == 100.0f || std::isnan(percent)) return;
    const int32_t f = ScaleFactor(percent);
    ForEachRow(world, [f](Pixel* p, int32_t n) {
        for (int32_t x = 0; x < n; ++x) p[x].a = Channel((int64_t(p[x].a) * f) >> 8);
    });
}

int32_t AlphaScaleFactor(float percent) { return std::isnan(percent) ? 256 : ScaleFactor(percent); }

void CopyScaledAlphaRow(const Pixel* src, Pixel* dst, int32_t count, int32_t f) {
    // (a x 256) >> 8 is a: the row is copied as it is.
    if (f == 256) {
        std::memmove(static_cast<void*>(dst), src, size_t(count) * sizeof(Pixel));
        return;
    }
    for (int32_t x = 0; x < count; ++x) {
        const Pixel p = src[x];
        dst[x] = p;
        dst[x].a = Channel((int64_t(p.a) * f) >> 8);
    }
}

void CopyScaledAlpha(const XGWorld& world, XGWorld& dst, float percent) {
    const int32_t f = AlphaScaleFactor(percent);
    ForEachRowPair(world, dst, [f](const Pixel* s, Pixel* d, int32_t n) { CopyScaledAlphaRow(s, d, n, f); });
}

void MultiplyAlpha(const XGWorld& world, XGWorld& dst) { ForEachRowPair(world, dst, MultiplyAlphaRow); }

void ScreenAlpha(const XGWorld& world, XGWorld& dst, float percent) {
    const double fd = std::floor(double(percent) * 2.56 + 0.5);
    // f in 0..255 scales this alpha; anything else (full, negative, not a
    // number) takes it whole.
    const bool scaled = fd >= 0.0 && fd <= 255.0;
    const int32_t f = scaled ? int32_t(fd) : 256;
    ForEachRowPair(world, dst, [&](const Pixel* s, Pixel* d, int32_t n) {
        for (int32_t x = 0; x < n; ++x) {
            const uint32_t a = std::min<uint32_t>(s[x].a, kWhite);
            const uint32_t sa = scaled ? (a * uint32_t(f)) >> 8 : a;
            const uint32_t da = std::min<uint32_t>(d[x].a, kWhite);
            d[x].a = Channel(kWhite - MulAlpha(uint32_t(kWhite) - sa, uint32_t(kWhite) - da));
        }
    });
}

void CopyAlphaRow(const Pixel* src, Pixel* dst, int32_t count) {
    using namespace pixelwords;
    int32_t x = 0;
    for (; x + kPerLanes <= count; x += kPerLanes)
        Store(dst + x, (Load(dst + x) & ~kAlphaBits) | (Load(src + x) & kAlphaBits));
    for (; x < count; ++x) dst[x].a = src[x].a;
}

void CopyAlphaTo(const XGWorld& world, XGWorld& dst) { ForEachRowPair(world, dst, CopyAlphaRow); }

void CopyColorClearAlpha(const XGWorld& world, XGWorld& dst) {
    ForEachRowPair(world, dst, [](const Pixel* s, Pixel* d, int32_t n) {
        for (int32_t x = 0; x < n; ++x) {
            d[x] = s[x];
            d[x].a = 0;
        }
    });
}

namespace {
// The columns of a dst row that have a source pixel under the shift dx:
// dst columns first..first+count-1 read source columns from srcFirst on.
struct ShiftSpan {
    int32_t first;
    int32_t srcFirst;
    int32_t count;
};
ShiftSpan ShiftedSpan(int32_t srcWidth, int32_t dstWidth, int32_t dx) {
    const int64_t first = std::max<int64_t>(dx, 0);
    const int64_t srcFirst = std::max<int64_t>(-int64_t(dx), 0);
    const int64_t count = std::min<int64_t>(int64_t(dstWidth) - first, int64_t(srcWidth) - srcFirst);
    if (count <= 0) return {0, 0, 0};
    return {int32_t(first), int32_t(srcFirst), int32_t(count)};
}

// Calls fn(dstRow, srcRow, span) for every dst row under the shift; srcRow
// is null for rows without a source row.
template <class Fn>
void ForEachShiftedRow(const XGWorld& world, XGWorld& dst, int32_t dx, int32_t dy, Fn fn) {
    if (!world.HasPixels() || !dst.HasPixels()) return;
    const int32_t height = world.GetHeight();
    const ShiftSpan span = ShiftedSpan(world.GetWidth(), dst.GetWidth(), dx);
    for (int32_t y = 0, h = dst.GetHeight(); y < h; ++y) {
        const int64_t sy = int64_t(y) - dy;
        const bool covered = sy >= 0 && sy < height && span.count > 0;
        fn(dst.GetRow(y).row, covered ? static_cast<const Pixel*>(world.GetRow(int32_t(sy)).row) : nullptr, span);
    }
}
}  // namespace

void CopyOffset(const XGWorld& world, XGWorld& dst, int32_t dx, int32_t dy) {
    const int32_t width = dst.GetWidth();
    ForEachShiftedRow(world, dst, dx, dy, [width](Pixel* d, const Pixel* s, const ShiftSpan& span) {
        const int32_t first = s ? span.first : width;
        const int32_t end = s ? span.first + span.count : width;
        std::memset(static_cast<void*>(d), 0, size_t(first) * sizeof(Pixel));
        if (s) std::memmove(static_cast<void*>(d + first), s + span.srcFirst, size_t(span.count) * sizeof(Pixel));
        std::memset(static_cast<void*>(d + end), 0, size_t(width - end) * sizeof(Pixel));
    });
}

void MultiplyAlphaOffset(const XGWorld& world, XGWorld& dst, int32_t dx, int32_t dy) {
    const int32_t width = dst.GetWidth();
    ForEachShiftedRow(world, dst, dx, dy, [width](Pixel* d, const Pixel* s, const ShiftSpan& span) {
        const int32_t first = s ? span.first : width;
        const int32_t end = s ? span.first + span.count : width;
        for (int32_t x = 0; x < first; ++x) d[x].a = 0;
        if (s) MultiplyAlphaRow(s + span.srcFirst, d + first, span.count);
        for (int32_t x = end; x < width; ++x) d[x].a = 0;
    });
}

void ClearOutsideRect(XGWorld& world, const Rect& rect) {
    if (!world.HasPixels()) return;
    const int32_t width = world.GetWidth();
    const int32_t height = world.GetHeight();
    const int32_t top = std::clamp<int32_t>(rect.top, 0, height);
    const int32_t bottom = std::clamp<int32_t>(rect.bottom, top, height);
    const int32_t left = std::clamp<int32_t>(rect.left, 0, width);
    const int32_t right = std::clamp<int32_t>(rect.right, left, width);
    for (int32_t y = 0; y < height; ++y) {
        Pixel* p = world.GetRow(y).row;
        if (y < top || y >= bottom) {
            std::memset(static_cast<void*>(p), 0, size_t(width) * sizeof(Pixel));
            continue;
        }
        std::memset(static_cast<void*>(p), 0, size_t(left) * sizeof(Pixel));
        std::memset(static_cast<void*>(p + right), 0, size_t(width - right) * sizeof(Pixel));
    }
}

void SetEdgeAlpha(XGWorld& world, float xCover, float yCover) {
    if (!world.HasPixels()) return;
    const int32_t width = world.GetWidth();
    const int32_t height = world.GetHeight();
    // trunc(cover x white) kept as a channel value, as the 8-bit build keeps
    // the low byte.
    auto level = [](float v) {
        const float t = std::trunc(v * float(kWhite));
        return Channel(std::isnan(t) ? 0 : int64_t(std::clamp(t, -1.0e9f, 1.0e9f)));
    };
    const Channel a = level(xCover);
    if (a != 0 && a != kWhite) {
        for (int32_t y = 0; y < height; ++y) {
            Pixel* p = world.GetRow(y).row;
            p[0].a = a;
            p[width - 1].a = a;
        }
    }
    const Channel b = level(yCover);
    if (b != 0 && b != kWhite) {
        for (Pixel* p : {world.GetRow(0).row, world.GetRow(height - 1).row})
            for (int32_t x = 0; x < width; ++x) p[x].a = b;
    }
    const Channel c = level(xCover * yCover);
    for (Pixel* p : {world.GetRow(0).row, world.GetRow(height - 1).row}) {
        p[0].a = c;
        p[width - 1].a = c;
    }
}

void StretchAlpha(XGWorld& world, int32_t hi, int32_t lo) {
    if (hi <= lo) return;
    const uint64_t c = (uint64_t(kWhite) << 16) / uint64_t(int64_t(hi) - lo);
    ForEachRow(world, [&](Pixel* p, int32_t n) {
        for (int32_t x = 0; x < n; ++x) {
            const int64_t v = (int64_t(p[x].a - lo) * int64_t(c) + 0x8000) >> 16;
            p[x].a = Channel(std::clamp<int64_t>(v, 0, kWhite));
        }
    });
}

void ClearNearTransparent(XGWorld& world) {
    constexpr int32_t kLimit = Level(8);
    ForEachRow(world, [](Pixel* p, int32_t n) {
        for (int32_t x = 0; x < n; ++x)
            if (p[x].a < kLimit) p[x] = Pixel{0, 0, 0, 0};
    });
}

void LumaToAlpha(const XGWorld& world, XGWorld& dst, bool invert, bool stretch, int32_t kind) {
    int32_t lo = Level(127);
    int32_t hi = Level(127);
    ForEachRowPair(world, dst, [&](const Pixel* s, Pixel* d, int32_t n) {
        for (int32_t x = 0; x < n; ++x) {
            const int32_t luma = (29 * int32_t(s[x].b) + 150 * int32_t(s[x].g) + 77 * int32_t(s[x].r)) >> 8;
            const int32_t a = invert ? kWhite - luma : luma;
            d[x].a = Channel(a);
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
    });
    if (kind == 1) dst.Unpremultiply();
    else if (kind == 2) dst.UnpremultiplyWhite();
    if (!stretch) return;
    constexpr int32_t kNear = Level(25);
    const int32_t top = kWhite - hi;
    if ((top > 0 && top < kNear) || (lo > 0 && lo < kNear)) StretchAlpha(dst, hi, lo);
    else ClearNearTransparent(dst);
}

float PercentTransparent(const XGWorld& world, int32_t count) {
    if (count <= 0 || !world.HasPixels()) return 0.0f;
    // A private generator of values 0..32767, so sampling never disturbs
    // anyone else's random sequence.
    thread_local std::minstd_rand generator(1u);
    std::uniform_int_distribution<int32_t> draw(0, 32767);
    const int64_t height = world.GetHeight();
    const int64_t width = world.GetWidth();
    int32_t hits = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t row = height * draw(generator) / 32768;
        const int64_t column = width * draw(generator) / 32768;
        if (world.GetRow(int32_t(row)).row[column].a == 0) ++hits;
    }
    return float(hits) * 100.0f / float(count);
}

void DrawContrastBox(XGWorld& world, uint32_t centre, int32_t halfHeight, uint32_t colourA, uint32_t colourB,
                     int32_t threshold, bool field, float aspect) {
    if (!world.HasPixels()) return;
    const int32_t cy = int16_t(centre & 0xFFFF);
    const int32_t cx = int16_t(centre >> 16);
    const int32_t l = field ? halfHeight / 2 : halfHeight;
    const float w = float(halfHeight) / aspect;
    auto column = [](float v) {
        if (std::isnan(v)) return int32_t(0);
        return int32_t(std::clamp(std::trunc(v), -1.0e9f, 1.0e9f));
    };
    const int32_t firstColumn = column(float(cx) - w - 1.0f);
    const int32_t lastColumn = column(float(cx) + w + 1.0f);
    const int32_t firstRow = cy - l - 1;
    const int32_t lastRow = cy + l + 1;
    const Pixel a = PixelFromWord(colourA);
    const Pixel b = PixelFromWord(colourB);
    const int32_t ar = colourA >> 16 & 0xFF, ag = colourA >> 8 & 0xFF, ab = colourA & 0xFF;
    const int32_t width = world.GetWidth();
    const int32_t height = world.GetHeight();
    for (int32_t y = std::max(firstRow, 0); y <= std::min(lastRow, height - 1); ++y) {
        const bool interiorRow = y > cy - l && y < cy + l;
        Pixel* p = world.GetRow(y).row;
        for (int32_t x = std::max(firstColumn, 0); x <= std::min(lastColumn, width - 1); ++x) {
            if (interiorRow && x > firstColumn + 1 && x < lastColumn - 1) continue;
            // The contrast test is made on the 8-bit scale at both depths.
            const int32_t difference = std::abs(ToChannel8(p[x].r) - ar) + std::abs(ToChannel8(p[x].g) - ag) +
                                       std::abs(ToChannel8(p[x].b) - ab);
            p[x] = difference > threshold ? a : b;
        }
    }
}

void PreMultiplyWorld(const XGWorld& src, XGWorld& dst) {
    if (!src.HasPixels() || !dst.HasPixels()) return;
    PreMultiplyRenderer renderer(src, dst);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

KIV_END_DEPTH

// Channel arithmetic and the row-kernel template of the pixel-format
// conversions.  Private to src/convert: only the translation units that
// instantiate kernels include it.
//
// Every kernel is ConvertRows<mode, source, destination>; what it does to a
// pixel is decided by three small rule sets, each a function of the two
// channel depths only (the layouts decide only where a channel sits):
//  - Straight: every channel through the depth rule of the pair (Straight<>),
//    a one-channel source gives white colour;
//  - Premultiplied: colour multiplied by alpha at the source's depth (Premul<>)
//    and then through the depth rule, a one-channel source gives its value in
//    all four channels;
//  - Legal: colour limited to the video range at the source's scale and then
//    converted (LegalColour<>), alpha converted without a limit, a one-channel
//    source gives the legal white of the destination depth.
// Conversions into a one-channel destination always use the straight rule.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/ConvertKernels.h"

namespace kivconvert::detail {

// ---------------------------------------------------------------- channels

// Storage type and arithmetic type of a channel.  16w4000 channels are read
// as signed; the other 16-bit depths as unsigned.
template <Depth D> struct Chan;
template <> struct Chan<Depth::D8> { using Store = uint8_t; using Value = int32_t; };
template <> struct Chan<Depth::D16w4000> { using Store = int16_t; using Value = int32_t; };
template <> struct Chan<Depth::D16wFFFF> { using Store = uint16_t; using Value = int32_t; };
template <> struct Chan<Depth::D16w8000> { using Store = uint16_t; using Value = int32_t; };
template <> struct Chan<Depth::F> { using Store = float; using Value = float; };

template <Depth D> using Val = typename Chan<D>::Value;
template <Depth D> using Sto = typename Chan<D>::Store;

template <Depth D>
inline Sto<D> ToStore(Val<D> v) {
    if constexpr (D == Depth::D16w4000) return int16_t(uint16_t(uint32_t(v)));  // low 16 bits
    else return Sto<D>(v);
}

// ---------------------------------------------------------------- constants

inline constexpr float kInv255 = 1.0f / 255.0f;                  // 0x3B808081
inline constexpr float kInv65535 = 65537.0f / 4294967296.0f;     // nearest float to 1/65535
inline constexpr float kInv16384 = 1.0f / 16384.0f;
inline constexpr float kInv32768 = 1.0f / 32768.0f;
inline constexpr float kLegalLow = 16.0f / 255.0f;               // 0x3D808081
inline constexpr float kLegalHigh = 235.0f / 255.0f;             // 0x3F6BEBEC
static_assert(std::bit_cast<uint32_t>(kInv255) == 0x3B808081u);
static_assert(std::bit_cast<uint32_t>(kLegalLow) == 0x3D808081u);
static_assert(std::bit_cast<uint32_t>(kLegalHigh) == 0x3F6BEBECu);

template <Depth D>
constexpr Val<D> WhiteOf() {
    if constexpr (D == Depth::D8) return 255;
    else if constexpr (D == Depth::D16w4000) return 0x4000;
    else if constexpr (D == Depth::D16wFFFF) return 65535;
    else if constexpr (D == Depth::D16w8000) return 0x8000;
    else return 1.0f;
}

// ---------------------------------------------------------------- helpers

// 0..0x4000 into 8 bits: the low 6 bits dropped, white itself 255.
inline int32_t Narrow4000(int32_t x) { return x >= 0x4000 ? 255 : x >> 6; }
// 0..0x8000 into 8 bits: the low 7 bits dropped, white itself 255.
inline int32_t Narrow8000(int32_t x) { return x >= 0x8000 ? 255 : x >> 7; }
inline int32_t Clamp4000(int32_t v) { return v < 0 ? 0 : v > 0x4000 ? 0x4000 : v; }
inline int32_t Limit8000(int32_t v) { return v > 0x8000 ? 0x8000 : v; }

// A float times 255 into 8 bits: a product that is not >= 0 (NaN included)
// gives 0, one above 255 gives 255, the rest is truncated.
inline int32_t FloatTo8(float v) {
    float p = v * 255.0f;
    if (!(p >= 0.0f)) p = 0.0f;
    else if (p > 255.0f) p = 255.0f;
    return int32_t(p);
}
// A float limited to 0..1 (NaN gives 0) times the scale, truncated.
inline int32_t FloatToScaled(float v, float scale) {
    if (!(v >= 0.0f)) v = 0.0f;
    else if (v > 1.0f) v = 1.0f;
    return int32_t(v * scale);
}
// A float times 16384 into a signed 16-bit word, truncated toward zero.  The
// product saturates at the ends of the 16-bit range (-2.0 and just under 2.0)
// and NaN gives 0, so no value reaches an undefined conversion.
inline int32_t FloatTo4000(float v) {
    const float p = v * 16384.0f;
    if (p != p) return 0;
    if (p >= 32767.0f) return 32767;
    if (p <= -32768.0f) return -32768;
    return int32_t(p);
}

// ---------------------------------------------------------------- depth rules

// A channel value of depth S as depth D, the conversion the straight mode
// applies to every channel (and every mode to alpha).
template <Depth S, Depth D>
inline Val<D> Straight(Val<S> v) {
    using enum Depth;
    if constexpr (S == D && S != D16w8000) {
        return v;  // bit copy
    } else if constexpr (S == D8) {
        if constexpr (D == D16w4000) return (v * 257 + 1) >> 2;
        else if constexpr (D == D16w8000) return (v * 257 + 1) >> 1;
        else if constexpr (D == D16wFFFF) return v * 257;
        else return float(v) * kInv255;
    } else if constexpr (S == D16w4000) {
        if constexpr (D == D8) return Narrow4000(Clamp4000(v));
        else if constexpr (D == D16w8000) return Clamp4000(v) * 2;
        else if constexpr (D == D16wFFFF) return v <= 0 ? 0 : std::min(v * 4 - 1, 65535);
        else return float(v) * kInv16384;
    } else if constexpr (S == D16w8000) {
        if constexpr (D == D8) return Narrow8000(Limit8000(v));
        else if constexpr (D == D16w8000) return Limit8000(v);
        else if constexpr (D == D16w4000) return v >> 1;
        else if constexpr (D == D16wFFFF) return v == 0 ? 0 : std::min(v * 2 - 1, 65535);
        else return float(v) * kInv32768;
    } else if constexpr (S == D16wFFFF) {
        if constexpr (D == D8) return v >> 8;
        else if constexpr (D == D16w4000) return (v + 1) >> 2;
        else if constexpr (D == D16w8000) return (v + 1) >> 1;
        else return float(v) * kInv65535;
    } else {  // float source
        if constexpr (D == D8) return FloatTo8(v);
        else if constexpr (D == D16w4000) return FloatTo4000(v);
        else if constexpr (D == D16w8000) return FloatToScaled(v, 32768.0f);
        else return FloatToScaled(v, 65535.0f);
    }
}

// Colour c times alpha a at depth S.  The 16-bit products saturate at the
// ends of the 16-bit range instead of keeping only the low 16 bits, so a
// value above white never turns into a small or negative one.
template <Depth S>
inline Val<S> Premul(Val<S> c, Val<S> a) {
    using enum Depth;
    if constexpr (S == D8) {
        return ((a + 1) * c) >> 8;
    } else if constexpr (S == D16w4000) {
        const int32_t p = (a * c) >> 14;  // |a * c| <= 2^30; the shift rounds down
        return std::clamp(p, -32768, 32767);
    } else if constexpr (S == D16w8000) {
        const uint32_t p = (uint32_t(a) * uint32_t(c)) >> 15;
        return int32_t(std::min<uint32_t>(p, 0xFFFF));
    } else if constexpr (S == D16wFFFF) {
        return int32_t((uint32_t(a + 1) * uint32_t(c)) >> 16);
    } else {
        return c * a;
    }
}

// ---------------------------------------------------------------- legal range

// Colour limited to the video range at the source's scale, then converted.
template <Depth S, Depth D>
inline Val<D> LegalColour(Val<S> c) {
    using enum Depth;
    if constexpr (S == D8) {
        return Straight<D8, D>(std::clamp(c, 16, 235));
    } else if constexpr (S == D16wFFFF) {
        return Straight<D16wFFFF, D>(std::clamp(c, 0x1010, 0xEB10));
    } else if constexpr (S == D16w4000) {
        const int32_t t = std::clamp(c, 0x400, 0x3AC0);
        if constexpr (D == D8) return t >> 6;
        else if constexpr (D == D16w4000) return t;
        else if constexpr (D == D16w8000) return t * 2;
        else if constexpr (D == D16wFFFF) return t * 4;
        else return float(t) * kInv16384;
    } else if constexpr (S == D16w8000) {
        const int32_t t = std::clamp(c, 0x800, 0x7580);
        if constexpr (D == D8) return t >> 7;
        else if constexpr (D == D16w4000) return t >> 1;
        else if constexpr (D == D16w8000) return t;
        else if constexpr (D == D16wFFFF) return t * 2;
        else return float(t) * kInv32768;
    } else {  // float: NaN takes the lower limit
        float t = c;
        if (!(t >= kLegalLow)) t = kLegalLow;
        else if (t > kLegalHigh) t = kLegalHigh;
        if constexpr (D == D8) return int32_t(t * 255.0f);
        else if constexpr (D == D16w4000) return int32_t(t * 16384.0f);
        else if constexpr (D == D16w8000) return int32_t(t * 32768.0f);
        else if constexpr (D == D16wFFFF) return int32_t(t * 65535.0f);
        else return t;
    }
}

// Alpha of a legal-range conversion: never limited to the video range.
template <Depth S, Depth D>
inline Val<D> LegalAlpha(Val<S> a) {
    using enum Depth;
    if constexpr (S == D16w4000 && D == D16wFFFF) return std::min(Clamp4000(a) * 4, 65535);
    else if constexpr (S == D16w8000 && D == D16wFFFF) return std::min(Limit8000(a) * 2, 65535);
    else return Straight<S, D>(a);
}

// Colour of a legal-range conversion from a one-channel source.
template <Depth S, Depth D>
inline Val<D> LegalWhite() {
    if constexpr (S == Depth::D8 && D == Depth::F) return kLegalHigh;  // 235/255, not 235 * (1/255)
    else return LegalColour<S, D>(WhiteOf<S>());
}

// ---------------------------------------------------------------- pixel rules

template <ConversionMode M, Depth S, Depth D>
struct PixelRule;

template <Depth S, Depth D>
struct PixelRule<ConversionMode::Straight, S, D> {
    static Val<D> Alpha(Val<S> a) { return Straight<S, D>(a); }
    static Val<D> Colour(Val<S> c, Val<S>) { return Straight<S, D>(c); }
    static Val<D> Fill(Val<S>) { return WhiteOf<D>(); }
};

template <Depth S, Depth D>
struct PixelRule<ConversionMode::Premultiplied, S, D> {
    static Val<D> Alpha(Val<S> a) { return Straight<S, D>(a); }
    static Val<D> Colour(Val<S> c, Val<S> a) { return Straight<S, D>(Premul<S>(c, a)); }
    // White premultiplied by the value is the value itself at every depth.
    static Val<D> Fill(Val<S> v) { return Straight<S, D>(v); }
};

template <Depth S, Depth D>
struct PixelRule<ConversionMode::Legal, S, D> {
    static Val<D> Alpha(Val<S> a) { return LegalAlpha<S, D>(a); }
    static Val<D> Colour(Val<S> c, Val<S>) { return LegalColour<S, D>(c); }
    static Val<D> Fill(Val<S>) { return LegalWhite<S, D>(); }
};

// Channel positions within a pixel: alpha, red, green, blue.
struct Positions {
    int a, r, g, b;
};
constexpr Positions PositionsOf(Layout l) {
    switch (l) {
        case Layout::ARGB: return {0, 1, 2, 3};
        case Layout::BGRA: return {3, 2, 1, 0};
        case Layout::RGBA: return {3, 0, 1, 2};
        case Layout::Alpha: break;
    }
    return {0, 0, 0, 0};
}

// Clamps every byte of a row of 4-byte pixels to lo[i]..hi[i] by its place
// i in the pixel.  Source and destination may be the same row.
inline void ClampBytesRow(const uint8_t* s, uint8_t* d, size_t pixels, const uint8_t lo[4], const uint8_t hi[4]) {
    size_t x = 0;
#if defined(__SSE2__)
    uint8_t lo16[16], hi16[16];
    for (int i = 0; i < 16; ++i) {
        lo16[i] = lo[i & 3];
        hi16[i] = hi[i & 3];
    }
    const __m128i vlo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo16));
    const __m128i vhi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi16));
    for (; x + 4 <= pixels; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_max_epu8(_mm_min_epu8(v, vhi), vlo));
    }
#endif
    for (; x < pixels; ++x)
        for (int i = 0; i < 4; ++i) d[x * 4 + i] = std::clamp(s[x * 4 + i], lo[i], hi[i]);
}

// One pixel.  Every source channel is read before anything is written.
template <ConversionMode M, PixelFormat S, PixelFormat D>
inline void ConvertPixel(const Sto<DepthOf(S)>* s, Sto<DepthOf(D)>* d) {
    constexpr Depth SD = DepthOf(S);
    constexpr Depth DD = DepthOf(D);
    constexpr Positions sp = PositionsOf(LayoutOf(S));
    constexpr Positions dp = PositionsOf(LayoutOf(D));
    if constexpr (IsOneChannel(D)) {
        d[0] = ToStore<DD>(Straight<SD, DD>(Val<SD>(s[sp.a])));
    } else {
        using Rule = PixelRule<M, SD, DD>;
        if constexpr (IsOneChannel(S)) {
            const Val<SD> v = s[0];
            const Sto<DD> colour = ToStore<DD>(Rule::Fill(v));
            const Sto<DD> alpha = ToStore<DD>(Rule::Alpha(v));
            d[dp.r] = colour;
            d[dp.g] = colour;
            d[dp.b] = colour;
            d[dp.a] = alpha;
        } else {
            const Val<SD> a = s[sp.a];
            const Val<SD> r = s[sp.r];
            const Val<SD> g = s[sp.g];
            const Val<SD> b = s[sp.b];
            const Sto<DD> outR = ToStore<DD>(Rule::Colour(r, a));
            const Sto<DD> outG = ToStore<DD>(Rule::Colour(g, a));
            const Sto<DD> outB = ToStore<DD>(Rule::Colour(b, a));
            const Sto<DD> outA = ToStore<DD>(Rule::Alpha(a));
            d[dp.r] = outR;
            d[dp.g] = outG;
            d[dp.b] = outB;
            d[dp.a] = outA;
        }
    }
}

// The row kernel of one conversion.
template <ConversionMode M, PixelFormat S, PixelFormat D>
void ConvertRows(const ConvPlane& src, const ConvPlane& dst) {
    const int32_t rows = std::min(dst.height, src.height);
    const int32_t columns = std::min(dst.width, src.width);
    if (rows <= 0 || columns <= 0) return;
    ImageRowCursor sc;
    ImageRowCursor dc;
    InitImageRowCursor(&sc, src);
    InitImageRowCursor(&dc, dst);
    constexpr int sn = ChannelCount(S);
    constexpr int dn = ChannelCount(D);
    using SS = Sto<DepthOf(S)>;
    using DS = Sto<DepthOf(D)>;
    if constexpr (M == ConversionMode::Legal && S == D && DepthOf(S) == Depth::D8 && !IsOneChannel(S)) {
        // An 8-bit image limited to legal levels in its own layout (the
        // "Safe Levels" step, usually in place): colour bytes clamp to
        // 16..235, alpha bytes are kept, so whole rows clamp bytewise.
        constexpr Positions p = PositionsOf(LayoutOf(S));
        uint8_t lo[4], hi[4];
        for (int i = 0; i < 4; ++i) {
            lo[i] = i == p.a ? 0 : 16;
            hi[i] = i == p.a ? 255 : 235;
        }
        for (int32_t y = 0; y < rows; ++y) {
            ClampBytesRow(reinterpret_cast<const uint8_t*>(sc.row), reinterpret_cast<uint8_t*>(dc.row),
                          size_t(columns), lo, hi);
            sc.row += sc.stride;
            dc.row += dc.stride;
        }
        return;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const SS* s = reinterpret_cast<const SS*>(sc.row);
        DS* d = reinterpret_cast<DS*>(dc.row);
        for (int32_t x = 0; x < columns; ++x, s += sn, d += dn) ConvertPixel<M, S, D>(s, d);
        sc.row += sc.stride;
        dc.row += dc.stride;
    }
}

// ---------------------------------------------------------------- table fill

using KernelTable = RowKernel[kConversionModeCount][kPixelFormatCount][kPixelFormatCount];

// Stores the kernel of every conversion whose first cell has source S; the
// cells that share a conversion are filled in by the table builder.
template <PixelFormat S>
void FillKernelsOfSource(KernelTable& table) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr auto m = ConversionMode(I / kPixelFormatCount);
                constexpr auto d = PixelFormat(I % kPixelFormatCount);
                if constexpr (CanonicalCell(m, S, d) == ConversionCell{m, S, d})
                    table[int(m)][int(S)][int(d)] = &ConvertRows<m, S, d>;
            }(),
            ...);
    }(std::make_index_sequence<kConversionModeCount * kPixelFormatCount>{});
}

// One per source layout, each in its own translation unit.
void FillAlphaSourceKernels(KernelTable& table);
void FillARGBSourceKernels(KernelTable& table);
void FillBGRASourceKernels(KernelTable& table);
void FillRGBASourceKernels(KernelTable& table);

}  // namespace kivconvert::detail

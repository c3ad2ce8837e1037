/*
 * Converts rows of 4:2:2 YCbCr, in 8-bit, 16-bit or float samples, to opaque BGRA pixels of 32, 64
 * or 128 bits. FindYCbCr422Kernel turns the run-time choices into template arguments step by step
 * and returns an instance of YCbCr422Rows, or null. That function gives Convert422Rows one
 * callable that builds the chroma Terms of a group and one that adds a pixel's luma and stores the
 * result. The single-pixel functions at the end go through Set8, Set16 and SetF instead. These
 * repeat the coefficients held in Terms, so both places must be changed together.
 */
#include "convert/YCbCr422.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "convert/ConvertArith.h"
#include "convert/Ycc8Simd.h"
#include "convert/YCbCr422Rows.h"

namespace kivconvert {

namespace {

using detail::FloatTo8;
using detail::FloatToScaled;
using detail::kInv255;
using detail::kInv32768;

// ---------------------------------------------------------------- coefficient sets

// Fixed point, Q15, rounding folded into the constant term.  The 16-bit sets
// work in 64 bits so that samples far outside their legal range cannot
// overflow.
YccRgb8 Set8(YccMatrix m, int32_t y, int32_t cb, int32_t cr) {
    // The constant terms take in black at 16, the chroma centre at 128 and the rounding half. For
    // Rec601 with both chroma at 128, y = 235 gives r = 8372087 >> 15 = 255 and y = 16 gives 16361
    // >> 15 = 0.
    int32_t r, g, b;
    if (m == YccMatrix::Rec601) {
        r = (38154 * y + 52296 * cr - 2 * cb - 7287735) >> 15;
        g = (38154 * y - 12837 * cb - 26641 * cr + 4459207) >> 15;
        b = (38154 * y + 66100 * cb - 2 * cr - 9055204) >> 15;
    } else {
        r = (38156 * y + 58748 * cr + cb - 8113802) >> 15;
        g = (38156 * y - 6987 * cb - 17457 * cr + 2534856) >> 15;
        b = (38156 * y + 69218 * cb - 3 * cr - 9454559) >> 15;
    }
    // Luma above 235 overshoots: Rec601 y = 255 with neutral chroma gives r = 278 before the
    // clamp.
    return {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
}

// The upper bound is inclusive, since 0x8000 itself is white.
int32_t Clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 0x8000)); }

YccRgb8 Set16(YccMatrix m, int64_t y, int64_t cb, int64_t cr) {
    // Luma white is 0x4000 and chroma is signed around 0, so the luma factor is about 2 in Q15.
    // For y = 0x4000 and no chroma, Rec601 gives exactly 0x8000, while Rec709 gives 32770 and
    // relies on Clamp16.
    if (m == YccMatrix::Rec601)
        return {Clamp16((65536 * y + 91878 * cr - 4 * cb + 16384) >> 15),
                Clamp16((65536 * y - 22554 * cb - 46804 * cr + 16384) >> 15),
                Clamp16((65536 * y + 116128 * cb - 4 * cr + 16384) >> 15)};
    return {Clamp16((65540 * y + 103213 * cr + 2 * cb + 16384) >> 15),
            Clamp16((65540 * y - 12276 * cb - 30670 * cr + 16384) >> 15),
            Clamp16((65540 * y + 121607 * cb + 5 * cr + 16384) >> 15)};
}

constexpr float kLuma709 = 1.00006104f;
constexpr float k709RCb = 0.0000378262f, k709RCr = 1.5749166f;
constexpr float k709GCb = 0.18732134f, k709GCr = 0.46799496f;
constexpr float k709BCb = 1.8555902f, k709BCr = 0.0000891389f;
// These checks pin the exact bits of each constant, so an edited literal stops the build until its
// pattern is updated too.
static_assert(std::bit_cast<uint32_t>(kLuma709) == 0x3F800200u);
static_assert(std::bit_cast<uint32_t>(k709RCb) == 0x381EA793u);
static_assert(std::bit_cast<uint32_t>(k709RCr) == 0x3FC996DEu);
static_assert(std::bit_cast<uint32_t>(k709GCb) == 0x3E3FD12Au);
static_assert(std::bit_cast<uint32_t>(k709GCr) == 0x3EEF9D09u);
static_assert(std::bit_cast<uint32_t>(k709BCb) == 0x3FED83FBu);
static_assert(std::bit_cast<uint32_t>(k709BCr) == 0x38BAF015u);

YccRgbF SetF(YccMatrix m, float y, float cb, float cr) {
    // Rec601 is evaluated in double and rounded once at the end, Rec709 wholly in float. The
    // brackets make the chroma sum come first, which is the grouping Terms uses; regrouping here
    // could change the last bit. Results are not clamped.
    if (m == YccMatrix::Rec601) {
        const double Y = y, Cb = cb, Cr = cr;
        return {float((1.4019528683 * Cr - 0.0000730932 * Cb) + Y), float(Y - (0.3441516716 * Cb + 0.7141820522 * Cr)),
                float((1.771983249 * Cb - 0.0000651469 * Cr) + Y)};
    }
    const float yp = y * kLuma709;
    return {(k709RCb * cb + k709RCr * cr) + yp, yp - (k709GCb * cb + k709GCr * cr), (k709BCb * cb + k709BCr * cr) + yp};
}

// ---------------------------------------------------------------- steps

template <int Bits> struct Dest;
template <> struct Dest<32> { using T = uint8_t; static constexpr T kAlpha = 255; };
template <> struct Dest<64> { using T = uint16_t; static constexpr T kAlpha = 0x8000; };
template <> struct Dest<128> { using T = float; static constexpr T kAlpha = 1.0f; };

// A result of the coefficient set into a destination channel.
template <YccComponent C, int Bits>
typename Dest<Bits>::T Step(auto v) {
    if constexpr (C == YccComponent::U8) {
        // Eight bits to white 0x8000: (257 * 128) >> 1 = 16448, but 255 would give 32767, so it is
        // mapped to 0x8000 explicitly.
        if constexpr (Bits == 32) return uint8_t(v);
        else if constexpr (Bits == 64) return uint16_t(v == 255 ? 0x8000 : (257 * v) >> 1);
        else return float(v) * kInv255;
    } else if constexpr (C == YccComponent::U16) {
        // 0x8000 >> 7 is 256, which would wrap to 0 in a byte, so white is handled apart. Other
        // values are truncated: 0x7FFF gives 255.
        if constexpr (Bits == 32) return uint8_t(v == 0x8000 ? 255 : v >> 7);
        else if constexpr (Bits == 64) return uint16_t(v);
        else return float(v) * kInv32768;
    } else {
        if constexpr (Bits == 32) return uint8_t(FloatTo8(v));
        else if constexpr (Bits == 64) return uint16_t(FloatToScaled(v, 32768.0f));
        else return v;
    }
}

// The chroma half of a coefficient set, worked out once per group for both
// of its pixels; Apply adds the luma term.  The integer sets only regroup
// exact sums; the float sets keep their expressions, whose chroma parts are
// evaluated first anyway.
template <YccMatrix M, YccComponent C>
struct Terms;

template <YccMatrix M>
struct Terms<M, YccComponent::U8> {
    // The rounding half is already inside these sums, so Apply must add nothing but the luma
    // product before shifting.
    int32_t r, g, b;
    Terms(int32_t cb, int32_t cr) {
        if constexpr (M == YccMatrix::Rec601) {
            r = 52296 * cr - 2 * cb - 7287735;
            g = -12837 * cb - 26641 * cr + 4459207;
            b = 66100 * cb - 2 * cr - 9055204;
        } else {
            r = 58748 * cr + cb - 8113802;
            g = -6987 * cb - 17457 * cr + 2534856;
            b = 69218 * cb - 3 * cr - 9454559;
        }
    }
    YccRgb8 Apply(int32_t y) const {
        // The same factor is passed to Ycc8CoefficientsOf in YCbCr422Rows; the two must agree, or
        // groups done by the vector kernel would differ from the rest of the row.
        const int32_t l = (M == YccMatrix::Rec601 ? 38154 : 38156) * y;
        return {std::clamp((l + r) >> 15, 0, 255), std::clamp((l + g) >> 15, 0, 255),
                std::clamp((l + b) >> 15, 0, 255)};
    }
};

template <YccMatrix M>
struct Terms<M, YccComponent::U16> {
    // Kept in 64 bits, as in Set16, so that extreme samples do not overflow before Clamp16 sees
    // them.
    int64_t r, g, b;
    Terms(int64_t cb, int64_t cr) {
        if constexpr (M == YccMatrix::Rec601) {
            r = 91878 * cr - 4 * cb + 16384;
            g = -22554 * cb - 46804 * cr + 16384;
            b = 116128 * cb - 4 * cr + 16384;
        } else {
            r = 103213 * cr + 2 * cb + 16384;
            g = -12276 * cb - 30670 * cr + 16384;
            b = 121607 * cb + 5 * cr + 16384;
        }
    }
    YccRgb8 Apply(int64_t y) const {
        const int64_t l = (M == YccMatrix::Rec601 ? 65536 : 65540) * y;
        return {Clamp16((l + r) >> 15), Clamp16((l + g) >> 15), Clamp16((l + b) >> 15)};
    }
};

template <>
struct Terms<YccMatrix::Rec601, YccComponent::Float> {
    // Unlike in the integer sets, g holds a positive sum that Apply subtracts from luma, matching
    // the expression in SetF.
    double r, g, b;
    Terms(float cb, float cr) {
        const double Cb = cb, Cr = cr;
        r = 1.4019528683 * Cr - 0.0000730932 * Cb;
        g = 0.3441516716 * Cb + 0.7141820522 * Cr;
        b = 1.771983249 * Cb - 0.0000651469 * Cr;
    }
    YccRgbF Apply(float y) const {
        const double Y = y;
        return {float(r + Y), float(Y - g), float(b + Y)};
    }
};

template <>
struct Terms<YccMatrix::Rec709, YccComponent::Float> {
    float r, g, b;
    Terms(float cb, float cr)
        : r(k709RCb * cb + k709RCr * cr), g(k709GCb * cb + k709GCr * cr), b(k709BCb * cb + k709BCr * cr) {}
    YccRgbF Apply(float y) const {
        const float yp = y * kLuma709;
        return {r + yp, yp - g, b + yp};
    }
};

template <YccComponent C, int Bits>
inline void WritePixel(typename Dest<Bits>::T* d, const auto& rgb) {
    // The shortcut applies only here because the channels are already clamped to 0..255; a larger
    // value would spill into its neighbour's bits.
    if constexpr (C == YccComponent::U8 && Bits == 32) {
        // One 32-bit store: blue, green, red, alpha in memory order.
        const uint32_t v = uint32_t(rgb.b) | uint32_t(rgb.g) << 8 | uint32_t(rgb.r) << 16 | 0xFF000000u;
        // Splitting by shifts keeps the byte order the same on any endianness.
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::memcpy(d, bytes, 4);
    } else {
        // Destination order is blue, green, red, alpha. The source has no alpha, so the opaque
        // value of the destination depth is written.
        d[0] = Step<C, Bits>(rgb.b);
        d[1] = Step<C, Bits>(rgb.g);
        d[2] = Step<C, Bits>(rgb.r);
        d[3] = Dest<Bits>::kAlpha;
    }
}

template <YccMatrix M, YccOrder O, YccComponent C, int Bits>
void YCbCr422Rows(const ConvPlane& src, const ConvPlane& dst) {
    using DT = typename Dest<Bits>::T;
    using T = Terms<M, C>;
    auto terms = [](auto cb, auto cr) { return T(cb, cr); };
    auto write = [](DT* d, const T& t, auto y) { WritePixel<C, Bits>(d, t.Apply(y)); };
    // Only 8-bit samples into 32-bit pixels have a vector kernel. The other combinations pass
    // NoBulk and use the same two callables.
    if constexpr (C == YccComponent::U8 && Bits == 32) {
        // Runs of groups through the vector kernel of the active path.
        const detail::Ycc8Coefficients c =
            detail::Ycc8CoefficientsOf<T>(M == YccMatrix::Rec601 ? 38154 : 38156);
        // Fetched once per call and captured by value, so the choice holds for the whole plane.
        const detail::Ycc8Run run = detail::FindYcc8Run(O);
        auto bulk = [&c, run](const uint8_t* s, uint8_t* d, int32_t groups) { return run(s, d, groups, c); };
        detail::Convert422Rows<O, C, DT>(src, dst, terms, write, bulk);
        return;
    }
    detail::Convert422Rows<O, C, DT>(src, dst, terms, write, detail::NoBulk{});
}

template <YccMatrix M, YccOrder O, YccComponent C>
RowKernel ForDepth(int32_t bits) {
    // A depth not listed gives null, which reaches the caller of FindYCbCr422Kernel and must be
    // tested there.
    switch (bits) {
        case 32: return &YCbCr422Rows<M, O, C, 32>;
        case 64: return &YCbCr422Rows<M, O, C, 64>;
        case 128: return &YCbCr422Rows<M, O, C, 128>;
        default: return nullptr;
    }
}

template <YccMatrix M, YccOrder O>
RowKernel ForComponent(YccComponent c, int32_t bits) {
    switch (c) {
        case YccComponent::U8: return ForDepth<M, O, YccComponent::U8>(bits);
        case YccComponent::U16: return ForDepth<M, O, YccComponent::U16>(bits);
        case YccComponent::Float: return ForDepth<M, O, YccComponent::Float>(bits);
    }
    return nullptr;
}

template <YccMatrix M>
RowKernel ForOrder(YccOrder o, YccComponent c, int32_t bits) {
    return o == YccOrder::UYVY ? ForComponent<M, YccOrder::UYVY>(c, bits) : ForComponent<M, YccOrder::YUY2>(c, bits);
}

}  // namespace

// Matrix and order have no failure value: everything but Rec601 is treated as Rec709, and
// everything but UYVY as YUY2.
RowKernel FindYCbCr422Kernel(YccMatrix matrix, YccOrder order, YccComponent component, int32_t dstBitDepth) {
    return matrix == YccMatrix::Rec601 ? ForOrder<YccMatrix::Rec601>(order, component, dstBitDepth)
                                       : ForOrder<YccMatrix::Rec709>(order, component, dstBitDepth);
}

YccRgb8 YccToRgb8(YccMatrix matrix, int32_t y, int32_t cb, int32_t cr) { return Set8(matrix, y, cb, cr); }
// The result type is shared with the 8-bit form, but the channels here run from 0 to 0x8000.
YccRgb8 YccToRgb16(YccMatrix matrix, int32_t y, int32_t cb, int32_t cr) { return Set16(matrix, y, cb, cr); }
YccRgbF YccToRgbF(YccMatrix matrix, float y, float cb, float cr) { return SetF(matrix, y, cb, cr); }

// The three arguments are tested independently and one listed value is enough; anything else
// answers false.
bool HostImageNeedsConversion(int32_t colourKind, int32_t componentType, int32_t layoutCode) {
    return colourKind == 3 || colourKind == 4 || componentType == 3 || layoutCode == 3 || layoutCode == 5 ||
           layoutCode == 6;
}

}  // namespace kivconvert

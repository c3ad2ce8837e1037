// Host codes, the selection of kernel sets, and the host-to-image kernels that
// YCbCr422.cpp does not already provide: the full-range 8-bit sets, Word601B,
// Float601N, Float601B and the alpha-plane kernels.
#include "convert/HostKernels.h"

#include <algorithm>
#include <type_traits>

#include "XPlatform/Classes/PixelTypes.h"
#include "convert/ConvertArith.h"
#include "convert/Ycc8Simd.h"
#include "convert/YCbCr422Rows.h"

namespace kivconvert {

// ---------------------------------------------------------------- codes

bool HostYccOrderOf(int32_t layoutCode, YccOrder* order) {
    // The alpha variants share the order of their plain layouts because the alpha plane lies
    // behind the colour plane, not between its samples. On false, *order is left as it was.
    switch (layoutCode) {
        case HostLayoutUYVY:
        case HostLayoutUYVYAlpha: *order = YccOrder::UYVY; return true;
        case HostLayoutYUYV:
        case HostLayoutYUYVAlpha: *order = YccOrder::YUY2; return true;
        default: return false;
    }
}

// A 4:2:2 pair stores four components for two pixels, hence 2. The alpha plane is not counted, as
// it has rows of its own.
int32_t HostComponentsPerPixel(int32_t layoutCode) {
    switch (layoutCode) {
        case HostLayoutYUYV:
        case HostLayoutUYVY:
        case HostLayoutUYVYAlpha:
        case HostLayoutYUYVAlpha: return 2;
        case HostLayoutBGRA:
        case HostLayoutRGBA:
        case HostLayoutARGB: return 4;
        default: return 0;
    }
}

int32_t HostComponentBits(int32_t componentType) {
    switch (componentType) {
        case HostComponent8: return 8;
        case HostComponent16: return 16;
        case HostComponentFloat: return 32;
        default: return 0;
    }
}

// The 16-bit value is the white of the host's samples. The kernels' 16-bit colour results use
// 0x8000 instead, so the two must not be mixed.
int32_t HostWhiteLevel(int32_t componentType) {
    switch (componentType) {
        case HostComponent8: return 255;
        case HostComponent16: return 0x4000;
        case HostComponentFloat: return 1;
        default: return 0;
    }
}

// The switch has no default, so a compiler can warn when a new status lacks its sentence. The last
// return serves values outside the enum.
const char* HostConversionMessage(HostConversionStatus status) {
    switch (status) {
        case HostConversionStatus::kConverted: return "converted";
        case HostConversionStatus::kNotYCbCr: return "the host frame's colour model is not handled by this conversion";
        case HostConversionStatus::kUnsupportedLayout: return "the host frame's layout code is not handled by this conversion";
        case HostConversionStatus::kUnsupportedComponent: return "the host frame's component type is not 8-bit, 16-bit or float";
        case HostConversionStatus::kUnsupportedDepth: return "the image's bits per pixel are not 32, 64 or 128";
        case HostConversionStatus::kEmptyImage: return "the host frame has no pixels (zero width or height, or no memory)";
        case HostConversionStatus::kBadRowBytes: return "the host frame's row bytes are too small for its width";
        case HostConversionStatus::kNoAlphaPlane: return "the host frame's layout has no alpha plane";
    }
    return "unknown host conversion status";
}

HostConversionStatus CheckHostGeometry(const HostImageDesc& frame) {
    if (frame.base == nullptr || frame.width <= 0 || frame.height <= 0) return HostConversionStatus::kEmptyImage;
    // Computed in 64 bits so that a large width cannot overflow. Five pixels of 8-bit 4:2:2 need
    // 10 bytes: two pairs of 4, then the luma and Cb of the odd pixel. An unknown layout or
    // component type would give 0 here and make the row check meaningless, so the caller must rule
    // those out first.
    const int64_t bytesPerPixel =
        int64_t(HostComponentsPerPixel(frame.layout)) * HostComponentBits(frame.component) / 8;
    if (int64_t(frame.rowBytes) < bytesPerPixel * frame.width) return HostConversionStatus::kBadRowBytes;
    return HostConversionStatus::kConverted;
}

// On false, *set is left unchanged, so the caller must not use it then.
bool SelectHostToImageSet(bool sicoreHost, int32_t model, int32_t componentType, HostToImageSet* set) {
    if (model != HostModelYCbCr601 && model != HostModelYCbCr709) return false;
    const bool rec709 = model == HostModelYCbCr709;
    using enum HostToImageSet;
    // The 8-bit and float types each choose among four sets, by host and matrix. The 16-bit type
    // has three: a Rec. 601 frame takes Word601 on either kind of host, and only Rec. 709 frames
    // depend on sicoreHost.
    switch (componentType) {
        case HostComponent8:
            *set = sicoreHost ? (rec709 ? Studio709 : Studio601) : (rec709 ? Full601B : Full601);
            return true;
        case HostComponent16:
            *set = !rec709 ? Word601 : sicoreHost ? Word709 : Word601B;
            return true;
        case HostComponentFloat:
            *set = sicoreHost ? (rec709 ? Float709 : Float601) : (rec709 ? Float601B : Float601N);
            return true;
        default: return false;
    }
}

// ---------------------------------------------------------------- host to image

namespace {

using detail::Straight;
using detail::Val;
using detail::Sto;

// The sets built here, each split into its chroma half, worked out once per
// pair for both of its pixels, and the luma term that Apply adds.  The integer
// sets only regroup exact sums; the float sets evaluate their chroma
// expression first, as the whole expression does.  Results are at the set's
// scale: 0..255 for 8-bit, 0..0x8000 for 16-bit, floats unclamped.
struct Full8Terms {
    // Fixed-point terms with 15 fraction bits. The constants take out the chroma offset of 128 and
    // add about one half for rounding. In Full601 with cb = cr = 128, r is 16411, g 16445 and b
    // 16357, so any grey pixel returns its own luma in all three channels.
    int32_t r, g, b;
    Full8Terms(HostToImageSet set, int32_t cb, int32_t cr) {
        if (set == HostToImageSet::Full601) {
            r = 45939 * cr - 2 * cb - 5863525;
            g = -11277 * cb - 23402 * cr + 4455357;
            b = 58064 * cb - 2 * cr - 7415579;
        } else {
            r = 45940 * cr - 5864023;
            g = -11276 * cb - 23400 * cr + 4455097;
            b = 58064 * cb - 7415924;
        }
    }
    // For samples in 0..255 the sums stay below 16 million in size, so 32 bits are enough. The
    // clamp is needed: Full601 with y = 255, cb = 128, cr = 255 gives 433 for red before it.
    YccRgb8 Apply(int32_t y) const {
        // HostPairRows passes the same factor 32768 to the vector coefficients. Change both
        // together, or pixels would differ depending on which path handled them.
        const int32_t l = 32768 * y;
        return {std::clamp((l + r) >> 15, 0, 255), std::clamp((l + g) >> 15, 0, 255), std::clamp((l + b) >> 15, 0, 255)};
    }
};

// 64-bit sums: samples far outside their legal range cannot overflow.
int32_t Clamp8000(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 0x8000)); }
struct Word601BTerms {
    // Chroma is already signed around 0, so no offset appears here. The 16384 is half of 1 << 15
    // and makes the later shift round to nearest.
    int64_t r, g, b;
    Word601BTerms(HostToImageSet, int64_t cb, int64_t cr)
        : r(91881 * cr + 16384), g(-22553 * cb - 46801 * cr + 16384), b(116129 * cb + 16384) {}
    YccRgb8 Apply(int64_t y) const {
        // The factor is twice 1 << 15 because results have twice the sample scale: y = 0x4000 with
        // zero chroma gives 0x8000.
        const int64_t l = 65536 * y;
        return {Clamp8000((l + r) >> 15), Clamp8000((l + g) >> 15), Clamp8000((l + b) >> 15)};
    }
};

// R = Y + (...), G = Y - (...), B = Y + (...), products and sums in double,
// each result rounded to float.
struct Float601Terms {
    // g holds the amount to subtract, unlike r and b, which are added. Apply depends on these
    // signs.
    double r, g, b;
    Float601Terms(HostToImageSet set, float cb, float cr) {
        // Widened before multiplying, so the products are not rounded to float on the way. Zero
        // chroma makes all three terms 0, and R, G and B then equal the luma.
        const double Cb = cb, Cr = cr;
        if (set == HostToImageSet::Float601N) {
            r = 1.401952868 * Cr - 0.000073093 * Cb;
            g = 0.344151672 * Cb + 0.714182052 * Cr;
            b = 1.771983249 * Cb - 0.000065147 * Cr;
        } else {
            r = 1.401999589 * Cr - 0.000001219 * Cb;
            g = 0.344135678 * Cb + 0.714136156 * Cr;
            b = 1.772000066 * Cb - 0.000000406 * Cr;
        }
    }
    YccRgbF Apply(float y) const {
        const double Y = y;
        return {float(Y + r), float(Y - g), float(Y + b)};
    }
};

// The one-pixel functions build the same terms as the row kernels, so they show a kernel's result
// before it is brought to the destination depth.
YccRgb8 Full8(HostToImageSet set, int32_t y, int32_t cb, int32_t cr) { return Full8Terms(set, cb, cr).Apply(y); }
YccRgb8 Word601BPixel(int64_t y, int64_t cb, int64_t cr) {
    return Word601BTerms(HostToImageSet::Word601B, cb, cr).Apply(y);
}
YccRgbF Float601Other(HostToImageSet set, float y, float cb, float cr) {
    return Float601Terms(set, cb, cr).Apply(y);
}

// Component kinds as depths of the conversion arithmetic: 8-bit results and
// alpha, 16-bit results (white 0x8000) or 16-bit alpha (white 0x4000, signed),
// floats.
template <YccComponent C> struct Comp;
template <> struct Comp<YccComponent::U8> : detail::YccSample<YccComponent::U8> {
    static constexpr Depth kResult = Depth::D8;
    static constexpr Depth kAlpha = Depth::D8;
};
// Result and alpha need different depths here: an opaque alpha sample of 0x4000 read as D16w8000
// would come out half transparent.
template <> struct Comp<YccComponent::U16> : detail::YccSample<YccComponent::U16> {
    static constexpr Depth kResult = Depth::D16w8000;
    static constexpr Depth kAlpha = Depth::D16w4000;
};
template <> struct Comp<YccComponent::Float> : detail::YccSample<YccComponent::Float> {
    static constexpr Depth kResult = Depth::F;
    static constexpr Depth kAlpha = Depth::F;
};

// Anything but 32 or 64 counts as float. That holds because PairKernel and AlphaKernel instantiate
// only 32, 64 and 128.
constexpr Depth DestDepth(int bits) { return bits == 32 ? Depth::D8 : bits == 64 ? Depth::D16w8000 : Depth::F; }

// A result at the set's scale into a destination channel.  8-bit results
// below 255 widen as (v * 257) >> 1 and 255 gives white exactly.
template <YccComponent C, Depth D>
inline Sto<D> Step(Val<Comp<C>::kResult> v) {
    // White needs its special case because the plain formula takes 255 to 32767, one short of
    // 0x8000. A value of 128 becomes 16448.
    if constexpr (C == YccComponent::U8 && D == Depth::D16w8000) return kivdepth::Widen8To16(uint8_t(v));
    else return Sto<D>(Straight<Comp<C>::kResult, D>(v));
}

// Each choice has a constructor from (set, cb, cr) and an Apply(y), which lets HostPairRows treat
// all component types alike. A new terms type must keep both.
template <YccComponent C>
using TermsOf = std::conditional_t<C == YccComponent::U8, Full8Terms,
                                   std::conditional_t<C == YccComponent::U16, Word601BTerms, Float601Terms>>;

// Channels go out in B, G, R, A order. Alpha is overwritten with white, so for a frame with an
// alpha plane the alpha kernel has to run after the colour kernel.
template <YccComponent C, Depth D, class T>
inline void WritePixel(Sto<D>* d, const T& terms, auto y) {
    const auto rgb = terms.Apply(y);
    d[0] = Step<C, D>(rgb.b);
    d[1] = Step<C, D>(rgb.g);
    d[2] = Step<C, D>(rgb.r);
    d[3] = Sto<D>(detail::WhiteOf<D>());
}

template <HostToImageSet S, YccOrder O, YccComponent C, int Bits>
void HostPairRows(const ConvPlane& src, const ConvPlane& dst) {
    constexpr Depth D = DestDepth(Bits);
    // S is a compile-time constant here, so the choice of coefficients inside the terms can be
    // folded away rather than tested for each pair.
    auto terms = [](auto cb, auto cr) { return TermsOf<C>(S, cb, cr); };
    auto write = [](Sto<D>* d, const TermsOf<C>& t, auto y) { WritePixel<C, D>(d, t, y); };
    // Only 8-bit samples into 32-bit pixels have a vector run. The other pairings compute each
    // pixel through terms and write.
    if constexpr (C == YccComponent::U8 && Bits == 32) {
        // Runs of groups through the vector kernel of the active path.
        const detail::Ycc8Coefficients c = detail::Ycc8CoefficientsOf<Full8Terms>(32768, S);
        const detail::Ycc8Run run = detail::FindYcc8Run(O);
        // Captures the coefficients by reference, which is valid because they outlive the
        // Convert422Rows call that uses this lambda.
        auto bulk = [&c, run](const uint8_t* s, uint8_t* d, int32_t groups) { return run(s, d, groups, c); };
        detail::Convert422Rows<O, C, Sto<D>>(src, dst, terms, write, bulk);
    } else {
        detail::Convert422Rows<O, C, Sto<D>>(src, dst, terms, write, detail::NoBulk{});
    }
}

// One component a pixel into the destination's alpha element.
template <YccComponent C, int Bits>
void HostAlphaRows(const ConvPlane& src, const ConvPlane& dst) {
    const int32_t rows = std::min(dst.height, src.height);
    const int32_t columns = std::min(dst.width, src.width);
    // Covers empty and negative sizes before any row address is formed.
    if (rows <= 0 || columns <= 0) return;
    constexpr Depth S = Comp<C>::kAlpha;
    constexpr Depth D = DestDepth(Bits);
    ImageRowCursor sc;
    ImageRowCursor dc;
    // Each image gets its own cursor, so a bottom-up source and a top-down destination still match
    // row for row on screen.
    InitImageRowCursor(&sc, src);
    InitImageRowCursor(&dc, dst);
    for (int32_t row = 0; row < rows; ++row) {
        const Sto<S>* s = reinterpret_cast<const Sto<S>*>(sc.row);
        // Starts at the alpha element of the first pixel and then advances four elements a pixel,
        // so B, G and R keep what the colour kernel wrote.
        Sto<D>* d = reinterpret_cast<Sto<D>*>(dc.row) + 3;
        // The source is dense, one component a pixel, hence s[x] without a factor. A 16-bit 0x4000
        // becomes 0x8000 in a 64-bit image.
        for (int32_t x = 0; x < columns; ++x, d += 4) *d = Sto<D>(Straight<S, D>(Val<S>(s[x])));
        sc.row += sc.stride;
        dc.row += dc.stride;
    }
}

// Turns the run-time bit depth into a template argument, so the row loops carry no depth tests. A
// null result passes unchanged through the overload below to the caller of FindHostToImageKernel.
template <HostToImageSet S, YccOrder O, YccComponent C>
RowKernel PairKernel(int32_t bits) {
    switch (bits) {
        case 32: return &HostPairRows<S, O, C, 32>;
        case 64: return &HostPairRows<S, O, C, 64>;
        case 128: return &HostPairRows<S, O, C, 128>;
        default: return nullptr;
    }
}

template <HostToImageSet S, YccComponent C>
RowKernel PairKernel(YccOrder order, int32_t bits) {
    // Any order other than UYVY is treated as YUY2, so a new YccOrder value would need its own
    // branch here.
    return order == YccOrder::UYVY ? PairKernel<S, YccOrder::UYVY, C>(bits) : PairKernel<S, YccOrder::YUY2, C>(bits);
}

// Alpha involves no matrix or component order, so component type and depth alone pick the kernel.
template <YccComponent C>
RowKernel AlphaKernel(int32_t bits) {
    switch (bits) {
        case 32: return &HostAlphaRows<C, 32>;
        case 64: return &HostAlphaRows<C, 64>;
        case 128: return &HostAlphaRows<C, 128>;
        default: return nullptr;
    }
}

}  // namespace

RowKernel FindHostToImageKernel(HostToImageSet set, YccOrder order, int32_t dstBitDepth) {
    using enum HostToImageSet;
    using YM = YccMatrix;
    using YC = YccComponent;
    // Each set is tied to the component type its arithmetic expects. The caller must pass a set
    // chosen for the frame's own type, since the kernel reads its samples without checking.
    switch (set) {
        // The members that the 4:2:2 conversions already provide.
        case Studio601: return FindYCbCr422Kernel(YM::Rec601, order, YC::U8, dstBitDepth);
        case Studio709: return FindYCbCr422Kernel(YM::Rec709, order, YC::U8, dstBitDepth);
        case Word601: return FindYCbCr422Kernel(YM::Rec601, order, YC::U16, dstBitDepth);
        case Word709: return FindYCbCr422Kernel(YM::Rec709, order, YC::U16, dstBitDepth);
        case Float601: return FindYCbCr422Kernel(YM::Rec601, order, YC::Float, dstBitDepth);
        case Float709: return FindYCbCr422Kernel(YM::Rec709, order, YC::Float, dstBitDepth);
        // The rest.
        case Full601: return PairKernel<Full601, YC::U8>(order, dstBitDepth);
        case Full601B: return PairKernel<Full601B, YC::U8>(order, dstBitDepth);
        case Word601B: return PairKernel<Word601B, YC::U16>(order, dstBitDepth);
        case Float601N: return PairKernel<Float601N, YC::Float>(order, dstBitDepth);
        case Float601B: return PairKernel<Float601B, YC::Float>(order, dstBitDepth);
    }
    return nullptr;
}

RowKernel FindHostAlphaKernel(int32_t componentType, int32_t dstBitDepth) {
    switch (componentType) {
        case HostComponent8: return AlphaKernel<YccComponent::U8>(dstBitDepth);
        case HostComponent16: return AlphaKernel<YccComponent::U16>(dstBitDepth);
        case HostComponentFloat: return AlphaKernel<YccComponent::Float>(dstBitDepth);
        default: return nullptr;
    }
}

// The result scale depends on the set: the 8-bit sets give 0..255, the word sets 0..0x8000.
// Callers must keep track of which one they asked for.
YccRgb8 HostYccToRgb(HostToImageSet set, int32_t y, int32_t cb, int32_t cr) {
    using enum HostToImageSet;
    switch (set) {
        case Studio601: return YccToRgb8(YccMatrix::Rec601, y, cb, cr);
        case Studio709: return YccToRgb8(YccMatrix::Rec709, y, cb, cr);
        case Full601:
        case Full601B: return Full8(set, y, cb, cr);
        case Word601: return YccToRgb16(YccMatrix::Rec601, y, cb, cr);
        case Word709: return YccToRgb16(YccMatrix::Rec709, y, cb, cr);
        case Word601B: return Word601BPixel(y, cb, cr);
        // Float sets end here. The zeros look like a black pixel, so the result alone does not
        // reveal a wrong set.
        default: return {0, 0, 0};
    }
}

// Results are not clamped for Float601N and Float601B, so values below 0 or above 1 come back as
// they are.
YccRgbF HostYccToRgbF(HostToImageSet set, float y, float cb, float cr) {
    using enum HostToImageSet;
    switch (set) {
        case Float601: return YccToRgbF(YccMatrix::Rec601, y, cb, cr);
        case Float709: return YccToRgbF(YccMatrix::Rec709, y, cb, cr);
        case Float601N:
        case Float601B: return Float601Other(set, y, cb, cr);
        default: return {0.0f, 0.0f, 0.0f};
    }
}

}  // namespace kivconvert

// Image-to-host kernels: BGRA images of 32, 64 or 128 bits per pixel into the
// 4:2:2 colour plane of a host frame, one template over matrix set, order,
// host component type, legal clamp and source depth.
#include <algorithm>

#include "convert/ConvertArith.h"
#include "convert/HostKernels.h"
#include "convert/Ycc8Simd.h"

namespace kivconvert {

namespace {

using detail::Straight;
using detail::Sto;
using detail::Val;

// ---------------------------------------------------------------- matrices

// Coefficients for R, G, B and the constant term of one output.
struct Row8 { int32_t r, g, b, offset; };
struct Set8 { Row8 y, cb, cr; };
struct Row16 { int32_t r, g, b; };
struct Set16 { Row16 y, cb, cr; };
struct RowF { double r, g, b; };
struct SetF { RowF y, cb, cr; };

// 15 fractional bits.  0x84000 is 16.5 (studio black plus one half), 0x4000
// one half, 0x404000 is 128.5 (the chroma centre plus one half).
constexpr Set8 kSets8[4] = {
    {{8414, 16518, 3208, 0x84000}, {-4857, -9534, 14392, 0x404000}, {14392, -12052, -2340, 0x404000}},
    {{5980, 20127, 2031, 0x84000}, {-3297, -11094, 14392, 0x404000}, {14392, -13072, -1319, 0x404000}},
    {{9797, 19234, 3736, 0x4000}, {-5529, -10854, 16384, 0x404000}, {16384, -13720, -2663, 0x404000}},
    {{9797, 19234, 3735, 0x4000}, {-5529, -10854, 16384, 0x404000}, {16384, -13719, -2664, 0x404000}},
};

// Half the scale of the 8-bit sets: white 0x8000 in, luma white near 0x4000
// and chroma around 0 out; 0x4000 rounds.
constexpr Set16 kSets16[4] = {
    {{4898, 9616, 1867}, {-2764, -5427, 8192}, {8192, -6859, -1332}},
    {{3481, 11718, 1182}, {-1876, -6315, 8192}, {8192, -7440, -751}},
    {{4899, 9616, 1867}, {-2764, -5427, 8191}, {8191, -6859, -1331}},
    {{4898, 9617, 1867}, {-2764, -5427, 8192}, {8192, -6859, -1332}},
};

// White 1.0 gives luma of about 1.0, and chroma runs from about -0.5 to 0.5 with no offset. All
// three tables are indexed by int(M), so their rows must stay in the numeric order of
// ToHostMatrix.
constexpr SetF kSetsF[4] = {
    {{0.2990112305, 0.5869750977, 0.1140136719},
     {-0.168762207, -0.331237793, 0.5},
     {0.5, -0.4187011719, -0.0812988281}},
    {{0.2125244141, 0.7152099609, 0.0722045898},
     {-0.1145629883, -0.3854370117, 0.5},
     {0.5, -0.4541625977, -0.0458374023}},
    {{0.299018658, 0.586968878, 0.114012464},
     {-0.168729634, -0.33126507, 0.499994704},
     {0.499994704, -0.418696737, -0.081297967}},
    {{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312}},
};

// The arithmetic of one host component type.  Depth names the scale the
// source channels are brought to; Sample is what is stored.
template <int32_t Component> struct Arith;

// Each specialisation supplies the same members, so the row loop and OnePixel are written once.
// Clamp is applied to source channels before the matrix, not to results; Luma and Chroma turn a
// result into the stored sample.
template <> struct Arith<HostComponent8> {
    static constexpr Depth kScale = Depth::D8;
    using Sample = uint8_t;
    static int32_t Clamp(int32_t c) { return std::clamp(c, 16, 235); }
    static int32_t Apply(const Row8& k, int32_t r, int32_t g, int32_t b) {
        // Saturated colours need the upper bound: pure blue in a full-range set gives 16384 * 255
        // + 0x404000 = 8388608, which shifts down to 256 and would wrap to 0 as a byte. White in
        // the first set gives 28140 * 255 + 0x84000, which shifts to 235.
        return std::clamp((k.r * r + k.g * g + k.b * b + k.offset) >> 15, 0, 255);
    }
    template <ToHostMatrix M> static int32_t Y(int32_t r, int32_t g, int32_t b) { return Apply(kSets8[int(M)].y, r, g, b); }
    template <ToHostMatrix M> static int32_t Cb(int32_t r, int32_t g, int32_t b) { return Apply(kSets8[int(M)].cb, r, g, b); }
    template <ToHostMatrix M> static int32_t Cr(int32_t r, int32_t g, int32_t b) { return Apply(kSets8[int(M)].cr, r, g, b); }
    static Sample Luma(int32_t v) { return Sample(v); }
    static Sample Chroma(int32_t v) { return Sample(v); }
};

template <> struct Arith<HostComponent16> {
    static constexpr Depth kScale = Depth::D16w8000;
    using Sample = uint16_t;
    static int32_t Clamp(int32_t c) { return std::clamp(c, 16 * 128, 235 * 128); }
    // Any 16-bit input stays far inside 32 bits: |sum| < 2^30.
    static int32_t Apply(const Row16& k, int32_t r, int32_t g, int32_t b) {
        // No clamp follows, so sources above white give luma above the white level. White 0x8000
        // in the first set gives (16381 * 0x8000 + 0x4000) >> 15 = 16381, just under 0x4000.
        return (k.r * r + k.g * g + k.b * b + 0x4000) >> 15;
    }
    template <ToHostMatrix M> static int32_t Y(int32_t r, int32_t g, int32_t b) { return Apply(kSets16[int(M)].y, r, g, b); }
    template <ToHostMatrix M> static int32_t Cb(int32_t r, int32_t g, int32_t b) { return Apply(kSets16[int(M)].cb, r, g, b); }
    template <ToHostMatrix M> static int32_t Cr(int32_t r, int32_t g, int32_t b) { return Apply(kSets16[int(M)].cr, r, g, b); }
    static Sample Luma(int32_t v) { return Sample(uint32_t(v)); }
    // Negative chroma is kept as two's complement in the unsigned sample: -8191 is stored as
    // 0xE001.
    static Sample Chroma(int32_t v) { return Sample(uint16_t(int16_t(v))); }
};

template <> struct Arith<HostComponentFloat> {
    static constexpr Depth kScale = Depth::F;
    using Sample = float;
    // NaN takes the lower bound.
    static float Clamp(float c) {
        // The negated test is what catches NaN. Written as c < kLegalLow it would be false for
        // NaN, which would then pass the next line unchanged.
        if (!(c >= detail::kLegalLow)) return detail::kLegalLow;
        return c > detail::kLegalHigh ? detail::kLegalHigh : c;
    }
    static float Apply(const RowF& k, float r, float g, float b) {
        // Products and sum are formed in double and rounded to float once; results outside the
        // nominal range are kept.
        return float(k.r * double(r) + k.g * double(g) + k.b * double(b));
    }
    template <ToHostMatrix M> static float Y(float r, float g, float b) { return Apply(kSetsF[int(M)].y, r, g, b); }
    template <ToHostMatrix M> static float Cb(float r, float g, float b) { return Apply(kSetsF[int(M)].cb, r, g, b); }
    template <ToHostMatrix M> static float Cr(float r, float g, float b) { return Apply(kSetsF[int(M)].cr, r, g, b); }
    static Sample Luma(float v) { return v; }
    static Sample Chroma(float v) { return v; }
};

// A 64-bit source is read with white at 0x8000; no white level is consulted here. Everything but
// 32 and 64 counts as float, and BySource instantiates only 32, 64 and 128.
constexpr Depth SourceDepth(int bits) { return bits == 32 ? Depth::D8 : bits == 64 ? Depth::D16w8000 : Depth::F; }

// A source channel at the arithmetic's scale.  The same depth passes
// unchanged, so a 16-bit source keeps values above white.
template <Depth S, Depth A>
inline Val<A> ToScale(Sto<S> v) {
    if constexpr (S == A) return Val<A>(v);
    else return Straight<S, A>(Val<S>(v));
}

// ---------------------------------------------------------------- rows

template <ToHostMatrix M, YccOrder O, int32_t Component, bool Clamp, int SrcBits>
void ImageToHostRows(const ConvPlane& src, const ConvPlane& dst) {
    // Only the area common to both planes is converted; empty or negative sizes return before the
    // row cursors are set up.
    const int32_t rows = std::min(dst.height, src.height);
    const int32_t columns = std::min(dst.width, src.width);
    if (rows <= 0 || columns <= 0) return;
    using A = Arith<Component>;
    using T = typename A::Sample;
    constexpr Depth S = SourceDepth(SrcBits);
    constexpr Depth SC = A::kScale;
    using SV = Sto<S>;
    // Sample positions within a pixel.
    constexpr int chromaAt = O == YccOrder::UYVY ? 0 : 1;
    // UYVY stores Cb Y Cr Y and YUY2 stores Y Cb Y Cr, so the second chroma and luma of a pair sit
    // two samples after the first.
    constexpr int lumaAt = 1 - chromaAt;
    const int32_t pairs = columns / 2;

    // 8-bit pixels into 8-bit samples: leading runs of pairs through the
    // vector kernel.
    [[maybe_unused]] detail::Rgb8ToYccCoefficients coefficients{};
    // Looked up once per call, not per row. In other instantiations it stays null, and the same
    // constexpr condition around the call below keeps it from being used.
    [[maybe_unused]] detail::Rgb8ToYccRun run = nullptr;
    if constexpr (Component == HostComponent8 && SrcBits == 32) {
        const Set8& k = kSets8[int(M)];
        coefficients = {{k.y.r, k.y.g, k.y.b, k.y.offset}, {k.cb.r, k.cb.g, k.cb.b, k.cb.offset},
                        {k.cr.r, k.cr.g, k.cr.b, k.cr.offset}};
        // The clamp has to be chosen here too, because pixels taken by the vector kernel do not
        // pass through the channels lambda.
        run = detail::FindRgb8ToYccRun(O, Clamp);
    }

    ImageRowCursor sc;
    ImageRowCursor dc;
    InitImageRowCursor(&sc, src);
    InitImageRowCursor(&dc, dst);
    for (int32_t row = 0; row < rows; ++row) {
        const SV* s = reinterpret_cast<const SV*>(sc.row);
        T* d = reinterpret_cast<T*>(dc.row);
        int32_t done = 0;
        if constexpr (Component == HostComponent8 && SrcBits == 32) {
            // The return value is the number of pairs converted; the scalar loop finishes the
            // rest. A pair is eight source and four destination samples, so after 4 of 5 pairs s
            // has moved 32 and d 16.
            done = run(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(d), pairs, coefficients);
            s += 8 * done;
            d += 4 * done;
        }
        // Reads one BGRA pixel and ignores alpha at p[3]. Limiting comes before the matrix, so
        // with Clamp 8-bit white enters the first set as 235 and leaves as luma 218, not 235.
        auto channels = [&](const SV* p, Val<SC>& r, Val<SC>& g, Val<SC>& b) {
            b = ToScale<S, SC>(p[0]);
            g = ToScale<S, SC>(p[1]);
            r = ToScale<S, SC>(p[2]);
            if constexpr (Clamp) {
                b = A::Clamp(b);
                g = A::Clamp(g);
                r = A::Clamp(r);
            }
        };
        Val<SC> r, g, b;
        // Chroma is sampled, not averaged: Cb comes from the first pixel of a pair and Cr from the
        // second, while each pixel gives its own luma. r, g and b are reused, so each half's
        // writes must follow its own channels call.
        for (int32_t p = done; p < pairs; ++p, s += 8, d += 4) {
            channels(s, r, g, b);
            d[chromaAt] = A::Chroma(A::template Cb<M>(r, g, b));
            d[lumaAt] = A::Luma(A::template Y<M>(r, g, b));
            channels(s + 4, r, g, b);
            d[2 + chromaAt] = A::Chroma(A::template Cr<M>(r, g, b));
            d[2 + lumaAt] = A::Luma(A::template Y<M>(r, g, b));
        }
        // An odd last pixel gets Cb and luma only, two samples, with no Cr written. s and d
        // already point at it because the vector run and the loop both advance them.
        if (columns & 1) {
            channels(s, r, g, b);
            d[chromaAt] = A::Chroma(A::template Cb<M>(r, g, b));
            d[lumaAt] = A::Luma(A::template Y<M>(r, g, b));
        }
        sc.row += sc.stride;
        dc.row += dc.stride;
    }
}

// ---------------------------------------------------------------- selection

template <ToHostMatrix M, YccOrder O, int32_t Component, bool Clamp>
RowKernel BySource(int32_t bits) {
    // The selection functions from here on each turn one run-time value into a template argument.
    // A depth not listed gives null, which the callers pass up unchanged.
    switch (bits) {
        case 32: return &ImageToHostRows<M, O, Component, Clamp, 32>;
        case 64: return &ImageToHostRows<M, O, Component, Clamp, 64>;
        case 128: return &ImageToHostRows<M, O, Component, Clamp, 128>;
        default: return nullptr;
    }
}

template <ToHostMatrix M, YccOrder O, int32_t Component>
RowKernel ByClamp(bool clamp, int32_t bits) {
    return clamp ? BySource<M, O, Component, true>(bits) : BySource<M, O, Component, false>(bits);
}

template <ToHostMatrix M, YccOrder O>
RowKernel ByComponent(int32_t component, bool clamp, int32_t bits) {
    switch (component) {
        case HostComponent8: return ByClamp<M, O, HostComponent8>(clamp, bits);
        case HostComponent16: return ByClamp<M, O, HostComponent16>(clamp, bits);
        case HostComponentFloat: return ByClamp<M, O, HostComponentFloat>(clamp, bits);
        default: return nullptr;
    }
}

template <ToHostMatrix M>
RowKernel ByOrder(YccOrder order, int32_t component, bool clamp, int32_t bits) {
    // Every order other than UYVY is taken as YUY2.
    return order == YccOrder::UYVY ? ByComponent<M, YccOrder::UYVY>(component, clamp, bits)
                                   : ByComponent<M, YccOrder::YUY2>(component, clamp, bits);
}

// Runs one pixel through the same Arith functions as the row kernels' scalar loop. The channels
// must already be at the component's scale: 0..255, white 0x8000 or white 1.0.
template <int32_t Component, class V>
auto OnePixel(ToHostMatrix matrix, V r, V g, V b, bool legalClamp) {
    using A = Arith<Component>;
    if (legalClamp) {
        r = A::Clamp(r);
        g = A::Clamp(g);
        b = A::Clamp(b);
    }
    // Zeroed so that a matrix value outside the four cases yields zeros, not indeterminate values.
    struct { V y, cb, cr; } out{};
    switch (matrix) {
// The matrix is a template argument of Y, Cb and Cr, so a run-time value needs one case per
// enumerator. A new enumerator needs a line here, a case in FindImageToHostKernel and a row in
// each table.
#define KIV_HOST_PIXEL(m)                           \
    case ToHostMatrix::m:                           \
        out = {A::template Y<ToHostMatrix::m>(r, g, b), A::template Cb<ToHostMatrix::m>(r, g, b), \
               A::template Cr<ToHostMatrix::m>(r, g, b)}; \
        break;
        KIV_HOST_PIXEL(ToHostStudio601)
        KIV_HOST_PIXEL(ToHostStudio709)
        KIV_HOST_PIXEL(ToHostFull601)
        KIV_HOST_PIXEL(ToHostFull601B)
#undef KIV_HOST_PIXEL
    }
    return out;
}

}  // namespace

// For a model other than the two handled this returns false and leaves *matrix unwritten, so the
// result must be checked before the matrix is used.
bool SelectToHostMatrix(bool sicoreHost, int32_t model, ToHostMatrix* matrix) {
    if (model == HostModelYCbCr601) *matrix = sicoreHost ? ToHostMatrix::ToHostStudio601 : ToHostMatrix::ToHostFull601;
    else if (model == HostModelYCbCr709) *matrix = sicoreHost ? ToHostMatrix::ToHostStudio709 : ToHostMatrix::ToHostFull601B;
    else return false;
    return true;
}

// Null means an unsupported component type, source depth or matrix value, so callers must test for
// it. The returned kernel has every choice compiled in and takes only the two planes.
RowKernel FindImageToHostKernel(ToHostMatrix matrix, YccOrder order, int32_t componentType, bool legalClamp,
                                int32_t srcBitDepth) {
    switch (matrix) {
        case ToHostMatrix::ToHostStudio601: return ByOrder<ToHostMatrix::ToHostStudio601>(order, componentType, legalClamp, srcBitDepth);
        case ToHostMatrix::ToHostStudio709: return ByOrder<ToHostMatrix::ToHostStudio709>(order, componentType, legalClamp, srcBitDepth);
        case ToHostMatrix::ToHostFull601: return ByOrder<ToHostMatrix::ToHostFull601>(order, componentType, legalClamp, srcBitDepth);
        case ToHostMatrix::ToHostFull601B: return ByOrder<ToHostMatrix::ToHostFull601B>(order, componentType, legalClamp, srcBitDepth);
    }
    return nullptr;
}

HostYcc RgbToHost8(ToHostMatrix matrix, int32_t r, int32_t g, int32_t b, bool legalClamp) {
    const auto v = OnePixel<HostComponent8>(matrix, r, g, b, legalClamp);
    return {v.y, v.cb, v.cr};
}

HostYcc RgbToHost16(ToHostMatrix matrix, int32_t r, int32_t g, int32_t b, bool legalClamp) {
    const auto v = OnePixel<HostComponent16>(matrix, r, g, b, legalClamp);
    // The casts reproduce storage in a 16-bit sample: luma is reduced to 16 unsigned bits and
    // chroma is sign-extended, as if the stored samples were read back.
    return {int32_t(uint16_t(v.y)), int32_t(int16_t(v.cb)), int32_t(int16_t(v.cr))};
}

HostYccF RgbToHostF(ToHostMatrix matrix, float r, float g, float b, bool legalClamp) {
    const auto v = OnePixel<HostComponentFloat>(matrix, r, g, b, legalClamp);
    return {v.y, v.cb, v.cr};
}

}  // namespace kivconvert

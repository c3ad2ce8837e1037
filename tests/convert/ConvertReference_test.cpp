// The YCbCr 4:2:2 row kernels against a straightforward per-pixel reference
// of the coefficient sets and destination steps, on random frames of odd
// and even widths, both row orders and padded rows: every byte must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "convert/YCbCr422.h"

namespace ConvertReferenceTests {
using namespace kivconvert;

namespace {

// Doubles hold both the integer and the float results exactly, so one type carries all three
// component kinds to Step.
struct Out {
    double r, g, b;  // results of the set, before the destination step
};

// The coefficient sets written out per pixel, in the widest arithmetic.
Out Set(YccMatrix m, YccComponent c, double y, double cb, double cr) {
    // The integer sets are 15-bit fixed point. The shift rounds down, negative sums included, and
    // the sums need 64 bits because 65536 * 65535 alone overflows 32.
    auto shift = [](int64_t v) { return double(v >> 15); };
    const int64_t Y = int64_t(y), Cb = int64_t(cb), Cr = int64_t(cr);
    if (c == YccComponent::U8) {
        auto clamp = [](double v) { return std::clamp(v, 0.0, 255.0); };
        // The last constant of each sum folds in the offsets of luma and chroma and the rounding.
        // With Cb = Cr = 128 the red sum is 16361 for Y = 16, which shifts to 0, and 8372087 for Y
        // = 235, which shifts to 255.
        if (m == YccMatrix::Rec601)
            return {clamp(shift(38154 * Y + 52296 * Cr - 2 * Cb - 7287735)),
                    clamp(shift(38154 * Y - 12837 * Cb - 26641 * Cr + 4459207)),
                    clamp(shift(38154 * Y + 66100 * Cb - 2 * Cr - 9055204))};
        return {clamp(shift(38156 * Y + 58748 * Cr + Cb - 8113802)),
                clamp(shift(38156 * Y - 6987 * Cb - 17457 * Cr + 2534856)),
                clamp(shift(38156 * Y + 69218 * Cb - 3 * Cr - 9454559))};
    }
    if (c == YccComponent::U16) {
        // Chroma is signed here, so the only constant is 16384, half a unit before the shift.
        // 65536 * Y doubles the luma: Y = 16384 gives 32768, the upper clamp limit.
        auto clamp = [](double v) { return std::clamp(v, 0.0, 32768.0); };
        if (m == YccMatrix::Rec601)
            return {clamp(shift(65536 * Y + 91878 * Cr - 4 * Cb + 16384)),
                    clamp(shift(65536 * Y - 22554 * Cb - 46804 * Cr + 16384)),
                    clamp(shift(65536 * Y + 116128 * Cb - 4 * Cr + 16384))};
        return {clamp(shift(65540 * Y + 103213 * Cr + 2 * Cb + 16384)),
                clamp(shift(65540 * Y - 12276 * Cb - 30670 * Cr + 16384)),
                clamp(shift(65540 * Y + 121607 * Cb + 5 * Cr + 16384))};
    }
    if (m == YccMatrix::Rec601)
        return {float((1.4019528683 * cr - 0.0000730932 * cb) + y), float(y - (0.3441516716 * cb + 0.7141820522 * cr)),
                float((1.771983249 * cb - 0.0000651469 * cr) + y)};
    // Rec. 709 works in float and keeps this order of operations, since each step rounds and float
    // destinations are compared bit for bit. Rec. 601 above works in double and rounds to float
    // only at the end.
    const float yf = float(y), cbf = float(cb), crf = float(cr);
    const float yp = yf * 1.00006104f;
    return {(0.0000378262f * cbf + 1.5749166f * crf) + yp, yp - (0.18732134f * cbf + 0.46799496f * crf),
            (1.8555902f * cbf + 0.0000891389f * crf) + yp};
}

// One destination channel from one result of the set.
template <class D>
D Step(YccComponent c, double v) {
    constexpr int bits = sizeof(D) == 1 ? 32 : sizeof(D) == 2 ? 64 : 128;
    const float f = float(v);
    if (c == YccComponent::U8) {
        const int32_t i = int32_t(v);
        if (bits == 32) return D(i);
        // Full scale is 0x8000, but (257 * 255) >> 1 is 32767, so 255 is a case of its own; 128
        // takes the formula and gives 16448.
        if (bits == 64) return D(i == 255 ? 0x8000 : (257 * i) >> 1);
        return D(float(i) * (1.0f / 255.0f));
    }
    if (c == YccComponent::U16) {
        const int32_t i = int32_t(v);
        // 0x8000 >> 7 is 256, which would wrap to 0 in a byte. The value below it, 0x7FFF, already
        // gives 255 by the shift.
        if (bits == 32) return D(i == 0x8000 ? 255 : i >> 7);
        if (bits == 64) return D(i);
        return D(float(i) * (1.0f / 32768.0f));
    }
    if (bits == 32) {
        const float p = f * 255.0f;
        // The negated test sends NaN to 0 as well as negatives. The cast truncates, so 0.5 becomes
        // 127.
        return D(int32_t(!(p >= 0.0f) ? 0.0f : std::min(p, 255.0f)));
    }
    if (bits == 64) return D(int32_t((!(f >= 0.0f) ? 0.0f : std::min(f, 1.0f)) * 32768.0f));
    // No clamp: values below 0 or above 1 pass through to a float destination.
    return D(f);
}

template <class S>
double Luma(S v) {
    return double(v);
}
template <class S>
double Chroma(S v) {
    // 16-bit chroma is read as two's complement, 0xFFFF being -1, while 16-bit luma stays
    // unsigned. 8-bit chroma stays unsigned because its set removes the offset.
    if constexpr (sizeof(S) == 2) return double(int16_t(v));
    else return double(v);
}

template <class S, class D>
void CheckKernel(YccMatrix m, YccOrder o, YccComponent c, int32_t width, int32_t height, bool srcBottomUp,
                 bool dstBottomUp, uint32_t seed) {
    constexpr int bits = sizeof(D) == 1 ? 32 : sizeof(D) == 2 ? 64 : 128;
    std::mt19937 rng(seed);
    // An odd width still takes a whole last group: width 5 gives 3 groups, and 15 samples per row
    // with the padding.
    const int32_t groups = (width + 1) / 2;
    const int32_t srcStride = groups * 4 + 3;  // samples per row, padded
    const int32_t dstStride = width * 4 + 5;   // channels per row, padded
    std::vector<S> src(size_t(srcStride) * size_t(height));
    for (S& s : src) {
        if constexpr (sizeof(S) == 1) s = S(rng() & 0xFF);
        else if constexpr (sizeof(S) == 2) s = S(rng() & 0xFFFF);
        else s = float(int32_t(rng() % 2001) - 600) / 1000.0f;  // -0.6 .. 1.4
    }
    // Both buffers start with the same filler, so the comparison at the end also covers kernels
    // that write into the row padding.
    std::vector<D> got(size_t(dstStride) * size_t(height), D(3)), want = got;
    const ConvPlane sp{reinterpret_cast<uint8_t*>(src.data()), int32_t(size_t(srcStride) * sizeof(S)), width, height,
                       srcBottomUp};
    const ConvPlane dp{reinterpret_cast<uint8_t*>(got.data()), int32_t(size_t(dstStride) * sizeof(D)), width, height,
                       dstBottomUp};
    const RowKernel kernel = FindYCbCr422Kernel(m, o, c, bits);
    ASSERT_NE(kernel, nullptr);
    kernel(sp, dp);

    const bool uyvy = o == YccOrder::UYVY;
    const D alpha = bits == 32 ? D(255) : bits == 64 ? D(0x8000) : D(1.0f);
    for (int32_t row = 0; row < height; ++row) {
        const S* s = src.data() + size_t(srcBottomUp ? height - 1 - row : row) * size_t(srcStride);
        D* d = want.data() + size_t(dstBottomUp ? height - 1 - row : row) * size_t(dstStride);
        for (int32_t x = 0; x < width; ++x) {
            const S* group = s + (x / 2) * 4;
            const double y = Luma(group[uyvy ? (x % 2 ? 3 : 1) : (x % 2 ? 2 : 0)]);
            const double cb = Chroma(group[uyvy ? 0 : 1]);
            // The odd last pixel takes Cr from the group before it.
            const bool tail = x == width - 1 && width % 2 == 1;
            // At width 5 the last pixel, x = 4, uses the Cr of pixels 2 and 3. Width 1 has no
            // earlier group and gets neutral chroma: 128 for 8-bit samples, 0 for the signed and
            // float ones.
            const double cr = tail ? (x > 0 ? Chroma(group[(uyvy ? 2 : 3) - 4]) : 0.0 + (sizeof(S) == 1 ? 128 : 0))
                                   : Chroma(group[uyvy ? 2 : 3]);
            const Out v = Set(m, c, y, cb, cr);
            d[x * 4 + 0] = Step<D>(c, v.b);
            d[x * 4 + 1] = Step<D>(c, v.g);
            d[x * 4 + 2] = Step<D>(c, v.r);
            d[x * 4 + 3] = alpha;
        }
    }
    ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(D)))
        << "matrix " << int(m) << " order " << int(o) << " component " << int(c) << " bits " << bits << " width "
        << width << " height " << height;
}

template <class S>
void CheckComponent(YccComponent c) {
    uint32_t seed = 1;
    for (const YccMatrix m : {YccMatrix::Rec601, YccMatrix::Rec709})
        for (const YccOrder o : {YccOrder::UYVY, YccOrder::YUY2})
            for (const int32_t width : {1, 2, 5, 17, 64, 131})
                for (const int32_t height : {1, 3}) {
                    ++seed;
                    const bool flip = seed % 2 == 0;
                    // The three depths share one seed and therefore the same source samples. Seeds
                    // are fixed, so a failing combination repeats on the next run.
                    CheckKernel<S, uint8_t>(m, o, c, width, height, flip, false, seed);
                    CheckKernel<S, uint16_t>(m, o, c, width, height, false, flip, seed);
                    CheckKernel<S, float>(m, o, c, width, height, flip, flip, seed);
                }
}

}  // namespace

TEST(ConvertReference, YCbCr422From8BitSamples) { CheckComponent<uint8_t>(YccComponent::U8); }
TEST(ConvertReference, YCbCr422From16BitSamples) { CheckComponent<uint16_t>(YccComponent::U16); }
TEST(ConvertReference, YCbCr422FromFloatSamples) { CheckComponent<float>(YccComponent::Float); }
}  // namespace ConvertReferenceTests

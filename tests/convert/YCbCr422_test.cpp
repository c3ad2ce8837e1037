// YCbCr 4:2:2 row kernels: coefficient sets, destination steps, the pair
// loop with its odd last pixel, and the host-frame conversion test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "convert/YCbCr422.h"

namespace YCbCr422Tests {
using namespace kivconvert;

namespace {

// Checks the YCbCr to RGB conversions against fixed numbers, first one sample at a time and then
// through whole rows. The single-sample tests call the YccToRgb functions directly, and Of turns
// the 8-bit and 16-bit results into a comparable Rgb. The row tests go through Row, which looks up
// a kernel for a matrix, component order, sample type and destination depth, runs it on one row
// and hands back the destination with four guard elements still attached. Expected rows therefore
// list pixels as B, G, R, A and end in untouched 7s.
struct Rgb {
    int32_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb Of(YccRgb8 v) { return {v.r, v.g, v.b}; }

// Runs a kernel over one row of samples into a BGRA row of the depth.
template <class Sample, class Out>
std::vector<Out> Row(YccMatrix m, YccOrder o, YccComponent c, int bits, const std::vector<Sample>& samples,
                     int32_t width) {
    std::vector<Sample> src = samples;
    // The four extra elements lie past the last pixel, so a kernel that writes too far changes a 7
    // and the comparison fails.
    std::vector<Out> dst(size_t(width) * 4 + 4, Out(7));
    // Row lengths are in bytes, not elements, hence the multiplication by the sample size.
    const ConvPlane sp{reinterpret_cast<uint8_t*>(src.data()), int32_t(src.size() * sizeof(Sample)), width, 1, false};
    const ConvPlane dp{reinterpret_cast<uint8_t*>(dst.data()), int32_t(dst.size() * sizeof(Out)), width, 1, false};
    const RowKernel kernel = FindYCbCr422Kernel(m, o, c, bits);
    // An ASSERT cannot be used in a function that returns a value, so the null case is recorded
    // here and the call below is guarded; the row then comes back as all 7s.
    EXPECT_NE(kernel, nullptr);
    if (kernel) kernel(sp, dp);
    return dst;
}

}  // namespace

TEST(YCbCr422, CoefficientSets) {
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec601, 16, 128, 128)), (Rgb{0, 0, 0}));
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec601, 235, 128, 128)), (Rgb{255, 255, 255}));
    // Luma runs from 16 to 235, so 126 is 110 steps of 219 above black: 110 * 255 / 219 is about
    // 128.1, giving 128.
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec601, 126, 128, 128)), (Rgb{128, 128, 128}));
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec601, 82, 90, 240)), (Rgb{255, 1, 0}));
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec709, 16, 128, 128)), (Rgb{0, 0, 0}));
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec709, 235, 128, 128)), (Rgb{255, 255, 255}));
    // The same sample as for Rec601 above, but green becomes 25 instead of 1, so mixed-up matrices
    // show here.
    EXPECT_EQ(Of(YccToRgb8(YccMatrix::Rec709, 82, 90, 240)), (Rgb{255, 25, 0}));
    // The 16-bit chroma is centred on 0, and luma 0x4000 is white, which comes out as 0x8000.
    EXPECT_EQ(Of(YccToRgb16(YccMatrix::Rec601, 0x4000, 0, 0)), (Rgb{0x8000, 0x8000, 0x8000}));
    EXPECT_EQ(Of(YccToRgb16(YccMatrix::Rec601, 0x2000, 0, 0)), (Rgb{0x4000, 0x4000, 0x4000}));
    // One more than Rec601 gives: 16384 times the Rec709 luma factor 1.00006104 is just over
    // 16385.
    EXPECT_EQ(Of(YccToRgb16(YccMatrix::Rec709, 0x2000, 0, 0)), (Rgb{16385, 16385, 16385}));
    // Samples far out of range stay within the clamp instead of overflowing.
    EXPECT_EQ(Of(YccToRgb16(YccMatrix::Rec709, 0xFFFF, 32767, 32767)), (Rgb{0x8000, 0x8000, 0x8000}));
    const YccRgbF f = YccToRgbF(YccMatrix::Rec601, 1.2f, 0.0f, 0.0f);
    EXPECT_EQ(f.r, 1.2f);
    EXPECT_EQ(f.g, 1.2f);
    EXPECT_EQ(f.b, 1.2f);
    const YccRgbF g = YccToRgbF(YccMatrix::Rec709, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(g.r, 0.5f * 1.00006104f);
}

TEST(YCbCr422, DestinationSteps) {
    // 8-bit results into 64 bits per pixel: 0, 1, 128, 254, 255 from luma giving those values.
    const std::vector<uint8_t> group = {128, 16, 128, 235};  // UYVY: black, white
    EXPECT_EQ((Row<uint8_t, uint8_t>(YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U8, 32, group, 2)),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 7, 7, 7, 7}));
    // Luma 126 gives 128 in 8 bits, and 128 * 0x8000 / 255 is about 16448.25, hence 16448. Opaque
    // alpha is 0x8000 at this depth.
    EXPECT_EQ((Row<uint8_t, uint16_t>(YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U8, 64, {128, 126, 128, 16}, 2)),
              (std::vector<uint16_t>{16448, 16448, 16448, 0x8000, 0, 0, 0, 0x8000, 7, 7, 7, 7}));
    const auto asFloat = Row<uint8_t, float>(YccMatrix::Rec601, YccOrder::YUY2, YccComponent::U8, 128, {235, 128, 126, 128}, 2);
    EXPECT_EQ(asFloat[0], 1.0f);
    EXPECT_EQ(asFloat[4], 128.0f * (1.0f / 255.0f));
    EXPECT_EQ(asFloat[7], 1.0f);
    // 16-bit results into 32 bits: 0x8000 gives 255, 0x4000 gives 128.
    const std::vector<uint16_t> s16 = {0, 0x4000, 0, 0x2000};
    // Luma 0x2000 becomes 0x4000, and 0x4000 * 255 / 0x8000 is 127.5, which must round up to 128.
    EXPECT_EQ((Row<uint16_t, uint8_t>(YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U16, 32, s16, 2)),
              (std::vector<uint8_t>{255, 255, 255, 255, 128, 128, 128, 255, 7, 7, 7, 7}));
    const auto f16 = Row<uint16_t, float>(YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U16, 128, s16, 2);
    EXPECT_EQ(f16[4], 0.5f);
    // Float samples: unclamped into float, clamped and truncated into integers.
    const std::vector<float> sf = {1.2f, 0.0f, -0.1f, 0.0f};  // YUY2
    const auto ff = Row<float, float>(YccMatrix::Rec601, YccOrder::YUY2, YccComponent::Float, 128, sf, 2);
    EXPECT_EQ(ff[0], 1.2f);
    EXPECT_EQ(ff[4], -0.1f);
    EXPECT_EQ((Row<float, uint8_t>(YccMatrix::Rec601, YccOrder::YUY2, YccComponent::Float, 32, sf, 2)),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 7, 7, 7, 7}));
    EXPECT_EQ((Row<float, uint16_t>(YccMatrix::Rec601, YccOrder::YUY2, YccComponent::Float, 64, {0.5f, 0, 0.25f, 0}, 2)),
              (std::vector<uint16_t>{16384, 16384, 16384, 0x8000, 8192, 8192, 8192, 0x8000, 7, 7, 7, 7}));
    // No kernel exists for 48 bits per pixel, and the lookup reports that with null, so callers
    // must check the result.
    EXPECT_EQ(FindYCbCr422Kernel(YccMatrix::Rec709, YccOrder::YUY2, YccComponent::U8, 48), nullptr);
}

// Width 5 in UYVY order: pixel 4 takes its luma and Cb from the incomplete
// third group and Cr from the second.
TEST(YCbCr422, OddWidthTakesTheCrOfThePreviousGroup) {
    // Pixel 4 reads Cb 90 at byte 8, luma 82 at byte 9 and Cr 240 at byte 6. The 0 at byte 10 is a
    // decoy: taking it as Cr would lose the red.
    const std::vector<uint8_t> row = {128, 126, 128, 126, 90, 82, 240, 82, 90, 82, 0, 0};
    const auto out = Row<uint8_t, uint8_t>(YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U8, 32, row, 5);
    // Pixels 3 and 4 together: they share the same luma, Cb and Cr values, so both must be the
    // same red.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 20), (std::vector<uint8_t>{0, 1, 255, 255, 0, 1, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 20), (std::vector<uint8_t>{0, 1, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.end()), (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST(YCbCr422, HostImageNeedsConversion) {
    EXPECT_FALSE(HostImageNeedsConversion(2, 1, 4));
    EXPECT_TRUE(HostImageNeedsConversion(2, 1, 5));
    EXPECT_TRUE(HostImageNeedsConversion(2, 1, 6));
    EXPECT_TRUE(HostImageNeedsConversion(2, 1, 3));
    EXPECT_TRUE(HostImageNeedsConversion(2, 3, 4));
    EXPECT_FALSE(HostImageNeedsConversion(2, 6, 4));
    // The values 1 and 4 need no conversion when the first argument is 2, but do when it is 3 or
    // 4.
    for (int kind : {3, 4}) EXPECT_TRUE(HostImageNeedsConversion(kind, 1, 4));
}
}  // namespace YCbCr422Tests

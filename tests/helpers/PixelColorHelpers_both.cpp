// The shared pixel and colour helpers: the documented values at 8 bits, the
// same behaviour on the 16-bit scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "BackEnd/Sampling/RectangleMapper.h"
#include "helpers/PixelColorHelpers.h"

// The tests from here to KIV_END_DEPTH take their scale from kWhite and kIs16Bit; those with fixed
// 8-bit results skip or branch.
KIV_BEGIN_DEPTH
namespace PixelColorHelpersTests {
namespace {

Pixel FromSum(const AlphaWeightedSum& sum, int32_t shift) {
    // Starts from odd values, so that a channel ToPixel fails to write shows up in the comparison.
    Pixel p{1, 2, 3, 4};
    sum.ToPixel(p, shift);
    return p;
}

TEST(KIV_SUITE(AlphaWeightedSum), DocumentedConversions) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "8-bit values";
    struct Case {
        Pixel in;
        Pixel out;
    } cases[] = {
        {PixelRGBA(255, 255, 255, 255), PixelRGBA(255, 255, 255, 255)},
        {PixelRGBA(0, 0, 0, 255), PixelRGBA(0, 0, 0, 255)},
        // The opaque branch adds c x 65794 >> 8 and the conversion rounds up.
        {PixelRGBA(128, 254, 1, 255), PixelRGBA(129, 255, 1, 255)},
    };
    // For 128 the sum is 128 x 65794 >> 8 = 32897, or 128.5 in units of 256, which becomes 129.
    for (const Case& c : cases) {
        AlphaWeightedSum sum;
        sum.AddPixel(c.in);
        EXPECT_EQ(FromSum(sum, 0), c.out);
    }
    AlphaWeightedSum half;
    // Colour is added in proportion to alpha and later divided by the weight: 32767 over 32768
    // gives full red again, so half transparency does not darken it.
    half.AddPixel(PixelRGBA(255, 0, 0, 128));
    EXPECT_EQ(half.weight, 32768u);
    EXPECT_EQ(half.red, 32767u);
    EXPECT_EQ(FromSum(half, 0).r, 255);
}

TEST(KIV_SUITE(AlphaWeightedSum), AlphaCountsEverySample) {
    AlphaWeightedSum four, one;
    for (int i = 0; i < 4; ++i) four.AddPixel(PixelRGBA(kWhite, 0, 0, kWhite));
    one.AddPixel(PixelRGBA(kWhite, 0, 0, kWhite));
    for (int i = 0; i < 3; ++i) one.AddPixel(Pixel{0, 0, 0, 0});  // transparent: nothing added
    EXPECT_EQ(FromSum(four, 2).a, kWhite == 255 ? 255 : kWhite);
    // One opaque and three transparent with shift 2: a quarter (63 at 8 bits).
    EXPECT_EQ(FromSum(one, 2).a, kIs16Bit ? kWhite / 4 : 63);
    // Colour is averaged over the weight, not over the sample count, so the transparent samples
    // leave red at full.
    EXPECT_EQ(FromSum(one, 2).r, kWhite);
    Pixel scaled{};
    // The scaled form takes the sample count in 16.16 fixed point; 4 x 65536 matches a shift of 2.
    one.ToPixelScaled(scaled, 4 * 65536);
    EXPECT_EQ(scaled.a, kIs16Bit ? kWhite / 4 : 63);
}

TEST(KIV_SUITE(AlphaWeightedSum), NothingOpaqueGivesTransparent) {
    AlphaWeightedSum sum;
    // The colour of a fully transparent pixel must not leak into the sum.
    sum.AddPixel(PixelRGBA(200, 100, 50, 0));
    EXPECT_EQ(sum.weight, 0u);
    EXPECT_EQ(sum.red, 0u);
    EXPECT_EQ(FromSum(sum, 0), (Pixel{0, 0, 0, 0}));
    Pixel p{9, 9, 9, 9};
    // With weight 0 there is nothing to divide by; the old pixel is overwritten with zeros rather
    // than kept.
    sum.ToPixelScaled(p, 65536);
    EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
    AlphaWeightedSum some;
    some.AddPixel(PixelRGBA(kWhite, kWhite, kWhite, kWhite));
    // A scale of 0 also gives a transparent pixel, even though this sum holds an opaque sample.
    some.ToPixelScaled(p, 0);
    EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
}

TEST(KIV_SUITE(PixelColorHelpers), PackFloatColorClampsAndRounds) {
    Pixel p{};
    // The floats come in the order alpha, red, green, blue. At 8 bits 0.998 x 255 + 0.5 = 254.99
    // is cut to 254, and 0.5 gives 128.
    PackFloatColor({1.2f, -0.3f, 0.5f, 0.998f}, p);
    if constexpr (kIs16Bit) {
        EXPECT_EQ(p, PixelRGBA(0, kWhite / 2, int32_t(std::floor(0.998f * kWhite + 0.5f)), kWhite));
    } else {
        EXPECT_EQ(p, PixelRGBA(0, 128, 254, 255));
    }
    // NaN ends up as 0 in both channels where it is passed.
    PackFloatColor({NAN, NAN, 1.0f, 0.0f}, p);
    EXPECT_EQ(p, PixelRGBA(0, kWhite, 0, 0));
}

TEST(KIV_SUITE(PixelColorHelpers), LerpPixelShiftsArithmetically) {
    Pixel out{};
    LerpPixel(out, PixelRGBA(255, 0, 255, 255), PixelRGBA(0, 255, 255, 0), 128);
    // 0 + (128 x 255 >> 8) = 127; 255 + (-32640 >> 8) = 255 - 128 = 127.
    EXPECT_EQ(out, PixelRGBA(127, 127, 255, 127));
    const Pixel p = PixelRGBA(10, 20, 30, 40), q = PixelRGBA(50, 60, 70, 80);
    // The weight belongs to the first pixel and runs to 256, not 255, so both ends reproduce their
    // pixel exactly.
    LerpPixel(out, p, q, 256);
    EXPECT_EQ(out, p);
    LerpPixel(out, p, q, 0);
    EXPECT_EQ(out, q);
}

TEST(KIV_SUITE(PixelColorHelpers), WrapAngle360ReadsTheSineTable) {
    // The result is the sine of the wrapped angle, not the angle. The table's lowest value is a
    // step short of -1, so 90 and -90 are not exact opposites.
    EXPECT_EQ(WrapAngle360(90.0f), 1.0f);
    EXPECT_EQ(WrapAngle360(-90.0f), -65535.0f / 65536.0f);
    // 720090 is 2000 full turns plus 90 degrees.
    EXPECT_EQ(WrapAngle360(720090.0f), 1.0f);
    EXPECT_EQ(WrapAngle360(0.0f), 0.0f);
    // -720090 reduces to 269.99 degrees: a hair above entry 269 towards 270.
    const float v = WrapAngle360(-720090.0f);
    EXPECT_LT(v, -0.9998f);
    EXPECT_GT(v, -1.0f);
    EXPECT_NEAR(WrapAngle360(30.0f + 90.0f), std::cos(3.14159265 / 6.0), 1e-4);
}

TEST(KIV_SUITE(PixelColorHelpers), CeilPositive) {
    // Negative input rounds towards zero, as a true ceiling does: -2.7 gives -2.
    const struct {
        float x;
        int32_t ceil;
    } cases[] = {{2.0f, 2}, {2.1f, 3}, {-2.7f, -2}, {0.0f, 0}, {0.0001f, 1}};
    for (const auto& c : cases) EXPECT_EQ(CeilPositive(c.x), c.ceil) << c.x;
}

// Every width up to three groups of 16 and past them, each pixel in turn
// short of white (by one, and clear), at any offset: false exactly when one
// pixel is short; 16-bit alphas above white count as white.
TEST(KIV_SUITE(PixelColorHelpers), AlphaAtLeastWhiteFindsEveryShortPixel) {
    const int32_t above = kIs16Bit ? int32_t(kWhite) + 1234 : int32_t(kWhite);
    for (int32_t offset = 0; offset < 3; ++offset)
        for (int32_t n = 0; n <= 50; ++n) {
            // The pixels before the offset and the one behind the row have alpha 0, so a read
            // outside the n pixels would turn the result false.
            std::vector<Pixel> row(size_t(n + offset) + 1, Pixel{1, 2, 3, 0});
            for (int32_t x = 0; x < n; ++x) row[size_t(offset + x)] = Pixel{9, 8, 7, Channel(x % 3 ? kWhite : above)};
            const Pixel* p = row.data() + offset;
            // An empty row, n = 0, counts as fully white.
            EXPECT_TRUE(AlphaAtLeastWhite(p, n)) << n << " at " << offset;
            for (int32_t x = 0; x < n; ++x)
                for (const int32_t shortBy : {1, int32_t(kWhite)}) {
                    Pixel& q = row[size_t(offset + x)];
                    const Pixel kept = q;
                    q.a = Channel(kWhite - shortBy);
                    EXPECT_FALSE(AlphaAtLeastWhite(p, n)) << n << " short at " << x << " offset " << offset;
                    // Restored before the next round, so that exactly one pixel is short at a
                    // time.
                    q = kept;
                }
        }
}

}  // namespace
}  // namespace PixelColorHelpersTests
KIV_END_DEPTH

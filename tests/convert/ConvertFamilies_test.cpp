// Pixel arithmetic of the conversion kernels: documented values of every
// family, bit for bit, run through the dispatch table on one-pixel planes;
// and a check over every cell that channels land at the place their name
// gives them in each layout.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "convert/ConvertKernels.h"
#include "convert/PixelFormat.h"

namespace ConvertFamiliesTests {
using namespace kivconvert;

namespace {

using M = ConversionMode;
// NaN compares unequal even to itself, so EXPECT_EQ works only where NaN is the input. Where NaN
// is the expected output, the tests use std::isnan or compare bit patterns.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Names a float by its exact bits. Widening to double is exact, so Store narrows it back to the
// same float; this lets a test step one unit either side of a limit.
double Bits(uint32_t pattern) { return double(std::bit_cast<float>(pattern)); }
// Narrows to float first, which loses nothing when v came from a float channel read by Load.
// Comparing patterns tells neighbouring floats apart and also works for NaN.
uint32_t BitsOf(double v) { return std::bit_cast<uint32_t>(float(v)); }

// Stores channel values of a format: 8-bit and 16-bit values as the stored
// unsigned number (0xC000 for a negative 16w4000 value), floats as float.
void Store(PixelFormat f, uint8_t* p, const std::vector<double>& values) {
    // Writes as many channels as it is given and does not check the count against the format. A
    // shorter list leaves the later channels as the buffer already held them.
    for (size_t i = 0; i < values.size(); ++i) {
        switch (DepthOf(f)) {
            case Depth::D8: p[i] = uint8_t(values[i]); break;
            case Depth::F: {
                const float v = float(values[i]);
                std::memcpy(p + 4 * i, &v, 4);
                break;
            }
            default: {
                // Going through int64_t makes the narrowing well defined: converting a double
                // straight to uint16_t is undefined when the value does not fit, while integer
                // narrowing wraps, so -1 would be stored as 0xFFFF.
                const uint16_t v = uint16_t(int64_t(values[i]));
                std::memcpy(p + 2 * i, &v, 2);
                break;
            }
        }
    }
}

// The counterpart of Store: channels come back in memory order, and 16-bit ones as unsigned
// numbers. A 16w4000 result of -1.0 therefore appears as 0xC000 in the expected lists, not as
// -16384.
std::vector<double> Load(PixelFormat f, const uint8_t* p) {
    // The parentheses make this a count of channels; in braces the number would be taken as an
    // element.
    std::vector<double> out(size_t(ChannelCount(f)));
    for (size_t i = 0; i < out.size(); ++i) {
        switch (DepthOf(f)) {
            case Depth::D8: out[i] = p[i]; break;
            case Depth::F: {
                float v;
                std::memcpy(&v, p + 4 * i, 4);
                out[i] = v;
                break;
            }
            default: {
                uint16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                out[i] = v;
                break;
            }
        }
    }
    return out;
}

// One pixel through the cell's conversion; channels in memory order.
std::vector<double> Px(M mode, PixelFormat s, PixelFormat d, std::vector<double> in) {
    // Sixteen bytes hold the largest pixel, four floats. The zero fill matters because some tests
    // pass one value to a four-channel source and rely on the other channels being 0.
    alignas(16) uint8_t src[16] = {};
    alignas(16) uint8_t dst[16];
    // A nonzero fill makes a channel that the kernel leaves unwritten show up as a wrong value
    // instead of passing for 0.
    std::memset(dst, 0xA5, sizeof dst);
    Store(s, src, in);
    const ConvPlane sp{src, 16, 1, 1, false};
    const ConvPlane dp{dst, 16, 1, 1, false};
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one. After a failure Load still runs on whatever dst holds.
    EXPECT_TRUE(ConvertPlanes(mode, s, d, sp, dp));
    return Load(d, dst);
}

using V = std::vector<double>;

// The same single value converted into a one-channel destination of every
// depth, and into the four depths of the legal tables.
double One(M mode, PixelFormat s, PixelFormat d, double v) { return Px(mode, s, d, {v})[0]; }

}  // namespace

// ---------------------------------------------------------------- depth rules (straight)

TEST(ConvertFamilies, StraightDepthRules) {
    EXPECT_EQ(Px(M::Straight, kAlpha8, kBGRA8, {128}), (V{255, 255, 255, 128}));
    EXPECT_EQ(Px(M::Straight, kAlpha8, kARGB8, {128}), (V{128, 255, 255, 255}));
    // The expected value multiplies by the float reciprocal of 255 instead of dividing, since the
    // two can round differently in the last bit.
    EXPECT_EQ(Px(M::Straight, kAlpha8, kRGBAF, {128}), (V{1.0, 1.0, 1.0, double(128.0f * (1.0f / 255.0f))}));
    // Multiplying by 128 changes only the exponent, so the result keeps the mantissa of 1.0f /
    // 255.0f: 0x3B808081 becomes 0x3F008081.
    EXPECT_EQ(BitsOf(Px(M::Straight, kAlpha8, kRGBAF, {128})[3]), 0x3F008081u);
    EXPECT_EQ(Px(M::Straight, kAlpha8, kRGBAF, {255})[3], 1.0);
    // ARGB8 (255, 0, 128, 255).
    EXPECT_EQ(Px(M::Straight, kARGB8, kBGRA16w4000, {255, 0, 128, 255}), (V{0x4000, 8224, 0, 0x4000}));
    // These values fit widening by 257 and then (v + 1) >> 1: 128 becomes 32896 and then 16448,
    // and 255 becomes 65535 and then 0x8000. The added 1 is what lets full white reach 0x8000.
    EXPECT_EQ(Px(M::Straight, kARGB8, kARGB16w8000, {255, 0, 128, 255}), (V{0x8000, 0, 16448, 0x8000}));
    EXPECT_EQ(One(M::Straight, kAlpha8, kAlpha16wFFFF, 1), 257);
    EXPECT_EQ(One(M::Straight, kAlpha8, kAlpha16wFFFF, 255), 65535);
    EXPECT_EQ(Px(M::Straight, kAlpha8, kARGB16wFFFF, {9}), (V{2313, 65535, 65535, 65535}));
    // 16wFFFF sources.
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlpha8, 0x80FF), 0x80);
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlpha16w4000, 65535), 0x4000);
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlpha16w8000, 65535), 0x8000);
    // With (v + 1) >> 2, an input of 2 gives 3 >> 2 = 0, while 3 gives 4 >> 2 = 1. The pair marks
    // the first step of the scale.
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlpha16w4000, 2), 0);
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlpha16w4000, 3), 1);
    EXPECT_EQ(Px(M::Straight, kAlpha16wFFFF, kBGRA8, {0x12FF}), (V{255, 255, 255, 0x12}));
    // Narrowing from 16wFFFF to 8 bits keeps the high byte without rounding, so 0x12FF gives 0x12
    // and 0x00FF gives 0.
    EXPECT_EQ(Px(M::Straight, kBGRA16wFFFF, kBGRA8, {0x12FF, 0x3400, 0xFFFF, 0x00FF}), (V{0x12, 0x34, 0xFF, 0}));
    EXPECT_EQ(One(M::Straight, kAlpha16wFFFF, kAlphaF, 65535), 1.0);
    // 16w4000 sources, read signed.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlphaF, 0xFFFF), -0.00006103515625);
    // 0xFFFF is -1 when read signed. A float destination can hold the small negative value, but an
    // unsigned one has to clamp it to 0 and must not treat it as full white.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16wFFFF, 0xFFFF), 0);
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlphaF, 0x4000), 1.0);
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16wFFFF, 0x4000), 65535);
    // 16w4000 reaches almost 2.0, and float keeps that headroom. The unsigned destination two
    // lines up and the one just below stop at 65535.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlphaF, 0x7FFF), 32767.0 / 16384.0);
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16wFFFF, 0x7FFF), 65535);
    // 1 x 65535 / 16384 is 3.9998 and the fraction is dropped, giving 3. A plain shift by two
    // would give 4.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16wFFFF, 1), 3);
    EXPECT_EQ(Px(M::Straight, kBGRA16w4000, kBGRAF, {0xC000, 0, 0x6000, 0x4000}), (V{-1.0, 0.0, 1.5, 1.0}));
    // At equal depth only the channel order changes: first and third swap, and negative or
    // above-white values pass through without clamping.
    EXPECT_EQ(Px(M::Straight, kBGRA16w4000, kRGBA16w4000, {0xC000, 1, 0x7FFF, 0x8000}),
              (V{0x7FFF, 1, 0xC000, 0x8000}));
    // 16w8000 sources into the first family's depths.
    EXPECT_EQ(Px(M::Straight, kBGRA16w8000, kRGBA16w4000, {0x8000, 0xFFFF, 0, 0x8000}), (V{0, 0x7FFF, 0x4000, 0x4000}));
    // In 16w8000 white is 0x8000, so 0x8000 already maps to 65535 and anything above it has to
    // saturate there.
    EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlpha16wFFFF, 0xFFFF), 65535);
    EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlpha16wFFFF, 0x8000), 65535);
    EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlphaF, 0x8000), 1.0);
    // Float into 16w4000: truncation.
    EXPECT_EQ(Px(M::Straight, kBGRAF, kBGRA16w4000, {0.5, 0.99999994, 1.0, -0.5}), (V{0x2000, 0x3FFF, 0x4000, 0xE000}));
    // Layout changes only.
    EXPECT_EQ(Px(M::Straight, kBGRA8, kRGBA8, {1, 2, 3, 4}), (V{3, 2, 1, 4}));
    EXPECT_EQ(Px(M::Straight, kBGRA8, kARGB16w4000, {0, 128, 255, 255}), (V{0x4000, 0x4000, 0x2020, 0}));
    EXPECT_EQ(Px(M::Straight, kARGB16wFFFF, kBGRA16wFFFF, {1, 2, 3, 4}), (V{4, 3, 2, 1}));
    // A one-channel destination takes the source's alpha in all three modes, neither limited nor
    // multiplied. Alpha is the fourth channel of RGBA and the first of ARGB, hence both layouts
    // here.
    for (M m : {M::Straight, M::Legal, M::Premultiplied}) {
        EXPECT_EQ(One(m, kRGBA8, kAlpha16w4000, 0), 0);  // reads the fourth byte
        EXPECT_EQ(Px(m, kRGBA8, kAlpha16w4000, {10, 20, 30, 255})[0], 0x4000);
        EXPECT_EQ(Px(m, kARGB16w8000, kAlpha16w4000, {0x8000, 1, 2, 3})[0], 0x4000);
        EXPECT_EQ(One(m, kAlpha16wFFFF, kAlpha8, 0x0000), 0);
    }
}

// Float into a signed 16-bit channel saturates instead of wrapping, and NaN
// gives 0.
TEST(ConvertFamilies, FloatInto16w4000Saturates) {
    // The scale is 16384, so 2.0 becomes 32768, one more than a signed 16-bit channel holds, and
    // saturates to 0x7FFF. -2.0 is exactly -32768 and fits. 1.99999 becomes 32767.8 and truncates
    // to 0x7FFF.
    const struct {
        double in;
        double out;
    } cases[] = {{2.0, 0x7FFF}, {4.0, 0x7FFF}, {1e20, 0x7FFF}, {kInf, 0x7FFF}, {-2.0, 0x8000},
                 {-3.0, 0x8000}, {-kInf, 0x8000}, {kNaN, 0}, {1.99999, 0x7FFF}, {-1.0, 0xC000}};
    for (const auto& c : cases) {
        EXPECT_EQ(One(M::Straight, kAlphaF, kAlpha16w4000, c.in), c.out) << c.in;
        // Legal mode is checked on alpha, because a legal colour would be limited to the narrower
        // range long before it could saturate.
        EXPECT_EQ(Px(M::Legal, kARGBF, kARGB16w4000, {c.in, 0.5, 0.5, 0.5})[0], c.out) << c.in;
        // Alpha is 1.0, so the product equals the input and the saturation being checked is that
        // of the multiplied colour.
        EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB16w4000, {1.0, c.in, 0, 0})[1], c.out) << c.in;
    }
}

// ---------------------------------------------------------------- premultiplied, first family

TEST(ConvertFamilies, PremultipliedAtTheSourceDepth) {
    // A one-channel source stands for white with that alpha, and white times alpha is alpha, so
    // the value lands in all four channels.
    for (double v : {0.0, 255.0, 128.0}) EXPECT_EQ(Px(M::Premultiplied, kAlpha8, kBGRA8, {v}), (V{v, v, v, v}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha8, kARGB16w4000, {255}), (V{0x4000, 0x4000, 0x4000, 0x4000}));
    // 1 widens to 257, and (257 + 1) >> 2 is 64.
    EXPECT_EQ(Px(M::Premultiplied, kAlpha8, kARGB16w4000, {1}), (V{64, 64, 64, 64}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16wFFFF, kRGBA8, {0xFFFF}), (V{255, 255, 255, 255}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16wFFFF, kRGBA8, {0x01FF}), (V{1, 1, 1, 1}));
    // The negative value goes to the float destination unclamped, in colour as well as in alpha.
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w4000, kBGRAF, {0xC000}), (V{-1.0, -1.0, -1.0, -1.0}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w4000, kBGRAF, {0x6000}), (V{1.5, 1.5, 1.5, 1.5}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w8000, kARGB16w4000, {0x8000}), (V{0x4000, 0x4000, 0x4000, 0x4000}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w8000, kARGB16w4000, {0xFFFF}), (V{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    EXPECT_EQ(Px(M::Premultiplied, kAlphaF, kRGBA16w4000, {0.5}), (V{0x2000, 0x2000, 0x2000, 0x2000}));
    // The rule at each depth (ARGB: alpha, red, green, blue).
    EXPECT_EQ(Px(M::Premultiplied, kARGB8, kARGB8, {128, 200, 255, 0}), (V{128, 100, 128, 0}));
    // 200 x 127 / 255 is 99.6 and gives 100, so the 8-bit product rounds to nearest. Truncation
    // would give 99.
    EXPECT_EQ(Px(M::Premultiplied, kARGB8, kARGB8, {127, 200, 0, 0})[1], 100);
    EXPECT_EQ(Px(M::Premultiplied, kARGB8, kARGB8, {0, 200, 255, 1}), (V{0, 0, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB8, kARGB16w4000, {255, 255, 0, 0}), (V{0x4000, 0x4000, 0, 0}));
    // The 16w4000 product is shifted down by 14: 0x3000 x 0x2000 gives 0x1800. Green 0xFFFF is -1,
    // and -8192 >> 14 rounds down to -1, so it stays 0xFFFF; a division rounding toward zero would
    // give 0.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB16w4000, {0x2000, 0x3000, 0xFFFF, 0}), (V{0x2000, 0x1800, 0xFFFF, 0}));
    // Alpha above 1.0 is used as it is and brightens the colour: 1.0 x 1.5 gives 0x6000.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB16w4000, {0x6000, 0x4000, 0, 0})[1], 0x6000);
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w8000, kBGRAF, {0, 0, 0x8000, 0x4000}), (V{0, 0, 0.5, 0.5}));
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w8000, kBGRAF, {0x1234, 0, 0, 0x8000}), (V{0x1234 / 32768.0, 0, 0, 1.0}));
    // The product is divided by 65535, so a white colour takes exactly the alpha value. Shifting
    // down by 16 instead would give 0x7FFE.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16wFFFF, kARGB16wFFFF, {0x7FFF, 0xFFFF, 0, 0})[1], 0x7FFF);
    // Float products are not clamped at either end: 2.0 x 0.5 is 1.0 and -4.0 x 0.5 is -2.0.
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGBF, {0.5, 0.8, 2.0, -4.0}), (V{0.5, double(0.8f * 0.5f), 1.0, -2.0}));
    // ARGB16wFFFF into BGRA16w4000: multiply at 65535, then (v + 1) >> 2.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16wFFFF, kBGRA16w4000, {65535, 65535, 0, 1000}), (V{250, 0, 0x4000, 0x4000}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16wFFFF, kBGRA16w4000, {32768, 65535, 0, 0})[2], 0x2000);
    EXPECT_EQ(Px(M::Premultiplied, kARGB16wFFFF, kBGRA16w4000, {0, 65535, 65535, 65535}), (V{0, 0, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kRGBA8, kBGRA8, {255, 0, 64, 128}), (V{32, 0, 128, 128}));
    // The multiply happens at the source depth and the widening follows: red is 255 x 128 / 255 =
    // 128 at 8 bits, which then becomes 0x2020, the same as the widened alpha.
    EXPECT_EQ(Px(M::Premultiplied, kBGRA8, kRGBA16w4000, {0, 0, 255, 128}), (V{0x2020, 0, 0, 0x2020}));
    EXPECT_EQ(Px(M::Premultiplied, kRGBA16wFFFF, kARGB8, {0xFFFF, 0, 0, 0x8000}), (V{0x80, 0x80, 0, 0}));
    // Converting twice multiplies twice.
    const V once = Px(M::Premultiplied, kBGRA8, kBGRA8, {200, 200, 200, 128});
    // 200 x 128 / 255 is 100.4, giving 100; a second pass gives 50. Alpha stays at 128, so nothing
    // in the pixel records that it was already multiplied.
    EXPECT_EQ(once, (V{100, 100, 100, 128}));
    EXPECT_EQ(Px(M::Premultiplied, kBGRA8, kBGRA8, once), (V{50, 50, 50, 128}));
}

// 16-bit products above white saturate rather than keep their low 16 bits.
TEST(ConvertFamilies, PremultipliedProductsSaturate) {
    // 0x7FFF x 0x7FFF >> 14 is 0xFFFC: kept as the largest signed value.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB16w4000, {0x7FFF, 0x7FFF, 0, 0})[1], 0x7FFF);
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB16w4000, {0x7FFF, 0x8000, 0, 0})[1], 0x8000);  // -2.0 x ~2.0
    // 0xC000 x 0xC000 >> 15 is 0x12000: saturates to 0xFFFF before the depth rule.
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w8000, kBGRA16wFFFF, {0xC000, 0, 0, 0xC000})[0], 65535);
    // 0xFFFF x 0x8001 >> 15 is 0x10000, one past 16 bits. Saturated it is 0xFFFF and halves to
    // 0x7FFF; keeping only the low 16 bits would turn a bright pixel black.
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w8000, kBGRA16w4000, {0xFFFF, 0, 0, 0x8001})[0], 0x7FFF);
}

// ---------------------------------------------------------------- 16w4000 sources into 8 and 16w8000

TEST(ConvertFamilies, From16w4000Narrowing) {
    EXPECT_EQ(Px(M::Straight, kARGB16w4000, kARGB8, {0x4000, 0x2000, 0x3FBF, 0x0040}), (V{255, 128, 254, 1}));
    // Headroom above 1.0 has no place in these two depths, so anything over 0x4000 becomes white.
    for (double v : {0x4001, 0x6000, 0x7FFF}) {
        EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha8, v), 255);
        EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16w8000, v), 0x8000);
    }
    // These patterns are negative when read signed and clamp to 0. Read as unsigned they would
    // look brighter than white.
    for (double v : {0x8000, 0xC000, 0xFFFF}) {
        EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha8, v), 0);
        EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16w8000, v), 0);
    }
    // 8 bits come from a shift down by 6 with a cap at 255: 0x3FC0 >> 6 is 255, 0x3F >> 6 is 0,
    // and 0x4000 >> 6 would be 256.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha8, 0x3FC0), 255);
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha8, 0x3F), 0);
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16w8000, 0x2000), 0x4000);
    // Widening doubles the value, so the level just under white is 0x7FFE and only 0x4000 or more
    // reaches 0x8000.
    EXPECT_EQ(One(M::Straight, kAlpha16w4000, kAlpha16w8000, 0x3FFF), 0x7FFE);
    // Premultiplied BGRA16w4000 into RGBA16w8000 (blue, green, red, alpha in).
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w4000, kRGBA16w8000, {0, 0, 0x4000, 0x2000}), (V{0x4000, 0, 0, 0x4000}));
    // 0x3FFF x 0x3FFF >> 14 is 0x3FFE, doubled to 0x7FFC, while alpha only doubles to 0x7FFE. Blue
    // 1 x 0x3FFF >> 14 drops to 0.
    EXPECT_EQ(Px(M::Premultiplied, kBGRA16w4000, kRGBA16w8000, {1, 0, 0x3FFF, 0x3FFF}), (V{0x7FFC, 0, 0, 0x7FFE}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB8, {0x7FFF, 0x4000, 0, 0}), (V{255, 255, 0, 0}));
    // The multiply comes before the clamp: -1.0 x -1.0 is +1.0, so red is 255 although the alpha
    // written is 0. Clamping the inputs first would give 0 for both.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB8, {0xC000, 0xC000, 0, 0}), (V{0, 255, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB8, {0xFFFF, 0x4000, 0, 0}), (V{0, 0, 0, 0}));
    // 0x6000 x 0x6000 is above white: white colour (it would wrap negative).
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w4000, kARGB16w8000, {0x6000, 0x6000, 0, 0}), (V{0x8000, 0x8000, 0, 0}));
    // One-channel source: white colour straight, the value everywhere premultiplied.
    EXPECT_EQ(Px(M::Straight, kAlpha16w4000, kBGRA8, {0x2000}), (V{255, 255, 255, 128}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w4000, kBGRA8, {0x2000}), (V{128, 128, 128, 128}));
    // Alpha doubles from 0x1234 to 0x2468, and the absent colour is filled with 0x8000, white at
    // the destination depth.
    EXPECT_EQ(Px(M::Straight, kAlpha16w4000, kARGB16w8000, {0x1234}), (V{0x2468, 0x8000, 0x8000, 0x8000}));
    // RGBA and BGRA sources share the fourth channel as alpha.
    EXPECT_EQ(Px(M::Straight, kRGBA16w4000, kAlpha8, {0, 0, 0, 0x2000})[0], 128);
    EXPECT_EQ(Px(M::Straight, kBGRA16w4000, kAlpha8, {0, 0, 0, 0x2000})[0], 128);
    EXPECT_EQ(Px(M::Straight, kARGB16w4000, kAlpha8, {0x2000, 0, 0, 0})[0], 128);
}

// ---------------------------------------------------------------- 16w8000 sources into 8 and 16w8000

TEST(ConvertFamilies, From16w8000Limited) {
    // Values above 0x8000 are limited even when source and destination depth are the same, so this
    // cell cannot be a plain copy.
    for (double v : {0x8001, 0xC000, 0xFFFF}) {
        EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlpha16w8000, v), 0x8000);
        EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlpha8, v), 255);
    }
    // The rule is a shift down by 7 with a cap at 255: 0x7F gives 0, 0x80 gives 1, 0x7F7F gives
    // 254, and 0x8000 >> 7 would be 256.
    const struct {
        double in, out;
    } narrow[] = {{0x7F, 0}, {0x80, 1}, {0x4000, 128}, {0x7F7F, 254}, {0x7F80, 255}, {0x7FFF, 255}, {0x8000, 255}};
    for (const auto& c : narrow) EXPECT_EQ(One(M::Straight, kAlpha16w8000, kAlpha8, c.in), c.out) << c.in;
    EXPECT_EQ(Px(M::Straight, kARGB16w8000, kBGRA8, {0x8000, 0x4000, 0, 0xFFFF}), (V{255, 0, 128, 255}));
    EXPECT_EQ(Px(M::Straight, kARGB16w8000, kRGBA16w8000, {0x8000, 0x4000, 0, 0xFFFF}), (V{0x4000, 0, 0x8000, 0x8000}));
    EXPECT_EQ(Px(M::Straight, kAlpha16w8000, kARGB8, {0x4000}), (V{128, 255, 255, 255}));
    EXPECT_EQ(Px(M::Straight, kAlpha16w8000, kARGB16w8000, {0x4000}), (V{0x4000, 0x8000, 0x8000, 0x8000}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w8000, kARGB8, {0x4000}), (V{128, 128, 128, 128}));
    EXPECT_EQ(Px(M::Premultiplied, kAlpha16w8000, kARGB16w8000, {0x4000}), (V{0x4000, 0x4000, 0x4000, 0x4000}));
    for (M m : {M::Straight, M::Legal, M::Premultiplied}) {
        EXPECT_EQ(Px(m, kRGBA16w8000, kAlpha16w8000, {0x8000, 0x8000, 0x8000, 0x2000})[0], 0x2000);
        EXPECT_EQ(Px(m, kBGRA16w8000, kAlpha16w8000, {0, 0, 0, 0x2000})[0], 0x2000);
    }
    // Premultiplied (ARGB in and out: alpha, red, green, blue).
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0, 0x8000, 0x4000, 1}), (V{0, 0, 0, 0}));
    // Alpha 0x8000 is exactly 1.0 in a product shifted down by 15, so even the smallest colour
    // value, 1, survives unchanged.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0x8000, 0x8000, 0x4000, 1}), (V{0x8000, 0x8000, 0x4000, 1}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0x4000, 0x8000, 0x1234, 0}), (V{0x4000, 0x4000, 0x91A, 0}));
    // The colour is multiplied at 16 bits and narrowed afterwards: 0x1234 x 0x4000 >> 15 is 0x91A,
    // and 0x91A >> 7 is 18.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB8, {0x4000, 0x8000, 0x1234, 0}), (V{128, 128, 18, 0}));
    // The colour is multiplied by the unlimited alpha: 0x4000 x 0xFFFF >> 15 is 0x7FFF. Limiting
    // alpha to 0x8000 first would leave red at 0x4000. Only the alpha that is written gets
    // limited.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0xFFFF, 0x4000, 0, 0}), (V{0x8000, 0x7FFF, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB8, {0xFFFF, 0x4000, 0, 0}), (V{255, 255, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0x8000, 0xFFFF, 0, 0})[1], 0x8000);
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0xFFFF, 0xFFFF, 0, 0})[1], 0x8000);
    // Products past 16 bits saturate to white rather than wrap to 0x2000 / 0.
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0xC000, 0xC000, 0, 0}), (V{0x8000, 0x8000, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGB16w8000, kARGB16w8000, {0x8001, 0xFFFF, 0, 0}), (V{0x8000, 0x8000, 0, 0}));
}

// ---------------------------------------------------------------- float sources into 8, 16w8000, 16wFFFF

TEST(ConvertFamilies, FromFloatNarrowing) {
    // Float narrowing truncates, so 0.5 x 255 = 127.5 gives 127, and 2.0 is clamped to full white.
    EXPECT_EQ(Px(M::Straight, kARGBF, kARGB8, {1.0, 0.5, 0.0, 2.0}), (V{255, 127, 0, 255}));
    EXPECT_EQ(Px(M::Straight, kARGBF, kARGB16w8000, {1.0, 0.5, 0.0, 2.0}), (V{0x8000, 0x4000, 0, 0x8000}));
    EXPECT_EQ(Px(M::Straight, kARGBF, kARGB16wFFFF, {1.0, 0.5, 0.0, 2.0}), (V{65535, 32767, 0, 65535}));
    for (PixelFormat d : {kAlpha8, kAlpha16w8000, kAlpha16wFFFF}) {
        // NaN has to end up at 0 along with the negatives. It fails every ordered comparison, so
        // the result depends on how the clamp is written and on its operand order.
        for (double v : {-0.25, -kInf, kNaN}) EXPECT_EQ(One(M::Straight, kAlphaF, d, v), 0) << v;
        EXPECT_EQ(One(M::Straight, kAlphaF, d, kInf), d == kAlpha8 ? 255 : d == kAlpha16w8000 ? 0x8000 : 65535);
    }
    EXPECT_EQ(One(M::Straight, kAlphaF, kAlpha8, 0.999), 254);
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB8, {0.5, 1.0, 0.5, 0.0}), (V{127, 127, 63, 0}));
    // Alpha 2.0 multiplies before it is clamped: 0.25 x 2.0 = 0.5 gives 127. Clamped first, it
    // would give 63.
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB8, {2.0, 0.25, 0, 0}), (V{255, 127, 0, 0}));
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB8, {-1.0, -0.5, 0, 0}), (V{0, 127, 0, 0}));
    // A NaN alpha makes each product NaN, so the whole pixel becomes 0.
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB8, {kNaN, 0.5, 1.0, 0}), (V{0, 0, 0, 0}));
    // Infinity x 0.0 is NaN and gives 0, while infinity x 0.5 stays infinite and gives 255.
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB8, {kInf, 0.0, 0.5, 0}), (V{255, 0, 255, 0}));
    // A NaN colour spoils only its own channel. 4.0 x 0.5 is 2.0, which clamps to 0x8000.
    EXPECT_EQ(Px(M::Premultiplied, kARGBF, kARGB16w8000, {0.5, 1.0, 4.0, kNaN}), (V{0x4000, 0x4000, 0x8000, 0}));
    EXPECT_EQ(Px(M::Straight, kAlphaF, kBGRA8, {0.5}), (V{255, 255, 255, 127}));
    EXPECT_EQ(Px(M::Straight, kAlphaF, kRGBA16w8000, {0.5}), (V{0x8000, 0x8000, 0x8000, 0x4000}));
    EXPECT_EQ(Px(M::Straight, kAlphaF, kRGBA16wFFFF, {0.5}), (V{65535, 65535, 65535, 32767}));
    EXPECT_EQ(Px(M::Premultiplied, kAlphaF, kBGRA8, {0.5}), (V{127, 127, 127, 127}));
    EXPECT_EQ(Px(M::Premultiplied, kAlphaF, kRGBA16w8000, {0.5}), (V{0x4000, 0x4000, 0x4000, 0x4000}));
    for (M m : {M::Straight, M::Legal, M::Premultiplied}) {
        EXPECT_EQ(Px(m, kRGBAF, kAlpha16w8000, {1.0, 1.0, 1.0, 0.25})[0], 0x2000);
        EXPECT_EQ(Px(m, kBGRAF, kAlpha16w8000, {1.0, 1.0, 1.0, 0.25})[0], 0x2000);
    }
    // The float nearest each level converts back to that level.
    for (int k = 0; k <= 255; ++k) ASSERT_EQ(One(M::Straight, kAlphaF, kAlpha8, double(float(k) / 255.0f)), k) << k;
    // Because the conversion truncates, a product even slightly below k would come out as k - 1,
    // so every level is tried. The division is done in double and rounded to float once. ASSERT
    // stops at the first bad level.
    for (int k = 0; k <= 65535; ++k)
        ASSERT_EQ(One(M::Straight, kAlphaF, kAlpha16wFFFF, double(float(double(k) / 65535.0))), k) << k;
    // k / 32768 is a division by a power of two and is exact in float, so this round trip has no
    // rounding to absorb.
    for (int k = 0; k <= 32768; ++k)
        ASSERT_EQ(One(M::Straight, kAlphaF, kAlpha16w8000, double(float(k) / 32768.0f)), k) << k;
}

// ---------------------------------------------------------------- legal range

// Destinations of the legal tables, in the order 8, 16w4000, 16wFFFF,
// 16w8000, float; expected values per destination.
struct LegalRow {
    // The stored source channel, in the form Store takes: an unsigned number for integer depths
    // and the value itself for float.
    double in;
    // Indexed in step with kLegalDestinations; reordering one without the other would compare
    // results against the wrong depth.
    double out[5];
};
// All five are ARGB, which is why the two checkers below can read alpha at index 0 and red at
// index 1 whatever the depth.
const PixelFormat kLegalDestinations[5] = {kARGB8, kARGB16w4000, kARGB16wFFFF, kARGB16w8000, kARGBF};

// Colour (red) and alpha of an ARGB source through the five destinations.
void CheckLegalColour(PixelFormat source, const LegalRow& row, double alpha) {
    // The input goes into red, green and blue alike, but only red is compared; where each channel
    // lands is checked by the placement test further down.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Px(M::Legal, source, kLegalDestinations[i], {alpha, row.in, row.in, row.in})[1], row.out[i])
            << PixelFormatName(source) << " colour " << row.in << " into " << PixelFormatName(kLegalDestinations[i]);
}
// Alpha follows different rules from colour in legal mode: it is not limited to the legal levels,
// so its rows run from zero or below up to full scale and beyond. The colour argument only fills
// the other channels.
void CheckLegalAlpha(PixelFormat source, const LegalRow& row, double colour) {
    for (int i = 0; i < 5; ++i) {
        const double out = Px(M::Legal, source, kLegalDestinations[i], {row.in, colour, colour, colour})[0];
        // An expected NaN needs its own branch, since EXPECT_EQ would fail even when the output is
        // NaN as well.
        if (std::isnan(row.out[i]))
            EXPECT_TRUE(std::isnan(out));
        else
            EXPECT_EQ(out, row.out[i]) << PixelFormatName(source) << " alpha " << row.in << " into "
                                       << PixelFormatName(kLegalDestinations[i]);
    }
}

// Colours are limited to 16..235 at 8 bits and widened afterwards, so the limits at other depths
// are those of the widened bytes: 16 becomes 4112 in 16wFFFF, then 4113 >> 2 = 1028 and 4113 >> 1
// = 2056. In the same way 235 gives 60395, 15099 and 30198.
TEST(ConvertFamilies, LegalFrom8Bit) {
    // These are 16 and 235 times the rounded float 1/255, written as bits because the upper one is
    // one unit above the float nearest 235/255.
    const double lo = Bits(0x3D808081), hi = Bits(0x3F6BEBED);
    const LegalRow colour[] = {
        {0, {16, 1028, 4112, 2056, lo}},       {15, {16, 1028, 4112, 2056, lo}},
        {17, {17, 1092, 4369, 2185, double(17.0f * (1.0f / 255.0f))}},
        {128, {128, 8224, 32896, 16448, double(128.0f * (1.0f / 255.0f))}},
        {234, {234, 15034, 60138, 30069, double(234.0f * (1.0f / 255.0f))}},
        {235, {235, 15099, 60395, 30198, hi}}, {236, {235, 15099, 60395, 30198, hi}},
        {255, {235, 15099, 60395, 30198, hi}},
    };
    for (const LegalRow& r : colour) CheckLegalColour(kARGB8, r, 255);
    const LegalRow alpha[] = {{0, {0, 0, 0, 0, 0.0}},
                              {15, {15, 964, 3855, 1928, double(15.0f * (1.0f / 255.0f))}},
                              {255, {255, 16384, 65535, 32768, 1.0}}};
    for (const LegalRow& r : alpha) CheckLegalAlpha(kARGB8, r, 128);
    // Alpha 236 is above the colour limit and is kept, while red 0 rises to 16 and green 255 drops
    // to 235. Legal mode does not multiply by alpha either.
    EXPECT_EQ(Px(M::Legal, kARGB8, kARGB8, {236, 0, 255, 128}), (V{236, 16, 235, 128}));
    // The fill is 235 widened to 30198, not full white. Alpha 200 becomes 51400, and (51400 + 1)
    // >> 1 is 25700.
    EXPECT_EQ(Px(M::Legal, kAlpha8, kRGBA16w8000, {200}), (V{30198, 30198, 30198, 25700}));
    EXPECT_EQ(Px(M::Legal, kAlpha8, kBGRA8, {7}), (V{235, 235, 235, 7}));
    // The one-channel fill is 235/255 itself; colour 235 widens to one unit more.
    const V fill = Px(M::Legal, kAlpha8, kBGRAF, {255});
    EXPECT_EQ(BitsOf(fill[0]), 0x3F6BEBECu);
    EXPECT_EQ(fill[3], 1.0);
    EXPECT_EQ(BitsOf(Px(M::Legal, kBGRA8, kBGRAF, {235, 240, 255, 0})[2]), 0x3F6BEBEDu);
}

// From this depth the colour limits are 0x1010 and 0xEB10, applied before narrowing. The upper one
// is 60176, lower than the 60395 that an 8-bit 235 widens to, so legal white depends on the source
// depth.
TEST(ConvertFamilies, LegalFrom16wFFFF) {
    const float k = 65537.0f / 4294967296.0f;
    const double lo = double(float(0x1010) * k), hi = double(float(0xEB10) * k);
    const LegalRow colour[] = {
        {0, {16, 1028, 4112, 2056, lo}},          {0x100F, {16, 1028, 4112, 2056, lo}},
        {0x1010, {16, 1028, 4112, 2056, lo}},     {0x10FF, {16, 1088, 4351, 2176, double(float(0x10FF) * k)}},
        {0x1100, {17, 1088, 4352, 2176, double(float(0x1100) * k)}},
        {0x8000, {128, 8192, 32768, 16384, double(float(0x8000) * k)}},
        {0xEB00, {235, 15040, 60160, 30080, double(float(0xEB00) * k)}},
        {0xEB10, {235, 15044, 60176, 30088, hi}}, {0xEB11, {235, 15044, 60176, 30088, hi}},
        {65535, {235, 15044, 60176, 30088, hi}},
    };
    for (const LegalRow& r : colour) CheckLegalColour(kARGB16wFFFF, r, 65535);
    EXPECT_EQ(float(Px(M::Legal, kARGB16wFFFF, kARGBF, {0, 0, 0, 0x8000})[3]), 0.500007629f);
    // Small values show the separate roundings: 1 gives (1 + 1) >> 2 = 0 in 16w4000 but (1 + 1) >>
    // 1 = 1 in 16w8000, and 255 is still 0 at 8 bits because only the high byte is kept.
    const LegalRow alpha[] = {{0, {0, 0, 0, 0, 0.0}},
                              {65535, {255, 16384, 65535, 32768, 1.0}},
                              {1, {0, 0, 1, 1, double(k)}},
                              {255, {0, 64, 255, 128, double(255.0f * k)}},
                              {256, {1, 64, 256, 128, double(256.0f * k)}}};
    for (const LegalRow& r : alpha) CheckLegalAlpha(kARGB16wFFFF, r, 0x8000);
    EXPECT_EQ(Px(M::Legal, kAlpha16wFFFF, kARGB16w8000, {0x8000}), (V{16384, 30088, 30088, 30088}));
    EXPECT_EQ(Px(M::Legal, kAlpha16wFFFF, kARGB8, {0}), (V{0, 235, 235, 235}));
}

// Colours are limited to 0x400..0x3AC0 and then shifted: down by 6 for 8 bits, up by 2 for
// 16wFFFF, up by 1 for 16w8000. The patterns 0x8000, 0xC000 and 0xFFFF are negative here and so go
// to the lower limit.
TEST(ConvertFamilies, LegalFrom16w4000) {
    for (double v : {0, 1, 0x3FF, 0x8000, 0xC000, 0xFFFF})
        CheckLegalColour(kARGB16w4000, LegalRow{v, {16, 0x400, 0x1000, 0x800, 0.0625}}, 0x4000);
    for (double v : {0x3AC1, 0x4000, 0x7FFF})
        CheckLegalColour(kARGB16w4000, LegalRow{v, {235, 0x3AC0, 0xEB00, 0x7580, 0.91796875}}, 0x4000);
    // 0x43F >> 6 is still 16 and 0x440 is the first value to give 17; at the wider depths the same
    // inputs keep all their bits, as in 0x43F x 4 = 0x10FC.
    const LegalRow colour[] = {{0x43F, {16, 0x43F, 0x10FC, 0x87E, 0x43F / 16384.0}},
                               {0x440, {17, 0x440, 0x1100, 0x880, 0x440 / 16384.0}},
                               {0x2000, {128, 0x2000, 0x8000, 0x4000, 0.5}},
                               {0x3ABF, {234, 0x3ABF, 0xEAFC, 0x757E, 0x3ABF / 16384.0}}};
    for (const LegalRow& r : colour) CheckLegalColour(kARGB16w4000, r, 0x4000);
    // Alpha keeps negative and above-white values in 16w4000 and float, and is clamped in the
    // other three. Into 16wFFFF it is shifted by two, so 0x3FFF gives 0xFFFC and only 0x4000 or
    // more reaches 65535.
    const LegalRow alpha[] = {{0xFFFF, {0, 0xFFFF, 0, 0, -6.103515625e-05}},
                              {0x8000, {0, 0x8000, 0, 0, -2.0}},
                              {0x4000, {255, 0x4000, 65535, 0x8000, 1.0}},
                              {0x7FFF, {255, 0x7FFF, 65535, 0x8000, 1.99993896484375}},
                              {0x3FFF, {255, 0x3FFF, 0xFFFC, 0x7FFE, 0x3FFF / 16384.0}},
                              {63, {0, 63, 252, 126, 63 / 16384.0}},
                              {64, {1, 64, 256, 128, 64 / 16384.0}}};
    for (const LegalRow& r : alpha) CheckLegalAlpha(kARGB16w4000, r, 0x2000);
    EXPECT_EQ(Px(M::Legal, kAlpha16w4000, kARGB16w8000, {0x2000}), (V{0x4000, 0x7580, 0x7580, 0x7580}));
    // The colour fill does not depend on the source value: a negative alpha clamps to 0 and the
    // colour is still legal white.
    EXPECT_EQ(Px(M::Legal, kAlpha16w4000, kARGB8, {0xC000}), (V{0, 235, 235, 235}));
    // The legal cells from a one-channel source fill legal white, the straight ones white.
    EXPECT_EQ(Px(M::Straight, kAlpha16w4000, kARGB8, {0x4000}), (V{255, 255, 255, 255}));
}

// The limits are 0x800..0x7580, twice those of 16w4000. This depth is unsigned, so 0xC000 and
// 0xFFFF go to the upper limit, where the same patterns from 16w4000 went to the lower one.
TEST(ConvertFamilies, LegalFrom16w8000) {
    for (double v : {0, 1, 0x7FF})
        CheckLegalColour(kARGB16w8000, LegalRow{v, {16, 0x400, 0x1000, 0x800, 0.0625}}, 0x8000);
    for (double v : {0x7581, 0x8000, 0xC000, 0xFFFF})
        CheckLegalColour(kARGB16w8000, LegalRow{v, {235, 0x3AC0, 0xEB00, 0x7580, 0.91796875}}, 0x8000);
    // Going to 16w4000 drops the lowest bit, so 0x801 gives 0x400, while 16wFFFF doubles it to
    // 0x1002.
    const LegalRow colour[] = {{0x87F, {16, 0x43F, 0x10FE, 0x87F, 0x87F / 32768.0}},
                               {0x880, {17, 0x440, 0x1100, 0x880, 0x880 / 32768.0}},
                               {0x801, {16, 0x400, 0x1002, 0x801, 0x801 / 32768.0}},
                               {0x4000, {128, 0x2000, 0x8000, 0x4000, 0.5}},
                               {0x757F, {234, 0x3ABF, 0xEAFE, 0x757F, 0x757F / 32768.0}},
                               {0x1234, {36, 0x91A, 0x2468, 0x1234, 0.1422119140625}}};
    for (const LegalRow& r : colour) CheckLegalColour(kARGB16w8000, r, 0x8000);
    // Alpha 0xFFFF halves to 0x7FFF in 16w4000 and stays near 2.0 in float, but it is limited to
    // 0x8000 when written at its own depth.
    const LegalRow alpha[] = {{0, {0, 0, 0, 0, 0.0}},
                              {0x8000, {255, 0x4000, 65535, 0x8000, 1.0}},
                              {0x7FFF, {255, 0x3FFF, 0xFFFE, 0x7FFF, 0.999969482421875}},
                              {0xFFFF, {255, 0x7FFF, 65535, 0x8000, 1.999969482421875}},
                              {0x7F, {0, 0x3F, 0xFE, 0x7F, 0x7F / 32768.0}},
                              {0x80, {1, 0x40, 0x100, 0x80, 0x80 / 32768.0}},
                              {1, {0, 0, 2, 1, 1 / 32768.0}}};
    for (const LegalRow& r : alpha) CheckLegalAlpha(kARGB16w8000, r, 0x4000);
    EXPECT_EQ(Px(M::Legal, kAlpha16w8000, kARGB16w8000, {0x4000}), (V{0x4000, 0x7580, 0x7580, 0x7580}));
    EXPECT_EQ(Px(M::Legal, kAlpha16w8000, kBGRA8, {0x4000}), (V{235, 235, 235, 128}));
    EXPECT_EQ(Px(M::Legal, kAlpha16w8000, kBGRA8, {0}), (V{235, 235, 235, 0}));
    EXPECT_EQ(Px(M::Legal, kAlpha16w8000, kBGRAF, {0xFFFF}), (V{0.91796875, 0.91796875, 0.91796875, 1.999969482421875}));
}

// Float colours are limited first, then scaled and truncated. The upper limit is the float nearest
// 235/255, one unit below the value an 8-bit 235 widens to. Times 16384 it is 15098.98, giving
// 15098 where the 8-bit source gives 15099.
TEST(ConvertFamilies, LegalFromFloat) {
    const double lo = Bits(0x3D808081), hi = Bits(0x3F6BEBEC);
    // A NaN colour goes to the lower limit, not to 0, so the output stays legal.
    for (double v : {kNaN, -0.25, -0.0, 0.0, -kInf}) CheckLegalColour(kARGBF, LegalRow{v, {16, 1028, 4112, 2056, lo}}, 1.0);
    for (double v : {hi, 1.0, kInf}) CheckLegalColour(kARGBF, LegalRow{v, {235, 15098, 60395, 30197, hi}}, 1.0);
    // One float step under the upper limit. Truncation turns that tiny difference into a whole
    // level: 234 instead of 235, and 60394 instead of 60395.
    const double below = Bits(0x3F6BEBEB);
    EXPECT_EQ(Px(M::Legal, kARGBF, kARGB8, {1, below, 0, 0})[1], 234);
    EXPECT_EQ(Px(M::Legal, kARGBF, kARGB16wFFFF, {1, below, 0, 0})[1], 60394);
    CheckLegalColour(kARGBF, LegalRow{0.5, {127, 8192, 32767, 16384, 0.5}}, 1.0);
    // Alpha is unlimited in a float destination, where negatives, infinities and NaN pass through.
    // 16w4000 saturates at its signed ends, and the unsigned depths clamp from 0 to full scale,
    // with NaN giving 0.
    const LegalRow alpha[] = {{kNaN, {0, 0, 0, 0, kNaN}},
                              {-0.5, {0, 0xE000, 0, 0, -0.5}},
                              {-kInf, {0, 0x8000, 0, 0, -kInf}},
                              {Bits(0x3D808080), {15, 1028, 4111, 2056, Bits(0x3D808080)}},
                              {Bits(0x3D808081), {16, 1028, 4112, 2056, Bits(0x3D808081)}},
                              {0.5, {127, 0x2000, 32767, 16384, 0.5}},
                              {Bits(0x3F7FFFFF), {254, 16383, 65534, 32767, Bits(0x3F7FFFFF)}},
                              {1.0, {255, 0x4000, 65535, 32768, 1.0}},
                              {1.5, {255, 0x6000, 65535, 32768, 1.5}},
                              {2.0, {255, 0x7FFF, 65535, 32768, 2.0}},
                              {kInf, {255, 0x7FFF, 65535, 32768, kInf}}};
    for (const LegalRow& r : alpha) CheckLegalAlpha(kARGBF, r, 0.5);
    // A NaN in red affects red alone, which takes the lower limit 16. In the BGRA output it is
    // third, after blue limited to 235 and green at 127.
    EXPECT_EQ(Px(M::Legal, kARGBF, kBGRA8, {0.5, kNaN, 0.5, 2.0}), (V{235, 127, 16, 127}));
    EXPECT_EQ(Px(M::Legal, kARGBF, kARGB16w4000, {0.5, kNaN, 0.5, 2.0}), (V{0x2000, 1028, 8192, 15098}));
    EXPECT_EQ(Px(M::Legal, kAlphaF, kRGBA16w8000, {0.5}), (V{30197, 30197, 30197, 16384}));
    // The fill must come out the same for any source value, even NaN; only the alpha channel
    // carries the source.
    for (double v : {kNaN, -1.0, 7.0})
        EXPECT_EQ(BitsOf(Px(M::Legal, kAlphaF, kRGBAF, {v})[0]), 0x3F6BEBECu) << v;
    // Alpha into a float destination keeps its bits, NaN included.
    EXPECT_EQ(BitsOf(Px(M::Legal, kARGBF, kARGBF, {Bits(0x7FC01234), 0.5, 0.5, 0.5})[0]), 0x7FC01234u);
}

// Compares kernel pointers, not pixels: with no colour in the destination there is nothing to
// limit, so both modes must share one function, and the straight value tests then hold for legal
// too.
TEST(ConvertFamilies, LegalIntoOneChannelIsStraight) {
    for (int s = 0; s < kPixelFormatCount; ++s)
        for (PixelFormat d : {kAlpha8, kAlpha16w4000, kAlpha16wFFFF, kAlpha16w8000, kAlphaF})
            EXPECT_EQ(FindConversion(M::Legal, PixelFormat(s), d)->kernel,
                      FindConversion(M::Straight, PixelFormat(s), d)->kernel);
}

// ---------------------------------------------------------------- placement over every cell

namespace {
// Distinct in-range channel values of a depth (alpha, red, green, blue).
V Sample(Depth d) {
    // The values stay distinct after each mode, so a swapped channel cannot go unnoticed. The
    // 8-bit 240 is limited to 235 in legal mode, which still differs from the other two colours.
    switch (d) {
        case Depth::D8: return {200, 30, 120, 240};
        case Depth::D16w4000: return {0x3000, 0x0600, 0x1E00, 0x3800};
        case Depth::D16wFFFF: return {0xC000, 0x2000, 0x7000, 0xE000};
        case Depth::D16w8000: return {0x6000, 0x0C00, 0x3C00, 0x7000};
        case Depth::F: return {0.75, 0.125, 0.5, 0.875};
    }
    return {};
}
// Reorders alpha, red, green, blue into the memory order of a layout: {200, 30, 120, 240} becomes
// {30, 120, 240, 200} for RGBA. For Alpha only the first value remains.
V InLayout(Layout l, const V& argb) {
    switch (l) {
        case Layout::ARGB: return argb;
        case Layout::BGRA: return {argb[3], argb[2], argb[1], argb[0]};
        case Layout::RGBA: return {argb[1], argb[2], argb[3], argb[0]};
        case Layout::Alpha: return {argb[0]};
    }
    return {};
}
// Undoes InLayout. BGRA is a plain reversal and uses the same indices both ways, but RGBA is a
// rotation and needs different ones here: {30, 120, 240, 200} must give back {200, 30, 120, 240}.
V ToARGB(Layout l, const V& px) {
    switch (l) {
        case Layout::ARGB: return px;
        case Layout::BGRA: return {px[3], px[2], px[1], px[0]};
        case Layout::RGBA: return {px[3], px[0], px[1], px[2]};
        case Layout::Alpha: return {px[0]};
    }
    return {};
}
}  // namespace

// For every mode and pair of depths, all nine four-channel layout pairs give
// the same named channels, every one-channel destination receives the alpha
// the straight four-channel conversion writes, and a one-channel source gives
// the same pixel in every destination layout.
TEST(ConvertFamilies, ChannelsLandByNameInEveryCell) {
    const Layout four[] = {Layout::ARGB, Layout::BGRA, Layout::RGBA};
    // The casts from int need modes numbered 0 to 2 and depths 0 to 4; a new enumerator would not
    // be covered until these bounds grow.
    for (int m = 0; m < 3; ++m)
        for (int sd = 0; sd < 5; ++sd)
            for (int dd = 0; dd < 5; ++dd) {
                const auto mode = M(m);
                const V argb = Sample(Depth(sd));
                // Empty until the first layout pair, ARGB to ARGB, fills it; the other eight are
                // compared with that result. An error common to all nine would pass here, so the
                // exact levels rest on the tests above.
                V reference;
                for (Layout sl : four)
                    for (Layout dl : four) {
                        const PixelFormat s = MakePixelFormat(sl, Depth(sd)), d = MakePixelFormat(dl, Depth(dd));
                        const V out = ToARGB(dl, Px(mode, s, d, InLayout(sl, argb)));
                        if (reference.empty()) reference = out;
                        EXPECT_EQ(out, reference) << ConversionName(mode, s, d);
                        // Limited to straight mode because one-channel destinations use the
                        // straight rule in legal mode too, and legal alpha can round differently:
                        // from 16w4000 to 16wFFFF, legal gives 63 x 4 = 252, while straight
                        // scaling drops a fraction.
                        if (mode == M::Straight) {
                            const PixelFormat a = MakePixelFormat(Layout::Alpha, Depth(dd));
                            EXPECT_EQ(Px(M(m), s, a, InLayout(sl, argb))[0], out[0]) << ConversionName(mode, s, a);
                        }
                    }
                V single;
                for (Layout dl : four) {
                    const PixelFormat s = MakePixelFormat(Layout::Alpha, Depth(sd)), d = MakePixelFormat(dl, Depth(dd));
                    const V out = ToARGB(dl, Px(mode, s, d, {argb[0]}));
                    if (single.empty()) single = out;
                    EXPECT_EQ(out, single) << ConversionName(mode, s, d);
                    // A one-channel source has no colour of its own, so whether filled with white
                    // or with the value, red, green and blue must be equal.
                    EXPECT_EQ(out[1], out[2]);
                    EXPECT_EQ(out[2], out[3]);
                }
            }
}

// Whole rows of 8-bit pixels limited to legal levels in their own layout, in
// place and into another buffer, at widths that leave a partial group: colour
// bytes clamp to 16..235, alpha bytes are kept.
TEST(ConvertFamilies, LegalRowsOf8BitPixelsInTheirOwnLayout) {
    struct Layout8 {
        PixelFormat format;
        // Byte index of alpha within the four-byte pixel, used below to tell kept bytes from
        // limited ones.
        int alpha;
    };
    for (const Layout8 l : {Layout8{kBGRA8, 3}, Layout8{kRGBA8, 3}, Layout8{kARGB8, 0}}) {
        for (int32_t width : {1, 3, 4, 5, 17, 64}) {
            const int32_t height = 3;
            // Eight spare bytes per row make the row length differ from width * 4, so a kernel
            // that steps by width instead of rowBytes reads and writes the wrong rows. The spare
            // bytes themselves are not compared.
            const int32_t rowBytes = width * 4 + 8;
            std::vector<uint8_t> src(size_t(rowBytes) * height), out(src.size(), 0xA5);
            // 37 is odd, so the sequence runs through all 256 byte values before it repeats, and
            // the wider buffers hold values below 16 and above 235 in every channel.
            for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11);
            // The copy has to be taken before converting: src stays untouched and serves as the
            // reference for both outputs.
            std::vector<uint8_t> inPlace = src;
            const ConvPlane sp{src.data(), rowBytes, width, height, false};
            const ConvPlane op{out.data(), rowBytes, width, height, false};
            const ConvPlane ip{inPlace.data(), rowBytes, width, height, false};
            ASSERT_TRUE(ConvertPlanes(M::Legal, l.format, l.format, sp, op));
            // Source and destination are the same plane, so each group of pixels must be read
            // before it is overwritten, the leftover pixels at the end of a row included.
            ASSERT_TRUE(ConvertPlanes(M::Legal, l.format, l.format, ip, ip));
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width * 4; ++x) {
                    const size_t at = size_t(y) * rowBytes + x;
                    const uint8_t v = src[at];
                    const uint8_t want = (x % 4) == l.alpha ? v : std::clamp<uint8_t>(v, 16, 235);
                    ASSERT_EQ(out[at], want) << PixelFormatName(l.format) << " width " << width << " byte " << x;
                    ASSERT_EQ(inPlace[at], want) << PixelFormatName(l.format) << " in place, width " << width;
                }
        }
    }
}
}  // namespace ConvertFamiliesTests

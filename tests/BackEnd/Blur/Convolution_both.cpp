// Five-point and nine-point convolution passes, the limit step and the row
// padding they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/LimitChange.h"
#include "XPlatform/Classes/PadRowEdges.h"

namespace ConvolutionTests {
namespace {

Channel L8(int v) { return FromChannel8(uint8_t(v)); }

using blurtest::TestHost;
using worldtest::At;
using worldtest::Px8;
using worldtest::Same;

TEST(KIV_SUITE(FivePointConvolution), DefaultsKeepAUniformOpaqueImage) {
    PixWorld src(9, 7), dst(9, 7);
    src.Fill(0xFF336699u);
    ApplyFivePointConvolution(nullptr, src, dst, FivePointParams{});
    EXPECT_TRUE(blurtest::SameWorlds(src, dst));
}

// One weight at a time shows which neighbour each tap reads: the row above
// and below are clamped at the first and last row, the left and right
// neighbours at the row ends.
TEST(KIV_SUITE(FivePointConvolution), NeighboursAndEdges) {
    PixWorld src(5, 4), dst(5, 4);
    worldtest::Paint(src, [](int x, int y) { return Px8(10 * x + 1, 50 * y + 2, 7, 255); });
    struct Case {
        float FivePointParams::*weight;
        int dx, dy;
    };
    for (const Case& c : {Case{&FivePointParams::weightUp, 0, -1}, Case{&FivePointParams::weightDown, 0, 1},
                          Case{&FivePointParams::weightLeft, -1, 0}, Case{&FivePointParams::weightRight, 1, 0},
                          Case{&FivePointParams::weightCentre, 0, 0}}) {
        FivePointParams params;
        params.weightUp = params.weightDown = params.weightLeft = params.weightRight = params.weightCentre = 0.0f;
        params.*c.weight = 1.0f;
        params.alphaWeighted = 0;
        ApplyFivePointConvolution(nullptr, src, dst, params);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_TRUE(Same(At(dst, x, y), At(src, std::clamp(x + c.dx, 0, 4), std::clamp(y + c.dy, 0, 3))))
                    << "x " << x << " y " << y << " dx " << c.dx << " dy " << c.dy;
    }
}

TEST(KIV_SUITE(FivePointConvolution), AlphaWeightedAveraging) {
    PixWorld src(3, 3), dst(3, 3);
    worldtest::Paint(src, [](int x, int y) { return x == 1 && y == 1 ? Px8(0, 0, 255, 255) : Px8(0, 255, 0, 0); });
    ApplyFivePointConvolution(nullptr, src, dst, FivePointParams{});
    // Centre: alpha 0.2 of white, colour red undiluted by the clear green.
    EXPECT_TRUE(Same(At(dst, 1, 1), kIs16Bit ? Pixel{0, 0, Channel(kWhite), Channel(kIs16Bit ? 6554 : 0)} : Px8(0, 0, 255, 51)));
    // A pixel whose five alphas are all 0 becomes the clear pixel.
    EXPECT_TRUE(Same(At(dst, 0, 0), Pixel{0, 0, 0, 0}));
}

TEST(KIV_SUITE(FivePointConvolution), ChannelSets) {
    PixWorld src(6, 5), dst(6, 5);
    blurtest::PaintRandom(src, 3, false);
    struct Case {
        int32_t channels;
        bool b, g, r, a;  // may change
    };
    for (const Case& c : {Case{kConvolveRGB, true, true, true, false}, Case{kConvolveRed, false, false, true, false},
                          Case{kConvolveGreen, false, true, false, false}, Case{kConvolveBlue, true, false, false, false},
                          Case{kConvolveAlpha, false, false, false, true}}) {
        FivePointParams params;
        params.channels = c.channels;
        params.alphaWeighted = 0;
        ApplyFivePointConvolution(nullptr, src, dst, params);
        bool changed[4] = {false, false, false, false};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const Pixel s = At(src, x, y), d = At(dst, x, y);
                changed[0] |= s.b != d.b;
                changed[1] |= s.g != d.g;
                changed[2] |= s.r != d.r;
                changed[3] |= s.a != d.a;
            }
        EXPECT_EQ(changed[0], c.b) << c.channels;
        EXPECT_EQ(changed[1], c.g) << c.channels;
        EXPECT_EQ(changed[2], c.r) << c.channels;
        EXPECT_EQ(changed[3], c.a) << c.channels;
    }
}

TEST(KIV_SUITE(FivePointConvolution), LimitStepCapsTheChange) {
    PixWorld src(8, 8), dst(8, 8);
    worldtest::Paint(src, [](int x, int y) { return (x + y) % 2 ? Px8(255, 255, 255, 255) : Px8(0, 0, 0, 255); });
    FivePointParams params;
    params.limit = 10.4f;  // 10 levels
    ApplyFivePointConvolution(nullptr, src, dst, params);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(std::abs(int(At(dst, x, y).b) - int(At(src, x, y).b)), int(L8(10)));
}

TEST(KIV_SUITE(FivePointConvolution), InPlaceAndBandsMatchTheSerialResult) {
    PixWorld src(31, 27), serial(31, 27), inPlace(31, 27), banded(31, 27);
    blurtest::PaintRandom(src, 12, false);
    FivePointParams params;
    params.weightCentre = 0.6f;
    params.weightUp = 0.3f;
    params.weightLeft = -0.1f;
    ApplyFivePointConvolution(nullptr, src, serial, params);
    inPlace.CopyFrom(src);
    ApplyFivePointConvolution(nullptr, inPlace, inPlace, params);
    EXPECT_TRUE(blurtest::SameWorlds(serial, inPlace));
    TestHost pooled(true);
    ApplyFivePointConvolution(&pooled, src, banded, params);
    EXPECT_TRUE(blurtest::SameWorlds(serial, banded));
}

// The float form: plain weighted sums, unrounded and unclamped, with the
// same edge rules; in place and in bands it gives the serial result.
TEST(KIV_SUITE(FivePointConvolution), FloatPlanes) {
    PixWorld world(6, 5), out(6, 5);
    Float32Map plane(5, 6), result(5, 6);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) plane.GetRow(r)[c] = 0.0f;
    plane.GetRow(0)[0] = 1.0f;
    plane.GetRow(2)[3] = 300.0f;
    FivePointParams params;
    ApplyFivePointConvolutionFloat(nullptr, plane, result, params, world, out);
    // The corner reads itself above and to the left: three of five taps.
    EXPECT_FLOAT_EQ(result.GetRow(0)[0], 0.6f);
    EXPECT_FLOAT_EQ(result.GetRow(0)[1], 0.2f);
    EXPECT_FLOAT_EQ(result.GetRow(1)[0], 0.2f);
    EXPECT_FLOAT_EQ(result.GetRow(2)[3], 60.0f);  // not clamped to any range
    EXPECT_FLOAT_EQ(result.GetRow(1)[3], 60.0f);
    EXPECT_FLOAT_EQ(result.GetRow(3)[4], 0.0f);

    params.weightCentre = 0.7f;
    params.weightLeft = -0.3f;
    Float32Map serial(5, 6), banded(5, 6), inPlace(5, 6);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) plane.GetRow(r)[c] = float((r * 7 + c * 3) % 11) - 2.5f;
    ApplyFivePointConvolutionFloat(nullptr, plane, serial, params, world, out);
    TestHost pooled(true);
    ApplyFivePointConvolutionFloat(&pooled, plane, banded, params, world, out);
    plane.CopyTo(inPlace);
    ApplyFivePointConvolutionFloat(nullptr, inPlace, inPlace, params, world, out);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(banded.GetRow(r)[c], serial.GetRow(r)[c]) << r << "," << c;
            EXPECT_EQ(inPlace.GetRow(r)[c], serial.GetRow(r)[c]) << r << "," << c;
        }
}

TEST(KIV_SUITE(NinePointConvolution), AlphaKernel) {
    PixWorld src(5, 5), dst(5, 5);
    worldtest::Paint(src, [](int x, int y) { return Px8(x * 40, y * 40, 99, x == 2 && y == 2 ? 255 : 0); });
    ApplyNinePointConvolution(nullptr, src, dst, NinePointParams{});
    // 120 / 1024 and 113 / 1024 of the impulse; colour untouched.
    EXPECT_EQ(At(dst, 2, 2).a, kIs16Bit ? 3840 : 29);
    EXPECT_EQ(At(dst, 1, 1).a, kIs16Bit ? 3616 : 28);
    EXPECT_EQ(At(dst, 0, 0).a, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(At(dst, x, y).b, At(src, x, y).b);
            EXPECT_EQ(At(dst, x, y).g, At(src, x, y).g);
        }
    // A uniform alpha stays; other channel sets leave the destination alone.
    src.Fill(0x80102030u);
    ApplyNinePointConvolution(nullptr, src, dst, NinePointParams{});
    EXPECT_TRUE(blurtest::SameWorlds(src, dst));
    dst.Fill(0x11223344u);
    NinePointParams colour;
    colour.channels = kConvolveRGB;
    ApplyNinePointConvolution(nullptr, src, dst, colour);
    EXPECT_TRUE(Same(At(dst, 3, 3), Px8(0x44, 0x33, 0x22, 0x11)));
    // Weights beyond the shift's unit clamp instead of wrapping.
    NinePointParams heavy;
    heavy.weights[4] = 4096;
    src.Fill(0xFF000000u);
    ApplyNinePointConvolution(nullptr, src, dst, heavy);
    EXPECT_EQ(At(dst, 2, 2).a, kWhite);
}

// The alpha kernel against the sums written out in 64 bits, edges
// repeated: weights that keep every sum in 32 bits (up to the last that
// does) and weights past it, on an odd size with every alpha, in place and
// into another world.
TEST(KIV_SUITE(NinePointConvolution), EveryWeightSetGivesTheSumsOfItsNeighbours) {
    constexpr int W = 37, H = 23;
    PixWorld src(W, H);
    uint32_t seed = 11;
    worldtest::Paint(src, [&seed](int x, int y) {
        seed = seed * 1103515245u + 12345u;
        return Px8(x * 7, y * 11, 3, int((seed >> 16) & 255));
    });
    if constexpr (kIs16Bit)  // alphas between the 8-bit steps too
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 3) src.GetRow(y).row[x].a = Channel((x * 977 + y * 4111) % (kWhite + 1));
    const int32_t edge = int32_t(INT32_MAX / kWhite);
    struct Case {
        int32_t weights[9];
        int32_t shift;
    };
    const Case cases[] = {
        {{113, 113, 113, 113, 120, 113, 113, 113, 113}, 10},
        {{-113, 50, 7, 300, -20, 1, 0, 5, 9}, 8},
        {{1, 1, 1, 1, edge - 8, 1, 1, 1, 1}, 20},  // the largest that stays in 32 bits
        {{1, 1, 1, 1, edge - 7, 1, 1, 1, 1}, 20},  // one past it
        {{-edge, 0, 0, 0, edge, 0, 0, 0, 3}, 31},
        {{2, 0, 0, 0, 5, 0, 0, 0, -1}, 40},
    };
    for (const Case& c : cases) {
        NinePointParams params;
        std::copy(std::begin(c.weights), std::end(c.weights), params.weights);
        params.shift = c.shift;
        PixWorld out(W, H), inPlace(W, H);
        inPlace.CopyFrom(src);
        ApplyNinePointConvolution(nullptr, src, out, params);
        ApplyNinePointConvolution(nullptr, inPlace, inPlace, params);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int64_t sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const int sx = std::clamp(x + i - 1, 0, W - 1), sy = std::clamp(y + j - 1, 0, H - 1);
                        sum += int64_t(c.weights[3 * j + i]) * At(src, sx, sy).a;
                    }
                const int32_t want = int32_t(std::clamp<int64_t>(sum >> c.shift, 0, kWhite));
                ASSERT_EQ(At(out, x, y).a, want) << x << ", " << y << " shift " << c.shift;
                ASSERT_EQ(At(inPlace, x, y).a, want) << x << ", " << y << " in place, shift " << c.shift;
                ASSERT_EQ(At(out, x, y).r, At(src, x, y).r);
            }
    }
}

TEST(KIV_SUITE(ConvolutionLimitChange), RoundsLevelsAndAppliesTheRules) {
    PixWorld unprocessed(3, 1), processed(3, 1);
    worldtest::Paint(unprocessed, [](int, int) { return Px8(100, 100, 100, 100); });
    worldtest::Paint(processed, [](int x, int) { return x == 0 ? Px8(102, 98, 103, 100) : x == 1 ? Px8(150, 50, 100, 100) : Px8(104, 96, 100, 100); });
    LimitChange(unprocessed, processed, 2.5f, 10.4f);  // threshold 3, limit 10
    if constexpr (!kIs16Bit) {
        EXPECT_TRUE(Same(At(processed, 0, 0), Px8(100, 100, 100, 100)));  // changes of up to 3 undone
        EXPECT_TRUE(Same(At(processed, 1, 0), Px8(110, 90, 100, 100)));   // reduced by 3, then limited to 10
        EXPECT_TRUE(Same(At(processed, 2, 0), Px8(101, 99, 100, 100)));   // reduced by 3
    }
    Pixel p = Px8(200, 0, 100, 100);
    ThresholdPixel(p, Px8(100, 100, 100, 100), 0);
    EXPECT_TRUE(Same(p, Px8(200, 0, 100, 100)));
}

TEST(KIV_SUITE(ConvolutionPadRowEdges), Modes) {
    const int32_t row[3] = {1, 2, 3};
    struct Case {
        int32_t mode;
        std::vector<int32_t> expected;
    };
    for (const Case& c : {Case{kPadFill, {9, 9, 1, 2, 3, 9, 9}}, Case{kPadMirror, {2, 1, 1, 2, 3, 3, 2}},
                          Case{kPadReplicate, {1, 1, 1, 2, 3, 3, 3}}, Case{kPadWrap, {2, 3, 1, 2, 3, 1, 2}},
                          Case{7, {0, 0, 1, 2, 3, 0, 0}}}) {
        std::vector<int32_t> buffer(7, 0);
        PadRowEdgesInt(3, row, 2, buffer.data(), c.mode, 9);
        EXPECT_EQ(buffer, c.expected) << "mode " << c.mode;
    }
    float fbuf[5] = {0, 0, 0, 0, 0};
    const float frow[3] = {0.5f, 0.25f, 0.125f};
    PadRowEdgesFloat(3, frow, 1, fbuf, kPadReplicate, 0.0f);
    EXPECT_EQ(fbuf[0], 0.5f);
    EXPECT_EQ(fbuf[4], 0.125f);
    // A margin wider than the row repeats its far end instead of reading past it.
    std::vector<int32_t> wide(2 + 2 * 4, -1);
    PadRowEdgesInt(2, row, 4, wide.data(), kPadMirror, 0);
    EXPECT_EQ(wide, (std::vector<int32_t>{2, 2, 2, 1, 1, 2, 2, 1, 1, 1}));
}

}  // namespace
}  // namespace ConvolutionTests

// "KIV Kaleida": folds, the reflection, the documented outputs and bands.
#include <gtest/gtest.h>

#include "effects/stylize/Kaleida.h"
#include "effects/stylize/StylizeTestSupport.h"

KIV_BEGIN_DEPTH
namespace {

using namespace KaleidaFilterNS;

TEST(KIV_SUITE(Kaleida), FoldsOfTheStyles) {
    const struct {
        int32_t style;
        float a, b, fa, fb;
    } cases[] = {
        {kUnfold, -3, -4, 3, 4},     {kWheel, -3, -4, 3, 4},      {kWheel, -3, 4, 4, 3},
        {kWheel, 3, -4, 4, 3},       {kWheel, 3, 4, 3, 4},        {kFishHead, -3, -4, 4, 3},
        {kFishHead, -3, 4, 4, 3},    {kFishHead, 3, -4, 3, 4},    {kCanMeas, -3, -4, 4, 3},
        {kCanMeas, -3, 4, 3, 4},     {kCanMeas, 3, -4, 4, 3},     {kFlipFlop, -3, -4, 3, 6},
        {kFlower, -3, 4, 3, 4},      {kFlower, 5, -1, 1, 5},      {kDiaCross, -3, -4, 3, 4},
        {kDiaCross, 4, -1, -1, 4},   {kFlipper, -3, -4, 3, 4},    {kFlipper, -3, 4, 7, 4},
        {kWeb, 3, -4, -4, 3},        {kWeb, -5, 1, 5, 1},
    };
    for (const auto& c : cases) {
        KaleidaTile t;
        t.style = c.style;
        t.cell = 20;
        t.halfCell = 10;
        float a = c.a, b = c.b;
        t.Fold(a, b);
        EXPECT_FLOAT_EQ(a, c.fa) << c.style << " " << c.a << " " << c.b;
        EXPECT_FLOAT_EQ(b, c.fb) << c.style << " " << c.a << " " << c.b;
    }
    // Starlish: within 22.5 degrees of an axis kept, else turned by 45.
    KaleidaTile s;
    s.style = kStarlish;
    float a = 1, b = 1;
    s.Fold(a, b);
    EXPECT_NEAR(a, 0.0f, 1e-6f);
    EXPECT_NEAR(b, 1.41421356f, 1e-5f);
}

TEST(KIV_SUITE(Kaleida), ReflectionIntoThePlane) {
    EXPECT_FLOAT_EQ(ReflectInto(5, 9), 5);
    EXPECT_FLOAT_EQ(ReflectInto(11, 9), 7);
    EXPECT_FLOAT_EQ(ReflectInto(-2, 9), 2);
    EXPECT_FLOAT_EQ(ReflectInto(20, 9), 2);
    // A one-pixel plane: every coordinate is 0.
    EXPECT_FLOAT_EQ(ReflectInto(37.5f, 0), 0);
}

struct KIV_SUITE(KaleidaRun) : ::testing::Test {
    KaleidaFilter describes;
};

TEST_F(KIV_SUITE(KaleidaRun), UndistortHundredCopiesAndTileMixZeroIsTileOne) {
    PixWorld in = OpaqueRamp(64, 40);
    EXPECT_EQ(Differences(RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{KaleidaFilterNS::kUndistortId, 100}}, in), in), 0);
    const PixWorld mix = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {}, in);
    const PixWorld one = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile1, true}}, in);
    EXPECT_EQ(Differences(mix, one), 0);
    const PixWorld hundred = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kTileMixId, 100}}, in);
    const PixWorld two = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile2, true}}, in);
    EXPECT_EQ(Differences(hundred, two), 0);
    EXPECT_GT(Differences(one, two), 0);
}

TEST_F(KIV_SUITE(KaleidaRun), UnfoldOfTheWholeFrameMirrorsTheUpperLeftQuarter) {
    // Size 100, centred: pixel (x, y) of the right half shows the mirror of
    // the left half about the centre.
    PixWorld in = OpaqueRamp(40, 40);
    const PixWorld out = RunStylize<KaleidaRenderer>(
        kKaleidaFilterId, {{kOutputId, kTile1, true}, {kStyleId, kUnfold, true}, {kSizeId, 100}}, in);
    for (int32_t y = 0; y < 40; y += 3)
        for (int32_t x = 0; x < 20; x += 3) {
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(out, 39 - x, y)) << x << ", " << y;
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(out, x, 39 - y)) << x << ", " << y;
        }
}

TEST_F(KIV_SUITE(KaleidaRun), SingleTileLeavesEverythingButTheMiddleCellClear) {
    PixWorld in = OpaqueRamp(60, 40);
    const PixWorld out = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kSingleTile1, true}}, in);
    // Size 20: a cell of 12 pixels, 24..35 x 14..25.
    EXPECT_EQ(PixelAt(out, 2, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(out, 30, 20).a, Channel(kWhite));
    EXPECT_EQ(ClearPixels(out), 60 * 40 - 12 * 12);
}

TEST_F(KIV_SUITE(KaleidaRun), StarStylesAgreeWithTheirWedgeCount) {
    PixWorld in = OpaqueRamp(50, 50);
    const PixWorld five = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kStyleId, kFivePointStar, true}}, in);
    const PixWorld variable = RunStylize<KaleidaRenderer>(
        kKaleidaFilterId, {{kStyleId, kVariableStar, true}, {kStarCountId, 10}}, in);
    EXPECT_EQ(Differences(five, variable), 0);
}

TEST_F(KIV_SUITE(KaleidaRun), OverSourceMarksAndTints) {
    PixWorld in = OpaqueRamp(60, 40);
    const PixWorld out = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile1OverSource, true}}, in);
    int32_t red = 0, kept = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            red += PixelAt(out, x, y) == (Pixel{0, 0, Channel(kWhite), Channel(kWhite)});
            kept += PixelAt(out, x, y) == PixelAt(in, x, y);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(kept, 0);
    EXPECT_LT(red + kept, 60 * 40);
}

TEST_F(KIV_SUITE(KaleidaRun), OneBandEqualsManyBands) {
    PixWorld in = OpaqueRamp(90, 70);
    for (int32_t output : {kTileMix, kTile1OverSource, kTile2OverOutput, kSingleTile2})
        for (bool hq : {false, true}) {
            const std::initializer_list<DistortValue> v = {{kOutputId, float(output), true}, {kTileMixId, 40},
                                                           {kRotationId, 30}, {kStyleId, kVariableStar, true}};
            EXPECT_EQ(Differences(RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {true, hq}),
                                  RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {false, hq})),
                      0)
                << output << " " << hq;
        }
}

}  // namespace
KIV_END_DEPTH

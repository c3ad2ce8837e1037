// Limited-difference mixing at 8 bits.
#include <gtest/gtest.h>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/LimitedDifference.h"

namespace LimitedDifferenceTests {
using namespace comptest;

namespace {

TEST(LimitedDifference, LimitsFromToleranceAndSoftness) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld d = Solid(1, 1, Px(0, 0, 0, 255));
    struct Case {
        float tolerance, softness;
        bool sum;
        int tol, limit;
    } cases[] = {{10.0f, 1.0f, false, 10, 11}, {10.0f, 0.5f, false, 10, 20}, {10.4f, 2.0f, false, 10, 11},
                 {10.5f, 0.5f, false, 11, 21}, {10.0f, 0.5f, true, 30, 60},   {10.0f, 0.001f, false, 10, 6376}};
    for (const Case& c : cases) {
        MixPixMapsTDSRenderer r(w, d, c.tolerance, c.softness, c.sum, nullptr);
        EXPECT_EQ(r.GetTolerance(), c.tol) << c.tolerance << " " << c.softness;
        EXPECT_EQ(r.GetLimit(), c.limit) << c.tolerance << " " << c.softness;
    }
}

TEST(LimitedDifference, ChannelAndSumRules) {
    EXPECT_EQ(LimitChannel(105, 100, 10, 20), 105);
    EXPECT_EQ(LimitChannel(110, 100, 10, 20), 110);
    EXPECT_EQ(LimitChannel(115, 100, 10, 20), 105);
    EXPECT_EQ(LimitChannel(85, 100, 10, 20), 95);
    EXPECT_EQ(LimitChannel(120, 100, 10, 20), 100);
    EXPECT_EQ(LimitChannel(0, 100, 10, 20), 100);
    // Sum 30 between 10 and 60: h = floor((30 / 50) x (10 / 30) x 256 + 0.5) = 51.
    Pixel d = Px(110, 110, 110, 7);
    LimitPixelSum(d, Px(100, 100, 100, 200), 10, 60);
    EXPECT_EQ(Str(d), Str(Px(101, 101, 101, 7)));
    // Beyond the limit the source replaces the whole pixel, alpha included.
    d = Px(200, 110, 110, 7);
    LimitPixelSum(d, Px(100, 100, 100, 200), 10, 60);
    EXPECT_EQ(Str(d), Str(Px(100, 100, 100, 200)));
}

TEST(LimitedDifference, MixPixMaps) {
    const XGWorld source = MakeWorld(4, 1, [](int32_t x, int32_t) { return Px(100, 100, 100, 50 + x); });
    XGWorld dst = MakeWorld(4, 1, [](int32_t x, int32_t) {
        const Pixel p[4] = {Px(9, 9, 9, 0), Px(105, 130, 100, 255), Px(130, 130, 130, 128), Px(100, 100, 100, 255)};
        return p[x];
    });
    MixPixMaps(source, dst, 10.0f, 1.0f, false, nullptr);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(At(source, 0, 0)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(105, 100, 100, 51)));
    // Snapped to the source, then half alpha pulls nothing further.
    EXPECT_EQ(Str(At(dst, 2, 0)), Str(Px(100, 100, 100, 52)));
    // Tolerance 0: a copy of the source.
    XGWorld copy = Solid(4, 1, Px(1, 2, 3, 4));
    MixPixMaps(source, copy, 0.0f, 1.0f, false, nullptr);
    EXPECT_EQ(Bytes(copy), Bytes(source));
}

TEST(LimitedDifference, BandedMatchesOneBand) {
    auto run = [](int32_t processors, bool sum) {
        SetProcessorCountOverride(processors);
        const XGWorld source = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 11); });
        XGWorld dst = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 12); }, true);
        MixPixMaps(source, dst, 40.0f, 0.3f, sum, nullptr);
        SetProcessorCountOverride(0);
        return Bytes(dst);
    };
    EXPECT_EQ(run(7, false), run(1, false));
    EXPECT_EQ(run(7, true), run(1, true));
}

}  // namespace
}  // namespace LimitedDifferenceTests

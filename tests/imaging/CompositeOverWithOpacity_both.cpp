// The coverage "over" at the scale of each build.
#include <gtest/gtest.h>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/CompositeOverWithOpacity.h"

namespace CompositeOverWithOpacityTests {
using namespace comptest;

namespace {

constexpr int32_t kHalf = kIs16Bit ? 0x4000 : 128;

TEST(KIV_SUITE(CompositeOverWithOpacityDepth), HalfCoverageOverHalfAlphaGivesThreeQuarters) {
    // 16 bits: 0x4000 + (0x4000 x 0x4000 >> 15) = 0x6000; 8 bits: 128 + 63.
    Pixel d = Px(0, 0, 0, kHalf);
    CompositeOverWithOpacity(d, Px(kWhite, 0, kWhite, 0), kHalf);
    EXPECT_EQ(d.a, kIs16Bit ? 0x6000 : 191);
    // Colour: the coverage-weighted mean, 2/3 of white (0x5555 exactly at 16
    // bits; 32640 / 191 = 170.9 at 8).
    EXPECT_EQ(d.b, kIs16Bit ? 0x5555 : 170);
    EXPECT_EQ(d.r, d.b);
    EXPECT_EQ(d.g, 0);
}

TEST(KIV_SUITE(CompositeOverWithOpacityDepth), EndsOfTheCoverageScale) {
    const Pixel src = Px8(10, 20, 30, 40);
    Pixel d = Px8(1, 2, 3, 4);
    CompositeOverWithOpacity(d, src, 0);
    EXPECT_EQ(Str(d), Str(Px8(1, 2, 3, 4)));
    CompositeOverWithOpacity(d, src, kWhite);
    EXPECT_EQ(Str(d), Str(src));
    // Coverage on a transparent pixel becomes its alpha; on an opaque one the
    // colour moves part of the way and the alpha stays white.
    Pixel clear = Px(7, 7, 7, 0);
    CompositeOverWithOpacity(clear, src, kHalf);
    EXPECT_EQ(Str(clear), Str(Px(src.b, src.g, src.r, kHalf)));
    Pixel opaque = Px(0, 0, 0, kWhite);
    CompositeOverWithOpacity(opaque, Px(kWhite, kWhite, kWhite, 0), kHalf);
    EXPECT_EQ(Str(opaque), Str(Px(kWhite / 2, kWhite / 2, kWhite / 2, kWhite)));
}

}  // namespace
}  // namespace CompositeOverWithOpacityTests

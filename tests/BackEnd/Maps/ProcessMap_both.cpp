// Process and float maps at this build's depth: weights stay on 0..1024 and
// float maps on their unit or byte ranges whatever the channel width.
#include <gtest/gtest.h>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/MapTestUtil.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"

using namespace worldtest;
using namespace maptest;

namespace {
// Rounded down, so it is 127 when white is 255.
constexpr int kHalf = kWhite / 2;
}

// Row 0 of the world supplies full, empty and middle red values; the two ends must convert
// exactly, while the middle may be off by rounding.
TEST(KIV_SUITE(ProcessMapDepth), ChannelsMapToTheWeightScale) {
    ChannelProcessMap map(1, 3, false, true);
    EXPECT_EQ(map.ChannelToWeight(kWhite), 1024);
    EXPECT_EQ(map.ChannelToWeight(0), 0);
    EXPECT_EQ(map.WeightToChannel(1024), kWhite);
    EXPECT_EQ(map.WeightToChannel(0), 0);
    XGWorld world(3, 1);
    At(world, 0, 0) = Px(0, 0, kWhite, kWhite);
    At(world, 1, 0) = Px(0, 0, 0, kWhite);
    At(world, 2, 0) = Px8(0, 0, 128, 255);
    map.BuildFromChannel(world, kMapChannelRed);
    EXPECT_EQ(map.GetRow(0)[0], 1024);
    EXPECT_EQ(map.GetRow(0)[1], 0);
    // 128 x 1024 / 255 is 514; the tolerance covers the step from the 8-bit value to this depth.
    EXPECT_NEAR(map.GetRow(0)[2], 514, 2);
    map.Fill(512);
    map.WriteToAlpha(world);
    // In 8 bits weight 512 rounds up to 128 while kHalf is 127, hence the tolerance of 1.
    EXPECT_NEAR(At(world, 0, 0).a, kHalf, kIs16Bit ? 0 : 1);
    map.GetRow(0)[1] = 1024;
    map.WriteToAlpha(world);
    EXPECT_EQ(At(world, 1, 0).a, kWhite);
}

TEST(KIV_SUITE(ProcessMapDepth), MixesAtThisDepth) {
    XGWorld source(2, 1), rendered(2, 1);
    const Pixel src = Px(kWhite, 0, kHalf, kWhite);
    const Pixel out = Px(0, kWhite, kHalf, kWhite);
    ChannelProcessMap map(1, 2, false, true);
    // The mixes write their result into the rendered world, so each case has to start from fresh
    // pixels.
    auto reset = [&] {
        At(source, 0, 0) = At(source, 1, 0) = src;
        At(rendered, 0, 0) = At(rendered, 1, 0) = out;
    };
    map.Fill(0);
    reset();
    map.ApplyMixMP(source, rendered, 0);
    EXPECT_TRUE(Same(At(rendered, 0, 0), src));
    map.Fill(1024);
    reset();
    map.ApplyMix(source, rendered, 0);
    EXPECT_TRUE(Same(At(rendered, 1, 0), out));
    map.Fill(512);
    reset();
    map.ApplyMixMP(source, rendered, 0);
    EXPECT_TRUE(Same(At(rendered, 0, 0), Px(kHalf, kHalf, kHalf, kWhite)));
    // Over-driven mixes clamp to this depth's white.
    map.Fill(1024);
    reset();
    // The weight grows to 1.25, so blue would reach -0.25 of white and green 1.25 of white; they
    // stop at 0 and white.
    map.ApplyMixMP(source, rendered, -64);
    EXPECT_TRUE(Same(At(rendered, 0, 0), Px(0, kWhite, kHalf, kWhite)));

    XGWorld masked(2, 1);
    CopyThroughProcessMap(&map, source, masked);
    EXPECT_EQ(At(masked, 0, 0).a, kWhite);
    map.Fill(512);
    CopyThroughProcessMap(&map, source, masked);
    // The weight scales alpha with a shift, so a half map cuts the fraction: 255 x 512 >> 10 =
    // 127.
    EXPECT_EQ(At(masked, 0, 0).a, (kWhite * 512) >> 10);
}

TEST(KIV_SUITE(ProcessMapDepth), FloatMapsKeepTheirRanges) {
    XGWorld world(2, 1);
    At(world, 0, 0) = Px(kWhite, kWhite, kWhite, kWhite);
    At(world, 1, 0) = Px(0, 0, 0, kWhite);
    // Luma is stored as 0 to 255 even where the world's white is larger.
    Float32Map bytes(world, kFloatMapLuma, false, 0, false);
    EXPECT_EQ(bytes.GetRow(0)[0], 255.0f);
    EXPECT_EQ(bytes.GetRow(0)[1], 0.0f);
    Float32Map unit(1, 2);
    unit.GetRow(0)[0] = 1.0f;
    unit.GetRow(0)[1] = 0.5f;
    unit.WriteGrey(world);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(kWhite, kWhite, kWhite, kWhite)));
    // 0.5 x 255 = 127.5 is truncated to 127 before it is widened to this depth.
    EXPECT_TRUE(Same(At(world, 1, 0), Px8(127, 127, 127, 255)));
}

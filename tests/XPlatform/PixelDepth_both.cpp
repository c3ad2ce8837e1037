/*
 * Checks white, the product shift, the pixel size and channel clamping against the values of
 * whichever depth this build selects.
 */
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixelDepth.h"

TEST(KIV_SUITE(PixelDepth), WhiteShiftAndPixelOfThisBuild) {
    if constexpr (kIs16Bit) {
        EXPECT_EQ(kWhite, 0x8000);
        EXPECT_EQ(kProductShift, 15);
        EXPECT_EQ(sizeof(Pixel), 8u);
        EXPECT_STREQ(DepthBuildName(), "16-bit");
    } else {
        EXPECT_EQ(kWhite, 255);
        // At this depth 255 * 255 = 65025, and 65025 >> 8 = 254, so the white product check below
        // has to allow one step.
        EXPECT_EQ(kProductShift, 8);
        EXPECT_EQ(sizeof(Pixel), 4u);
        EXPECT_STREQ(DepthBuildName(), "8-bit");
    }
    // White times white shifted by the product shift stays white (within one step).
    EXPECT_NEAR((kWhite * kWhite) >> kProductShift, kWhite, 1);
    EXPECT_EQ(ClampChannel(-5), 0);
    EXPECT_EQ(ClampChannel(kWhite + 100), kWhite);
    EXPECT_EQ(ToChannel8(FromChannel8(255)), 255);
    EXPECT_EQ(ToChannel8(FromChannel8(0)), 0);
}

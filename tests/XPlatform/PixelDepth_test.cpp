/*
 * Links the 8-bit and 16-bit builds into one program, checks that their same-named functions stay
 * separate, and tests channel conversion between the two depths.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "XPlatform/Classes/PixelDepth.h"

namespace d16 {
const char* DepthBuildName();
}

TEST(PixelDepth, BothBuildsLinkIntoOneProgramAsDistinctEntities) {
    EXPECT_STREQ(d8::DepthBuildName(), "8-bit");
    EXPECT_STREQ(d16::DepthBuildName(), "16-bit");
    // Different addresses prove two functions exist, so neither build's definition replaced the
    // other at link time.
    EXPECT_NE(reinterpret_cast<const void*>(&d8::DepthBuildName),
              reinterpret_cast<const void*>(&d16::DepthBuildName));
}

TEST(PixelDepth, WidenAndNarrowChannels) {
    struct Case { uint8_t c8; uint16_t c16; };
    // widen: 255 -> 0x8000 exactly, else (c * 257) >> 1
    for (const Case& k : {Case{0, 0}, Case{1, 128}, Case{128, 16448}, Case{254, 32639}, Case{255, 0x8000}}) {
        // For example, 128 * 257 = 32896, and half of that is 16448.
        EXPECT_EQ(kivdepth::Widen8To16(k.c8), k.c16) << int(k.c8);
    }
    // narrow: at or above white -> 255, else c >> 7
    EXPECT_EQ(kivdepth::Narrow16To8(0x8000), 255);
    EXPECT_EQ(kivdepth::Narrow16To8(0xFFFF), 255);
    EXPECT_EQ(kivdepth::Narrow16To8(0x7FFF), 255);  // 0x7FFF >> 7 = 255
    // 0x7F7F is 32639, the widened form of 254; the shift drops the remainder.
    EXPECT_EQ(kivdepth::Narrow16To8(0x7F7F), 254);
    EXPECT_EQ(kivdepth::Narrow16To8(16448), 128);
    EXPECT_EQ(kivdepth::Narrow16To8(127), 0);
    // every 8-bit value survives a round trip
    for (int c = 0; c < 256; ++c) EXPECT_EQ(kivdepth::Narrow16To8(kivdepth::Widen8To16(uint8_t(c))), c);
}

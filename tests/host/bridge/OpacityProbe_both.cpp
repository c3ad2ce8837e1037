// The opacity probe of input frames, including frames too small to hold the
// probe position.
#include <gtest/gtest.h>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "host/bridge/OpacityProbe.h"

TEST(KIV_SUITE(HostImageProbe), ReadsPixelTenTen) {
    PixWorld world(20, 20);
    world.Fill(0xFF000000);
    EXPECT_TRUE(IsProbePixelOpaque(world));
    world.GetRow(10).row[10].a = 0;
    EXPECT_FALSE(IsProbePixelOpaque(world));
    world.GetRow(10).row[10].a = Channel(kWhite);
    world.GetRow(0).row[0].a = 0;
    EXPECT_TRUE(IsProbePixelOpaque(world));
}

// Smaller frames are probed at their last column and row; nothing outside
// the frame is read.
TEST(KIV_SUITE(HostImageProbe), SmallFrames) {
    struct Case {
        int32_t width, height, x, y;
    };
    const Case cases[] = {{1, 1, 0, 0}, {5, 20, 4, 10}, {20, 3, 10, 2}, {11, 11, 10, 10}};
    for (const Case& c : cases) {
        PixWorld world(c.width, c.height);
        world.Fill(0xFF000000);
        EXPECT_TRUE(IsProbePixelOpaque(world)) << c.width << "x" << c.height;
        world.GetRow(c.y).row[c.x].a = 0;
        EXPECT_FALSE(IsProbePixelOpaque(world)) << c.width << "x" << c.height;
    }
    // No pixels: nothing to make opaque.
    XIImageNative empty(kWorldBitDepth, 0, 0);
    EXPECT_TRUE(IsProbePixelOpaque(empty));
}

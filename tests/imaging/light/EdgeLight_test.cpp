// The edge light's strength and its mix with the spot's light, and the gel
// luminance.
#include <gtest/gtest.h>

#include "imaging/light/EdgeLight.h"

namespace {

TEST(EdgeLight, StrengthAndSwitch) {
    EXPECT_FALSE(EdgeLight(nullptr, 100).IsEnabled());
    EdgeLightParams p;
    p.strength = 10.0f;
    p.widthFactor = 5.0f;
    EXPECT_FALSE(EdgeLight(&p, 100).IsEnabled());  // combine mode 0
    p.combineMode = 1;
    const EdgeLight e(&p, 100);
    EXPECT_TRUE(e.IsEnabled());
    EXPECT_EQ(e.GetIntensity(), 30);  // (5 x 40 / 100 + 1) x 10
    EXPECT_FLOAT_EQ(e.GetFraction(), 30.0f / 128.0f);
    p.strength = 0.0f;
    EXPECT_EQ(EdgeLight(&p, 100).GetIntensity(), 0);
}

TEST(EdgeLight, CombineRowMixesByWeight) {
    EdgeLightParams p;
    p.strength = 1.0f;
    p.colour = {200, 100, 0, 255};
    const Pixel32 light{0, 50, 250, 255};
    for (int mode : {1, 2}) {
        p.combineMode = mode;
        const EdgeLight e(&p, 64);
        uint32_t values[4] = {100, 0, 300, 100};
        const uint32_t edges[4] = {0, 40, 100, 100};
        Pixel32 colours[4] = {{1, 1, 1, 9}, {1, 1, 1, 9}, {1, 1, 1, 9}, {1, 1, 1, 9}};
        e.CombineRow(values, light, edges, colours, 0, 4);
        // No edge: the light's colour, value kept.
        EXPECT_EQ(values[0], 100u);
        EXPECT_EQ(colours[0].r, 250);
        // No light: the edge's colour and value.
        EXPECT_EQ(values[1], 40u);
        EXPECT_EQ(colours[1].b, 200);
        EXPECT_EQ(colours[1].a, 255);
        if (mode == 1) {
            // 300 + 100: blue (300 x 0 + 100 x 200) / 400 = 50, green
            // (300 x 50 + 100 x 100) / 400 = 62, red 300 x 250 / 400 = 187.
            EXPECT_EQ(values[2], 400u);
            EXPECT_EQ(colours[2].b, 50);
            EXPECT_EQ(colours[2].g, 62);
            EXPECT_EQ(colours[2].r, 187);
            EXPECT_EQ(colours[2].a, 9);
            EXPECT_EQ(values[3], 200u);
        } else {
            // The edge lowers the light first: 200 + 100.
            EXPECT_EQ(values[2], 300u);
            EXPECT_EQ(colours[2].b, 66);
            // Lowered to 0: the edge alone.
            EXPECT_EQ(values[3], 100u);
            EXPECT_EQ(colours[3].b, 200);
        }
    }
}

TEST(EdgeLight, GelLuminance) {
    EXPECT_EQ(GelLuminance({255, 255, 255, 255}), 65280u);
    EXPECT_EQ(GelLuminance({0, 0, 255, 255}), 77u * 255u);
    // Half alpha: ((128 x 65280) >> 8) x 32897 >> 15 = 32768.
    EXPECT_EQ(GelLuminance({255, 255, 255, 128}), 32768u);
    EXPECT_EQ(GelLuminance({255, 255, 255, 0}), 0u);
}

}  // namespace

#include <gtest/gtest.h>

#include "helpers/AlphaEdge.h"

namespace {

TEST(AlphaEdge, SoftenedMapCurves) {
    // Softness 0: radius 0, g 0, h 100, m 0.06, o 127.
    SoftenedMapCurve c = SoftenedMapCurveOf(0, 1);
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_NEAR(c.black, 7.62f, 1e-4f);
    EXPECT_NEAR(c.white, 247.32f, 1e-4f);
    // Softness 4 (e = 2): g 90, h = 35 - 25/9, o 217; radius scaled by the render.
    c = SoftenedMapCurveOf(4, 0.5f);
    EXPECT_EQ(c.radius, 1.0f);
    const float m = 1.0f - (35.0f - 25.0f / 9.0f - 6.0f) * 0.01f;
    EXPECT_NEAR(c.black, m * 217.0f, 1e-3f);
    EXPECT_NEAR(c.white, 255.0f - 38.0f * m, 1e-3f);
    // A negative softness pushes the edge out: o = 127 - g.
    c = SoftenedMapCurveOf(-30, 1);
    EXPECT_NEAR(c.black, (1.0f - 0.04f) * 37.0f, 1e-3f);
    // Clamped levels shift the curve by the percentages.
    c = SoftenedMapCurveOf(0, 1, true, 10, 90);
    EXPECT_NEAR(c.black, 25.5f + 7.62f, 1e-3f);
    EXPECT_NEAR(c.white, 229.5f - (229.5f - 127.0f) * 0.06f, 1e-3f);
    EXPECT_EQ(SoftenedMapCurveOf(0, 1, true, 0, 100).black, SoftenedMapCurveOf(0, 1).black);
}

}  // namespace

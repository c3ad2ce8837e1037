/*
 * Checks two geometry helpers: a row-major 3 x 3 rotation matrix built from angles in degrees, and
 * the split of a time into frame start and position within the frame.
 */
#include <gtest/gtest.h>

#include "helpers/ParticleGeometry.h"

namespace ParticleGeometryTests {
namespace {

TEST(ParticleGeometry, RotationMatrixFromAngles) {
    RotationMatrix m;
    RotationMatrixFromAngles(m, 0, 0, 0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m[i], identity[i]) << i;
    RotationMatrixFromAngles(m, 0, 0, 90);
    // The cosine of 90 degrees is not exactly 0 in double precision, hence the tolerance.
    EXPECT_NEAR(m[0], 0, 1e-15);
    EXPECT_NEAR(m[1], -1, 1e-15);
    EXPECT_NEAR(m[3], 1, 1e-15);
    EXPECT_NEAR(m[4], 0, 1e-15);
    // About x: the y axis turns towards -z (m12 = -sin).
    RotationMatrixFromAngles(m, 90, 0, 0);
    EXPECT_NEAR(m[5], -1, 1e-15);
    EXPECT_NEAR(m[7], 1, 1e-15);
}

TEST(ParticleGeometry, ShutterTiming) {
    ShutterTiming t;
    // 2500 in frames of 1000 starts at 2000 and is 500, or half a frame, in; 0x8000 / 65536 gives
    // shutter 0.5.
    ComputeShutterTiming(t, {2500, 1000, 30000, 0x8000}, 1000);
    EXPECT_EQ(t.frameStart, 2000);
    EXPECT_EQ(t.offset, 500);
    EXPECT_DOUBLE_EQ(t.fraction, 0.5);
    EXPECT_DOUBLE_EQ(t.shutter, 0.5);
    EXPECT_EQ(t.timeScale, 30000);
    ComputeShutterTiming(t, {3000, 1000, 30000, 0}, 1000);
    EXPECT_EQ(t.frameStart, 3000);
    EXPECT_DOUBLE_EQ(t.fraction, 0);
    // A frame length of 0 must not be divided by: the time itself becomes the frame start.
    ComputeShutterTiming(t, {3000, 1000, 30000, 0}, 0);
    EXPECT_EQ(t.frameStart, 3000);
    EXPECT_DOUBLE_EQ(t.fraction, 0);
}

}  // namespace
}  // namespace ParticleGeometryTests

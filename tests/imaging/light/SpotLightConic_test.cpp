// The cone of a plane-mode spot light: a cone straight down cuts a circle
// centred on the light's foot, a far edge past the horizon gives the
// hyperbola, and the table sine interpolates between whole degrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "imaging/ChooserWeights.h"
#include "imaging/light/SpotLightConic.h"

namespace SpotLightConicTests {
namespace {


TEST(SpotLightConic, SineDegreesFollowsTheTable) {
    EXPECT_EQ(SineDegrees(0.0f), 0.0f);
    EXPECT_EQ(SineDegrees(90.0f), 1.0f);
    EXPECT_EQ(SineDegrees(450.0f), 1.0f);
    EXPECT_NEAR(SineDegrees(30.5f), std::sin(30.5 * M_PI / 180.0), 2e-4);
    EXPECT_NEAR(SineDegrees(-30.0f), -0.5f, 1e-4);
    EXPECT_NEAR(SineDegrees(-40000.0f), std::sin((360.0 - std::fmod(40000.0, 360.0) - 0.01) * M_PI / 180.0), 2e-4);
}

TEST(SpotLightConic, StraightDownLightsACircleRoundItsFoot) {
    // Height 100, cone half-angle atan(0.2): a circle of radius 20 round
    // (50, 50).
    const float cone = 2.0f * std::atan(0.2f);
    SpotLightConic c(100, 100, false, {50.0f, 50.0f}, {50.0f, 50.0f}, 100.0f, cone, false, false, false);
    EXPECT_EQ(c.Shape(), 0);
    EXPECT_NEAR(c.Centre().y, 50.0f, 1e-4);
    EXPECT_NEAR(c.Centre().x, 50.0f, 1e-4);
    EXPECT_NEAR(c.SemiAxisA(), 20.0f, 1e-3);
    EXPECT_NEAR(c.SemiAxisB(), 20.0f, 1e-3);
    EXPECT_NEAR(c.Tilt(), 0.0f, 1e-6);
    EXPECT_NEAR(c.Axis()[2], 1.0f, 1e-6);
    // Row 40: x = 50 -+ sqrt(300) = 32.68 .. 67.32.
    ASSERT_TRUE(c.IsLit(40));
    EXPECT_EQ(c.First(40), 32);
    EXPECT_EQ(c.Last(40), 68);
    ASSERT_TRUE(c.IsLit(50));
    EXPECT_GE(c.First(50), 29);
    EXPECT_LE(c.First(50), 30);
    EXPECT_GE(c.Last(50), 70);
    EXPECT_LE(c.Last(50), 71);
    EXPECT_FALSE(c.IsLit(25));
    EXPECT_FALSE(c.IsLit(75));
    EXPECT_FALSE(c.IsLit(0));
    // 3-D mode keeps the angles and no span.
    SpotLightConic d(100, 100, false, {50.0f, 50.0f}, {50.0f, 50.0f}, 100.0f, cone, false, false, true);
    EXPECT_FALSE(d.IsLit(50));
}

TEST(SpotLightConic, TiltedConeStretchesTheEllipseTowardsTheTarget) {
    // Aimed along +x: the lit patch lies ahead of the foot and is longer
    // along x than across.
    SpotLightConic c(100, 200, false, {50.0f, 20.0f}, {50.0f, 80.0f}, 60.0f, 0.5f, false, false, false);
    EXPECT_EQ(c.Shape(), 0);
    EXPECT_NEAR(c.Phi(), 0.0f, 1e-6);
    EXPECT_GT(c.Centre().x, 20.0f);
    EXPECT_NEAR(c.Centre().y, 50.0f, 1e-4);
    EXPECT_GT(c.SemiAxisA(), c.SemiAxisB());
    ASSERT_TRUE(c.IsLit(50));
    EXPECT_GT(c.First(50), 20);
    EXPECT_LT(c.First(50), 80);
    EXPECT_GT(c.Last(50), 80);
    EXPECT_FALSE(c.IsLit(0));
}

TEST(SpotLightConic, FarEdgePastTheHorizonGivesTheHyperbola) {
    // A low light aimed far: with the open cone the far edge passes the
    // horizon, the cut is a hyperbola, and the row through the light's foot
    // is lit.
    SpotLightConic open(100, 100, false, {50.0f, 10.0f}, {50.0f, 60.0f}, 20.0f, 1.0f, false, true, false);
    EXPECT_EQ(open.Shape(), 2);
    ASSERT_TRUE(open.IsLit(50));
    EXPECT_EQ(open.Last(50), 100);
    // Closed, the far edge stops short of the horizon: an ellipse.
    SpotLightConic closed(100, 100, false, {50.0f, 10.0f}, {50.0f, 60.0f}, 20.0f, 1.0f, false, false, false);
    EXPECT_EQ(closed.Shape(), 0);
}

TEST(SpotLightPlane, PointLightFallsWithDistance) {
    // Height 10: M = 2560, height2 = 40^2, heightFixed = 2560.
    const PlaneHeight h = PlaneHeightTerms(10.0f);
    EXPECT_EQ(h.height2, 1600u);
    EXPECT_EQ(h.heightFixed, 2560u);
    // Under the light: incidence 65536, value 2 x intensity.
    EXPECT_EQ(PlanePointLight(0, h.height2, 0, h.heightFixed, 128, 65536), 256u);
    // Ten pixels away: g = isqrt(3200) << 6 = 3584, inc = 2560 x 65536 /
    // 3584 = 46811, (46811 x 128) >> 15 = 182; half the cone factor halves it.
    EXPECT_EQ(PlanePointLight(1600, h.height2, 0, h.heightFixed, 128, 65536), 182u);
    EXPECT_EQ(PlanePointLight(0, h.height2, 1600, h.heightFixed, 128, 32768), 91u);
    // The factor is capped at 65536 and the light at 65535.
    EXPECT_EQ(PlanePointLight(0, h.height2, 0, h.heightFixed, 128, 99999), 256u);
    EXPECT_EQ(PlanePointLight(0, h.height2, 0, h.heightFixed, 40000, 65536), 65535u);
    // Far away the wider integer forms agree with the exact quotient.
    for (uint32_t d : {300000u, 4000000u, 60000000u}) {
        const uint32_t g = IntegerSquareRoot(d + h.height2) << 6;
        const double exact = double(h.heightFixed) * 65536.0 / g * 128 / 32768;
        EXPECT_NEAR(double(PlanePointLight(d, h.height2, 0, h.heightFixed, 128, 65536)), exact, 1.0) << d;
    }
}

TEST(SpotLightPlane, DistanceRootIsExactAroundEverySquare) {
    // The light's distance takes the truncated double square root; it must
    // agree with the bit-pair integer root at and beside every square.
    const PlaneHeight h = PlaneHeightTerms(1.0f / 256.0f);  // height2 1, heightFixed 1
    for (uint64_t k = 1; k < 46341; ++k)
        for (const uint64_t s : {k * k - 1, k * k, k * k + 1}) {
            if (s == 0) continue;
            const uint32_t d = uint32_t(s - 1);
            const uint32_t g = IntegerSquareRoot(s) << 6;
            const uint32_t inc = g < 0x4000u ? (1u << 16) / g : g < 0x10000u ? (1u << 14) / ((g + 3) >> 2) : 0u;
            if (g >= 0x10000u) break;
            ASSERT_EQ(PlaneIncidentLight(d, h.height2, 0, h.heightFixed, 32768), std::min(inc, 65535u)) << s;
        }
}

TEST(SpotLightPlane, RowWalksFromBothEndsAndRingsLeaveTheMiddleDark) {
    // Cone factors over 10 columns: a soft edge, full light, a soft edge.
    const uint32_t f[10] = {0, 16384, 65536, 65536, 65536, 65536, 65536, 65536, 32768, 0};
    int asked = 0;
    uint32_t v[10] = {};
    PlaneRowLight(v, 0, 10, false,
                  [&](int32_t x) {
                      ++asked;
                      return f[x];
                  },
                  [](int32_t, uint32_t k) { return k >> 8; });
    const uint32_t want[10] = {0, 64, 256, 256, 256, 256, 256, 256, 128, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(v[x], want[x]) << x;
    EXPECT_EQ(asked, 6);  // three from each end
    // A ring: lit only where the factor rises and falls at the ends.
    const uint32_t r[10] = {0, 30000, 0, 0, 5, 5, 0, 0, 30000, 0};
    uint32_t w[10];
    std::fill(std::begin(w), std::end(w), 7u);
    PlaneRowLight(w, 0, 10, true, [&](int32_t x) { return r[x]; }, [](int32_t, uint32_t k) { return k >> 8; });
    const uint32_t ring[10] = {0, 117, 0, 0, 0, 0, 0, 0, 117, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(w[x], ring[x]) << x;
}

}  // namespace
}  // namespace SpotLightConicTests

// A 3-D spot light over a picture drawn through the polygon light blur at 16
// bits: the light values reach the rows on the 0x8000 scale, so the centre
// of the cone takes the white light whole, the picture outside the cone is
// dimmed through the dim table's first entry, and the soft edge between
// takes levels that 8-bit weights could not give.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/dve/PolygonLightBlur.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH
namespace PolygonLightBlur16Tests {
namespace {

#if KIV_DEPTH == 16

TEST(PolygonLightBlur16, TheSpotLightsRowsUseTheSixteenBitWeights) {
    FakeHost host;
    XGWorld src(32, 32);
    src.Fill(0xFF606060u);  // grey 96: 12336 at 16 bits
    const PolygonPoint quad[4] = {{6.0f, 12.0f}, {5.0f, 36.0f}, {34.0f, 44.0f}, {35.0f, 4.0f}};
    const PolygonPoint source[4] = {{0.0f, 0.0f}, {0.0f, 32.0f}, {32.0f, 32.0f}, {32.0f, 0.0f}};
    PolygonBlurSettings settings;
    settings.destinationPoints = quad;
    settings.sourcePoints = source;
    settings.lightCount = 1;
    std::array<SpotLightParams, 3> spot{};
    std::array<LightApplyParams, 3> apply{};
    std::array<EdgeLightParams, 3> edge{};
    for (auto& a : apply) a.dim = 100.0f;
    spot[0].kind = 1;
    spot[0].targetX = spot[0].lightX = 24.0f;
    spot[0].targetY = spot[0].lightY = 20.0f;
    spot[0].height = 30.0f;
    spot[0].coneAngle = 30.0f;
    spot[0].edge = 0.5f;
    apply[0].colour = Pixel32{255, 255, 255, 255};
    apply[0].intensity = 256.0f;
    apply[0].dim = 40.0f;
    XGWorld dst(48, 40);
    dst.Fill(0u);
    PolygonLightBlur blur(7, &host, dst, settings, spot.data(), apply.data(), edge.data());
    ASSERT_NE(blur.GetLight(0), nullptr);
    ASSERT_TRUE(blur.Render(src));
    // Dim 40: the table's first entry int(40 x 2.56) = 102 darkens the grey
    // outside the cone to (102 x 12336) >> 8.
    const Pixel& dark = dst.GetRow(32).row[8];
    EXPECT_EQ(dark.r, Channel((102 * 12336) >> 8));
    EXPECT_EQ(dark.a, Channel(kWhite));
    // The cone's centre takes the light whole at full weight and above.
    const Pixel& lit = dst.GetRow(20).row[24];
    EXPECT_GT(int(lit.r), 0x7000);
    // The fall-off between: weights on the 8-bit scale would leave only the
    // 257 levels 4915 + ((k x (32768 - 4915)) >> 8); the 16-bit weights
    // give opaque pixels between them.
    std::set<int> eightBitSteps;
    for (int k = 0; k <= 256; ++k) eightBitSteps.insert(4915 + ((k * (32768 - 4915)) >> 8));
    int between = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel& p = dst.GetRow(y).row[x];
            between += p.a == kWhite && eightBitSteps.count(p.r) == 0;
        }
    EXPECT_GT(between, 50);
}

#endif

}  // namespace
}  // namespace PolygonLightBlur16Tests
KIV_END_DEPTH

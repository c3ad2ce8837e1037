// "KIV Zozudore": the copy and clear modes, the smallest tile, cut tiles
// with gaps, and the mix with the input by the rowless amount.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Zozudore.h"

KIV_BEGIN_DEPTH
namespace ZozudoreTests {
namespace {

using namespace ZozudoreFilterNS;

TEST(KIV_SUITE(Zozudore), FullScaleCopiesAndZeroScaleClears) {
    DistortSubject<ZozudoreFilter> s;
    PixWorld in = RampWorld(36, 24);
    s.harness.Set(kHorizontalScaleId, 100.0);
    s.harness.Set(kVerticalScaleId, 100.0);
    EXPECT_EQ(Differences(s.Render(in, true), in), 0);
    s.harness.Set(kVerticalScaleId, 0.0);
    EXPECT_EQ(ClearPixels(s.Render(in, true)), 36 * 24);
    // "Lock Scale" takes the horizontal scale for both.
    s.harness.Set(kLockScaleId, 1.0);
    EXPECT_EQ(Differences(s.Render(in, true), in), 0);
}

TEST(KIV_SUITE(Zozudore), TilesNeverShrinkBelowTwoAndCutTilesLeaveGaps) {
    ZozudoreFilter described;
    FakeHost host;
    KeyFrame kf(kZozudoreFilterId, &host);
    kf.SetValue(kTileSizeId, ParamFloatBits(1.0f));
    PixWorld in = OpaqueRamp(20, 12), out(20, 12);
    EXPECT_EQ(ZozudoreRenderer(&host, &kf, &in, &out, nullptr).TileSize(), 2.0f);
    // Scales of 50 %: each tile's half-size copy ends in a soft border and
    // transparent gaps lie between the tiles.
    PixWorld big = OpaqueRamp(64, 48);
    PixWorld cut = RunRenderer<ZozudoreRenderer>(
        kZozudoreFilterId, {{kHorizontalScaleId, 50.0f}, {kVerticalScaleId, 50.0f}, {kTileSizeId, 40.0f}}, big, 2);
    EXPECT_GT(ClearPixels(cut), 0);
    PixWorld joined = RunRenderer<ZozudoreRenderer>(
        kZozudoreFilterId, {{kHorizontalScaleId, 50.0f}, {kVerticalScaleId, 50.0f}, {kCutTilesId, 0.0f, true}}, big, 2);
    EXPECT_EQ(ClearPixels(joined), 0);
    // The default (75 %, cut, overlapping neighbours) renders without gaps
    // at the tile centres.
    PixWorld overlap = RunRenderer<ZozudoreRenderer>(kZozudoreFilterId, {}, big, 2);
    EXPECT_NE(PixelAt(overlap, 32, 24).a, 0);
}

}  // namespace
}  // namespace ZozudoreTests
KIV_END_DEPTH

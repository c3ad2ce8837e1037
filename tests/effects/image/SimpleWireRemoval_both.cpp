// "KIV Simple Wire Removal" across a vertical wire from (50, 75) to (50, 25)
// of a 100 x 100 frame: the copies, the fade profile, the displaced
// samples and the ends of the band.
#include <gtest/gtest.h>

#include "effects/image/SimpleWireRemoval.h"
#include "effects/light/LightTestSupport.h"

KIV_BEGIN_DEPTH
namespace SimpleWireRemovalTests {
namespace {

using namespace SimpleWireRemovalFilterNS;
using kivlighttest::P8;

// Red counts the column, green the row.
PixWorld Columns() {
    PixWorld w(100, 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) w.GetRow(y).row[x] = P8(2 * x, y, 50, 255);
    return w;
}

struct WireRun {
    SimpleWireRemovalFilter fx;
    EffectHarness h{fx};
    PixWorld Render(const PixWorld& src) { return kivlighttest::RenderCopy(h, src); }
};

TEST(KIV_SUITE(SimpleWireRemoval), NoBandCopies) {
    const PixWorld src = Columns();
    WireRun run;
    EXPECT_EQ(run.fx.GetParamCount(), 84);
    EXPECT_TRUE(kivlighttest::SameWorlds(run.Render(src), src));  // "Thickness" 0
    run.h.Set(kThicknessId, 10.0);
    kivlighttest::SetPoint(run.h, kPointBId, 0.5, 0.75);  // A = B
    EXPECT_TRUE(kivlighttest::SameWorlds(run.Render(src), src));
    kivlighttest::SetPoint(run.h, kPointBId, 0.5, 0.25);
    run.h.Set(kRemovalStyleId, kFrameOffset);
    run.h.Set(kFramesToOffsetId, 0.0);
    EXPECT_TRUE(kivlighttest::SameWorlds(run.Render(src), src));
}

TEST(KIV_SUITE(SimpleWireRemoval), FadeFollowsTheSlope) {
    const PixWorld src = Columns();
    WireRun run;
    run.h.Set(kThicknessId, 10.0);
    run.h.Set(kRemovalStyleId, kFade);
    run.h.Set(kSlopeId, 0.0);  // f = 1.001: alpha falls linearly to about 0 on the line
    const PixWorld out = run.Render(src);
    // On the line 1 - 1 / 1.001 of the alpha is left: 0 at 8 bits, 33 at 16.
    EXPECT_EQ(PixelAt(out, 50, 50), PixelRGBA(FromChannel8(100), FromChannel8(50), FromChannel8(50), kIs16Bit ? 33 : 0));
    // Half-way across: 1 - 0.5 / 1.001 of the alpha, rounded.
    EXPECT_EQ(PixelAt(out, 55, 50).a, kIs16Bit ? 16400 : 128);
    EXPECT_EQ(PixelAt(out, 45, 50).a, kIs16Bit ? 16400 : 128);
    // The band's edge, A and B themselves stay.
    EXPECT_EQ(PixelAt(out, 60, 50), PixelAt(src, 60, 50));
    EXPECT_EQ(PixelAt(out, 50, 75), PixelAt(src, 50, 75));
    EXPECT_EQ(PixelAt(out, 50, 25), PixelAt(src, 50, 25));
    // Near an end the taper lets the source through.
    EXPECT_GT(PixelAt(out, 50, 74).a, PixelAt(out, 50, 50).a);
    run.h.Set(kSlopeId, 1.0);  // f = 0.001: nearly the whole band clear
    const PixWorld steep = run.Render(src);
    EXPECT_EQ(PixelAt(steep, 58, 50), Pixel{});
    EXPECT_EQ(PixelAt(steep, 50, 50), Pixel{});
}

TEST(KIV_SUITE(SimpleWireRemoval), DisplaceSamplesBesideTheBand) {
    const PixWorld src = Columns();
    WireRun run;
    run.h.Set(kThicknessId, 10.0);
    run.h.Set(kMirrorBlendingId, 0.0);
    // On the line F = e x slope = 5 along the normal (-1, 0): column 45.
    EXPECT_EQ(PixelAt(run.Render(src), 50, 50), PixelAt(src, 45, 50));
    run.h.Set(kRemovalStyleId, kDisplaceHorizontal);
    EXPECT_EQ(PixelAt(run.Render(src), 50, 50), PixelAt(src, 55, 50));
    // Full mirror blending on the line: the mirrored sample, -2v - F = -5
    // along the normal.
    run.h.Set(kRemovalStyleId, kDisplace);
    run.h.Set(kMirrorBlendingId, 1.0);
    EXPECT_EQ(PixelAt(run.Render(src), 50, 50), PixelAt(src, 55, 50));
}

}  // namespace
}  // namespace SimpleWireRemovalTests
KIV_END_DEPTH

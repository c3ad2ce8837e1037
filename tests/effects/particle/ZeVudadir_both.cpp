// The Ze. Vudadir blobs at both depths: the sine table, a blob's bump in the
// height field (disc and streak), the threshold that leaves the output clear
// where there is no liquid, the false-colour view, and that any cut into
// bands gives the same picture for every animation system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "effects/particle/ZeVudadir.h"
#include "effects/particle/ZeVudadirRenderer.h"

KIV_BEGIN_DEPTH
namespace ZeVudadirTests {
namespace {

using namespace particletest;
using namespace ZeVudadirFilterNS;

TEST(KIV_SUITE(ZeVudadirBlobs), SineTableAndSystemFlags) {
    EXPECT_FLOAT_EQ(TableSine(128, false), 1.0f);
    EXPECT_FLOAT_EQ(TableSine(128.9f, false), 1.0f);  // the entry below
    EXPECT_NEAR(TableSine(384, false), -1.0f, 1e-6);
    EXPECT_NEAR(TableSine(512 + 64, false), std::sin(3.14159265f / 4), 1e-6);
    // High quality: linear, entry k + 1 at a whole angle, half-way at .5.
    EXPECT_NEAR(TableSine(64, true), std::sin(3.14159265f / 4), 1e-6);
    EXPECT_NEAR(TableSine(64.5f, true), 0.5f * (std::sin(64 * 0.0122718463f) + std::sin(65 * 0.0122718463f)), 1e-6);
    EXPECT_EQ(AnimationSystemFlags(kExplosive), 0u);
    EXPECT_EQ(AnimationSystemFlags(kFractalExplosive), uint32_t(kSystemFractal));
    EXPECT_EQ(AnimationSystemFlags(kBidirectionalNormalized), uint32_t(kSystemDirection));
    EXPECT_EQ(AnimationSystemFlags(kJetSideways), uint32_t(kSystemJet));
    EXPECT_EQ(AnimationSystemFlags(7), 0u);  // a separator
}

TEST(KIV_SUITE(ZeVudadirBlobs), ABlobIsASoftBumpInTheField) {
    const PixWorld source = OpaqueRamp(40, 30);
    PixWorld output(40, 30);
    ZeVudadirRenderer r(nullptr, source, output, ZeVudadirRenderParams{});
    r.Prepare(40, 30);
    // A disc of radius 4 and weight 0.5 at (20, 15): (1 - d^2 / 16)^2 / 2.
    r.AddRoundBlob(-1, 30, 20, 15, 0.5f, 4);
    EXPECT_FLOAT_EQ(r.Height(20, 15), 0.5f);
    EXPECT_FLOAT_EQ(r.Height(22, 15), 0.5f * 0.75f * 0.75f);
    EXPECT_FLOAT_EQ(r.Height(20, 13), 0.5f * 0.75f * 0.75f);
    EXPECT_EQ(r.Height(24, 15), 0.0f);
    EXPECT_EQ(r.Height(20, 19), 0.0f);
    // Only the rows asked for are touched.
    r.Prepare(40, 30);
    r.AddRoundBlob(15, 30, 20, 15, 0.5f, 4);
    EXPECT_EQ(r.Height(20, 14), 0.0f);
    EXPECT_FLOAT_EQ(r.Height(20, 15), 0.5f);
    // A streak from (10, 10) to (20, 10), size 2: an ellipse around (15, 10),
    // 2 across and 2 (1 + 10 / 6) along.
    r.Prepare(40, 30);
    r.AddStreakBlob(-1, 30, 10, 10, 20, 10, 10, 1, 2);
    EXPECT_FLOAT_EQ(r.Height(15, 10), 1.0f);
    EXPECT_EQ(r.Height(15, 12), 0.0f);
    EXPECT_GT(r.Height(15, 11), 0.0f);
    EXPECT_GT(r.Height(20, 10), 0.0f);
    EXPECT_EQ(r.Height(21, 10), 0.0f);  // 6 along is 6 / (8/3) = 2.25 of the size
    const double along = 3 / (1 + 10.0 / 6);
    EXPECT_NEAR(r.Height(18, 10), std::pow(1 - along * along / 4, 2), 1e-5);
}

// One frame at 30 frames a second, frames of 1 unit, at time 40, longevity
// 10 frames; every generation alike from a producer at (48, 32).
ZeVudadirRenderParams Generations(int32_t system, bool hq) {
    ZeVudadirRenderParams p;
    p.highQuality = hq;
    p.displacement = 6;
    p.light = EvaluateLightProperties(LightBlockValues{}, 96, 64, 1, 1, false, 40);
    p.currentTime = 40, p.frameStart = 40, p.step = 1;
    p.fraction = 0, p.frameUnit = 1, p.shutter = 1, p.longevity = 10;
    ZeVudadirGeneration g;
    g.skip = false;
    g.birthCount = 64;
    g.radiusX = g.radiusY = 4;
    g.x = 48, g.y = 32, g.previousX = 45, g.previousY = 33, g.previous2X = 42, g.previous2Y = 34;
    g.system = system;
    g.systemFlags = AnimationSystemFlags(system);
    g.influenceMap = 3;
    g.extra = 1, g.gravity = 0.02f, g.velocity = 0.6f, g.direction = -40, g.previousDirection = -60;
    g.influence = 1, g.birthSize = 0.12f, g.deathSize = 0.75f, g.resistance = 0.05f;
    p.generations.assign(10, g);
    return p;
}

TEST(KIV_SUITE(ZeVudadirBlobs), AnyCutIntoBandsGivesTheSamePicture) {
    const PixWorld source = OpaqueRamp(96, 64);
    const int32_t systems[] = {kExplosive, kFractalExplosive, kTwirl, kTwirly, kVortex, kFire,
                               kDirection, kDirectionNormalized, kBidirectional, kBidirectionalNormalized,
                               kJet, kJetSideways};
    for (const bool hq : {false, true}) {
        for (const int32_t system : systems) {
            PixWorld one(96, 64), many(96, 64);
            FillWorld(one, PixelRGBA(0, 0, 0, 0));
            FillWorld(many, PixelRGBA(0, 0, 0, 0));
            ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, one, Generations(system, hq)).Render(1));
            ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, many, Generations(system, hq)).Render(11));
            EXPECT_TRUE(SamePixels(one, many)) << system << " " << hq;
            EXPECT_GT(Drawn(one), 20) << system << " " << hq;
            EXPECT_LT(Drawn(one), 96 * 64) << system << " " << hq;
        }
    }
}

TEST(KIV_SUITE(ZeVudadirBlobs), WithoutLiquidTheOutputIsClear) {
    const PixWorld source = OpaqueRamp(96, 64);
    // Every generation skipped: a field of 0, under the threshold everywhere.
    ZeVudadirRenderParams p = Generations(kExplosive, false);
    for (ZeVudadirGeneration& g : p.generations) g.skip = true;
    PixWorld out(96, 64);
    FillWorld(out, PixelRGBA(9, 9, 9, 9));
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, out, p).Render());
    EXPECT_EQ(Drawn(out), 0);
    // "Birth Rate" 0 in one generation leaves only the others; a window of
    // one frame draws nothing.
    p = Generations(kExplosive, false);
    p.longevity = 1;
    FillWorld(out, PixelRGBA(0, 0, 0, 0));
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, out, p).Render());
    EXPECT_EQ(Drawn(out), 0);
    // The false-colour view writes every pixel opaque, the field's height in
    // its red.
    p = Generations(kExplosive, false);
    p.heightView = true;
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, out, p).Render());
    int32_t reds = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x) {
            EXPECT_EQ(PixelAt(out, x, y).a, Channel(kWhite));
            reds += PixelAt(out, x, y).r != 0;
        }
    EXPECT_GT(reds, 20);
}

TEST(KIV_SUITE(ZeVudadirBlobs), AGenerationKeepsItsBlobsFromFrameToFrame) {
    const PixWorld source = OpaqueRamp(96, 64);
    // The same generations one frame later: every blob one frame older, so
    // the picture moves; the generation born at 30 keeps its stream.
    ZeVudadirRenderParams p = Generations(kExplosive, false);
    PixWorld now(96, 64), later(96, 64), again(96, 64);
    FillWorld(now, PixelRGBA(0, 0, 0, 0));
    FillWorld(later, PixelRGBA(0, 0, 0, 0));
    FillWorld(again, PixelRGBA(0, 0, 0, 0));
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, now, p).Render());
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, again, p).Render());
    EXPECT_TRUE(SamePixels(now, again));
    p.currentTime = 41, p.frameStart = 41;
    ASSERT_TRUE(ZeVudadirRenderer(nullptr, source, later, p).Render());
    EXPECT_FALSE(SamePixels(now, later));
}

}  // namespace
}  // namespace ZeVudadirTests
KIV_END_DEPTH

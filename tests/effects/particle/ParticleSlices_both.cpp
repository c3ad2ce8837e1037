// The bubbles (and Doze Vidide's balls, below) drawn on the pool, in slices that shrink as the rows run out
// (more slices than jobs, and with many processors more than a process has
// bands), give the bytes of the frame drawn on the calling thread alone:
// every shading, with and without the light shader, odd sizes, both depths.
#include <gtest/gtest.h>

#include <cstdint>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/particle/DozeVidide.h"
#include "effects/particle/Ruzoruz.h"

KIV_BEGIN_DEPTH
namespace ParticleSlicesTests {
namespace {

using particletest::Picture;

// A point light with grain (noise 500), evaluated for a w x h frame.
LightProperties GrainyLight(int32_t w, int32_t h) {
    LightBlockValues light;
    light.lightType = 1, light.ambient = 10, light.diffuse = 100, light.specular = 50, light.noise = 500;
    return EvaluateLightProperties(light, w, h, 1, 1, false, 77);
}

TEST(KIV_SUITE(ParticleSlices), RuzoruzOnThePoolIsTheFrameOfOneThread) {
    using namespace RuzoruzFilterNS;
    constexpr int32_t kW = 211, kH = 157;
    const PixWorld source = Picture(kW, kH, 3);
    struct Case {
        int32_t shading, map;
        uint32_t mode;
        float amount;
    };
    const Case cases[] = {{0, 1, kSharpMirror, 60}, {3, 2, kSoftMirror, 40}, {1, 4, kSharpMirror, 90},
                          {2, 0, kSoftMirror, 5}};
    for (const Case& c : cases) {
        RuzoruzParams p;
        p.amount = c.amount, p.size = 30, p.sizeSpread = 0.4f, p.amplitude = 12, p.phase = 2.1, p.drift = -35;
        p.shadingType = c.shading, p.shading = 0.6f, p.transparencyMap = c.map;
        p.reflectionMode = c.mode, p.reflectionFactor = c.mode == kSoftMirror ? 1.0f : -1.0f;
        p.light = GrainyLight(kW, kH);
        p.seed = 11;
        const Pixel under = PixelRGBA(kWhite / 3, kWhite / 2, kWhite, kWhite);
        PixWorld alone(kW, kH);
        FillWorld(alone, under);
        FixedTestHost serial(false);
        RuzoruzRenderer(&serial, source, alone, p).Render();
        int32_t drawn = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) drawn += !(PixelAt(alone, x, y) == under);
        EXPECT_GT(drawn, c.amount < 10 ? 50 : 1000) << c.shading;
        for (const int32_t processors : {1, 2, 3, 9, 40}) {
            SetProcessorCountOverride(processors);
            FixedTestHost pool(true);
            PixWorld pooled(kW, kH);
            FillWorld(pooled, under);
            RuzoruzRenderer(&pool, source, pooled, p).Render();
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    ASSERT_EQ(PixelAt(pooled, x, y), PixelAt(alone, x, y))
                        << "shading " << c.shading << ", " << processors << " processors, at " << x << ", " << y;
        }
        SetProcessorCountOverride(0);
    }
}

// The rendering thread keeps the bubbles and each one's direction sines and
// cosines from frame to frame: frames in turn whose seed, direction,
// direction spread, count, drift and time change (each alone and back, and
// no bubbles at all) equal bubbles placed afresh.
TEST(KIV_SUITE(ParticleSlices), RuzoruzFramesInTurnEqualBubblesPlacedAfresh) {
    using namespace RuzoruzFilterNS;
    constexpr int32_t kW = 173, kH = 97;
    const PixWorld source = Picture(kW, kH, 8);
    struct Step {
        int32_t seed;
        float direction, spread, amount;
        double drift, phase;
    };
    const Step steps[] = {{3, 0.5f, 0.4f, 50, -30, 1.7},  {3, 0.5f, 0.4f, 50, -31, 1.7},   {4, 0.5f, 0.4f, 50, -31, 1.7},
                          {4, -1.2f, 0.4f, 50, -31, 1.7}, {4, -1.2f, 0.9f, 50, -31, 1.7}, {4, -1.2f, 0.9f, 80, -31, 1.7},
                          {4, -1.2f, 0.9f, 20, -31, 1.7}, {4, -1.2f, 0.9f, 80, -300, 1.7},
                          {4, -1.2f, 0.9f, 80, -300, 2.9}, {4, -1.2f, 0.9f, 0, -300, 2.9},
                          {3, 0.5f, 0.4f, 50, -30, 1.7}};
    const Pixel under = PixelRGBA(kWhite / 4, kWhite / 2, kWhite / 3, kWhite);
    FixedTestHost pool(true);
    for (const Step& step : steps) {
        RuzoruzParams p;
        p.amount = step.amount, p.size = 36, p.sizeSpread = 0.3f, p.amplitude = 9, p.phase = step.phase;
        p.drift = step.drift;
        p.direction = step.direction, p.directionSpread = step.spread, p.speedSpread = 0.2f;
        p.force = 2, p.deflectorRadius = 40, p.deflectorX = 80, p.deflectorY = 50;
        p.transparencyMap = 1, p.reflectionMode = kSharpMirror, p.reflectionFactor = -1, p.seed = step.seed;
        PixWorld fresh(kW, kH), rendered(kW, kH);
        FillWorld(fresh, under);
        FillWorld(rendered, under);
        const WorldSampler point(source, 0);
        const LightShader shader(p.light);
        RuzoruzRenderer plain(nullptr, source, fresh, p);
        plain.PlaceBubbles();
        plain.RenderBand(Rect{0, 0, int16_t(kH), int16_t(kW)}, nullptr, point, shader);
        RuzoruzRenderer(&pool, source, rendered, p).Render();
        int32_t drawn = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(PixelAt(rendered, x, y), PixelAt(fresh, x, y))
                    << "seed " << step.seed << " direction " << step.direction << " spread " << step.spread
                    << " amount " << step.amount << " drift " << step.drift << " phase " << step.phase << " at " << x
                    << ", " << y;
                drawn += !(PixelAt(fresh, x, y) == under);
            }
        EXPECT_EQ(drawn > 200, step.amount > 0) << drawn;
    }
}

// The grid of balls placed and drawn in one cycle of the pool, in slices cut
// by the balls' work (and on one thread in slices of a few dozen rows, each
// through depth rows of its own), gives the bytes of the whole frame drawn
// as one band: the fast and the two-pass balls, each lighting, scatter,
// twist, perspective and size spread, odd sizes, both depths.
TEST(KIV_SUITE(ParticleSlices), DozeVidideOnThePoolIsTheFrameOfOneBand) {
    using namespace DozeVidideFilterNS;
    constexpr int32_t kW = 203, kH = 149;
    const PixWorld source = Picture(kW, kH, 5);
    struct Case {
        bool highQuality;
        int32_t lighting, twistProperty;
        float scatter, twistAngle, cell, ballRadius, sizeRandomization, perspective;
    };
    const Case cases[] = {{false, kLightingSimple, kTwistX, 0, 0, 6, 3, 0, 1.2f},
                          {false, kLightingStandard, kRandom, 300, 70, 5, 2.5f, 0.6f, 0.8f},
                          {false, kLightingNone, kRadius, -200, 200, 4, 4, 0.3f, 0.1f},
                          {true, kLightingStandard, kBrightness, 150, 40, 7, 3, 0.5f, 1.2f},
                          {true, kLightingSimple, kDiamond, 0, 120, 5, 2, 0.2f, 0.5f}};
    for (const Case& c : cases) {
        DozeVidideParams p;
        p.highQuality = c.highQuality, p.lighting = c.lighting, p.twistProperty = c.twistProperty;
        p.scatter = c.scatter, p.twistAngle = c.twistAngle, p.cell = c.cell, p.ballRadius = c.ballRadius;
        p.sizeRandomization = c.sizeRandomization, p.perspective = c.perspective, p.instability = 0.3f;
        p.rotation = 25, p.rotationAxis = 6, p.shading = 1, p.seed = 13;
        p.light = GrainyLight(kW, kH);
        const Pixel under = PixelRGBA(kWhite / 3, kWhite / 2, kWhite, kWhite);
        PixWorld whole(kW, kH);
        FillWorld(whole, under);
        DozeVidideRenderer plain(nullptr, source, whole, p);
        plain.PlaceBalls();
        plain.RenderBand(Rect{0, 0, int16_t(kH), int16_t(kW)});
        int32_t drawn = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) drawn += !(PixelAt(whole, x, y) == under);
        EXPECT_GT(drawn, kW * kH / 2) << "case " << (&c - cases);
        for (const int32_t processors : {0, 1, 2, 3, 9, 40}) {
            SetProcessorCountOverride(processors);
            FixedTestHost host(processors > 0);
            PixWorld rendered(kW, kH);
            FillWorld(rendered, under);
            DozeVidideRenderer(&host, source, rendered, p).Render();
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    ASSERT_EQ(PixelAt(rendered, x, y), PixelAt(whole, x, y))
                        << "case " << (&c - cases) << ", " << processors << " processors, at " << x << ", " << y;
        }
        SetProcessorCountOverride(0);
    }
}

}  // namespace
}  // namespace ParticleSlicesTests
KIV_END_DEPTH

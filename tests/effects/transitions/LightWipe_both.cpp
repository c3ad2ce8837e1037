// Light Wipe at both depths: the light's combination with the picture, the
// front's zones, and renders through the shell.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/LightWipe.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace LightWipeTests {
namespace {

using namespace LightWipeFilterNS;

Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }

TEST(KIV_SUITE(LightWipeKernel), CombineLight) {
    const Pixel picture = P8(10, 100, 250, 255);
    // A black light leaves an opaque picture as it is, at any strength.
    for (float a : {1.0f, 128.0f, 255.0f}) EXPECT_EQ(CombineLight(P8(0, 0, 0, 255), a, picture), picture) << a;
    // A white one adds light x a / 255 to each channel, clamped.
    const Pixel lit = CombineLight(P8(255, 255, 255, 255), 128.0f, picture);
    EXPECT_EQ(lit.a, C8(255));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(lit, P8(138, 228, 255, 255));
    } else {
        EXPECT_GT(lit.r, picture.r);
        EXPECT_EQ(lit.b, Channel(kWhite));
    }
    // Strength 0 gives the picture; a clear picture gives the light.
    EXPECT_EQ(CombineLight(P8(255, 0, 0, 255), 0.0f, picture), picture);
    EXPECT_EQ(CombineLight(P8(255, 0, 0, 255), 255.0f, P8(0, 0, 0, 0)), P8(255, 0, 0, 255));
}

TEST(KIV_SUITE(LightWipeKernel), ThePixelAtRMinusOneAndAHalfIsInTheFrontZone) {
    // Doors without rotation and the centre at the origin: h = |y| + 0.001.
    LightWipeParams p;
    p.shape = kDoors;
    p.color = P8(255, 255, 255, 255);
    p.progress = 0.5f;
    PixWorld source(1, 8), out(1, 8);
    FillWorld(source, P8(40, 40, 40, 255));
    const WorldSampler sampler(source, 0);
    LightWipeFront front = PrepareLightWipeFront(p, 1, 8);
    const float h = float(2.0 + 0.001);
    front.R = h + 1.5f;
    ASSERT_EQ(front.R - 1.5f, h);
    for (int32_t y = 0; y < 8; ++y) LightWipeRow(p, front, sampler, nullptr, source.GetRow(y).row, out.GetRow(y).row, 1, y);
    // Row 1 is cleared: its colour kept, alpha 0.
    EXPECT_EQ(PixelAt(out, 0, 1), P8(40, 40, 40, 0));
    // Row 2, exactly at R - 1.5, is lit (and faded out by the rim).
    EXPECT_GT(PixelAt(out, 0, 2).r, C8(40));
    // Beyond the front the picture stays opaque and lit.
    EXPECT_EQ(PixelAt(out, 0, 7).a, C8(255));
    EXPECT_GT(PixelAt(out, 0, 7).r, C8(40));
}

// Every kernel path gives the portable rows' bytes: each shape, both
// qualities, the light's own colour and the source's, strong and weak
// light, turned fronts, scaled frames, a picture of every alpha (clear
// pixels too) and a centre on a pixel; forward and reversed.
TEST(KIV_SUITE(LightWipeKernel), EveryKernelPathGivesTheSameBytes) {
    const int32_t width = 203, height = 19;
    PixWorld source = RampWorld(width, height);
    source.GetRow(5).row[17] = P8(0, 0, 0, 0);
    const WorldSampler sampler(source, 0);
    const AreaResample area(nullptr, &source, false);
    for (const int32_t shape : {kDoors, kRadial, kRectangular})
        for (const bool highQuality : {false, true})
            for (const bool fromSource : {false, true})
                for (const bool reverse : {false, true})
                    for (const float progress : {0.15f, 0.5f, 0.85f}) {
                        LightWipeParams p;
                        p.shape = shape;
                        p.highQuality = highQuality;
                        p.colorFromSource = fromSource;
                        p.reverse = reverse;
                        p.progress = progress;
                        p.color = P8(250, 120, 30, 255);
                        p.intensity = progress > 0.4f ? 2.5f : 0.3f;
                        p.angle = progress * 1.3f;
                        p.centerX = progress > 0.8f ? 101.0f : 61.3f;
                        p.centerY = 9.0f;
                        if (progress < 0.2f) p.sx = 0.5f, p.sy = 2.0f, p.fx = 2.0f, p.fy = 0.5f;
                        const LightWipeFront front = PrepareLightWipeFront(p, width, height);
                        for (int32_t y = 0; y < height; ++y) {
                            std::vector<Pixel> want(static_cast<size_t>(width)), got(static_cast<size_t>(width));
                            {
                                const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                                LightWipeRow(p, front, sampler, &area, source.GetRow(y).row, want.data(), width, y);
                            }
                            for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                                LightWipeRow(p, front, sampler, &area, source.GetRow(y).row, got.data(), width, y);
                                for (int32_t x = 0; x < width; ++x)
                                    ASSERT_EQ(got[size_t(x)], want[size_t(x)])
                                        << "path " << path << " shape " << shape << " quality " << highQuality
                                        << " from source " << fromSource << " reverse " << reverse << " progress "
                                        << progress << " at " << x << ", " << y;
                            }
                        }
                    }
}

TEST(KIV_SUITE(LightWipeKernel), RunsAtTheEnds) {
    LightWipeParams p;
    p.mode = kPctDone;
    p.progress = 0.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kCopy);
    p.progress = 1.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kLeaveCleared);
    p.mode = kManual;
    p.size = 0.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kCopy);
    p.reverse = true;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kLeaveCleared);
    p.size = 10.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kPass);
}

class KIV_SUITE(LightWipeRender) : public ::testing::Test {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect = std::make_unique<LightWipeFilter>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, kPctDone);
        FillWorld(source, P8(40, 80, 120, 255));
    }
    void Render(float fraction) {
        harness->Set(kPercentDoneId, fraction);
        FillWorld(output, P8(1, 2, 3, 4));
        ASSERT_EQ(harness->Render(source, output), 0);
    }
    PixWorld source{20, 20}, output{20, 20};
    std::unique_ptr<LightWipeFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(LightWipeRender), FromThePictureToTheClearedWorld) {
    Render(0.0f);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(output, x, y), PixelAt(source, x, y));
    Render(1.0f);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(output, x, y), (Pixel{0, 0, 0, 0}));
    // Halfway (Radial): the middle is cleared, the corners lit.
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 10, 10).a, 0);
    EXPECT_EQ(PixelAt(output, 0, 0).a, C8(255));
    EXPECT_GT(PixelAt(output, 0, 0).r, C8(40));
    // A black "Color" leaves the picture beyond the front unchanged.
    harness->host.Record(*effect, kColorId).u.color = ColorValue{255, 0, 0, 0, 255, 255, 255, 255};
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 0, 0), PixelAt(source, 0, 0));
}

TEST_F(KIV_SUITE(LightWipeRender), TheCentreOfTheSquareFrontIsFinite) {
    // Early in the wipe the centre pixel lies in the front zone; the square
    // front there gives the same light as the circle.
    source = RampWorld(20, 20);
    PixWorld radial(20, 20);
    harness->Set(kShapeId, kRadial);
    Render(0.02f);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) radial.GetRow(y).row[x] = PixelAt(output, x, y);
    harness->Set(kShapeId, kRectangular);
    Render(0.02f);
    EXPECT_EQ(PixelAt(output, 10, 10), PixelAt(radial, 10, 10));
}

TEST_F(KIV_SUITE(LightWipeRender), ManualSizeZeroAndReverse) {
    harness->Set(kAnimationModeId, kManual);
    harness->Set(kSizeId, 0.0);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 3, 4), PixelAt(source, 3, 4));
    harness->Set(kReverseTransitionId, 1);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 3, 4), (Pixel{0, 0, 0, 0}));
    // Reverse keeps the inside: the middle of a front of "Size" 50.
    harness->Set(kSizeId, 50.0);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 10, 10), PixelAt(source, 10, 10));
    EXPECT_EQ(effect->GetParamCount(), 27 + kivrows::kTrackerRowCount);
}

}  // namespace
}  // namespace LightWipeTests
KIV_END_DEPTH

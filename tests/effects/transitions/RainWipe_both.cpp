// Rain Wipe at both depths: the drop count's onset, the fade's alpha merge,
// the ends of the sweep (no drops) and the drops' coverage in between.
#include <gtest/gtest.h>

#include <cmath>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectHarness.h"
#include "effects/particle/RainRenderer.h"
#include "effects/transitions/RainWipe.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace RainWipeTests {
namespace {

using namespace RainWipeFilterNS;

Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }

TEST(KIV_SUITE(RainWipeKernel), OnsetAndFade) {
    // "Onset Rate" 100: linear; 200: the square root; 10: the tenth power.
    EXPECT_FLOAT_EQ(OnsetFactor(0.25f, 100.0f), 0.25f);
    EXPECT_FLOAT_EQ(OnsetFactor(0.25f, 200.0f), 0.5f);
    EXPECT_NEAR(OnsetFactor(0.5f, 10.0f), std::pow(0.5, 10.0), 1e-7);
    // The fade: at 100 % the picture's alpha in full, screened with the
    // drops' coverage; at 50 % half of it.
    PixWorld picture(2, 1), target(2, 1);
    FillWorld(picture, P8(10, 20, 30, 255));
    target.GetRow(0).row[0] = P8(10, 20, 30, 0);
    target.GetRow(0).row[1] = P8(10, 20, 30, 255);
    MergeFadeAlpha(nullptr, picture, target, 100.0f);
    EXPECT_EQ(PixelAt(target, 0, 0).a, C8(255));
    EXPECT_EQ(PixelAt(target, 1, 0).a, C8(255));
    target.GetRow(0).row[0].a = 0;
    MergeFadeAlpha(nullptr, picture, target, 50.0f);
    // f = 128: 128 x 255 / 256 = 127 at 8 bits.
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(PixelAt(target, 0, 0).a, 127);
    } else {
        EXPECT_EQ(PixelAt(target, 0, 0).a, Channel(128 * int32_t(kWhite) / 256));
    }
    EXPECT_EQ(PixelAt(target, 0, 0).r, C8(10));
}

class KIV_SUITE(RainWipeRender) : public ::testing::Test {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect = std::make_unique<RainWipeFilter>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, 2);  // "Pct. Done"
        FillWorld(source, P8(200, 150, 100, 255));
    }
    void Render(float percent) {
        harness->Set(kPercentDoneId, percent);
        FillWorld(output, P8(1, 2, 3, 4));
        ASSERT_EQ(harness->Render(source, output), 0);
    }
    PixWorld source{48, 32}, output{48, 32};
    std::unique_ptr<RainWipeFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(RainWipeRender), TheEndsDrawNoDropsAndTheMiddleOnlyAlpha) {
    EXPECT_EQ(effect->GetParamCount(), 32);
    EXPECT_EQ(effect->GetOutFlags(), 0x6u);
    // "Motion Blur" on this host: "On|Off", "Off" by default.
    EXPECT_EQ(harness->host.Record(*effect, RainFilterNS::kMotionBlurId).u.popup.value, 2);
    // On one clip the picture rains in: Percent Done 0 shows it whole, 100
    // leaves nothing, without a drop either way.
    Render(0.0f);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(PixelAt(output, x, y), PixelAt(source, x, y));
    Render(100.0f);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(PixelAt(output, x, y), (Pixel{0, 0, 0, 0}));
    // A fifth of the way in, before the fade, a dozen drops: they show the
    // picture's colours where they fall, nothing else.
    harness->Set(kFadeId, 100.0);
    harness->Set(RainFilterNS::kAmountId, 10.0);
    Render(80.0f);
    int32_t covered = 0, clear = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel p = PixelAt(output, x, y);
            covered += p.a != 0;
            clear += p.a == 0;
            if (p.a != 0) {
                EXPECT_EQ(p.r, C8(200));
            }
        }
    EXPECT_GT(covered, 0);
    EXPECT_GT(clear, 0);
}

TEST_F(KIV_SUITE(RainWipeRender), ADropSizeKeyedToZeroStillRenders) {
    // The drop count divides by "Drop Size": held at 0.01, the count stays
    // finite (unheld it would be infinite and the drops never end).
    harness->Set(RainFilterNS::kSizeId, 0.0);
    harness->Set(RainFilterNS::kAmountId, 1.0);
    harness->Set(kFadeId, 100.0);
    Render(95.0f);
    EXPECT_EQ(PixelAt(output, 0, 0).r, C8(200));
}

}  // namespace
}  // namespace RainWipeTests
KIV_END_DEPTH

// The dissolves at both depths: the timing and mix arithmetic with its
// documented values, then whole renders through the shell with one layer
// and with the host's second input.
#include <gtest/gtest.h>

#include <cmath>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/SuperDissolve.h"
#include "effects/transitions/ThresholdDissolve.h"
#include "effects/transitions/TonerDissolve.h"
#include "effects/transitions/TransitionFrame.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace {

using namespace kivtrans;

// An 8-bit channel value at this depth.
Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }
// Alpha a scaled by the dissolve's factor for e percent.
Channel Faded(Channel a, float e) { return Channel((int32_t(a) * int32_t(std::trunc(double(e) * 2.565))) >> 8); }

TEST(KIV_SUITE(DissolveTiming), RampDelayAndOpacity) {
    EXPECT_EQ(ApplyMixRamp(0.0f), 0.0f);
    EXPECT_EQ(ApplyMixRamp(0.05f), 0.0f);
    EXPECT_FLOAT_EQ(ApplyMixRamp(0.275f), 0.5f);
    EXPECT_EQ(ApplyMixRamp(0.75f), 1.0f);
    // Non-Normal mode, mix 100 (256): at t = 0.25 the outgoing layer stays
    // opaque and the mode mix is 113; at t <= 0.05 it is 0.
    EXPECT_EQ(OutgoingOpacity(0.25f, 3, 256.0f, true), 100.0f);
    EXPECT_EQ(int32_t(ApplyMixRamp(0.25f) * 256.0f), 113);
    EXPECT_EQ(int32_t(ApplyMixRamp(0.05f) * 256.0f), 0);
    EXPECT_FLOAT_EQ(OutgoingOpacity(0.75f, 3, 256.0f, true), 50.0f);
    // Normal: the boost has no effect.
    EXPECT_FLOAT_EQ(OutgoingOpacity(0.25f, 0, 256.0f, true), 75.0f);

    // "Filter Delay" -100 with "Source and Reveal": an almost hard cut.
    struct Case { float p, c; };
    for (const Case& c : {Case{0.4999f, 0.0f}, Case{0.5f, 0.5f}, Case{0.5001f, 1.0f}}) {
        const DissolveTiming t = ComputeDissolveTiming(c.p, -100.0f, kFilterSourceAndReveal);
        EXPECT_NEAR(t.dissolve, c.c, 0.002f) << c.p;
        EXPECT_FLOAT_EQ(t.filter, c.p);
    }
    // +100 with "Dissolve": the filter progress jumps around 0.5.
    const DissolveTiming early = ComputeDissolveTiming(0.4f, 100.0f, kFilterDissolve);
    EXPECT_EQ(early.filter, 0.0f);
    EXPECT_FLOAT_EQ(early.dissolve, 0.4f);
    EXPECT_EQ(ComputeDissolveTiming(0.6f, 100.0f, kFilterDissolve).filter, 1.0f);
    const DissolveTiming off = ComputeDissolveTiming(0.3f, -100.0f, kFilterOff);
    EXPECT_FALSE(off.filterOutgoing || off.filterReveal || off.filterMix);
    EXPECT_FLOAT_EQ(off.dissolve, 0.3f);
}

TEST(KIV_SUITE(MixDissolve), FadesOverTheRevealOrOverNothing) {
    PixWorld out(3, 2), reveal(3, 2), outgoing(3, 2);
    FillWorld(outgoing, P8(30, 20, 10, 255));
    FillWorld(reveal, P8(200, 100, 0, 255));
    MixDissolveSettings normal;
    normal.applyMode = 0;
    // No reveal: the outgoing alpha is scaled, colours kept.
    MixDissolve(nullptr, outgoing, nullptr, out, 0.5f, normal);
    EXPECT_EQ(PixelAt(out, 2, 1), (Pixel{C8(10), C8(20), C8(30), Faded(C8(255), 50.0f)}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(PixelAt(out, 0, 0).a, 127);
    }
    // t = 0: an exact copy, also over a reveal.
    MixDissolve(nullptr, outgoing, &reveal, out, 0.0f, normal);
    EXPECT_EQ(PixelAt(out, 1, 1), PixelAt(outgoing, 1, 1));
    // t = 1 over an opaque reveal: the reveal.
    MixDissolve(nullptr, outgoing, &reveal, out, 1.0f, normal);
    EXPECT_EQ(PixelAt(out, 1, 0), PixelAt(reveal, 1, 0));
    // Halfway: between the two, opaque.
    MixDissolve(nullptr, outgoing, &reveal, out, 0.5f, normal);
    const Pixel half = PixelAt(out, 0, 1);
    EXPECT_EQ(half.a, C8(255));
    EXPECT_GT(half.r, C8(30));
    EXPECT_LT(half.r, C8(200));
    EXPECT_NEAR(double(half.r), (double(C8(30)) + double(C8(200))) / 2.0, double(kWhite) / 100.0);
    // A non-Normal mode at t <= 0.05 has mode mix 0: the outgoing layer alone.
    MixDissolveSettings multiply;
    multiply.applyMode = 3;
    MixDissolve(nullptr, outgoing, &reveal, out, 0.04f, multiply);
    EXPECT_EQ(PixelAt(out, 2, 0), PixelAt(outgoing, 2, 0));
}

// A one-input render through the shell with "Animation" at "Pct. Done".
class KIV_SUITE(DissolveRender) : public ::testing::Test {
protected:
    template <class Effect>
    void Make() {
        SetDSHostFlag(0);
        effect = std::make_unique<Effect>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, 1);
    }
    // The output of a uniform source; uniform too unless a resize runs.
    Pixel RenderOne(const Pixel& in, float percent, bool uniform = true) {
        PixWorld source(4, 3), output(4, 3);
        FillWorld(source, in);
        harness->Set(kPercentDoneId, percent);
        EXPECT_EQ(harness->Render(source, output), 0);
        const Pixel first = PixelAt(output, 0, 0);
        if (!uniform) return PixelAt(output, 1, 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(output, x, y), first) << x << ", " << y;
        return first;
    }
    std::unique_ptr<KIVEffectFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(DissolveRender), TonerDissolveOnOneLayerFadesToTransparent) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    harness->Set(kFilterRenderingId, kDissolveOnly);
    const Pixel in = P8(30, 20, 10, 255);
    EXPECT_EQ(RenderOne(in, 50), (Pixel{C8(10), C8(20), C8(30), Faded(C8(255), 50.0f)}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(RenderOne(in, 50), P8(30, 20, 10, 127));
    }
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_EQ(RenderOne(in, 100), (Pixel{0, 0, 0, 0}));
    // Keyframed overshoot is held to 0..100.
    EXPECT_EQ(RenderOne(in, 120), (Pixel{0, 0, 0, 0}));
}

TEST_F(KIV_SUITE(DissolveRender), TonerDissolveTonesTheOutgoingLayer) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    // "Toner" with the default colours (shadows black, highlights white,
    // no midtones: the tint ramp) on the outgoing layer only, fully at p =
    // 0.5: a grey stays grey, a colour becomes its grey level.
    harness->Set(kFilterRenderingId, kTonerOnly);
    harness->Set(kFilterImageId, kFilterSourceLayer);
    const Pixel toned = RenderOne(P8(255, 0, 0, 255), 50);
    // Pure red has the level (77 x 255) >> 8 = 76, which the black-to-white
    // ramp (steps of 65536 / 255, rounded down) maps to 75.
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(toned, P8(75, 75, 75, 127));
    }
    EXPECT_EQ(toned.r, toned.g);
    EXPECT_EQ(toned.g, toned.b);
    // "Reverse Colors" inverts the ramp.
    harness->Set(kReverseColorsId, 1);
    const Pixel reversed = RenderOne(P8(255, 0, 0, 255), 50);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(reversed, P8(179, 179, 179, 127));
    }
    // "Mix with Original" 100 keeps the layer as it is.
    harness->Set(kMixWithOriginalId, 100);
    EXPECT_EQ(RenderOne(P8(255, 0, 0, 255), 50), (Pixel{0, 0, C8(255), Faded(C8(255), 50.0f)}));
}

TEST_F(KIV_SUITE(DissolveRender), ThresholdDissolveCutsTheSourceLayer) {
    using namespace ThresholdDissolveFilterNS;
    Make<ThresholdDissolveFilter>();
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(kThresholdId, 50);
    harness->Set(kSoftnessId, 0);
    const Channel half = Faded(C8(255), 50.0f);
    EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), (Pixel{C8(255), C8(255), C8(255), half}));
    EXPECT_EQ(RenderOne(P8(127, 127, 127, 255), 50), (Pixel{0, 0, 0, half}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), P8(255, 255, 255, 127));
    }
    // "Invert" complements the cut.
    harness->Set(kInvertId, 1);
    EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), (Pixel{0, 0, 0, half}));
}

TEST_F(KIV_SUITE(DissolveRender), ThresholdRGBDissolveCutsEachChannel) {
    using namespace ThresholdRGBDissolveFilterNS;
    Make<ThresholdRGBDissolveFilter>();
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(ThresholdDissolveFilterNS::kSoftnessId, 0);
    harness->Set(kRedThresholdId, 50);
    harness->Set(kGreenThresholdId, 10);
    harness->Set(kBlueThresholdId, 90);
    const Channel half = Faded(C8(255), 50.0f);
    // Red 128 against 50 % (127.5), green 30 against 10 % (25.5), blue 200
    // against 90 % (229.5).
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{0, C8(255), C8(255), half}));
    // Locked: green and blue cut at the red level.
    harness->Set(kLockThresholdsId, 1);
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{C8(255), 0, C8(255), half}));
    harness->Set(kInvertGreenId, 1);
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{C8(255), C8(255), C8(255), half}));
}

// The host's second input: the incoming clip.
struct SecondInput {
    PixWorld* world = nullptr;
    HostServiceTable services;
    void Attach(FilterShell& shell) {
        services.secondInput = [](void* driver) { return static_cast<SecondInput*>(driver)->world; };
        services.twoInputs = [](void*) { return true; };
        shell.SetHostServices(&services, this);
    }
};

TEST_F(KIV_SUITE(DissolveRender), TheSecondInputIsTheIncomingClip) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    harness->Set(kFilterRenderingId, kDissolveOnly);
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 100, 0, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    const Pixel out = RenderOne(P8(0, 100, 200, 255), 100);
    EXPECT_EQ(out, P8(200, 100, 0, 255));
    const Pixel mid = RenderOne(P8(0, 100, 200, 255), 50);
    EXPECT_EQ(mid.a, C8(255));
    EXPECT_EQ(mid.g, C8(100));
    EXPECT_NEAR(double(mid.r), double(C8(100)), double(kWhite) / 100.0);
    // A second input of another size is resized to the source's.
    PixWorld small(2, 2);
    FillWorld(small, P8(200, 100, 0, 255));
    second.world = &small;
    const Pixel resized = RenderOne(P8(0, 100, 200, 255), 100, false);
    EXPECT_NEAR(double(resized.r), double(C8(200)), double(C8(2)));
    EXPECT_EQ(resized.a, C8(255));
}

TEST_F(KIV_SUITE(DissolveRender), SuperDissolveRunsFromTheOutgoingClipToTheReveal) {
    using namespace SuperDissolveFilterNS;
    Make<SuperDissolveFilter>();
    const std::vector<ParamTableRow>& rows = effect->GetParamTable();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[12].id, kApplyModeId);
    EXPECT_EQ(harness->host.Record(*effect, kApplyModeId).u.popup.value, 27) << "\"50 50 Mix\"";
    EXPECT_EQ(rows[17].id, kGammaId);
    EXPECT_EQ(harness->host.Record(*effect, kGammaId).u.slider.value, 110 << 16);
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 100, 0, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    const Pixel in = P8(0, 100, 200, 255);
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_EQ(RenderOne(in, 100), P8(200, 100, 0, 255));
    // Halfway: the levelled blend-mode composite, neither clip.
    const Pixel mid = RenderOne(in, 50);
    EXPECT_NE(mid, in);
    EXPECT_NE(mid, P8(200, 100, 0, 255));
    EXPECT_EQ(mid.a, C8(255));
}

TEST_F(KIV_SUITE(DissolveRender), RGBDissolveCrossesEachChannelOnItsOwnCurve) {
    using namespace RGBDissolveFilterNS;
    Make<RGBDissolveFilter>();
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 200, 200, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    // Default curves at 50 %: red (hold out 65) has arrived, green (holds
    // 35 / 35) is halfway, blue (hold in 65) has not started.
    const Pixel split = RenderOne(P8(0, 0, 0, 255), 50);
    EXPECT_EQ(split.r, C8(200));
    EXPECT_NEAR(double(split.g), double(C8(100)), double(C8(2)));
    EXPECT_EQ(split.b, 0);
    EXPECT_EQ(split.a, C8(255));
    // "Reverse Ease Curves" swaps holds: red now waits, blue has arrived.
    harness->Set(kReverseEaseCurvesId, 1);
    const Pixel reversed = RenderOne(P8(0, 0, 0, 255), 50);
    EXPECT_EQ(reversed.r, 0);
    EXPECT_EQ(reversed.b, C8(200));
    // Without a reveal the colours stay the outgoing clip's.
    second.world = nullptr;
    EXPECT_EQ(RenderOne(P8(10, 20, 30, 255), 50), P8(10, 20, 30, 255));
}

}  // namespace
KIV_END_DEPTH

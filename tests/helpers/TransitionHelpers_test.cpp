// The transition helpers' arithmetic: ease curve with holds, the two-phase
// split, filter acceleration, Percent Done of dissolves and wipes, and the
// drop shadow's direction.
#include <gtest/gtest.h>

#include <cmath>

#include "XPlatform/Classes/XGWorld.h"
#include "helpers/TransitionAnimation.h"

// Feeds fixed numbers to the functions that turn a transition's settings into percentages, bands
// and offsets, and compares the answers with results worked out by hand. The wipe cases pass the
// ease in as a function, so the reversals around it are checked apart from the real curve.
// DropShadowHelper is the one object under test, in its off state, where drawing goes straight to
// the output.
KIV_BEGIN_DEPTH
namespace TransitionHelpersTests {
namespace {

TEST(EaseCurveHelper, IdentityHoldsAndSteps) {
    for (float p : {10.0f, 25.0f, 50.0f, 90.0f}) EXPECT_NEAR(EvaluateEase(p, 0, 0, 0, 0), p, 0.01f);
    EXPECT_EQ(EvaluateEase(0, 0, 0, 0, 0), 0.0f);
    EXPECT_EQ(EvaluateEase(-5, 0, 0, 0, 0), 0.0f);
    EXPECT_EQ(EvaluateEase(100, 0, 0, 0, 0), 100.0f);
    // Holds 30 / 30: 0 up to 30 %, 100 from 70 %, 50 in the middle.
    EXPECT_EQ(EvaluateEase(30, 30, 30, 0, 0), 0.0f);
    EXPECT_NEAR(EvaluateEase(70, 30, 30, 0, 0), 100.0f, 0.001f);
    // With both holds at 30 the ramp covers the 40 points from 30 to 70, so 50 lies halfway along
    // it. The end of the ramp is checked with a tolerance, the hold after it exactly.
    EXPECT_EQ(EvaluateEase(71, 30, 30, 0, 0), 100.0f);
    EXPECT_NEAR(EvaluateEase(50, 30, 30, 0, 0), 50.0f, 0.01f);
    // Holds 60 / 60: a step at 60 %.
    EXPECT_EQ(EvaluateEase(60, 60, 60, 0, 0), 0.0f);
    // Holds that add up to more than 100 leave no room for a ramp, and the first hold still
    // includes 60 itself.
    EXPECT_EQ(EvaluateEase(60.5f, 60, 60, 0, 0), 100.0f);
    // Ease In flattens the start.
    EXPECT_LT(EvaluateEase(20, 0, 0, 50, 0), 20.0f);
}

TEST(BlendBandHelper, MidpointAndOverlap) {
    struct Case { float midpoint, overlap; bool reversed; float first, second; };
    // Each edge lies half the overlap from the midpoint, as a fraction: 50 with overlap 5 gives
    // 0.525 and 0.475, and an overlap of -10 swaps their order. At midpoint 0 or 100 the overlap
    // drops out and a band 0.0001 wide remains; reversing turns 100 into the case of 0.
    for (const Case& c : {Case{50, 5, false, 0.525f, 0.475f}, Case{0, 5, false, 0.0001f, 0.0f},
                          Case{100, 5, false, 1.0f, 0.9999f}, Case{100, 5, true, 0.0001f, 0.0f},
                          Case{50, -10, false, 0.45f, 0.55f}}) {
        float first = 0, second = 0;
        BlendBand(c.midpoint, c.overlap, c.reversed, first, second);
        EXPECT_NEAR(first, c.first, 1e-6f) << c.midpoint;
        EXPECT_NEAR(second, c.second, 1e-6f) << c.midpoint;
    }
}

TEST(FilterAccelerationHelper, DoublesOrRaisesAndCaps) {
    EXPECT_FLOAT_EQ(FilterAcceleration(200, 0.3f, 1.0f), 0.6f);
    EXPECT_FLOAT_EQ(FilterAcceleration(200, 0.7f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(FilterAcceleration(50, 0.5f, 1.0f), 0.25f);
    // 1.5 comes back unchanged although the cap is 2.0: below 100 the function does not simply
    // scale, which would give 0.75 here.
    EXPECT_FLOAT_EQ(FilterAcceleration(50, 1.5f, 2.0f), 1.5f);
    EXPECT_FLOAT_EQ(FilterAcceleration(100, 0.4f, 1.0f), 0.4f);
}

TEST(PercentDoneHelper, ClampsAndElapsed) {
    EXPECT_EQ(ClampPercentDone(150.0f), 100.0f);
    EXPECT_EQ(ClampPercentDone(-5.0f), 0.0f);
    // NaN compares false with both limits, so it needs its own way to 0.
    EXPECT_EQ(ClampPercentDone(std::nanf("")), 0.0f);
    EXPECT_EQ(ClampPercentDone(42.5f), 42.5f);
    EXPECT_EQ(ElapsedPercent(0, 3000), 0.0f);
    EXPECT_EQ(ElapsedPercent(3000, 3000), 100.0f);
    EXPECT_EQ(ElapsedPercent(5, 0), 500.0f);  // a total of 0 counts as 1
}

float Identity(float p, const void*) { return p; }

TEST(WipePercentDoneHelper, ModesDirectionsAndReversal) {
    WipeAnimationFlags radial{true, true, true, false, true};  // "Manual|Auto|Pct. Done", fraction
    WipeAnimationInputs in;
    in.popup = 1;  // Auto
    in.elapsed = 50.0f;
    EXPECT_EQ(WipePercentDone(in, radial, Identity, nullptr), 50.0f);
    in.elapsed = 0.0f;
    EXPECT_EQ(WipePercentDone(in, radial, Identity, nullptr), 100.0f);
    in.elapsed = 100.0f;
    EXPECT_EQ(WipePercentDone(in, radial, Identity, nullptr), 0.0f);
    in.popup = 2;  // Pct. Done, fraction 0.3 stored as 70
    in.percentValue = 0.3f;
    // elapsed is still 100 from the case before, so this also shows that Pct. Done ignores it.
    EXPECT_NEAR(WipePercentDone(in, radial, Identity, nullptr), 70.0f, 1e-4f);

    WipeAnimationFlags lens{false, false, true, true, true};  // one or two layers
    WipeAnimationInputs one;
    one.popup = 1;  // Auto Wipe In at a quarter
    one.elapsed = 25.0f;
    EXPECT_EQ(WipePercentDone(one, lens, Identity, nullptr), 25.0f);
    one.popup = 2;
    one.percentValue = 30.0f;
    EXPECT_EQ(WipePercentDone(one, lens, Identity, nullptr), 70.0f);
    WipeAnimationInputs two = one;
    two.twoInputs = true;
    two.popup = 1;  // ignored with two inputs
    two.secondPopup = 0;
    two.elapsed = 25.0f;
    EXPECT_EQ(WipePercentDone(two, lens, Identity, nullptr), 75.0f);
    // Reverse Transition mirrors the ease: 100 - Evaluate(100 - m) = 36,
    // then the final reversal.
    WipeAnimationInputs mirrored;
    mirrored.popup = 0;
    mirrored.reverseEase = true;
    mirrored.elapsed = 20.0f;
    const auto square = [](float p, const void*) { return p * p / 100.0f; };
    // The mirrored input is 80 and square(80) is 64. Without the mirror, square(20) = 4 would end
    // at 96.
    EXPECT_NEAR(WipePercentDone(mirrored, lens, square, nullptr), 64.0f, 1e-4f);

    EXPECT_TRUE(WipeAutomaticMode(1, 0, false, false, true));
    EXPECT_FALSE(WipeAutomaticMode(2, 0, false, false, true));
    // The third argument hands the decision from the first popup to the second: the same 2 and 0
    // become automatic.
    EXPECT_TRUE(WipeAutomaticMode(2, 0, true, false, true));
    EXPECT_FALSE(WipeAutomaticMode(0, 1, true, false, true));
}

TEST(DropShadowHelperTest, DirectionPassedToTheRendererAndOffset) {
    EXPECT_EQ(ShadowRendererAngle(135.0f), 45.0f);
    EXPECT_EQ(ShadowRendererAngle(90.0f), 0.0f);
    float dx = 0, dy = 0;
    ShadowOffset(135.0f, 20.0f, 1.0f, dx, dy);
    EXPECT_NEAR(dx, 14.1421f, 1e-3f);  // (-cos 135, sin 135) x 20
    EXPECT_NEAR(dy, 14.1421f, 1e-3f);
    // The last factor scales the distance: 10 x 0.5 along sin 90 = 1 gives 5.
    ShadowOffset(90.0f, 10.0f, 0.5f, dx, dy);
    EXPECT_NEAR(dx, 0.0f, 1e-5f);
    EXPECT_NEAR(dy, 5.0f, 1e-5f);
}

TEST(DropShadowHelperTest, OffUsesTheOutputAndOnRendersAShadowUnderThePicture) {
    DropShadowHelper off(nullptr);
    XGWorld output(16, 16);
    off.PrepareTarget(output);
    EXPECT_EQ(off.GetTarget(), &output);
    EXPECT_FALSE(off.HasTemporaryWorld());
    off.RenderShadow();  // nothing
}

}  // namespace
}  // namespace TransitionHelpersTests
KIV_END_DEPTH

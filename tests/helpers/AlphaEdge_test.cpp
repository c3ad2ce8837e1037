/*
 * Checks how a softness value becomes a blur radius with black and white levels, then runs the
 * alpha process on small painted worlds and compares pixels. A test stores its settings in a
 * KeyFrame, builds an AlphaProcess from the host, key frame, source, destination and rectangle,
 * and calls Run, which returns true when the host stopped the work. Where a test changes a
 * setting, it builds a new process from the same key frame.
 */
#include <gtest/gtest.h>

#include "imaging/chooser/AlphaEdge.h"

namespace AlphaEdgeTests {
namespace {

TEST(AlphaEdge, SoftenedMapCurves) {
    // Softness 0: radius 0, g 0, h 100, m 0.06, o 127.
    SoftenedMapCurve c = SoftenedMapCurveOf(0, 1);
    EXPECT_EQ(c.radius, 0.0f);
    // Black is m * o = 0.06 * 127 = 7.62, and white is 255 - (255 - 127) * 0.06 = 247.32. A
    // softness of 0 therefore still trims both ends a little.
    EXPECT_NEAR(c.black, 7.62f, 1e-4f);
    EXPECT_NEAR(c.white, 247.32f, 1e-4f);
    // Softness 4 (e = 2): g 90, h = 35 - 25/9, o 217; radius scaled by the render.
    c = SoftenedMapCurveOf(4, 0.5f);
    EXPECT_EQ(c.radius, 1.0f);
    // m follows from h as 1 - (h - 6) / 100. Here h is 32.22, so m is about 0.738; at softness 0,
    // h = 100 gives the 0.06 used above.
    const float m = 1.0f - (35.0f - 25.0f / 9.0f - 6.0f) * 0.01f;
    EXPECT_NEAR(c.black, m * 217.0f, 1e-3f);
    EXPECT_NEAR(c.white, 255.0f - 38.0f * m, 1e-3f);
    // A negative softness pushes the edge out: o = 127 - g.
    c = SoftenedMapCurveOf(-30, 1);
    EXPECT_NEAR(c.black, (1.0f - 0.04f) * 37.0f, 1e-3f);
    // Clamped levels shift the curve by the percentages.
    c = SoftenedMapCurveOf(0, 1, true, 10, 90);
    // The lower level of 10 % is 25.5 and is added to the unclamped black. White starts from 90 %,
    // 229.5, and moves 6 % of the way towards 127, which gives 223.35.
    EXPECT_NEAR(c.black, 25.5f + 7.62f, 1e-3f);
    EXPECT_NEAR(c.white, 229.5f - (229.5f - 127.0f) * 0.06f, 1e-3f);
    EXPECT_EQ(SoftenedMapCurveOf(0, 1, true, 0, 100).black, SoftenedMapCurveOf(0, 1).black);
}

}  // namespace

// ---- the alpha process ----

}  // namespace AlphaEdgeTests
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "params/HostFake.h"

namespace AlphaEdgeTests {
using namespace worldtest;

namespace {

constexpr int32_t kFilter = 7;

// A 40 x 40 world of colour ramps, opaque inside a 20 x 20 box from
// (10, 10), transparent outside.
void PaintBox(XGWorld& w) {
    Paint(w, [](int x, int y) {
        const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
        return Px(x * 5, y * 7, 200 - x, inside ? 255 : 0);
    });
}

// Levels of 0 and 255 with gamma 1 leave an alpha as it is, so a change in the result comes from
// the blur until a test overrides them.
void SetShadowSettings(KeyFrame& kf, float radius, int kind) {
    kf.SetFloat(kAlphaBlurX, radius);
    kf.SetFloat(kAlphaBlurY, radius);
    kf.SetFloat(kAlphaBlack, 0.0f);
    kf.SetFloat(kAlphaWhite, 255.0f);
    kf.SetFloat(kAlphaGamma, 1.0f);
    kf.SetFloat(kAlphaBlurKind, float(kind));
}

struct StoppingHost : FakeHost {
    bool ReportProgress(int32_t, int32_t, bool) override { return true; }
};

TEST(AlphaProcess, SettingsAreReadAndScaled) {
    FakeHost host;
    // The radius of 8 is expected back as 4 because it is divided by this factor.
    host.downsample[1] = 2;  // half-size render
    KeyFrame kf(kFilter, &host);
    SetShadowSettings(kf, 8.0f, 2);
    kf.SetFloat(kAlphaCombineAmount, 50.0f);
    kf.SetFloat(kAlphaCombineMode, 2.0f);
    PixWorld src(40, 40), dst(40, 40);
    AlphaProcess p(&host, kf, src, dst, *src.GetBounds());
    EXPECT_EQ(p.GetBlurX(), 4.0f);
    EXPECT_EQ(p.GetBlurY(), 4.0f);
    // The amount is a percentage that comes back on a scale of 256: 50 % gives 128.
    EXPECT_EQ(p.GetCombineAmount(), 128);
    // The stored mode is not the mode in use: 2 comes back as 5, and the fraction 0.5 below comes
    // back as 0.
    EXPECT_EQ(p.GetCombineMode(), 5);
    EXPECT_EQ(p.GetBlurKind(), 2);
    kf.SetFloat(kAlphaCombineMode, 0.5f);
    EXPECT_EQ(AlphaProcess(&host, kf, src, dst, *src.GetBounds()).GetCombineMode(), 0);
}

TEST(AlphaProcess, NoBlurAndIdentityLevelsKeepTheAlpha) {
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    SetShadowSettings(kf, 0.0f, 5);
    PixWorld src(40, 40), dst(40, 40);
    PaintBox(src);
    EXPECT_FALSE(AlphaProcess(&host, kf, src, dst, *src.GetBounds()).Run());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(Same(At(dst, x, y), At(src, x, y))) << x << "," << y;
}

TEST(AlphaProcess, BlurKindsSoftenTheEdgeAndKeepTheColours) {
    for (int kind : {0, 2, 4, 5, 6}) {
        FakeHost host;
        KeyFrame kf(kFilter, &host);
        SetShadowSettings(kf, 3.0f, kind);
        PixWorld src(40, 40), dst(40, 40);
        PaintBox(src);
        EXPECT_FALSE(AlphaProcess(&host, kf, src, dst, *src.GetBounds()).Run()) << kind;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const Pixel& s = At(src, x, y);
                const Pixel& d = At(dst, x, y);
                // Alpha is left out of this comparison. The colours must match even where the
                // source is transparent, so blurring the alpha must not multiply it into them.
                ASSERT_TRUE(s.b == d.b && s.g == d.g && s.r == d.r) << kind << " " << x << "," << y;
            }
        // Along the middle row the alpha rises across the left edge, stays
        // symmetric and is solid in the middle of the box.
        const int row = 20;
        EXPECT_EQ(At(dst, 0, row).a, 0) << kind;
        EXPECT_EQ(At(dst, 20, row).a, 255) << kind;
        // The box covers columns 10 to 29, so 10 is the first opaque column of the source and 9
        // the last transparent one before it. After the blur both must be partly opaque.
        const int edgeIn = At(dst, 10, row).a, edgeOut = At(dst, 9, row).a;
        EXPECT_GT(edgeIn, 0) << kind;
        EXPECT_LT(edgeIn, 255) << kind;
        EXPECT_GT(edgeOut, 0) << kind;
        EXPECT_LE(edgeOut, edgeIn) << kind;
        for (int x = 1; x < 20; ++x) EXPECT_LE(At(dst, x - 1, row).a, At(dst, x, row).a) << kind << " " << x;
        // Columns 10 and 29 mirror each other about the middle of the box; a difference of 1 is
        // allowed for rounding.
        EXPECT_NEAR(At(dst, 10, row).a, At(dst, 29, row).a, 1) << kind;
    }
}

TEST(AlphaProcess, LevelsCutTheSoftEdgeAndTheRectangleLimitsTheWrite) {
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    SetShadowSettings(kf, 3.0f, 5);
    PixWorld src(40, 40), soft(40, 40), hard(40, 40);
    PaintBox(src);
    AlphaProcess(&host, kf, src, soft, *src.GetBounds()).Run();
    // Black 128, white 129: the soft edge becomes hard again at its middle.
    kf.SetFloat(kAlphaBlack, 128.0f);
    kf.SetFloat(kAlphaWhite, 129.0f);
    AlphaProcess(&host, kf, src, hard, *src.GetBounds()).Run();
    for (int x = 0; x < 40; ++x) {
        const int a = At(hard, x, 20).a;
        EXPECT_TRUE(a == 0 || a == 255) << x << " " << a;
        // The soft result serves as the reference: a soft alpha above 129 must become 255, and the
        // rest must become 0.
        EXPECT_EQ(a == 255, At(soft, x, 20).a > 129) << x;
    }
    // Only the given rectangle gets the new alpha; outside it the source's.
    PixWorld part(40, 40);
    // The arguments run top, left, bottom, right, so this is the left half. Its right edge is
    // exclusive: column 19 gets the new alpha and column 20 keeps the source's.
    const Rect left = MakeRect(0, 0, 40, 20);
    AlphaProcess(&host, kf, src, part, left).Run();
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(At(part, x, 20).a, x < 20 ? At(hard, x, 20).a : At(src, x, 20).a) << x;
}

TEST(AlphaProcess, AStopLeavesTheDestinationAlone) {
    StoppingHost host;
    KeyFrame kf(kFilter, &host);
    SetShadowSettings(kf, 3.0f, 5);
    PixWorld src(40, 40), dst(40, 40);
    PaintBox(src);
    // The marker colour differs from what the process would write, so a partial write before the
    // stop would show up in the comparison below.
    Paint(dst, [](int, int) { return Px(1, 2, 3, 4); });
    EXPECT_TRUE(AlphaProcess(&host, kf, src, dst, *src.GetBounds()).Run());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(Same(At(dst, x, y), Px(1, 2, 3, 4)));
}

}  // namespace
}  // namespace AlphaEdgeTests

// The wireframe previews burnt into the output: pixel lines and their widths,
// the spot outlines, the gradient's guides and circles, and the points read
// from the key frame.
#include <gtest/gtest.h>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/SpotShape.h"
#include "overlays/PreviewRenderers.h"
#include "params/HostFake.h"

// These tests draw preview lines, ellipses and whole widget previews into small bitmaps and check
// single pixels or pixel counts. InkAt sorts a pixel into outline blue, handle green, untouched or
// other, and the checks rest on those classes. The shape tests fill the kind and points by hand
// and pass a null host and key frame; the last test passes a key frame instead and checks what the
// renderers' constructors read from it. PreviewPoint holds y before x, which matters wherever one
// is written out.
KIV_BEGIN_DEPTH
namespace PreviewRenderersTests {
namespace {

constexpr int32_t kPreviewFilterId = 459;  // unique across test files (see TrackerWidgets_test)

enum class Ink { None, Blue, Green, Other };

// Matches are exact, so a blended pixel counts as Other, not as Blue or Green. FromChannel8 scales
// 255 to the full value of the Channel type in use.
Ink InkAt(const XGWorld& world, int32_t x, int32_t y) {
    const Pixel p = world.GetRow(y).row[x];
    if (p.a == 0 && p.r == 0 && p.g == 0 && p.b == 0) return Ink::None;
    const Channel w = FromChannel8(255);
    if (p.a == w && p.r == 0 && p.g == 0 && p.b == w) return Ink::Blue;
    if (p.a == w && p.r == 0 && p.g == w && p.b == 0) return Ink::Green;
    return Ink::Other;
}

int32_t Count(const XGWorld& world, Ink ink) {
    int32_t n = 0;
    for (int32_t y = 0; y < world.GetHeight(); ++y)
        for (int32_t x = 0; x < world.GetWidth(); ++x) n += InkAt(world, x, y) == ink;
    return n;
}

TEST(PreviewDrawing, LinesIncludeBothEndsAndNeverTouchRowOrColumnZero) {
    PixWorld world(20, 12);
    DrawPixelLine(world, 0.0f, 5.0f, 10.4f, 5.0f, kPreviewOutlineColor);
    EXPECT_EQ(InkAt(world, 0, 5), Ink::None);
    // The end 10.4 rounds to 10, and column 0 is skipped, so 10 pixels remain of the 11 from 0 to
    // 10.
    for (int32_t x = 1; x <= 10; ++x) EXPECT_EQ(InkAt(world, x, 5), Ink::Blue) << x;
    EXPECT_EQ(InkAt(world, 11, 5), Ink::None);
    EXPECT_EQ(Count(world, Ink::Blue), 10);
    // Equal rounded ends: one pixel; a diagonal: one pixel per step.
    PixWorld dot(20, 12);
    // Both ends round to (3, 4): 3.2 and 2.6 give 3, 4.4 and 3.5 give 4.
    DrawPixelLine(dot, 3.2f, 4.4f, 2.6f, 3.5f, kPreviewHandleColor);
    EXPECT_EQ(Count(dot, Ink::Green), 1);
    EXPECT_EQ(InkAt(dot, 3, 4), Ink::Green);
    PixWorld diagonal(20, 12);
    DrawPixelLine(diagonal, 2.0f, 9.0f, 9.0f, 2.0f, kPreviewHandleColor);
    // Columns 2 to 9 make 8 steps with both ends counted. Each pixel keeps x + y = 11, hence (5,
    // 6) below.
    EXPECT_EQ(Count(diagonal, Ink::Green), 8);
    EXPECT_EQ(InkAt(diagonal, 5, 6), Ink::Green);
    // Along row 0 nothing at all.
    PixWorld top(20, 12);
    DrawPixelLine(top, 2.0f, 0.0f, 15.0f, 0.0f, kPreviewOutlineColor);
    EXPECT_EQ(Count(top, Ink::Blue), 0);
}

TEST(PreviewDrawing, WidthsAddShiftedCopies) {
    // Width 2: the line, and copies 1 right and 1 down.
    PixWorld two(20, 12);
    DrawWideLine(two, 5.0f, 5.0f, 10.0f, 5.0f, kPreviewOutlineColor, 2);
    // The line has 6 pixels, columns 5..10. The copy to the right adds only column 11, making 7,
    // and the copy below adds a full 6.
    EXPECT_EQ(Count(two, Ink::Blue), 7 + 6);
    // Width 4: seven lines over rows 4..7 and columns 4..12.
    PixWorld four(20, 12);
    DrawWideLine(four, 5.0f, 5.0f, 10.0f, 5.0f, kPreviewOutlineColor, 4);
    // The copies are shifted by -1, 1 and 2 in each direction. Along row 5 they stretch the line
    // to columns 4..12, 9 pixels, and rows 4, 6 and 7 get 6 pixels each.
    EXPECT_EQ(Count(four, Ink::Blue), 9 + 6 + 6 + 6);
    EXPECT_EQ(InkAt(four, 12, 5), Ink::Blue);
    EXPECT_EQ(InkAt(four, 4, 5), Ink::Blue);
    EXPECT_EQ(InkAt(four, 5, 7), Ink::Blue);
    EXPECT_EQ(InkAt(four, 5, 3), Ink::None);

    // The width doubles just above 760 columns; the bitmap's height of 2 plays no part in these
    // two results.
    EXPECT_EQ(PreviewLineWidth(PixWorld(760, 2)), 2);
    EXPECT_EQ(PreviewLineWidth(PixWorld(761, 2)), 4);
}

TEST(PreviewDrawing, AnEllipseWithoutExtentDrawsNothing) {
    PixWorld world(40, 40);
    const PreviewPoint c{20.0f, 20.0f};
    // Centre and both axis points coincide, so the radii are zero. This must end quietly, without
    // a stray dot at the centre.
    DrawPixelEllipse(world, c, c, c, kPreviewOutlineColor, 2, 1.0f, 1.0f);
    EXPECT_EQ(Count(world, Ink::Blue), 0);
    // A flat one (second point on the major axis' line) is a doubled segment.
    DrawPixelEllipse(world, c, PreviewPoint{20.0f, 30.0f}, PreviewPoint{20.0f, 25.0f}, kPreviewOutlineColor, 1, 1.0f,
                     1.0f);
    // The axis point is at x 30, y 20, so the segment runs 10 to either side of the centre, from x
    // 10 to x 30.
    EXPECT_EQ(InkAt(world, 30, 20), Ink::Blue);
    EXPECT_EQ(InkAt(world, 10, 20), Ink::Blue);
    EXPECT_EQ(InkAt(world, 20, 22), Ink::None);
}

struct Preview {
    explicit Preview(int32_t kind, int32_t width = 100, int32_t height = 80) : world(width, height) {
        params.kind = kind;
    }
    // Takes x first, as the tests read, and swaps the two for PreviewPoint.
    void At(int32_t i, float x, float y) { params.points[i] = PreviewPoint{y, x}; }
    PixWorld world;
    PreviewWidgetParams params;
};

TEST(SpotPreview, ARectangleIsAxisAlignedWithGreenHandles) {
    Preview p(kSpotRectangle);
    p.At(0, 20.0f, 20.0f);
    p.At(1, 70.0f, 50.0f);
    SpotPreviewWidgetRenderer(nullptr, nullptr, nullptr, &p.world, p.params).Draw();
    EXPECT_EQ(InkAt(p.world, 45, 20), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 45, 50), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 70, 30), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 45, 35), Ink::None);
    // Handle circles of radius 15 drawn over the outline.
    EXPECT_EQ(InkAt(p.world, 35, 20), Ink::Green);
    EXPECT_EQ(InkAt(p.world, 20, 35), Ink::Green);
    EXPECT_EQ(InkAt(p.world, 70, 65), Ink::Green);
    // A triangle's third edge, and its third handle.
    Preview t(kSpotTriangle);
    t.At(0, 20.0f, 20.0f);
    t.At(1, 80.0f, 20.0f);
    t.At(2, 20.0f, 70.0f);
    SpotPreviewWidgetRenderer(nullptr, nullptr, nullptr, &t.world, t.params).Draw();
    // The point (50, 45) is the middle of the edge from (80, 20) to (20, 70). The third handle's
    // circle tops out at 70 - 15 = 55.
    EXPECT_EQ(InkAt(t.world, 50, 45), Ink::Blue);
    EXPECT_EQ(InkAt(t.world, 20, 55), Ink::Green);
}

TEST(SpotPreview, ShapeNoneDrawsOnlyTheTitle) {
    Preview p(kSpotNone);
    p.At(0, 50.0f, 40.0f);
    p.At(1, 70.0f, 40.0f);
    SpotPreviewWidgetRenderer(nullptr, nullptr, nullptr, &p.world, p.params).Draw();
    EXPECT_EQ(Count(p.world, Ink::Blue), 0);
    EXPECT_EQ(Count(p.world, Ink::Green), 0);
    // The scan starts at (30, 30), leaving the top and left margins free for the title. The points
    // are set, yet neither an outline nor a handle may appear around them.
    for (int32_t y = 30; y < 80; ++y)
        for (int32_t x = 30; x < 100; ++x) ASSERT_EQ(InkAt(p.world, x, y), Ink::None) << x << "," << y;
}

TEST(SpotPreview, TheCircleRadiusIsP2sDistance) {
    Preview p(kSpotCircle);
    p.At(0, 50.0f, 40.0f);
    p.At(1, 50.0f, 10.0f);
    SpotPreviewWidgetRenderer(nullptr, nullptr, nullptr, &p.world, p.params).Draw();
    // P2 is 30 above the centre, so the circle passes through x 50 + 30 and y 40 + 30. Row 25 is
    // 15 from both points, so it lies on both handle circles.
    EXPECT_EQ(InkAt(p.world, 80, 40), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 50, 70), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 50, 25), Ink::Green);
}

TEST(GradientPreview, LinearGuidesCrossTheFrameEvenWithLevelPoints) {
    // P1 and P4 at one height: the guides are vertical, top to bottom.
    Preview p(0);
    p.At(0, 10.0f, 40.0f);
    p.At(1, 30.0f, 40.0f);
    p.At(2, 60.0f, 40.0f);
    p.At(3, 90.0f, 40.0f);
    GradientPreviewWidgetRenderer(nullptr, nullptr, nullptr, &p.world, p.params).Draw();
    // Level points leave no height difference, the case in which a guide's slope has no finite
    // value. The guides still span rows 1 to 79; row 0 stays empty as for every pixel line.
    for (int32_t x : {30, 60}) {
        EXPECT_EQ(InkAt(p.world, x, 1), Ink::Blue) << x;
        EXPECT_EQ(InkAt(p.world, x, 79), Ink::Blue) << x;
        EXPECT_EQ(InkAt(p.world, x, 0), Ink::None) << x;
    }
    // The direction line in green, the inner handles of radius 9.
    EXPECT_EQ(InkAt(p.world, 45, 40), Ink::Green);
    // The inner handle's top is at 40 - 9 = 31, while the end handle at P1 has radius 15 and its
    // bottom at 55.
    EXPECT_EQ(InkAt(p.world, 30, 31), Ink::Green);
    EXPECT_EQ(InkAt(p.world, 10, 55), Ink::Green);
    // A vertical gradient: horizontal guides across the width.
    Preview v(0);
    v.At(0, 50.0f, 10.0f);
    v.At(1, 50.0f, 30.0f);
    v.At(2, 50.0f, 50.0f);
    v.At(3, 50.0f, 70.0f);
    GradientPreviewWidgetRenderer(nullptr, nullptr, nullptr, &v.world, v.params).Draw();
    EXPECT_EQ(InkAt(v.world, 1, 30), Ink::Blue);
    EXPECT_EQ(InkAt(v.world, 99, 50), Ink::Blue);
    EXPECT_EQ(InkAt(v.world, 0, 50), Ink::None);
}

TEST(GradientPreview, RadialCirclesAboutP1) {
    Preview p(1);
    p.At(0, 50.0f, 40.0f);
    p.At(1, 70.0f, 40.0f);  // radius 20
    p.At(2, 50.0f, 70.0f);  // radius 30
    p.At(3, 90.0f, 40.0f);  // radius 40
    GradientPreviewWidgetRenderer(nullptr, nullptr, nullptr, &p.world, p.params).Draw();
    // Only the distance from P1 sets a radius, so P3 below and P4 to the right work alike. The
    // circles are met at 40 - 20 = 20, 40 - 30 = 10 and 50 - 40 = 10.
    EXPECT_EQ(InkAt(p.world, 50, 20), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 50, 10), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 10, 40), Ink::Blue);
    EXPECT_EQ(InkAt(p.world, 50, 25), Ink::Green);  // P1's handle
    EXPECT_EQ(InkAt(p.world, 70, 25), Ink::Green);  // P2's handle, radius 15 when radial
}

TEST(PreviewRenderer, PointsAndKindComeFromTheKeyFrame) {
    FakeHost host;
    KeyFrame kf(kPreviewFilterId, &host);
    kf.SetFloat(0x92002A, 0.25f);
    kf.SetFloat(0x92002B, 0.5f);
    kf.SetFloat(0x920030, 1.0f);
    kf.SetFloat(0x920031, 0.125f);
    kf.SetValue(0x920029, uint32_t(kSpotCircle));
    PixWorld world(64, 48);
    PreviewWidgetParams params;
    // The constructor alone fills params, without a Draw. Stored fractions are scaled by the
    // bitmap's size: 0.25 * 64 = 16 and 0.5 * 48 = 24. Each point takes two ids, x then y, so
    // 0x920030 is the x of point 3.
    SpotPreviewWidgetRenderer spot(&host, &kf, nullptr, &world, params);
    EXPECT_EQ(params.kind, kSpotCircle);
    EXPECT_FLOAT_EQ(params.points[0].x, 16.0f);
    EXPECT_FLOAT_EQ(params.points[0].y, 24.0f);
    EXPECT_FLOAT_EQ(params.points[3].x, 64.0f);
    EXPECT_FLOAT_EQ(params.points[3].y, 6.0f);
    kf.SetFloat(0x920008, 0.5f);
    kf.SetValue(0x920001, 1u);
    // The same params are reused, so the gradient has to overwrite the spot's kind and its x of 64
    // for point 3 with 0.5 * 64 = 32.
    GradientPreviewWidgetRenderer gradient(&host, &kf, nullptr, &world, params);
    EXPECT_EQ(params.kind, 1);
    EXPECT_FLOAT_EQ(params.points[3].x, 32.0f);
}

}  // namespace
}  // namespace PreviewRenderersTests
KIV_END_DEPTH

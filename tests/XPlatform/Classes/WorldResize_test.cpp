/*
 * Checks how ResizePixMaps picks between a plain copy, the aspect resampler and the polygon path,
 * then tests these two resamplers and TransformWorld directly. Pattern fills a source whose
 * neighbouring pixels differ, so a result taken from the wrong row or column shows up in a
 * comparison. ResizePixMaps returns the path it took, and the tests check that value as well as
 * pixels. The code works on Pixel32 and expects alpha 255, so it covers 8-bit channels.
 */
#include <gtest/gtest.h>

#include "imaging/resample/PolygonBlur.h"
#include "imaging/world/WorldResize.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/AspectResample.h"
#include "params/HostFake.h"

namespace WorldResizeTests {
namespace {

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y) {
        Pixel* r = w.GetRow(y).row;
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            r[x] = Pixel32{uint8_t(x * 7 + y), uint8_t(x + y * 3), uint8_t((x ^ y) & 255), 255};
    }
}

TEST(WorldResize, PathsBySize) {
    FakeHost host;
    XGWorld src(720, 486);
    Pattern(src);
    XGWorld same(720, 486);
    EXPECT_EQ(ResizePixMaps(460, &host, src, same, true, true), kResizeCopy);
    EXPECT_EQ(same.GetRow(100).row[100].b, src.GetRow(100).row[100].b);

    XGWorld half(360, 243);
    EXPECT_EQ(ResizePixMaps(460, &host, src, half, true, true), kResizeAspect);
    const Pixel32* t = src.GetRow(20).row;
    const Pixel32* b = src.GetRow(21).row;
    // Destination column 5 of row 10 covers source columns 10 and 11 of rows 20 and 21: blue is
    // (90 + 97 + 91 + 98) >> 2 = 94.
    EXPECT_EQ(half.GetRow(10).row[5].b, (t[10].b + t[11].b + b[10].b + b[11].b) >> 2);
    EXPECT_EQ(half.GetRow(10).row[5].g, (t[10].g + t[11].g + b[10].g + b[11].g) >> 2);

    // 200 rows is neither the full height nor half of it, so the aspect resampler does not apply.
    XGWorld flat(720, 200);
    EXPECT_EQ(ResizePixMaps(460, &host, src, flat, true, true), kResizePolygon);
    XGWorld forced(360, 243);
    EXPECT_EQ(ResizePixMaps(460, &host, src, forced, false, true), kResizePolygon);
    XGWorld tried(360, 243);
    // The polygon path is forced by false, true together; with both flags false the aspect path is
    // used again.
    EXPECT_EQ(ResizePixMaps(460, &host, src, tried, false, false), kResizeAspect);
}

TEST(WorldResize, AspectModesAndTaps) {
    EXPECT_EQ(AspectResample::ChooseMode(720, 486, 720, 243), kAspectHalveVertical);
    EXPECT_EQ(AspectResample::ChooseMode(720, 486, 360, 243), kAspectHalve2x2);
    EXPECT_EQ(AspectResample::ChooseMode(720, 480, 640, 480), kAspectHorizontal);
    EXPECT_EQ(AspectResample::ChooseMode(1920, 1080, 640, 360), kAspectNotApplicable);
    EXPECT_EQ(AspectResample::ChooseMode(720, 480, 720, 400), kAspectNotApplicable);

    FakeHost host;
    XGWorld src(720, 486);
    Pattern(src);
    XGWorld field(720, 243);
    // The constructor decides whether the sizes fit a mode, so IsActive is checked before Render.
    AspectResample fieldResize(&host, src, field, false);
    ASSERT_TRUE(fieldResize.IsActive());
    fieldResize.Render();
    EXPECT_EQ(field.GetRow(7).row[9].b, (src.GetRow(14).row[9].b + src.GetRow(15).row[9].b) >> 1);

    XGWorld up(720, 3), small(640, 3);
    Pattern(small);
    AspectResample upsample(&host, small, up, false);
    ASSERT_TRUE(upsample.IsActive());
    upsample.Render();
    // The last column must come straight from the last source column: its blue is 639 * 7 + 1 =
    // 4474, stored as 122, and blending in column 638 (115) would lower it.
    EXPECT_EQ(up.GetRow(1).row[719].b, small.GetRow(1).row[639].b);
}

TEST(WorldResize, PolygonPathAveragesAndRejectsEmptyQuads) {
    FakeHost host;
    XGWorld src(4, 4);
    src.Fill(0xFF808080u);
    XGWorld dst(2, 3);
    // A flat grey source must stay 0x80, which holds if the area weights of a destination pixel
    // add up to one.
    EXPECT_EQ(ResizePixMaps(460, &host, src, dst, false, true), kResizePolygon);
    EXPECT_EQ(dst.GetRow(1).row[1].r, 0x80);
    EXPECT_EQ(dst.GetRow(1).row[1].a, 255);

    const PolygonPoint rect[4] = {{0, 0}, {0, 10}, {5, 10}, {5, 0}};
    const PolygonPoint rotated[4] = {{0, 5}, {5, 10}, {10, 5}, {5, 0}};
    const PolygonPoint skew[4] = {{0, 0}, {0, 10}, {5, 12}, {5, 0}};
    EXPECT_EQ(ClassifyQuad(rect, 1e-4f, 0.001f), 0);
    EXPECT_EQ(ClassifyQuad(rotated, 1e-4f, 0.001f), 2);
    EXPECT_EQ(ClassifyQuad(skew, 1e-4f, 0.001f), 3);

    // All four corners have the same first coordinate, so the quad has no area and Render returns
    // false.
    const PolygonPoint line[4] = {{1, 0}, {1, 2}, {1, 2}, {1, 0}};
    PolygonBlurSettings s;
    s.destinationPoints = line;
    s.flat = true;
    PolygonBlur blur(460, &host, dst, s, true);
    EXPECT_EQ(blur.GetSourceBox()[2], 2.0f);  // null source points: the destination rectangle
    EXPECT_EQ(blur.GetSourceBox()[3], 3.0f);
    EXPECT_FALSE(blur.Render(src));
}

TEST(WorldResize, TransformWorldScalesAboutThePosition) {
    FakeHost host;
    // 2 x 2 blocks of one colour: a half-size picture shows one block per
    // pixel.
    XGWorld src(40, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
            src.GetRow(y).row[x] = Pixel32{uint8_t((x / 2) * 12), uint8_t((y / 2) * 25), 90, 255};
    struct Case {
        float position[2];
        int32_t top, left;  // where the half-size picture lands
    };
    // The point at the given fraction of the frame stays put: the 20 x 10 picture starts at
    // fraction * (40 - 20) across and fraction * (20 - 10) down, so 0.5 gives 10 and 5.
    for (const Case& c : {Case{{0.5f, 0.5f}, 5, 10}, Case{{0.0f, 0.0f}, 0, 0}, Case{{1.0f, 1.0f}, 10, 20}}) {
        XGWorld dst(40, 20);
        dst.Fill(0u);
        TransformWorld(460, &host, src, dst, c.position, 50.0f);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const Pixel32& p = dst.GetRow(y).row[x];
                const bool inside = y >= c.top && y < c.top + 10 && x >= c.left && x < c.left + 20;
                if (!inside) {
                    ASSERT_EQ(p.a, 0) << c.top << " " << y << "," << x;
                    continue;
                }
                const Pixel32& s = src.GetRow((y - c.top) * 2).row[(x - c.left) * 2];
                ASSERT_EQ(p.a, 255) << c.top << " " << y << "," << x;
                ASSERT_EQ(p.b, s.b) << c.top << " " << y << "," << x;
                ASSERT_EQ(p.g, s.g) << c.top << " " << y << "," << x;
            }
    }
}

}  // namespace
}  // namespace WorldResizeTests

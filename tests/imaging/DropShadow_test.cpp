// Drop shadows: the offset geometry, the direct and the composited forms,
// and the placement from a key frame's Drop Shadow values.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/dve/DropShadow.h"
#include "imaging/process/ProcessMapCompositor.h"
#include "params/HostFake.h"

namespace DropShadowTests {
using namespace worldtest;

namespace {

constexpr int32_t kFilter = 7;
constexpr uint32_t kRed = 0xFFFF0000u;  // opaque red shadow

// An opaque grey 8 x 6 box at (4, 3) in a transparent 20 x 16 world.
void PaintBox(XGWorld& w) {
    Paint(w, [](int x, int y) {
        const bool inside = x >= 4 && x < 12 && y >= 3 && y < 9;
        return inside ? Px(90, 90, 90, 255) : Px(0, 0, 0, 0);
    });
}

bool InBox(int x, int y, int dx = 0, int dy = 0) { return x >= 4 + dx && x < 12 + dx && y >= 3 + dy && y < 9 + dy; }

TEST(DropShadow, SubPixelGeometry) {
    FakeHost host;
    PixWorld src(20, 16), dst(30, 20);
    const float offset[2] = {3.25f, 2.5f};
    const int32_t shift[2] = {0, 0};
    SimpleShadow high(kFilter, &host, src, dst, kRed, offset, shift, 100.0f, 0.0f, true, nullptr, 5, 1.0f);
    EXPECT_EQ(high.GetShiftX(), -3);
    EXPECT_EQ(high.GetShiftY(), -4);
    EXPECT_TRUE(high.IsBilinear());
    // Fractions 0.5 across and 0.75 down.
    EXPECT_EQ(high.GetWeights().w00, 32);
    EXPECT_EQ(high.GetWeights().w10, 32);
    EXPECT_EQ(high.GetWeights().w01, 96);
    EXPECT_EQ(high.GetWeights().w11, 96);
    EXPECT_EQ(high.GetFirstRow(), 3);
    EXPECT_EQ(high.GetEndRow(), 20);  // ceil(16 + 3.25) = 20, the destination's height
    EXPECT_EQ(high.GetFirstColumn(), 2);
    EXPECT_EQ(high.GetEndColumn(), 23);
    EXPECT_EQ(high.GetOpacity(), 256);
    // Below high quality the offset snaps to whole pixels, no mixing.
    host.quality = 1;
    SimpleShadow draft(kFilter, &host, src, dst, kRed, offset, shift, 60.0f, 0.1f, true, nullptr, 5, 1.0f);
    EXPECT_FALSE(draft.IsBilinear());
    EXPECT_EQ(draft.GetFirstRow(), 4);
    EXPECT_EQ(draft.GetFirstColumn(), 3);
    EXPECT_EQ(draft.GetOpacity(), 153);
    EXPECT_EQ(draft.GetSoftnessFixed(), int32_t(65536.0f * 0.1f + 0.5f) >> 2);
}

TEST(DropShadow, DirectFormIsTheMovedAlphaInTheColour) {
    FakeHost host;
    PixWorld src(20, 16), dst(20, 16);
    PaintBox(src);
    const float offset[2] = {0.0f, 0.0f};
    const int32_t shift[2] = {3, 2};  // x, y
    SimpleShadow s(kFilter, &host, src, dst, kRed, offset, shift, 50.0f, 0.0f, false, nullptr, 5, 1.0f);
    EXPECT_EQ(s.GetRowShift(), 2);
    EXPECT_EQ(s.GetColumnShift(), 3);
    s.Render();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_TRUE(Same(At(dst, x, y), Px(0, 0, 255, InBox(x, y, 3, 2) ? 127 : 0))) << x << "," << y;
    // A softness blurs the alpha: the hard edge gets intermediate values.
    SimpleShadow soft(kFilter, &host, src, dst, kRed, offset, shift, 100.0f, 0.02f, false, nullptr, 5, 1.0f);
    soft.Render();
    EXPECT_GT(At(dst, 6, 5).a, 0);
    EXPECT_LT(At(dst, 6, 5).a, 255);
}

TEST(DropShadow, CompositedWholePixelShadowIsHardAndOffset) {
    FakeHost host;
    PixWorld src(20, 16), dst(20, 16);
    PaintBox(src);
    const float offset[2] = {2.0f, 3.0f};  // down 2, right 3
    const int32_t shift[2] = {0, 0};
    SimpleShadow s(kFilter, &host, src, dst, kRed, offset, shift, 100.0f, 0.0f, true, nullptr, 5, 1.0f);
    EXPECT_FALSE(s.IsBilinear());
    EXPECT_FALSE(s.RenderComposited(256));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const Pixel& d = At(dst, x, y);
            if (InBox(x, y))
                ASSERT_TRUE(Same(d, Px(90, 90, 90, 255))) << x << "," << y;
            else if (InBox(x, y, 3, 2))
                ASSERT_TRUE(Same(d, Px(0, 0, 255, 255))) << x << "," << y;
            else
                ASSERT_EQ(d.a, 0) << x << "," << y;
        }
    // Half the source opacity: the picture's alpha halves and the shadow
    // shows through it.
    PixWorld half(20, 16);
    SimpleShadow h(kFilter, &host, src, half, kRed, offset, shift, 100.0f, 0.0f, true, nullptr, 5, 1.0f);
    h.RenderComposited(128);
    EXPECT_EQ(At(half, 4, 3).a, 127);                    // over nothing
    EXPECT_TRUE(Same(At(half, 8, 6), Px(44, 44, 173, 255)));  // over the shadow
}

TEST(DropShadow, SubPixelOffsetMixesNeighbours) {
    FakeHost host;
    PixWorld src(20, 16), dst(20, 16);
    PaintBox(src);
    const float offset[2] = {0.0f, 0.5f};
    const int32_t shift[2] = {0, 0};
    SimpleShadow s(kFilter, &host, src, dst, kRed, offset, shift, 100.0f, 0.0f, true, nullptr, 5, 1.0f);
    ProcessMapCompositor map(kFilter, 16, 20, false);
    EXPECT_FALSE(s.RenderToMap(map, nullptr));
    // The shadow's left edge is half covered, its inside full.
    EXPECT_EQ(map.GetRow(5)[3], 0);
    EXPECT_EQ(map.GetRow(5)[4], 512);
    EXPECT_EQ(map.GetRow(5)[5], 1024);
    EXPECT_EQ(map.GetRow(5)[12], 512);
    EXPECT_EQ(map.GetRow(5)[13], 0);
}

TEST(DropShadow, AShadowOutsideTheDestinationClearsTheMap) {
    FakeHost host;
    PixWorld src(20, 16);
    PaintBox(src);
    const float offset[2] = {40.0f, 50.0f};
    const int32_t shift[2] = {0, 0};
    PixWorld dst(20, 16);
    SimpleShadow s(kFilter, &host, src, dst, kRed, offset, shift, 100.0f, 0.05f, true, nullptr, 5, 1.0f);
    ProcessMapCompositor map(kFilter, 16, 20, false);
    map.Fill(77);
    s.RenderToMap(map, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(map.GetRow(y)[x], 0);
}

TEST(DropShadow, RendererPlacesTheShadowFromTheKeyFrame) {
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    kf.SetFloat(kShadowDistance, 10.0f);
    kf.SetFloat(kShadowAngle, 90.0f);
    PixWorld dst(20, 16);
    DropShadowRenderer r(&host, kf, kFilter, dst, 256, nullptr, 1.0f, 5, 1.0f);
    float points[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    r.ShadowOffset(points, 2);
    EXPECT_NEAR(points[0], 11.0f, 1e-4f);
    EXPECT_NEAR(points[1], 2.0f, 1e-4f);
    EXPECT_NEAR(points[2], 10.0f, 1e-4f);
    // Angle 0 points right; fields halve the rows; scale <= 0 takes the
    // host's render scale.
    kf.SetFloat(kShadowAngle, 30.0f);
    host.renderingFields = true;
    host.hasFractions = true;
    host.downsample[1] = 2;
    DropShadowRenderer half(&host, kf, kFilter, dst, 256, nullptr, -1.0f, 5, 1.0f);
    EXPECT_EQ(half.GetScale(), 0.5f);
    float p[2] = {0.0f, 0.0f};
    half.ShadowOffset(p, 1);
    EXPECT_NEAR(p[0], 0.5f * 10.0f * 0.5f / 2.0f, 1e-4f);
    EXPECT_NEAR(p[1], 0.5f * 10.0f * std::sqrt(3.0f) / 2.0f, 1e-4f);
}

TEST(DropShadow, RendererWithDefaultsDrawsASoftShadow) {
    // The described defaults: strength 60, softness 10, opacity 100, scale
    // 100; colour given.
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    kf.SetFloat(kShadowDistance, 4.0f);
    kf.SetFloat(kShadowAngle, 0.0f);
    kf.SetValue(kShadowColour, kRed);
    PixWorld src(20, 16), dst(20, 16);
    PaintBox(src);
    DropShadowRenderer r(&host, kf, kFilter, dst, 256, nullptr, 1.0f, 5, 1.0f);
    EXPECT_FALSE(r.Render(src, nullptr, nullptr));
    EXPECT_TRUE(Same(At(dst, 6, 5), Px(90, 90, 90, 255)));
    // Right of the box the shadow shows: red, translucent (at most 60 %).
    const Pixel& s = At(dst, 13, 5);
    EXPECT_EQ(s.r, 255);
    EXPECT_GT(s.a, 0);
    EXPECT_LE(s.a, 153);
}

}  // namespace
}  // namespace DropShadowTests

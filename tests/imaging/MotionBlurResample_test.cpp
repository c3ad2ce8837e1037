// The motion-blur resampler: translated rows through the shift kernels,
// averaged sub-frames, per-pixel box and nearest sampling, and its limits.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/resample/MotionBlurResample.h"
#include "params/HostFake.h"

namespace {

using kivgeom::QuadRect;

std::vector<float> Box(float y, float x, float h, float w) {
    return {y, x, y, x + w, y + h, x + w, y + h, x};
}

Pixel Px(int b, int g, int r, int a) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }
bool Eq(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            w.GetRow(y).row[x] = Px(x * 20, y * 30, (x * 7 + y) & 255, 255);
}

TEST(MotionBlurResample, ThreePixelShiftFillsTheEdge) {
    FakeHost host;
    XGWorld src(10, 6);
    Pattern(src);
    const QuadRect rect{0, 0, 10, 6};
    const auto corners = Box(0.0f, -3.0f, 6.0f, 10.0f);
    const Pixel sentinel = Px(1, 2, 3, 4), background = Px(9, 8, 7, 255);
    for (int edgeMode : {0, 1}) {
        ResampleEdgeOptions edges;
        edges.edgeHandling = edgeMode == 1;
        edges.fillBackground = edgeMode == 1;
        edges.background = background;
        MotionBlurResample r(&host, &src, 6, 10, 0, 0, 0, corners.data(), rect, 0, &edges, nullptr);
        ASSERT_EQ(r.GetMapper(0).GetTranslation().kind, kWholePixels);
        EXPECT_EQ(r.GetEdgeMode(), edgeMode);
        for (int32_t y = 0; y < 6; ++y) {
            std::vector<Pixel> out(10, sentinel);
            r.RenderRow(y, out.data());
            for (int32_t x = 0; x < 7; ++x) EXPECT_TRUE(Eq(out[size_t(x)], src.GetRow(y).row[x + 3])) << y << "," << x;
            for (int32_t x = 7; x < 10; ++x)
                EXPECT_TRUE(Eq(out[size_t(x)], edgeMode == 1 ? background : sentinel)) << edgeMode << " " << x;
        }
    }
}

TEST(MotionBlurResample, HalfPixelShiftBlendsNeighbours) {
    FakeHost host;
    XGWorld src(4, 1);
    for (int x = 0; x < 4; ++x) src.GetRow(0).row[x] = Px(x * 60, 0, 0, 255);
    const auto corners = Box(0.0f, 0.5f, 1.0f, 4.0f);
    MotionBlurResample r(&host, &src, 1, 4, 0, 0, 0, corners.data(), QuadRect{0, 0, 4, 1}, 0, nullptr, nullptr);
    const TranslationRecord& t = r.GetMapper(0).GetTranslation();
    ASSERT_EQ(t.kind, kHorizontalFraction);
    EXPECT_EQ(t.floorColumnOffset, -1);
    std::vector<Pixel> out(4);
    r.RenderRow(0, out.data());
    // Column 0 pairs the clear pixel at -1 with column 0.
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 0, 127)));
    EXPECT_TRUE(Eq(out[1], Px(30, 0, 0, 255)));
    EXPECT_TRUE(Eq(out[3], Px(150, 0, 0, 255)));
}

TEST(MotionBlurResample, SubFramesAverageAlpha) {
    FakeHost host;
    XGWorld src(8, 2);
    src.Fill(0xFF204060u);
    // Exponent 2, blur kind 0: four translations by 0..3 pixels.
    std::vector<float> rects;
    for (int i = 0; i < 4; ++i) {
        const auto b = Box(0.0f, float(i), 2.0f, 8.0f);
        rects.insert(rects.end(), b.begin(), b.end());
    }
    MotionBlurResample r(&host, &src, 2, 8, 2, 0, 0, rects.data(), QuadRect{0, 0, 8, 2}, 0, nullptr, nullptr);
    EXPECT_EQ(r.GetMapperCount(), 4);
    std::vector<Pixel> out(8);
    r.RenderRow(0, out.data());
    // Column c sees min(c + 1, 4) of the four sub-frames.
    for (int c = 0; c < 8; ++c) {
        const int seen = std::min(c + 1, 4);
        EXPECT_EQ(out[size_t(c)].a, 255 * seen / 4) << c;
        EXPECT_EQ(out[size_t(c)].r, 0x20) << c;
        EXPECT_EQ(out[size_t(c)].g, 0x40) << c;
        EXPECT_EQ(out[size_t(c)].b, 0x60) << c;
    }
    // With an extra mapper (blur kind 1) only the sub-frames are averaged.
    rects.resize(8 * 5, 0.0f);
    const auto extra = Box(0.0f, 0.0f, 2.0f, 8.0f);
    std::copy(extra.begin(), extra.end(), rects.begin() + 32);
    MotionBlurResample k1(&host, &src, 2, 8, 2, 0, 1, rects.data(), QuadRect{0, 0, 8, 2}, 0, nullptr, nullptr);
    EXPECT_EQ(k1.GetMapperCount(), 5);
    k1.RenderRow(0, out.data());
    EXPECT_EQ(out[7].a, 255);
}

TEST(MotionBlurResample, MapperCountsAreLimited) {
    FakeHost host;
    XGWorld src(4, 4);
    src.Fill(0xFFFFFFFFu);
    std::vector<float> rects;
    for (int i = 0; i < 40; ++i) {
        const auto b = Box(0.0f, 0.0f, 4.0f, 4.0f);
        rects.insert(rects.end(), b.begin(), b.end());
    }
    const QuadRect rect{0, 0, 4, 4};
    EXPECT_EQ(MotionBlurResample(&host, &src, 4, 4, 6, 0, 0, rects.data(), rect, 0, nullptr, nullptr).GetMapperCount(), 16);
    EXPECT_EQ(MotionBlurResample(&host, &src, 4, 4, 6, 0, 2, rects.data(), rect, 0, nullptr, nullptr).GetMapperCount(), 9);
    EXPECT_EQ(MotionBlurResample(&host, &src, 4, 4, 0, 40, 3, rects.data(), rect, 0, nullptr, nullptr).GetMapperCount(), 16);
    EXPECT_EQ(MotionBlurResample(&host, &src, 4, 4, 9, 0, rects.data(), rect, 0, nullptr, nullptr).GetMapperCount(), 16);
    EXPECT_THROW(MotionBlurResample(&host, &src, 4, 4, 0, 0, rects.data(), rect, 4, nullptr, nullptr),
                 std::invalid_argument);
    // Draft quality collapses blur kinds 1 and 2 of the corner form to eight sub-frames.
    host.quality = 1;
    MotionBlurResample draft(&host, &src, 4, 4, 1, 2, rects.data(), rect, 0, nullptr, nullptr);
    EXPECT_EQ(draft.GetMapperCount(), 8);
    EXPECT_EQ(draft.GetBlurKind(), 0);
}

TEST(MotionBlurResample, ScaledPlacementSamplesBoxes) {
    FakeHost host;
    // A grey picture inside a red frame; the source rectangle is the grey part.
    XGWorld src(12, 12);
    src.Fill(0xFFFF0000u);
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x) src.GetRow(y).row[x] = Px(128, 128, 128, 255);
    const auto corners = Box(0.0f, 0.0f, 4.0f, 4.0f);  // 8 x 8 to 4 x 4
    MotionBlurResample r(&host, &src, 4, 4, 0, 0, 0, corners.data(), QuadRect{2, 2, 10, 10}, 0, nullptr, nullptr);
    EXPECT_TRUE(r.IsPartialRect());
    EXPECT_EQ(r.GetMapper(0).GetTranslation().kind, kNoTranslation);
    for (int32_t y = 0; y < 4; ++y) {
        std::vector<Pixel> out(4, Px(0, 0, 0, 0));
        r.RenderRow(y, out.data());
        for (const Pixel& p : out) {
            EXPECT_EQ(p.r, 128) << y;
            EXPECT_EQ(p.b, 128) << y;
            EXPECT_EQ(p.a, 255) << y;
        }
    }
    // The same placement in draft quality takes the nearest pixel.
    host.quality = 1;
    MotionBlurResample d(&host, &src, 4, 4, 0, 0, 0, corners.data(), QuadRect{2, 2, 10, 10}, 0, nullptr, nullptr);
    std::vector<Pixel> out(4, Px(0, 0, 0, 0));
    d.RenderRow(0, out.data());
    EXPECT_TRUE(Eq(out[0], Px(128, 128, 128, 255)));
}

TEST(MotionBlurResample, NearestSamplingAtTheEdge) {
    FakeHost host;
    XGWorld src(4, 4);
    Pattern(src);
    // Corner sampling: placed half a pixel to the right, destination column 0
    // maps to x = -128 and reads column 0; a whole pixel to the right it maps
    // to x = -256, outside.
    for (const float shift : {0.5f, 1.0f}) {
        const auto corners = Box(0.0f, shift, 4.0f, 4.0f);
        MotionBlurResample r(&host, &src, 4, 4, 0, 0, 0, corners.data(), QuadRect{0, 0, 4, 4}, 0, nullptr, nullptr);
        std::vector<Pixel> row(4);
        r.RenderRow(1, row.data());
        EXPECT_EQ(r.GetMapper(0).ColumnX()[0] + r.GetMapper(0).rowX, shift == 0.5f ? -128 : -256);
        Pixel p;
        r.SampleNearestAt(p, 0, 0);
        EXPECT_TRUE(Eq(p, shift == 0.5f ? src.GetRow(1).row[0] : Px(0, 0, 0, 0))) << shift;
    }
}

}  // namespace

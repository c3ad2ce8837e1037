// The motion-blur resampler: translated rows through the shift kernels,
// averaged sub-frames, per-pixel box and nearest sampling, and its limits.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"
#include "BackEnd/Sampling/MotionBlurResample.h"
#include "params/HostFake.h"

namespace MotionBlurResampleTests {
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
    EXPECT_THROW(MotionBlurResample(&host, &src, 4, 4, 0, 0, rects.data(), rect, 3, nullptr, nullptr),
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

// Straight-sum division: sum x 256 / (area x 255) through a reciprocal,
// which may come out one above the exact quotient but never below its floor.
TEST(MappedSampling, DivideSumsDocumentedValues) {
    Pixel p;
    // (sum >> 6) = 207 over v = (13365 x 255) >> 14 = 208: the reciprocal
    // answers 1 where the exact quotient is 0.995.
    const uint64_t small[4] = {207 * 64, 207 * 64, 0, 207 * 64};
    DivideSums(p, small, 13365);
    EXPECT_TRUE(Eq(p, Px(1, 1, 0, 1)));
    // One whole pixel: 255 stays 255, 128 stays 128, 200 stays 200.
    const uint64_t one[4] = {255u * 65536u, 128u * 65536u, 200u * 65536u, 0};
    DivideSums(p, one, 65536);
    EXPECT_TRUE(Eq(p, Px(255, 128, 200, 0)));
    // Areas above 16777215 divide plainly: 100 pixels of 90.
    const uint64_t big[4] = {90ull * 65536u * 300u, 0, 0, 255ull * 65536u * 300u};
    DivideSums(p, big, 65536ull * 300u);
    EXPECT_TRUE(Eq(p, Px(90, 0, 0, 255)));
}

// An opaque box of exactly one pixel inside an opaque source gives the
// pixel's colour through the 256/255 division; boxes wholly outside, and
// sub-frames outside every span, give the transparent pixel.
TEST(MappedSampling, OpaqueBoxes) {
    FakeHost host;
    XGWorld src(6, 4);
    src.Fill(0xFF000000u);
    src.GetRow(1).row[2] = Px(255, 128, 7, 255);
    // A placement that is not a translation (noTranslation through the
    // partial rectangle), one pixel per pixel.
    const auto corners = Box(0.0f, 0.0f, 4.0f, 6.0f);
    MotionBlurResample r(&host, &src, 4, 6, 0, 0, 0, corners.data(), QuadRect{0, 0, 6, 4}, 1, nullptr, nullptr);
    std::vector<Pixel> row(6);
    r.RenderRow(1, row.data());
    Pixel p;
    r.SampleOpaqueBoxAt(p, 2, 0);
    EXPECT_TRUE(Eq(p, Px(255, 128, 7, 255)));

    // Four sub-frames placed far right of the destination: no span holds
    // column 0.
    std::vector<float> rects;
    for (int i = 0; i < 4; ++i) {
        const auto b = Box(0.0f, 40.0f + float(i), 2.0f, 3.0f);
        rects.insert(rects.end(), b.begin(), b.end());
    }
    MotionBlurResample far(&host, &src, 4, 6, 2, 0, 0, rects.data(), QuadRect{0, 0, 6, 4}, 1, nullptr, nullptr);
    far.RenderRow(0, row.data());
    far.SampleOpaqueBoxSubFrames(p, 0);
    EXPECT_TRUE(Eq(p, Px(0, 0, 0, 0)));
}

// Two of four sub-frames fall outside the source: the inside colour with
// half the inside alpha.
TEST(MappedSampling, SubFrameBoxesOutsideCountClear) {
    FakeHost host;
    XGWorld src(8, 8);
    src.Fill(0xFF3C5A78u);
    std::vector<float> rects;
    for (int i = 0; i < 4; ++i) {
        // 8 x 8 onto 4 x 4 (not a translation); sub-frames 2 and 3 far
        // above the destination, so their positions lie below the source.
        const auto b = Box(i < 2 ? 0.0f : -20.0f, 0.0f, 4.0f, 4.0f);
        rects.insert(rects.end(), b.begin(), b.end());
    }
    MotionBlurResample r(&host, &src, 4, 4, 2, 0, 0, rects.data(), QuadRect{0, 0, 8, 8}, 0, nullptr, nullptr);
    std::vector<Pixel> row(4, Px(0, 0, 0, 0));
    r.RenderRow(1, row.data());
    Pixel p;
    r.SampleBoxSubFrames(p, 1, false);
    EXPECT_TRUE(Eq(p, Px(0x78, 0x5A, 0x3C, 128)));
    EXPECT_TRUE(Eq(row[1], p));
}

// Straight sums: transparent pixels' colours count like any other, and
// alpha is their plain mean (here a 2:1 reduction of a column pattern).
TEST(MappedSampling, StraightSumBoxes) {
    FakeHost host;
    XGWorld src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.GetRow(y).row[x] = x % 2 == 0 ? Px(0, 0, 200, 255) : Px(0, 0, 100, 0);
    const auto corners = Box(0.0f, 0.0f, 2.0f, 2.0f);
    ResampleEdgeOptions clamp;
    clamp.mapperOption = 1;
    MotionBlurResample sums(&host, &src, 2, 2, 0, 0, 0, corners.data(), QuadRect{0, 0, 4, 4}, 4, &clamp, nullptr);
    std::vector<Pixel> row(2);
    sums.RenderRow(0, row.data());
    // (2 x 200 + 2 x 100) x 65536 over an area of 4 pixels: 150.6 -> 150;
    // alpha 127.5 x 256 / 255 -> 128.
    EXPECT_TRUE(Eq(row[0], Px(0, 0, 150, 128)));
    EXPECT_TRUE(Eq(row[1], Px(0, 0, 150, 128)));
    // Alpha-weighted sampling of the same boxes keeps the opaque colour.
    MotionBlurResample weighted(&host, &src, 2, 2, 0, 0, 0, corners.data(), QuadRect{0, 0, 4, 4}, 0, &clamp, nullptr);
    weighted.RenderRow(0, row.data());
    EXPECT_EQ(row[0].r, 200);

    // Straight sums sample one mapping; a distortion map is never summed.
    std::vector<float> rects(16, 0.0f);
    std::copy(corners.begin(), corners.end(), rects.begin());
    std::copy(corners.begin(), corners.end(), rects.begin() + 8);
    EXPECT_THROW(MotionBlurResample(&host, &src, 2, 2, 1, 0, 0, rects.data(), QuadRect{0, 0, 4, 4}, 4, nullptr, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(MotionBlurResample(&host, &src, 2, 0, 0, QuadRect{0, 0, 4, 4}, 4, nullptr, nullptr),
                 std::invalid_argument);
}

// ---- the distortion-map form ----

void IdentityRow(std::vector<MappedPoint>& points, int32_t row, int32_t dx = 0) {
    for (size_t c = 0; c < points.size(); ++c) points[c] = MappedPoint{row * 256, int32_t(c) * 256 + dx};
}

// Identity quads reproduce opaque pixels exactly (also in the last column
// and row, through the clipped path), keep the colour of half-transparent
// ones and lower alpha 128 to 127; opaque sampling (mode 1) counts every
// pixel opaque.  (Destinations narrower than 8 pixels send every opaque quad
// to the alpha-weighted sampler: its size limit is 32 x their width.)
TEST(DistortionMapResample, IdentityQuadRowsCopy) {
    FakeHost host;
    XGWorld src(20, 3);
    Pattern(src);
    src.GetRow(1).row[1] = Px(40, 80, 120, 128);
    FixedDistortionMap map(false, 21, 4, false);
    for (int r = 0; r < 3; ++r) map.SetRowSpan(r, 0, 20);
    for (int mode : {0, 1}) {
        MultiPlaneResample r(&host, &src, 20, QuadRect{0, 0, 20, 3}, mode);
        EXPECT_EQ(r.GetCoverageThreshold(), 16 * 20);
        EXPECT_FALSE(r.HasMappers());
        std::vector<MappedPoint> upper(21), lower(21);
        for (int32_t y = 0; y < 3; ++y) {
            IdentityRow(upper, y);
            IdentityRow(lower, y + 1);
            std::vector<Pixel> out(20, Px(1, 1, 1, 1));
            r.SampleQuadRow(y, out.data(), upper.data(), lower.data(), map);
            for (int32_t x = 0; x < 20; ++x) {
                const Pixel& s = src.GetRow(y).row[x];
                if (s.a == 255 || mode == 1)
                    EXPECT_TRUE(Eq(out[size_t(x)], Px(s.b, s.g, s.r, 255))) << mode << " " << x << "," << y;
                else
                    EXPECT_TRUE(Eq(out[size_t(x)], Px(40, 80, 120, 127)));
            }
        }
        EXPECT_THROW(r.RenderRow(0, nullptr), std::logic_error);
    }
    // An inactive row, and columns outside the span, stay as they were.
    map.ClearRow(0);
    map.SetRowSpan(1, 2, 4);
    MultiPlaneResample r(&host, &src, 20, QuadRect{0, 0, 20, 3}, 0);
    std::vector<MappedPoint> upper(21), lower(21);
    IdentityRow(upper, 0);
    IdentityRow(lower, 1);
    std::vector<Pixel> out(20, Px(1, 1, 1, 1));
    r.SampleQuadRow(0, out.data(), upper.data(), lower.data(), map);
    for (const Pixel& p : out) EXPECT_TRUE(Eq(p, Px(1, 1, 1, 1)));
    IdentityRow(upper, 1);
    IdentityRow(lower, 2);
    r.SampleQuadRow(1, out.data(), upper.data(), lower.data(), map);
    EXPECT_TRUE(Eq(out[1], Px(1, 1, 1, 1)));
    EXPECT_TRUE(Eq(out[2], src.GetRow(1).row[2]));
    EXPECT_TRUE(Eq(out[4], Px(1, 1, 1, 1)));
    EXPECT_TRUE(Eq(out[19], Px(1, 1, 1, 1)));

    // A node off every image (beyond a horizon) makes its two quads clear;
    // the row carries on after them.
    map.SetRowSpan(1, 0, 20);
    upper[5].x = INT32_MIN;
    std::fill(out.begin(), out.end(), Px(1, 1, 1, 1));
    r.SampleQuadRow(1, out.data(), upper.data(), lower.data(), map);
    EXPECT_TRUE(Eq(out[3], src.GetRow(1).row[3]));
    EXPECT_TRUE(Eq(out[4], Px(0, 0, 0, 0)));
    EXPECT_TRUE(Eq(out[5], Px(0, 0, 0, 0)));
    EXPECT_TRUE(Eq(out[6], src.GetRow(1).row[6]));
}

// Motion blur over a distortion map: four sub-frames of which one falls
// outside the source give three quarters of the inside alpha and the
// unchanged colour; blur kind 3 divides by the count, and a blur kind
// limits the sub-frames to 8.
TEST(DistortionMapResample, SubFramesAccumulate) {
    FakeHost host;
    XGWorld src(4, 2);
    src.Fill(0xFF102030u);
    FixedDistortionMap map(false, 5, 3, false);
    map.SetRowSpan(0, 0, 4);
    MotionBlurResample r(&host, &src, 4, 2, 0, QuadRect{0, 0, 4, 2}, 0, nullptr, nullptr);
    EXPECT_EQ(r.GetSubFrameCount(), 4);
    MotionBlurPixelLine line(4);
    std::vector<MappedPoint> upper(5), lower(5);
    for (int j = 0; j < 4; ++j) {
        const int32_t dx = j == 3 ? 256 * 50 : 0;
        IdentityRow(upper, 0, dx);
        IdentityRow(lower, 1, dx);
        r.AccumulateQuadRow(0, line, upper.data(), lower.data(), map);
    }
    std::vector<Pixel> out(4);
    r.LineToPixels(line, out.data());
    for (const Pixel& p : out) EXPECT_TRUE(Eq(p, Px(0x30, 0x20, 0x10, 191)));

    MotionBlurResample three(&host, &src, 4, 0, 3, QuadRect{0, 0, 4, 2}, 0, nullptr, nullptr);
    EXPECT_EQ(three.GetSubFrameCount(), 1);
    three.LineToPixels(line, out.data());
    // Blur kind 3 with one sub-frame: alpha sum x 255 / 65536, clamped.
    EXPECT_EQ(out[0].a, 255);
    EXPECT_EQ(MotionBlurResample(&host, &src, 4, 6, 1, QuadRect{0, 0, 4, 2}, 0, nullptr, nullptr).GetSubFrameCount(), 8);
}

// Clear-test sampling: a pixel whose two corner points lie over clear
// neighbourhoods is transparent even when its quad covers opaque pixels.
TEST(DistortionMapResample, ClearTestSkipsClearCorners) {
    FakeHost host;
    XGWorld src(8, 8);
    src.Fill(0);
    src.GetRow(4).row[4] = Px(255, 255, 255, 255);
    FixedDistortionMap map(false, 2, 2, false);
    map.SetRowSpan(0, 0, 1);
    // One destination pixel covering source (1..7) x (1..7).
    const MappedPoint upper[2] = {{256, 256}, {256, 7 * 256}};
    const MappedPoint lower[2] = {{7 * 256, 256}, {7 * 256, 7 * 256}};
    Pixel out;
    MultiPlaneResample clearTest(&host, &src, 1, QuadRect{0, 0, 8, 8}, 2);
    clearTest.SampleQuadRow(0, &out, upper, lower, map);
    EXPECT_EQ(out.a, 0);
    MultiPlaneResample plain(&host, &src, 1, QuadRect{0, 0, 8, 8}, 0);
    plain.SampleQuadRow(0, &out, upper, lower, map);
    EXPECT_GT(out.a, 0);
    EXPECT_EQ(out.r, 255);
}

}  // namespace
}  // namespace MotionBlurResampleTests

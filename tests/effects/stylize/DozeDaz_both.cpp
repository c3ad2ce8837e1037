// "KIV Doze Daz": blobs of the height map, empty strokes, points per
// segment and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BackEnd/Maps/Float32Map.h"
#include "effects/stylize/DozeDaz.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace DozeDazTests {
namespace {

using namespace DozeDazFilterNS;

DozeDazStrokes Lit(int32_t w, int32_t h) {
    DozeDazStrokes s;
    LightBlockValues v;
    v.ambient = 25, v.diffuse = 75, v.noise = 30;
    s.light = EvaluateLightProperties(v, w, h, 1, 1, false, 7);
    s.refraction = float(w) * 0.09375f;
    return s;
}

DozeDazSegment Segment(float x0, float y0, float x1, float y1, int32_t action = 0) {
    DozeDazSegment s;
    s.density = 0.25f;
    s.seed = 99;
    s.wobbleWidth = s.wobbleHeight = 3;
    s.previousX = x0, s.previousY = y0, s.currentX = x1, s.currentY = y1;
    s.paintAction = action;
    s.wobbleSpeed = 2;
    s.blobInfluence = 1;
    s.strokeWidth = 25;
    s.age = 1.5f;
    return s;
}

// Appends a segment with its points along the straight path (fractions of w x h).
void Add(DozeDazStrokes& strokes, const DozeDazSegment& s, int32_t w, int32_t h) {
    strokes.segments.push_back(s);
    const float S = SegmentSteps(s, strokes.xScale, strokes.yScale);
    for (int32_t k = 0; k < SegmentPointCount(S); ++k) {
        const float f = float(k) / S;
        strokes.points.push_back({(s.previousX + f * (s.currentX - s.previousX)) / float(w),
                                  (s.previousY + f * (s.currentY - s.previousY)) / float(h), s.strokeWidth});
    }
}

TEST(KIV_SUITE(DozeDaz), OneBlobReachesOneAtItsCentreAndTheGlueAtRadiusOverRootTwo) {
    PixWorld in = OpaqueRamp(64, 48), out(64, 48);
    const DozeDazStrokes strokes = Lit(64, 48);
    FakeHost host;
    DozeDazRenderer r(&host, in, out, strokes);
    r.BuildHeightMap();
    r.SplatBlob(0, 48, 32, 24, 1.0f, 10.0f);
    const Float32Map& m = *r.HeightMap();
    EXPECT_FLOAT_EQ(m.GetRow(24)[32], 1.0f);
    // 10 / sqrt(2) = 7.07: above 0.25 at 7 pixels, below it at 8.
    EXPECT_GT(m.GetRow(24)[39], 0.25f);
    EXPECT_LT(m.GetRow(24)[40], 0.25f);
    EXPECT_GT(m.GetRow(31)[32], 0.25f);
    EXPECT_EQ(m.GetRow(24)[43], 0.0f);
    // Rows outside the band are left alone.
    r.SplatBlob(0, 20, 32, 24, 1.0f, 10.0f);
    EXPECT_FLOAT_EQ(m.GetRow(24)[32], 1.0f);
    EXPECT_GT(m.GetRow(19)[32], 0.0f);
}

TEST(KIV_SUITE(DozeDaz), WithoutStrokesTheFrameIsClear) {
    PixWorld in = OpaqueRamp(40, 30), out(40, 30);
    FillWorld(out, Opaque8(1, 2, 3));
    const DozeDazStrokes strokes = Lit(40, 30);
    FakeHost host;
    DozeDazRenderer(&host, in, out, strokes).Render();
    EXPECT_EQ(ClearPixels(out), 40 * 30);
}

TEST(KIV_SUITE(DozeDaz), AStillBrushGetsTwoPointsOnOneSpot) {
    DozeDazStrokes strokes = Lit(64, 48);
    const DozeDazSegment still = Segment(32, 24, 32, 24);
    EXPECT_FLOAT_EQ(SegmentSteps(still, 1, 1), 1.00001f);
    EXPECT_EQ(SegmentPointCount(SegmentSteps(still, 1, 1)), 2);
    // 40 pixels at density 0.25: ten steps, eleven points.
    EXPECT_EQ(SegmentPointCount(SegmentSteps(Segment(0, 0, 40, 0), 1, 1)), 11);
    Add(strokes, still, 64, 48);
    PixWorld in = OpaqueRamp(64, 48), out(64, 48);
    FakeHost host;
    DozeDazRenderer r(&host, in, out, strokes);
    r.BuildHeightMap();
    EXPECT_FLOAT_EQ(r.HeightMap()->GetRow(24)[32], 2.0f);
}

TEST(KIV_SUITE(DozeDaz), TheRowFormGivesThePixelFormsBytesOnEveryPath) {
    for (const int32_t size : {90, 61}) {
        DozeDazStrokes strokes = Lit(size, 70);
        strokes.light.lightType = 1;  // a point light
        strokes.light.light[0] = float(size) * 0.3f, strokes.light.light[1] = 20, strokes.light.light[2] = 40;
        Add(strokes, Segment(10, 10, 70, 50, 1), size, 70);
        Add(strokes, Segment(70, 50, 5, 65, 0), size, 70);
        PixWorld in = OpaqueRamp(size, 70);
        PixWorld reference(size, 70);
        StylizeTestHost host;
        {
            DozeDazRenderer r(&host, in, reference, strokes);
            r.UsePixelForm(true);
            r.Render();
        }
        EXPECT_GT(size * 70 - ClearPixels(reference), 200);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            PixWorld out(size, 70);
            DozeDazRenderer(&host, in, out, strokes).Render();
            EXPECT_EQ(Differences(out, reference), 0) << size << " path " << path;
        }
    }
}

// The blobs' rows on lanes against the column-by-column form: the same
// float in every cell of the map, on every path.  Blobs across the frame's
// edges, wider than the frame, of a fractional influence and at a
// fractional scale; rows of 1 to 9 columns leave partial steps.
TEST(KIV_SUITE(DozeDaz), BlobRowsGiveTheColumnFormsMapOnEveryPath) {
    struct Blob {
        float x, y, amount, radius;
    };
    const Blob blobs[] = {{3.4f, 2.2f, 0.37f, 6.3f},   {45.5f, 30.1f, -1.3f, 13.0f}, {88.9f, 66.0f, 2.5f, 4.1f},
                          {40.0f, 35.0f, 0.81f, 80.0f}, {-5.0f, 20.0f, 1.0f, 9.7f},   {50.2f, 10.7f, 0.37f, 0.6f}};
    for (const int32_t w : {90, 1, 9, 17})
        for (const float scale : {1.0f, 0.7f}) {
            DozeDazStrokes strokes = Lit(w, 70);
            strokes.xScale = scale;
            PixWorld in = OpaqueRamp(w, 70), out(w, 70);
            FakeHost host;
            const auto splat = [&](DozeDazRenderer& r) {
                r.BuildHeightMap();
                for (const Blob& b : blobs) r.SplatBlob(0, 70, b.x, b.y, b.amount, b.radius);
            };
            DozeDazRenderer reference(&host, in, out, strokes);
            reference.UsePixelForm(true);
            splat(reference);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                DozeDazRenderer r(&host, in, out, strokes);
                splat(r);
                int32_t differences = 0;
                for (int32_t y = 0; y < 70; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        differences += std::memcmp(&r.HeightMap()->GetRow(y)[x],
                                                   &reference.HeightMap()->GetRow(y)[x], sizeof(float)) != 0;
                EXPECT_EQ(differences, 0) << w << " wide, scale " << scale << ", path " << path;
            }
        }
}

TEST(KIV_SUITE(DozeDaz), OneBandEqualsManyBands) {
    // The tall frame's bands are shaded a few rows at a time, and shared.
    struct Size {
        int32_t w, h;
    };
    for (const Size size : {Size{90, 70}, Size{37, 400}}) {
        const int32_t w = size.w, h = size.h;
        const float sx = float(w) / 90, sy = float(h) / 70;
        DozeDazStrokes strokes = Lit(w, h);
        Add(strokes, Segment(10 * sx, 10 * sy, 70 * sx, 50 * sy, 1), w, h);
        Add(strokes, Segment(70 * sx, 50 * sy, 20 * sx, 60 * sy, 0), w, h);
        Add(strokes, Segment(20 * sx, 60 * sy, 20 * sx, 60 * sy, 1), w, h);
        PixWorld in = OpaqueRamp(w, h);
        PixWorld outs[2] = {PixWorld(w, h), PixWorld(w, h)};
        for (int i = 0; i < 2; ++i) {
            StylizeTestHost host;
            host.pool = i == 0;
            {
                // The map is not cleared for the bands: memory that held
                // other values just before must not show.
                Float32Map dirty(h, w);
                dirty.Fill(std::nanf(""));
            }
            {
                DozeDazRenderer first(&host, in, outs[i], strokes);
                first.Render();
                // Nor may what a render leaves in the map kept for the next.
                const_cast<Float32Map*>(first.HeightMap())->Fill(std::nanf(""));
            }
            // The map each band wrote: its strokes or zeros, every value.
            DozeDazRenderer again(&host, in, outs[i], strokes);
            again.BuildHeightMap();
            int32_t unwritten = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) unwritten += !(again.HeightMap()->GetRow(y)[x] >= 0);
            EXPECT_EQ(unwritten, 0) << w << " x " << h;
        }
        EXPECT_EQ(Differences(outs[0], outs[1]), 0) << w << " x " << h;
        EXPECT_GT(w * h - ClearPixels(outs[0]), 500) << w << " x " << h;
    }
}

}  // namespace
}  // namespace DozeDazTests
KIV_END_DEPTH

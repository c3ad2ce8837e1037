// The resampler base: point sampling utility, alpha coverage and quad area
// sampling.
#include <gtest/gtest.h>

#include <cstdlib>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "BackEnd/Sampling/BaseResample.h"
#include "BackEnd/Sampling/QuadSampling.h"
#include "BackEnd/Sampling/FilterUtil.h"

namespace ResampleTests {
using namespace worldtest;

namespace {

MappedPoint Pt(int32_t y, int32_t x) { return MappedPoint{y, x}; }

// Samples the whole destination through the identity mapping.
void IdentityQuads(BaseResample& r, int w, int h, PixWorld& out, bool opaque) {
    for (int y = 0; y < h; ++y) {
        r.StartQuadRow(Pt(y * 256, 0), Pt((y + 1) * 256, 0));
        for (int x = 0; x < w; ++x) {
            const MappedPoint p00 = Pt(y * 256, x * 256), p10 = Pt(y * 256, (x + 1) * 256);
            const MappedPoint p01 = Pt((y + 1) * 256, x * 256), p11 = Pt((y + 1) * 256, (x + 1) * 256);
            if (opaque)
                r.SampleOpaqueQuad(p00, p10, p01, p11, At(out, x, y));
            else
                r.SampleQuad(p00, p10, p01, p11, At(out, x, y));
        }
    }
}

}  // namespace

// The row tables of the resampler and of its point sampler hold each row's
// own first pixel, as the world hands it out: worlds stored top down and
// bottom up, and a world that uses another world's image.
TEST(FilterUtil, RowTablesHoldTheWorldsOwnRows) {
    XGWorld top(5, 7), bottom(5, 7);
    bottom.SetBottomUp(true);
    PixWorld wide(9, 11);
    XGWorld window(&wide);
    XGWorld* worlds[] = {&top, &bottom, &window};
    for (XGWorld* w : worlds) {
        Paint(*w, [](int x, int y) { return Px8(30 * x + 1, 20 * y + 2, x ^ y, 255); });
        const BaseResample resample(nullptr, w, nullptr, true, w->GetWidth());
        const FilterUtil util(w, kFilterSampleNearest);
        ASSERT_EQ(resample.GetSourceHeight(), w->GetHeight());
        for (int32_t y = 0; y < w->GetHeight(); ++y) {
            EXPECT_EQ(resample.SourceRow(y), w->GetRow(y).row) << "row " << y;
            for (int32_t x = 0; x < w->GetWidth(); ++x) {
                Pixel p;
                util.SampleNearest(y * 256, x * 256, p);
                EXPECT_TRUE(Same(p, w->GetRow(y).row[x])) << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST(FilterUtil, NearestBilinearAndClearTests) {
    PixWorld image(4, 3);
    Paint(image, [](int x, int y) { return Px8(10 * x + 1, 20 * y + 2, 50, 255); });
    FilterUtil util(&image, kFilterSampleBilinear);
    Pixel p;
    util.SampleNearest(-1, -1, p);
    EXPECT_TRUE(Same(p, At(image, 0, 0)));
    util.SampleNearest(-385, 0, p);
    EXPECT_TRUE(Same(p, Px8(0, 0, 0, 0)));
    EXPECT_EQ(util.SampleNearestAlpha(2 * 256, 3 * 256), 255);
    EXPECT_EQ(util.SampleNearestAlpha(3 * 256, 0), 0);

    // Three quarters of a pixel left of column 0: the outside column lends
    // its colour but no alpha.
    util.SampleBilinear(256, -192, p);
    EXPECT_EQ(p.a, 63);
    EXPECT_TRUE(Same(p, Px8(1, 22, 50, 63))) << p;
    util.SampleBilinear(256 + 128, 128, p);  // between rows 1 and 2, columns 0 and 1
    EXPECT_EQ(p.b, (1 * 64 + 11 * 64 + 1 * 64 + 11 * 64) >> 8);
    EXPECT_EQ(p.g, (22 * 128 + 42 * 128) >> 8);
    util.SampleBilinear(-300, 0, p);
    EXPECT_EQ(p.a, 0);

    EXPECT_FALSE(util.IsClearAt(-256, 0));  // row -1 looks at the opaque row 0
    EXPECT_FALSE(util.IsClearAt(-256, -256));
    At(image, 0, 0).a = 0;
    FilterUtil clear(&image, kFilterSampleBilinear);
    EXPECT_TRUE(clear.IsClearAt(-256, -256));  // only pixel (0, 0) is looked at
    EXPECT_TRUE(clear.IsClearAt(3 * 256, 0));
    EXPECT_TRUE(clear.IsClearAt(0, -600));

    BilinearWeights w;
    ComputeBilinearWeights(w, 0.5f, 0.5f);
    EXPECT_EQ(w.w00, 64);
    EXPECT_EQ(w.w10, 64);
    EXPECT_EQ(w.w01, 64);
    EXPECT_EQ(w.w11, 64);
    ComputeBilinearWeights(w, 0.3f, 0.7f);
    EXPECT_EQ(w.w00 + w.w10 + w.w01 + w.w11, 256);
    EXPECT_EQ(w.left + w.right, 256);
}

TEST(BaseResample, CoverageOfBoxes) {
    PixWorld opaque(64, 64);
    opaque.Fill(0xFF808080u);
    BaseResample r(nullptr, &opaque, nullptr, true, 320);  // T = 20 pixels
    EXPECT_EQ(r.GetCoverageThreshold(), 16 * 320);
    EXPECT_EQ(r.BoxCoverage(256, 256 * 5 + 17, 256 * 4 + 3, 256, 256 * 3, 512), 255);
    EXPECT_EQ(r.BoxCoverage(0, 256 * 40, 256 * 40, 0, 256 * 40, 256 * 40), 255);
    // Half outside on the left: the outside half counts as clear.
    EXPECT_NEAR(r.ClippedBoxCoverage(-512, 512, 1024, 256, 768, 512), 127, 1);
    r.SetOpaqueSource(true);
    EXPECT_EQ(r.ClippedBoxCoverage(-512, 512, 1024, 256, 768, 512), uint8_t(511.0f * 512.0f * 255.0f / (1024.0f * 512.0f)));
    EXPECT_EQ(r.ClippedBoxCoverage(-2048, -1024, 1024, 0, 256, 256), 0);

    // Opaque even columns, clear odd ones: a 40 x 40 box is measured on every
    // second row and column (the odd ones), an 8 x 8 box exactly.
    PixWorld stripes(64, 64);
    Paint(stripes, [](int x, int) { return Px8(9, 9, 9, x % 2 == 0 ? 255 : 0); });
    BaseResample s(nullptr, &stripes, nullptr, true, 320);
    EXPECT_EQ(s.BoxCoverage(0, 256 * 40, 256 * 40, 0, 256 * 40, 256 * 40), 0);
    EXPECT_EQ(s.BoxCoverage(0, 256 * 8, 256 * 8, 0, 256 * 8, 256 * 8), 127);
    BaseResample exact(nullptr, &stripes);  // no threshold: exact
    EXPECT_EQ(exact.BoxCoverage(0, 256 * 40, 256 * 40, 0, 256 * 40, 256 * 40), 127);

    // A quad's coverage over the identity mapping.
    s.StartQuadRow(Pt(0, 0), Pt(256, 0));
    EXPECT_EQ(s.QuadCoverage(Pt(0, 0), Pt(0, 256), Pt(256, 0), Pt(256, 256)), 255);
    EXPECT_EQ(s.QuadCoverage(Pt(0, 256), Pt(0, 512), Pt(256, 256), Pt(256, 512)), 0);
}

TEST(BaseResample, IdentityQuadsReproduceThePicture) {
    const int w = 9, h = 7;
    PixWorld source(w, h), out(w, h);
    Paint(source, [](int x, int y) { return Px8(x * 25, y * 30, 200, 255); });
    BaseResample r(nullptr, &source, nullptr, true, w);
    IdentityQuads(r, w, h, out, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_TRUE(Same(At(out, x, y), At(source, x, y))) << x << "," << y << " " << At(out, x, y);
    out.Fill(0);
    IdentityQuads(r, w, h, out, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_TRUE(Same(At(out, x, y), At(source, x, y))) << x << "," << y;

    // Alpha 128 comes back as 127 with its colour.
    source.Fill(0x80C86432u);  // a 128, r 200, g 100, b 50
    IdentityQuads(r, w, h, out, false);
    EXPECT_TRUE(Same(At(out, 3, 3), Px8(50, 100, 200, 127))) << At(out, 3, 3);
}

TEST(BaseResample, PointsBoxesAndLimits) {
    PixWorld source(8, 8);
    Paint(source, [](int x, int y) { return Px8(x * 30, y * 30, 100, 255); });
    BaseResample r(nullptr, &source, nullptr, true, 8);
    Pixel p;
    // A point at a pixel centre reads that pixel alone; on a corner the four
    // around it equally.
    const MappedPoint centre = Pt(3 * 256 + 128, 2 * 256 + 128);
    r.StartQuadRow(centre, centre);
    r.SampleQuad(centre, centre, centre, centre, p);
    EXPECT_TRUE(Same(p, At(source, 2, 3))) << p;
    const MappedPoint corner = Pt(3 * 256, 2 * 256);
    r.StartQuadRow(corner, corner);
    r.SampleQuad(corner, corner, corner, corner, p);
    EXPECT_NEAR(p.b, (30 + 60) / 2, 1);
    EXPECT_NEAR(p.g, (60 + 90) / 2, 1);
    EXPECT_EQ(p.a, 255);

    // Wholly left of the source: transparent.
    r.SampleRect(p, 0, 256, -2048, -1024);
    EXPECT_TRUE(Same(p, Px8(0, 0, 0, 0)));
    // Half outside: about half the alpha, the inside colour.
    r.SampleRect(p, 256, 512, -256, 256);
    EXPECT_NEAR(p.a, 127, 1);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.r, 100);

    // SampleOpaqueQuad beyond the limit Q (32 x destination width, 1/256
    // pixel) samples alpha-weighted: the clear outside lowers alpha.
    PixWorld wide(64, 8);
    wide.Fill(0xFF404040u);
    BaseResample small(nullptr, &wide, nullptr, true, 1);  // Q = 32 units
    small.StartQuadRow(Pt(0, -256 * 8), Pt(256, -256 * 8));
    small.SampleOpaqueQuad(Pt(0, -256 * 8), Pt(0, 256 * 8), Pt(256, -256 * 8), Pt(256, 256 * 8), p);
    EXPECT_LT(p.a, 255);
}

TEST(MotionBlurPixelLine, OneOfFourSubFramesOutside) {
    PixWorld source(4, 4);
    source.Fill(0xFFC86432u);
    BaseResample r(nullptr, &source, nullptr, true, 4);
    MotionBlurPixelLine line(1);
    line.Clear();
    for (int frame = 0; frame < 4; ++frame) {
        const int dx = frame == 3 ? 256 * 20 : 0;  // the last sub-frame is off the source
        r.StartQuadRow(Pt(256, 256 + dx), Pt(512, 256 + dx));
        r.AccumulateQuad(Pt(256, 256 + dx), Pt(256, 512 + dx), Pt(512, 256 + dx), Pt(512, 512 + dx), line[0]);
    }
    Pixel out;
    line.ToPixels(&out, 2);
    EXPECT_TRUE(Same(out, Px8(50, 100, 200, 191))) << out;
    line.ToPixelsScaled(&out, 4);
    EXPECT_EQ(out.a, 191);
    EXPECT_EQ(out.r, 200);
}
}  // namespace ResampleTests

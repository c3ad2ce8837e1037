// The rectangle mapper: translation kinds, bounds, box caps and the affine
// inverse of rotated placements; the shift kernels of pure translations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/RectangleMapper.h"
#include "BackEnd/Sampling/ShiftKernel.h"

namespace RectangleMapperTests {
namespace {

using kivgeom::QuadRect;

// Corners of an axis-aligned placement of size h x w at (y, x).
std::vector<float> Box(float y, float x, float h, float w) {
    return {y, x, y, x + w, y + h, x + w, y + h, x};
}

TEST(RectangleMapper, TranslationKinds) {
    const QuadRect src{0.0f, 0.0f, 100.0f, 80.0f};
    struct Case {
        float y, x;
        int32_t kind, rowOffset, columnOffset, floorRow, floorColumn, rowWeight, columnWeight;
    };
    const Case cases[] = {
        {10.004f, 20.0f, kWholePixels, -10, -20, 0, 0, 0, 0},
        {9.996f, 20.0f, kVerticalFraction, 0, -20, -10, 0, 255, 0},
        {0.0f, -3.0f, kWholePixels, 0, 3, 0, 0, 0, 0},
        {0.0f, 0.5f, kHorizontalFraction, 0, 0, 0, -1, 0, 128},
        {0.25f, 0.5f, kBothFractions, 0, 0, -1, -1, 64, 128},
    };
    for (const Case& c : cases) {
        const auto corners = Box(c.y, c.x, 80.0f, 100.0f);
        RectangleMapper m(corners.data(), src, 200, 200, true, false, false);
        const TranslationRecord& t = m.GetTranslation();
        EXPECT_EQ(t.kind, c.kind) << c.y << "," << c.x;
        if (c.kind == kWholePixels || c.kind == kHorizontalFraction) {
            EXPECT_EQ(t.rowOffset, c.rowOffset) << c.y;
        }
        if (c.kind == kWholePixels || c.kind == kVerticalFraction) {
            EXPECT_EQ(t.columnOffset, c.columnOffset) << c.x;
        }
        if (c.kind == kVerticalFraction || c.kind == kBothFractions) {
            EXPECT_EQ(t.floorRowOffset, c.floorRow);
            EXPECT_EQ(t.rowWeight, c.rowWeight);
        }
        if (c.kind == kHorizontalFraction || c.kind == kBothFractions) {
            EXPECT_EQ(t.floorColumnOffset, c.floorColumn);
            EXPECT_EQ(t.columnWeight, c.columnWeight);
        }
        if (c.kind == kBothFractions) {
            EXPECT_EQ(t.topLeft, (128 * 64) >> 8);
            EXPECT_EQ(t.topLeft + t.topRight + t.bottomLeft + t.bottomRight, 256);
        }
    }
    // The no-translation option, a scaled and a flipped placement: no kind.
    const auto shifted = Box(0.0f, 3.0f, 80.0f, 100.0f);
    EXPECT_EQ(RectangleMapper(shifted.data(), src, 200, 200, true, false, true).GetTranslation().kind, 0);
    const auto scaled = Box(0.0f, 0.0f, 40.0f, 50.0f);
    EXPECT_EQ(RectangleMapper(scaled.data(), src, 200, 200, true, false, false).GetTranslation().kind, 0);
    const std::vector<float> flipped = {80, 0, 80, 100, 0, 100, 0, 0};
    EXPECT_EQ(RectangleMapper(flipped.data(), src, 200, 200, true, false, false).GetTranslation().kind, 0);
}

TEST(RectangleMapper, BoundsSpansAndPositions) {
    const QuadRect src{0.0f, 0.0f, 100.0f, 80.0f};
    // Half size at (10.5, 20.25); the right edge beyond W = 60.
    const auto corners = Box(10.5f, 20.25f, 40.0f, 50.0f);
    RectangleMapper m(corners.data(), src, 100, 60, true, false, false);
    EXPECT_EQ(m.GetQuadClass(), 0);
    EXPECT_EQ(m.colStart, 20);
    EXPECT_EQ(m.colEnd, 60);
    EXPECT_EQ(m.rowStart, 10);
    EXPECT_EQ(m.rowEnd, 51);
    EXPECT_FLOAT_EQ(m.dXdc, 2.0f);
    EXPECT_FLOAT_EQ(m.dYdr, 2.0f);
    m.ComputeRowSpan(9);
    EXPECT_GE(m.spanStart, m.spanEnd);
    m.ComputeRowSpan(10);
    EXPECT_EQ(m.spanStart, 20);
    EXPECT_EQ(m.spanEnd, 60);
    // Column 30 at corner sampling: (30 - 20.25) x 2 source columns.
    EXPECT_EQ(m.ColumnX()[30], int32_t(256.0f * (9.75f * 2.0f)));
    m.MapRow(20, false);
    EXPECT_FLOAT_EQ(m.rowYf, 2.0f * 9.5f + m.offY);
    int32_t sx, sy, area;
    m.GetBoxSize(sx, sy, area);
    EXPECT_EQ(sx, 512);
    EXPECT_EQ(sy, 512);
    EXPECT_EQ(area, 512 * 512);
}

TEST(RectangleMapper, BoxStepsAreCapped) {
    // A 16x reduction each way: steps of 4096 are cut to 2804.
    const QuadRect src{0.0f, 0.0f, 1600.0f, 1600.0f};
    const auto corners = Box(0.0f, 0.0f, 100.0f, 100.0f);
    RectangleMapper m(corners.data(), src, 100, 100, true, false, false);
    EXPECT_EQ(m.stepX, 2804);
    EXPECT_EQ(m.stepY, 2804);
}

TEST(RectangleMapper, QuarterTurnAndParallelogram) {
    const QuadRect src{0.0f, 0.0f, 40.0f, 20.0f};
    // Turned a quarter: the source's rows run down the destination.
    const std::vector<float> turned = {0, 20, 40, 20, 40, 0, 0, 0};
    RectangleMapper q(turned.data(), src, 60, 60, true, false, false);
    EXPECT_EQ(q.GetQuadClass(), 1);
    EXPECT_EQ(q.GetTranslation().kind, 0);
    // A rotated square: every covered column maps inside the source.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const std::vector<float> rotated = {10.0f, 30.0f, 10.0f + 20.0f * s, 30.0f + 20.0f * c,
                                        10.0f + 20.0f * s + 20.0f * c, 30.0f + 20.0f * c - 20.0f * s,
                                        10.0f + 20.0f * c, 30.0f - 20.0f * s};
    const QuadRect square{0.0f, 0.0f, 20.0f, 20.0f};
    RectangleMapper r(rotated.data(), square, 60, 60, false, false, false);
    EXPECT_EQ(r.GetQuadClass(), 2);
    EXPECT_TRUE(r.IsGeneralForm());
    EXPECT_NEAR(r.dXdc * r.dXdc + r.dYdc * r.dYdc, 1.0f, 1e-3);
    r.ComputeRowSpan(20);
    ASSERT_LT(r.spanStart, r.spanEnd);
    r.MapRow(20, false);
    const int32_t k = (r.spanStart + r.spanEnd) / 2;
    const float x = r.rowXf + r.ColumnXf()[k], y = r.rowYf + r.ColumnYf()[k];
    EXPECT_GT(x, -1.0f);
    EXPECT_LT(x, 21.0f);
    EXPECT_GT(y, -1.0f);
    EXPECT_LT(y, 21.0f);
    r.ComputeRowSpan(59);
    EXPECT_GE(r.spanStart, r.spanEnd);
}

// ---- shift kernels ----

Pixel Px(int b, int g, int r, int a) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }

bool Eq(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

TEST(ShiftKernel, SmoothingWeights) {
    const int32_t cases[][5] = {{256, 64, 128, 64, 0}, {0, 0, 64, 128, 64}, {128, 32, 96, 96, 32}};
    for (const auto& c : cases) {
        int32_t w[4];
        ShiftKernel::SmoothingWeights(c[0], w);
        EXPECT_EQ(w[0], c[1]) << c[0];
        EXPECT_EQ(w[1], c[2]) << c[0];
        EXPECT_EQ(w[2], c[3]) << c[0];
        EXPECT_EQ(w[3], c[4]) << c[0];
    }
}

TEST(ShiftKernel, PairBlendsByMode) {
    // Column 0 clear, column 1 opaque red; row 1 half-transparent blue.
    XGWorld src(2, 2);
    src.GetRow(0).row[0] = Px(0, 0, 0, 0);
    src.GetRow(0).row[1] = Px(0, 0, 200, 255);
    src.GetRow(1).row[0] = Px(100, 0, 0, 128);
    src.GetRow(1).row[1] = Px(100, 0, 0, 128);
    ShiftKernel k;
    // p clear, q opaque at w = 128: q's colour, alpha (255 x 128) >> 8.
    k.InitPair(128, src, 0, 0, false);
    Pixel out[2] = {};
    k.BlendColumns(out, 0, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 200, 127)));
    // Equal alphas: colour lerp, that alpha.
    k.BlendColumns(out, 1, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(100, 0, 0, 128)));
    // Rows: (0, 1) red over (1, 1) half blue at w = 192.
    k.InitPair(192, src, 0, 0, false);
    k.BlendRows(out, 0, 1, 1);
    const int a = (255 * 192) >> 8, b = (128 * 64) >> 8;
    const int red = int((int64_t(a) * 200 * ((1 << 23) / (a + b))) >> 23);
    const int blue = int((int64_t(b) * 100 * ((1 << 23) / (a + b))) >> 23);
    EXPECT_TRUE(Eq(out[0], Px(blue, 0, red, 128 + (((255 - 128) * 192) >> 8))));
    // The opaque flag: plain colour lerp, alpha 255.
    k.InitPair(128, src, 1, 0, false);
    k.BlendColumns(out, 0, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 100, 255)));
    // Mode 2 into an output pixel of alpha 0 with a half-transparent sample:
    // the output's alpha stays 0, only its colour moves.
    k.InitPair(128, src, 0, 2, false);
    out[0] = Px(0, 50, 0, 0);
    k.BlendColumns(out, 1, 0, 1);
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[0].b, (100 * 128) >> 8);
    EXPECT_EQ(out[0].g, 50 - ((50 * 128) >> 8));
    // Mode 3 composites over the output.
    k.InitPair(128, src, 0, 3, false);
    out[0] = Px(0, 255, 0, 255);
    k.BlendColumns(out, 1, 0, 1);
    EXPECT_EQ(out[0].a, 255);
    EXPECT_GT(out[0].b, 0);
    EXPECT_GT(out[0].g, 0);
}

TEST(ShiftKernel, BackgroundAndEdges) {
    XGWorld src(4, 3);
    src.Fill(0);
    ShiftKernel k;
    k.InitCopy(src, 0, 0, false);
    k.SetBackground(Px(10, 20, 30, 255));
    EXPECT_EQ(k.alphaMode, 1);
    Pixel out[4];
    k.CopyRow(out, 1, 0, 4);
    for (const Pixel& p : out) EXPECT_TRUE(Eq(p, Px(10, 20, 30, 255)));
    // Row availability.
    EXPECT_EQ(k.RowAvailability(0), 0);
    EXPECT_EQ(k.RowAvailability(2), 1);
    EXPECT_EQ(k.RowAvailability(-1), 2);
    // A run starting at column -1 pairs the clear pixel with column 0.
    src.GetRow(0).row[0] = Px(0, 0, 90, 255);
    k.InitPair(128, src, 0, 0, false);
    k.BlendColumns(out, 0, -1, 1);
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 90, (255 * 128) >> 8)));
    // A missing lower row reads clear; the weights stay with their rows.
    k.BlendRows(out, 2, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 0, 0)));
    k.BlendRows(out, -1, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(0, 0, 90, (255 * 128) >> 8)));
}

TEST(ShiftKernel, BilinearAndSmoothing) {
    XGWorld src(2, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) src.GetRow(y).row[x] = Px(y * 40, x * 100, 0, 255);
    ShiftKernel k;
    k.InitBilinear(64, 64, 64, 64, src, 0, 0);
    Pixel out[1];
    k.BlendBilinear(out, 1, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(60, 50, 0, 255)));
    // Smoothed copy: [1, 2, 1] / 4 of rows 0..2 at column 0.
    k.InitCopy(src, 0, 0, true);
    k.CopyRow(out, 1, 0, 1);
    EXPECT_TRUE(Eq(out[0], Px(40, 0, 0, 255)));
    // Smoothed rows at w = 256 equal the smoothed copy of the upper row.
    k.InitPair(256, src, 0, 0, true);
    Pixel rows[1];
    k.BlendRows(rows, 1, 0, 1);
    EXPECT_TRUE(Eq(rows[0], out[0]));
    // Smoothed bilinear at wx = 256: the smoothed left column.
    k.InitSmoothBilinear(256, 256, src, 0, 0);
    k.BlendBilinearSmoothed(rows, 1, 0, 1);
    EXPECT_TRUE(Eq(rows[0], out[0]));
}

}  // namespace
}  // namespace RectangleMapperTests

// The line area rasteriser: strip coverage, the fixed-point texture
// average, plotting modes, the thin mode and area shading.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/resample/LineArea.h"

namespace LineAreaTests {
namespace {

Pixel Make(int b, int g, int r, int a) {
    Pixel p{};
    p.b = Channel(b);
    p.g = Channel(g);
    p.r = Channel(r);
    p.a = Channel(a);
    return p;
}

LineAreaParams TextureParams(const XGWorld& texture, int16_t endColumn) {
    LineAreaParams p;
    p.texture = texture.GetRow(0).row;
    p.textureRowBytes = texture.GetRowBytes();
    p.textureRows = int16_t(texture.GetHeight());
    p.textureColumns = int16_t(texture.GetWidth());
    p.textureWidth16 = texture.GetWidth() << 16;
    p.textureHeight16 = texture.GetHeight() << 16;
    p.firstColumn = 0;
    p.endColumn = endColumn;
    return p;
}

TEST(LineArea, NormalizeBoxSumsReturnsAUniformValue) {
    for (int v : {255, 128, 1, 0}) {
        // A 3 x 2 texel area: sums are value x 256 per texel.
        const uint64_t sums[4] = {uint64_t(v) * 256 * 6, uint64_t(v) * 256 * 6, uint64_t(v) * 256 * 6,
                                  uint64_t(v) * 256 * 6};
        Pixel out{};
        NormalizeBoxSums(out, sums, 6u * 65536u);
        EXPECT_EQ(out.b, v);
        EXPECT_EQ(out.a, v);
    }
    // A huge area takes the other branch with the same answer.
    const uint64_t area = 40000ull * 65536ull;
    const uint64_t big[4] = {128ull * 256 * 40000, 255ull * 256 * 40000, 0, 255ull * 256 * 40000};
    Pixel out{};
    NormalizeBoxSums(out, big, area);
    EXPECT_EQ(out.b, 128);
    EXPECT_EQ(out.g, 255);
    EXPECT_EQ(out.r, 0);
}

TEST(LineArea, BoxAverageWeighsPartialTexels) {
    XGWorld tex(4, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) tex.GetRow(r).row[c] = Make(c * 80, 0, 0, 255);
    const LineAreaParams p = TextureParams(tex, 4);
    // Columns 0.5 .. 2.5 of row 0: half of texel 0, texel 1, half of texel 2
    // (0 x 0.5 + 80 + 160 x 0.5) / 2 = 80.
    Pixel out{};
    BoxAverage(out, p, 0, 65536, 32768, 2 * 65536);
    EXPECT_EQ(out.b, 80);
    EXPECT_EQ(out.a, 255);
    // One texel only: its own value.
    uint64_t sums[4] = {0, 0, 0, 0};
    BoxAverageRow(sums, tex.GetRow(0).row, 3 * 65536 + 4096, 16384);
    EXPECT_EQ(sums[0], 240u * 64u);
}

TEST(LineArea, VerticalEdgesCoverInnerPixelsFullyAndTheEndsNotAtAll) {
    XGWorld tex(1, 1);
    tex.GetRow(0).row[0] = Make(10, 20, 30, 255);
    XGWorld dst(12, 1);
    dst.Fill(0u);
    LineAreaParams p = TextureParams(tex, 12);
    LineArea job;
    job.params = &p;
    job.destination = dst.GetRow(0).row;
    job.xA = job.xD = 3.0f;
    job.xB = job.xC = 8.0f;
    job.tA = job.tD = {0.0f, 0.0f};
    job.tB = job.tC = {0.0f, 1.0f};
    job.tD.row = job.tC.row = 1.0f;
    for (int x = 0; x < 12; ++x) EXPECT_FLOAT_EQ(job.CoveredArea(float(x)), (x >= 3 && x < 8) ? 1.0f : 0.0f) << x;
    job.Run();
    for (int x = 0; x < 12; ++x) {
        const Pixel& q = dst.GetRow(0).row[x];
        if (x >= 3 && x < 8) {
            EXPECT_EQ(q.r, 30) << x;
            EXPECT_EQ(q.a, 255) << x;
        } else {
            EXPECT_EQ(q.a, 0) << x;
        }
    }
}

TEST(LineArea, SlantedEdgesGiveTheExactCoveredArea) {
    LineAreaParams p;
    LineArea job;
    job.params = &p;
    // First edge from column 0 (top) to 2 (bottom), second edge vertical at 5.
    job.xA = 0.0f;
    job.xD = 2.0f;
    job.xB = job.xC = 5.0f;
    job.height = 1.0f;
    struct Case {
        float x, area;
    };
    XGWorld tex(1, 1);
    tex.GetRow(0).row[0] = Make(0, 0, 0, 255);
    p = TextureParams(tex, 8);
    XGWorld dst(8, 1);
    dst.Fill(0u);
    job.destination = dst.GetRow(0).row;
    p.alphaOnly = 1;
    job.Run();
    const Case cases[] = {{0.0f, 0.25f}, {1.0f, 0.75f}, {2.0f, 1.0f}, {4.0f, 1.0f}, {5.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(job.CoveredArea(c.x), c.area) << c.x;
    // Alpha only: coverage 63 and 191 scale the alpha; 255 writes it whole.
    EXPECT_EQ(dst.GetRow(0).row[0].a, (63 * 255) >> 8);
    EXPECT_EQ(dst.GetRow(0).row[1].a, (191 * 255) >> 8);
    EXPECT_EQ(dst.GetRow(0).row[2].a, 255);
    EXPECT_EQ(dst.GetRow(0).row[5].a, 0);
    // Half the row height halves the areas.
    job.height = 0.5f;
    EXPECT_FLOAT_EQ(job.CoveredArea(1.0f), 0.375f);
    // The edges given the other way round give the same strip.
    LineArea swapped = LineArea();
    swapped.params = &p;
    swapped.destination = dst.GetRow(0).row;
    swapped.xB = 0.0f;
    swapped.xC = 2.0f;
    swapped.xA = swapped.xD = 5.0f;
    swapped.Run();
    EXPECT_FLOAT_EQ(swapped.CoveredArea(0.0f), 0.25f);
}

TEST(LineArea, TexelPerPixelStripCopiesTheTextureRow) {
    XGWorld tex(6, 1);
    for (int c = 0; c < 6; ++c) tex.GetRow(0).row[c] = Make(c * 40, 255 - c * 40, c, 255);
    XGWorld dst(10, 1);
    dst.Fill(0xFF000000u);
    LineAreaParams p = TextureParams(tex, 10);
    LineArea job;
    job.params = &p;
    job.destination = dst.GetRow(0).row;
    job.xA = job.xD = 2.0f;
    job.xB = job.xC = 8.0f;
    job.tA = {0.0f, 0.0f};
    job.tD = {1.0f, 0.0f};
    job.tB = {0.0f, 6.0f};
    job.tC = {1.0f, 6.0f};
    job.Run();
    for (int x = 2; x < 8; ++x) {
        const Pixel& q = dst.GetRow(0).row[x];
        EXPECT_EQ(q.b, (x - 2) * 40) << x;
        EXPECT_EQ(q.g, 255 - (x - 2) * 40) << x;
    }
}

TEST(LineArea, ABoxSmallerThanATexelWidensInsideTheTexture) {
    XGWorld tex(3, 1);
    tex.GetRow(0).row[0] = Make(0, 0, 0, 255);
    tex.GetRow(0).row[1] = Make(200, 0, 0, 255);
    tex.GetRow(0).row[2] = Make(100, 0, 0, 255);
    LineAreaParams p = TextureParams(tex, 4);
    LineArea job;
    job.params = &p;
    Pixel out{};
    // A point at column 1.5, row 0.5: widened to one texel, all of texel 1.
    const TexturePoint c{0.5f, 1.5f};
    job.SampleArea(out, c, c, c, c);
    EXPECT_EQ(out.b, 200);
    // At the texture's left edge the low side stays: [0, 0.5] then [0, 1).
    const TexturePoint edge{0.5f, 0.0f};
    job.SampleArea(out, edge, edge, edge, edge);
    EXPECT_EQ(out.b, 0);
}

TEST(LineArea, PlotModesAndMask) {
    XGWorld dst(4, 1);
    LineAreaParams p;
    LineArea job;
    job.params = &p;
    job.destination = dst.GetRow(0).row;
    const Pixel colour = Make(10, 20, 30, 100);
    // Mode 3 writes the texel unchanged.
    dst.Fill(0u);
    p.alphaMode = 3;
    job.Plot(0, colour, 10);
    EXPECT_EQ(dst.GetRow(0).row[0].a, 100);
    EXPECT_EQ(dst.GetRow(0).row[0].r, 30);
    // Alpha only, mode 2: white minus the texel's alpha, unscaled at full
    // coverage, scaled below.
    p.alphaMode = 2;
    p.alphaOnly = 1;
    job.Plot(1, colour, 255);
    EXPECT_EQ(dst.GetRow(0).row[1].a, 155);
    job.Plot(2, colour, 128);
    EXPECT_EQ(dst.GetRow(0).row[2].a, (128 * 155) >> 8);
    // A mask of alpha 0 removes the coverage.
    XGWorld mask(4, 1);
    mask.Fill(0u);
    job.mask = mask.GetRow(0).row;
    job.Plot(3, colour, 255);
    EXPECT_EQ(dst.GetRow(0).row[3].a, 0);
    // Fixed colour over a clear pixel, opaque mode.
    job.mask = nullptr;
    p.alphaOnly = 0;
    p.alphaMode = 0;
    p.fixedColour = 1;
    p.fixedRed = 250;
    dst.Fill(0u);
    job.Plot(0, colour, 255);
    EXPECT_EQ(dst.GetRow(0).row[0].r, 250);
    EXPECT_EQ(dst.GetRow(0).row[0].a, 255);
}

TEST(LineArea, ThinModeDrawsNearestTexelsAlongTheTop) {
    XGWorld tex(4, 1);
    for (int c = 0; c < 4; ++c) tex.GetRow(0).row[c] = Make(50 * c, 0, 0, 255);
    XGWorld dst(8, 1);
    dst.Fill(0u);
    LineAreaParams p = TextureParams(tex, 8);
    p.thin = 1;
    LineArea job;
    job.params = &p;
    job.destination = dst.GetRow(0).row;
    job.xA = 6.0f;  // given right to left: the smaller end starts
    job.xB = 2.0f;
    job.tA = {0.0f, 3.0f};
    job.tB = {0.0f, 0.0f};
    job.Run();
    EXPECT_EQ(dst.GetRow(0).row[1].a, 0);
    for (int x = 2; x < 6; ++x) {
        EXPECT_EQ(dst.GetRow(0).row[x].a, 255) << x;
        EXPECT_EQ(dst.GetRow(0).row[x].b, 50 * int(float(x - 2) * 3.0f / 4.0f)) << x;
    }
    EXPECT_EQ(dst.GetRow(0).row[6].a, 0);
    // Less than one pixel draws nothing.
    dst.Fill(0u);
    job.xA = 2.5f;
    job.xB = 3.2f;
    job.Run();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.GetRow(0).row[x].a, 0);
}

TEST(LineArea, AreaShadingDiffuseAndAmbient) {
    AreaShading shading;
    const AreaShading::Point3 up{0.0f, 0.0f, 1.0f};
    Pixel p = Make(100, 100, 100, 77);
    // No normal: nothing happens.
    shading.diffuseOn = 1;
    shading.Shade(p, {0, 0, 0});
    EXPECT_EQ(p.r, 100);
    // White light straight above, intensity 128, ambient 64: (d + A8) x c >> 8.
    shading.normal = &up;
    shading.intensity = 128;
    shading.ambient8 = 64;
    shading.lightPosition = {0.0f, 0.0f, -100.0f};
    shading.Shade(p, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(p.r, ((128 + 64) * 100) >> 8);
    EXPECT_EQ(p.a, 77);
    // Over-bright clamps at white.
    Pixel q = Make(250, 250, 250, 255);
    shading.intensity = 512;
    shading.Shade(q, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(q.g, 255);
    // Ambient only: c x A8 >> 8, no normal needed.
    AreaShading ambient;
    ambient.ambientOnly = 1;
    ambient.ambient8 = 128;
    Pixel r = Make(200, 100, 50, 255);
    ambient.ShadePoint(r, 3.0f, 4.0f);
    EXPECT_EQ(r.b, 100);
    EXPECT_EQ(r.g, 50);
    EXPECT_EQ(r.r, 25);
}

}  // namespace
}  // namespace LineAreaTests

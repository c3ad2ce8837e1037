// The line area rasteriser at 16 bits: span sums of whole texels as they
// are, coverage on the 0x8000 scale in the plot modes, and area shading with
// float factors (flat, diffuse, coloured, specular), with their documented
// values.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/EffectHarness.h"
#include "imaging/light/LightApply.h"
#include "imaging/resample/LineArea.h"

KIV_BEGIN_DEPTH
namespace LineArea16Tests {
namespace {

#if KIV_DEPTH == 16

Pixel P(int b, int g, int r, int a) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }

const AreaShading::Point3 kUp{0.0f, 0.0f, 1.0f};

// A diffuse light 100 above the origin over a surface facing it.
void LightAbove(AreaShading& s, uint32_t intensity) {
    s.normal = &kUp;
    s.diffuseOn = 1;
    s.intensity = intensity;
    s.lightPosition = {0.0f, 0.0f, -100.0f};
}

TEST(LineArea16, SpanSumsCountWholeTexelsOnce) {
    const Pixel row[3] = {P(0x1000, 0x2000, 0x3000, 0x8000), P(0x4000, 0x5000, 0x6000, 0x7000),
                          P(0x100, 0x200, 0x300, 0x400)};
    // Exactly texel 1: its channels.
    uint64_t sums[4] = {0, 0, 0, 0};
    BoxAverageRow(sums, row, 1 << 16, 1 << 16);
    EXPECT_EQ(sums[0], 0x4000u);
    EXPECT_EQ(sums[1], 0x5000u);
    EXPECT_EQ(sums[2], 0x6000u);
    EXPECT_EQ(sums[3], 0x7000u);
    // From the middle of texel 0 to the middle of texel 2: halves of the
    // ends ((c x 128) >> 8) and texel 1 whole.
    uint64_t half[4] = {0, 0, 0, 0};
    BoxAverageRow(half, row, 0x8000, 2 << 16);
    EXPECT_EQ(half[0], 0x800u + 0x4000u + 0x80u);
    EXPECT_EQ(half[3], 0x4000u + 0x7000u + 0x200u);
    // A uniform area averages back to its value, white included.
    for (int v : {0x8000, 0x4000, 1, 0}) {
        const uint64_t s = uint64_t(v) * 6;
        const uint64_t all[4] = {s, s, s, s};
        Pixel out{};
        NormalizeBoxSums(out, all, 6u * 65536u);
        EXPECT_EQ(out, P(v, v, v, v)) << v;
    }
}

TEST(LineArea16, PlotCoverageRunsToWhite) {
    EXPECT_EQ(LineAreaParams{}.opacityScale, 32768.0f);
    LineAreaParams params;
    params.alphaOnly = 1;
    std::vector<Pixel> row(4, P(0x100, 0x200, 0x300, 0x1234));
    LineArea job;
    job.params = &params;
    job.destination = row.data();
    const Pixel colour = P(0x8000, 0x8000, 0x8000, 0x6000);
    // Alpha only: unscaled above 0x7FFF, else b x alpha >> 15.
    job.Plot(0, colour, 0x8000);
    EXPECT_EQ(row[0].a, 0x8000);
    job.Plot(1, colour, 0x4000);
    EXPECT_EQ(row[1].a, 0x4000);
    EXPECT_EQ(row[1].b, 0x100);
    params.alphaMode = 1;  // the colour's own alpha
    job.Plot(2, colour, 0x4000);
    EXPECT_EQ(row[2].a, 0x3000);
    // A mask scales the coverage by its alpha >> 15.
    std::vector<Pixel> mask(4, P(0, 0, 0, 0x4000));
    job.mask = mask.data();
    job.Plot(3, colour, 0x8000);
    EXPECT_EQ(row[3].a, 0x3000);

    // Composite: the colour with alpha b x alpha >> 15 over the pixel.
    LineAreaParams over;
    std::vector<Pixel> dest(2, P(0, 0, 0, 0x8000));
    LineArea drawn;
    drawn.params = &over;
    drawn.destination = dest.data();
    drawn.Plot(0, P(0x8000, 0x4000, 0, 0x8000), 0x8000);
    EXPECT_EQ(dest[0], P(0x8000, 0x4000, 0, 0x8000));
    drawn.Plot(1, P(0x8000, 0x4000, 0, 0x8000), 0x2000);
    Pixel expected = P(0, 0, 0, 0x8000);
    CompositeOverFast(expected, P(0x8000, 0x4000, 0, 0x2000));
    EXPECT_EQ(dest[1], expected);
}

TEST(LineArea16, ShadingKeepsFloatFactors) {
    // Flat: F = 0x8000 leaves the channels, 0x4000 halves them.
    AreaShading flat;
    flat.ambientOnly = 1;
    flat.ambient8 = 0x8000;
    Pixel p = P(0x1235, 0x4001, 0x7FFF, 0x77);
    flat.ShadePoint(p, 1.0f, 2.0f);
    EXPECT_EQ(p, P(0x1235, 0x4001, 0x7FFF, 0x77));
    flat.ambient8 = 0x4000;
    flat.ShadePoint(p, 1.0f, 2.0f);
    EXPECT_EQ(p, P(0x91A, 0x2000, 0x3FFF, 0x77));

    // White light straight above: d = 128 / 256, A = 0x2000 / 0x8000;
    // (0.5 + 0.25) x c.  Over-bright gives white.
    AreaShading white;
    LightAbove(white, 128);
    white.ambient8 = 0x2000;
    Pixel w = P(0x4000, 0x1001, 0x8000, 0x55);
    white.Shade(w, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(w, P(0x3000, 3072, 0x6000, 0x55));  // 0x1001 x 0.75 = 3072.75, truncated
    white.intensity = 512;
    Pixel bright = P(0x4000, 0x3000, 0, 0x55);  // x 2.25: above 32768.0 gives white
    white.Shade(bright, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(bright, P(0x8000, 27648, 0, 0x55));
    // The light falls off as |L.N| / |L| without an integer step: at 45
    // degrees d = 0.7071 x 0.5.
    white.intensity = 128;
    white.ambient8 = 0;
    Pixel slant = P(0x8000, 0x8000, 0x8000, 0x8000);
    white.Shade(slant, {100.0f, 0.0f, 0.0f});
    EXPECT_EQ(slant.g, Channel(int32_t(0.70710677f * 0.5f * 32768.0f)));

    // Coloured light: K = colour / 256, A = ambient16 / 65536.
    AreaShading coloured;
    LightAbove(coloured, 256);
    coloured.colouredLight = 1;
    coloured.ambient16 = 0x4000;
    coloured.lightBlue = 128;
    coloured.lightGreen = 0;
    coloured.lightRed = 255;
    Pixel c = P(0x4000, 0x4000, 0x4000, 0x8000);
    coloured.Shade(c, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(c, P(0x3000, 0x1000, int32_t((255.0f / 256.0f + 0.25f) * 16384.0f), 0x8000));

    // A specular highlight in 16-bit levels is added when above 2: the eye
    // and the light straight above give the table's top entry x scale.
    int32_t table[kSpecularTableSize];
    BuildSpecularTable(table, 10.0f);
    coloured.specularOn = 1;
    coloured.specularTable = table;
    coloured.specularScale = 0x1000;
    coloured.eyePosition = {0.0f, 0.0f, -100.0f};
    Pixel shiny = P(0x4000, 0x4000, 0x4000, 0x8000);
    coloured.Shade(shiny, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(shiny.b, 0x3000 + 0x800);  // K 0.5 x 0x1000
    EXPECT_EQ(shiny.g, 0x1000);          // K 0
    coloured.specularScale = 2;  // a highlight of 2 levels is not added
    Pixel dull = P(0x4000, 0x4000, 0x4000, 0x8000);
    coloured.Shade(dull, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(dull.b, 0x3000);
}

#endif

}  // namespace
}  // namespace LineArea16Tests
KIV_END_DEPTH

// The blob and glass height-field renderers: their derived values, the
// cut-off, a flat glass, layers of another size, and bands with grain.
#include <gtest/gtest.h>

#include "BackEnd/Maps/Float32Map.h"
#include "effects/stylize/Glass.h"
#include "effects/stylize/HeightFieldRenderer.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "effects/stylize/Zedidororo.h"

KIV_BEGIN_DEPTH
namespace HeightFieldTests {
namespace {

// The family's light block at its defaults (noise as given).
LightProperties Light(int32_t w, int32_t h, float noise = 0, bool point = false, bool on = true) {
    LightBlockValues v;
    v.enabled = on;
    v.lightType = point ? 1 : 0;
    v.ambient = 50, v.diffuse = 50, v.specular = 100, v.specularSpread = 0.03f, v.elevation = 70;
    v.noise = noise;
    return EvaluateLightProperties(v, w, h, 1, 1, false, 3);
}

PixWorld Shade(const HeightFieldSettings& s, const PixWorld& in, bool pool = true) {
    StylizeTestHost host;
    host.pool = pool;
    PixWorld out(in.GetWidth(), in.GetHeight());
    HeightFieldRenderer r(&host, in, out, s);
    r.Render();
    return out;
}

TEST(KIV_SUITE(HeightField), DerivedValues) {
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    // Blobs: -Displacement % of the diagonal (400 x 300 has 500), cut-off
    // never below 0.000075.
    s.DeriveBlobs(10, 10, 0, 400, 300);
    EXPECT_FLOAT_EQ(s.smoothness, 7.5f);
    EXPECT_FLOAT_EQ(s.displacement, -50.0f);
    EXPECT_FLOAT_EQ(s.cutOff, 0.000075f);
    s.DeriveBlobs(10, 10, 100, 400, 300);
    EXPECT_FLOAT_EQ(s.cutOff, 1.0001f);
    // Glass: -|Height| x Displacement / 100 whatever the height's sign.
    s.DeriveGlass(10, 50, 25);
    EXPECT_FLOAT_EQ(s.displacement, -12.5f);
    s.DeriveGlass(10, -50, 25);
    EXPECT_FLOAT_EQ(s.displacement, -12.5f);
    EXPECT_EQ(HeightChannelCode(4), kFloatMapPremulLuma);
    EXPECT_EQ(HeightChannelCode(99), kFloatMapLuma);
}

TEST(KIV_SUITE(HeightField), CutOffAboveEveryHeightLeavesNothing) {
    PixWorld in = OpaqueRamp(40, 30);
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    s.light = Light(40, 30);
    s.channel = 3;  // alpha: a flat field of 255
    s.DeriveBlobs(10, 10, 100, 40, 30);
    EXPECT_EQ(ClearPixels(Shade(s, in)), 40 * 30);
    // At the lowest cut-off an opaque flat field is one blob: nothing clear.
    s.DeriveBlobs(10, 10, 0, 40, 30);
    EXPECT_EQ(ClearPixels(Shade(s, in)), 0);
    // Black areas (luminance 0, unblurred) are outside every blob.
    PixWorld half = OpaqueRamp(40, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 20; ++x) half.GetRow(y).row[x] = Opaque8(0, 0, 0);
    s.channel = 4;
    s.DeriveBlobs(0, 10, 0, 40, 30);
    const PixWorld out = Shade(s, half);
    EXPECT_EQ(PixelAt(out, 5, 10), (Pixel{0, 0, 0, 0}));
    EXPECT_NE(PixelAt(out, 30, 10).a, 0);
}

TEST(KIV_SUITE(HeightField), FlatGlassShowsTheSourceUnshifted) {
    PixWorld in = OpaqueRamp(40, 30);
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    s.DeriveGlass(10, 0, 25);
    EXPECT_FLOAT_EQ(s.displacement, 0.0f);
    // Without light: the source itself.
    s.light = Light(40, 30, 0, false, false);
    EXPECT_EQ(Differences(Shade(s, in), in), 0);
    // Lit: evenly, as through a flat bump map.
    s.light = Light(40, 30);
    const PixWorld lit = Shade(s, in);
    EXPECT_GT(Differences(lit, in), 0);
    PixWorld flat = Uniform(40, 30, Opaque8(90, 90, 90));
    s.heightSource = &flat;
    s.DeriveGlass(10, 50, 25);
    EXPECT_EQ(Differences(Shade(s, in), lit), 0);
}

TEST(KIV_SUITE(HeightField), ALayerOfAnotherSizeGivesItsCommonArea) {
    PixWorld in = OpaqueRamp(40, 30), small = OpaqueRamp(10, 7);
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    s.light = Light(40, 30);
    s.heightSource = &small;
    s.DeriveGlass(3, 50, 25);
    const PixWorld out = Shade(s, in);
    EXPECT_EQ(PixelAt(out, 39, 29).a, kWhite);
}

TEST(KIV_SUITE(HeightField), OneBandEqualsManyBandsGrainIncluded) {
    PixWorld in = OpaqueRamp(90, 70);
    for (bool glass : {false, true}) {
        HeightFieldSettings s;
        s.SetScales(1, 1, 1, 1);
        s.light = Light(90, 70, 40, true);
        if (glass) s.DeriveGlass(3, 60, 40);
        else s.DeriveBlobs(3, 20, 30, 90, 70);
        EXPECT_EQ(Differences(Shade(s, in, true), Shade(s, in, false)), 0) << glass;
    }
}

TEST(KIV_SUITE(HeightField), TheEffectsAreTwins) {
    ZedidororoFilterNS::ZedidororoFilter blobs;
    GlassFilterNS::GlassFilter glass;
    EXPECT_EQ(blobs.GetParamCount(), 104);
    EXPECT_EQ(glass.GetParamCount(), 104);
    EXPECT_EQ(blobs.GetOutFlags2(), 0u);
    EXPECT_EQ(glass.GetOutFlags2(), 0x1000u);
    // The rows differ only where "Height" stands in Glass (row 11, shifting
    // "Displacement" to 12 and leaving out "Cut Off").
    for (int32_t i = 0; i < 104; ++i) {
        if (i == 11 || i == 12) continue;
        EXPECT_EQ(blobs.ParamIdOfIndex(i), glass.ParamIdOfIndex(i)) << i;
    }
}

}  // namespace
}  // namespace HeightFieldTests
KIV_END_DEPTH

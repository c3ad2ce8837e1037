// The blob and glass height-field renderers: their derived values, the
// cut-off, a flat glass, layers of another size, and bands with grain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "BackEnd/Maps/Float32Map.h"
#include "effects/stylize/Glass.h"
#include "effects/stylize/HeightFieldRenderer.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "effects/stylize/Zedidororo.h"
#include "platform/KernelPath.h"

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

// A picture of uneven pixels (steep heights), its right third part
// transparent.
PixWorld Speckled(int32_t w, int32_t h) {
    PixWorld world(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t k = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
            const uint32_t m = k * 2654435761u;
            const int32_t a = x * 3 >= w * 2 ? int32_t(m >> 24) : 255;
            const auto c = [a](uint32_t v) { return FromChannel8(uint8_t(int32_t(v & 255) * a / 255)); };
            world.GetRow(y).row[x] = Pixel{c(m >> 5), c(m >> 11), c(m >> 17), FromChannel8(uint8_t(a))};
        }
    return world;
}

// An opaque picture brighter row by row, unevenly across each row: past the
// first row every pixel's height differs from the one above, so every pixel
// of such a row moves.
PixWorld Slope(int32_t w, int32_t h) {
    PixWorld world(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Channel v = FromChannel8(uint8_t(std::min(255, y * 6 + (x * 37) % 11)));
            world.GetRow(y).row[x] = Pixel{v, v, v, Channel(kWhite)};
        }
    return world;
}

PixWorld ShadeForm(const HeightFieldSettings& s, const PixWorld& in, bool pixelForm) {
    StylizeTestHost host;
    PixWorld out(in.GetWidth(), in.GetHeight());
    HeightFieldRenderer r(&host, in, out, s);
    r.UsePixelForm(pixelForm);
    r.Render();
    return out;
}

TEST(KIV_SUITE(HeightField), TheRowFormGivesThePixelFormsBytesOnEveryPath) {
    struct Case {
        bool glass;
        float smoothness, height, displacement, cutOff;
        bool point, on;
        float noise;
    };
    const Case cases[] = {
        {true, 10, 50, 25, 0, false, true, 5},      // the defaults
        {true, 0.5f, -120, 300, 0, true, true, 40}, // steep, inverted, folded at the edges
        {true, 0, 200, 1000, 0, false, false, 0},   // moves far past the frame, no light
        {true, 3, 0, 25, 0, false, true, 5},        // flat: nothing moves
        {false, 10, 0, 10, 0, false, true, 5},
        {false, 0.5f, 0, 60, 35, true, true, 30},   // edges of the blobs, alpha scaled there
        {false, 2, 0, -400, 70, false, true, 0},
    };
    const int32_t sizes[][2] = {{61, 37}, {9, 5}, {17, 2}, {1, 3}};
    for (const auto& size : sizes)
        for (const PixWorld& in : {Speckled(size[0], size[1]), Slope(size[0], size[1])})
            for (const Case& c : cases)
                for (bool hq : {true, false}) {
                    HeightFieldSettings s;
                    s.SetScales(1, 1, 1, 1);
                    s.highQuality = hq;
                    s.light = Light(size[0], size[1], c.noise, c.point, c.on);
                    if (c.glass) s.DeriveGlass(c.smoothness, c.height, c.displacement);
                    else s.DeriveBlobs(c.smoothness, c.displacement, c.cutOff, size[0], size[1]);
                    const PixWorld reference = ShadeForm(s, in, true);
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                        EXPECT_EQ(Differences(ShadeForm(s, in, false), reference), 0)
                            << size[0] << "x" << size[1] << " glass " << c.glass << " height " << c.height
                            << " displacement " << c.displacement << " hq " << hq << " path " << path;
                    }
                }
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

// The height map is the chosen channel read at the destination's size and
// blurred twice, whether the reading runs apart or inside the first blur:
// layers of the same and of other sizes, several channels, radii that blur
// and that do not, one band and the pool.
TEST(KIV_SUITE(HeightField), TheMapIsTheChannelBlurredTwice) {
    const PixWorld in = Speckled(61, 37), small = Speckled(23, 11), large = Slope(70, 45);
    for (const PixWorld* layer : {&in, &small, &large})
        for (const int32_t channel : {4, 3, 6})
            for (const float smoothness : {10.0f, 0.0f, 0.3f})
                for (const bool pool : {true, false}) {
                    HeightFieldSettings s;
                    s.SetScales(1, 1, 1, 1);
                    s.light = Light(61, 37);
                    s.heightSource = layer;
                    s.channel = channel;
                    s.DeriveGlass(smoothness, 50, 25);
                    StylizeTestHost host;
                    host.pool = pool;
                    PixWorld out(61, 37);
                    HeightFieldRenderer r(&host, in, out, s);
                    r.BuildHeightMap();
                    Float32Map expected(&host, *layer, 37, 61, HeightChannelCode(channel));
                    const float rx = 0.7037037f * s.smoothness, ry = rx;
                    for (int pass = 0; pass < 2; ++pass) expected.Blur(rx, ry, &host, expected, 255.0f, false);
                    int32_t differences = 0;
                    for (int32_t y = 0; y < 37; ++y)
                        differences += std::memcmp(r.HeightMap()->GetRow(y), expected.GetRow(y), 61 * sizeof(float)) != 0;
                    EXPECT_EQ(differences, 0) << layer->GetWidth() << " wide layer, channel " << channel
                                              << ", smoothness " << smoothness << (pool ? ", pool" : "");
                }
}

TEST(KIV_SUITE(HeightField), OneBandEqualsManyBandsGrainIncluded) {
    // The tall picture's bands are shaded a few rows at a time, and shared.
    PixWorld wide = OpaqueRamp(90, 70), tall = OpaqueRamp(37, 400);
    for (PixWorld* in : {&wide, &tall})
        for (bool glass : {false, true}) {
            const int32_t w = in->GetWidth(), h = in->GetHeight();
            HeightFieldSettings s;
            s.SetScales(1, 1, 1, 1);
            s.light = Light(w, h, 40, true);
            if (glass) s.DeriveGlass(3, 60, 40);
            else s.DeriveBlobs(3, 20, 30, w, h);
            EXPECT_EQ(Differences(Shade(s, *in, true), Shade(s, *in, false)), 0) << glass << " " << w << " x " << h;
        }
}

// On one thread the map is read and blurred twice in one sweep and each row
// shaded as soon as the sweep has made it: the frame of the whole map built
// first and every row shaded after it, on every path, at both depths; a
// frame too short for the sweep's radius is made the plain way, and the
// pool keeps the map first.
TEST(KIV_SUITE(HeightField), RowsShadedAsTheMapIsMadeEqualTheMapFirst) {
    // The map the last render kept, with values no row of a render holds: a
    // row shaded before the map rows it reads were made shows.
    const auto PoisonKeptMap = [](Host* host, int32_t rows, int32_t columns) {
        std::unique_ptr<Float32Map> kept = TakeKeptHeightMap(host, rows, columns);
        for (int32_t y = 0; y < rows; ++y) std::fill_n(kept->GetRow(y), columns, std::nanf(""));
        KeepHeightMap(std::move(kept));
    };
    struct Case {
        PixWorld in;
        float smoothness;
        bool swept;
    };
    const Case cases[] = {{Speckled(61, 37), 10, false}, {Slope(203, 157), 0.5f, true}, {OpaqueRamp(37, 400), 3, true},
                          {Speckled(97, 131), 20, true}};
    for (const Case& c : cases)
        for (bool glass : {true, false})
            for (bool hq : {true, false}) {
                const int32_t w = c.in.GetWidth(), h = c.in.GetHeight();
                HeightFieldSettings s;
                s.SetScales(1, 1, 1, 1);
                s.highQuality = hq;
                s.light = Light(w, h, 30, true);
                if (glass) s.DeriveGlass(c.smoothness, -70, 40);
                else s.DeriveBlobs(c.smoothness, 20, 5, w, h);
                StylizeTestHost single;
                single.pool = false;
                PixWorld reference(w, h);
                HeightFieldRenderer first(&single, c.in, reference, s);
                first.UseMapFirst(true);
                first.Render();
                EXPECT_FALSE(first.ShadedAsTheMapWasMade());
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    for (const bool pool : {false, true}) {
                        StylizeTestHost host;
                        host.pool = pool;
                        PoisonKeptMap(&host, h, w);
                        PixWorld out(w, h);
                        HeightFieldRenderer r(&host, c.in, out, s);
                        r.Render();
                        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " glass " +
                                                  std::to_string(glass) + " hq " + std::to_string(hq) + " path " +
                                                  std::to_string(path) + " pool " + std::to_string(pool);
                        EXPECT_EQ(r.ShadedAsTheMapWasMade(), c.swept && !pool) << where;
                        EXPECT_EQ(Differences(out, reference), 0) << where;
                    }
                }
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

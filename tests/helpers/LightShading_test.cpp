/*
 * Checks the light shading helpers from user-facing values to finished pixels. Most tests fill a
 * LightBlockValues, turn it into constants with EvaluateLightProperties and build a LightShader on
 * the result; the Phong and light set tests call their helpers directly. The two row tests take
 * ShadePixel as the reference and require ShadeRow to give the same bytes on the kernel paths the
 * machine offers. Grain is state that advances along a row, so the reference and the row form must
 * each start from their own GrainForRow of the same y.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "helpers/LightShading.h"
#include "platform/KernelPath.h"

namespace LightShadingTests {
namespace {

// The same v is changed step by step, so a setting made for one section still holds in the
// sections after it.
TEST(LightProperties, DocumentedValues) {
    LightBlockValues v;  // the standard defaults
    LightProperties p = EvaluateLightProperties(v, 720, 480, 1, 1, false, 12);
    // Direction -45, elevation 70 %: (sin t * 0.3, cos t * 0.3, 0.7) with t = pi + pi/4, normalised.
    const float theta = float(M_PI) + 45 * 0.017453294f;
    float expect[3] = {std::sin(theta) * 0.3f, std::cos(theta) * 0.3f, 0.7f};
    // The raw vector is about (-0.212, -0.212, 0.7) with length 0.762, so the expected direction
    // is about (-0.279, -0.279, 0.919).
    NormalizeVector(expect);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.light[i], expect[i]) << i;
    EXPECT_EQ(p.metallicInverse, 128);
    EXPECT_FLOAT_EQ(p.specularPower, 50.0f);
    EXPECT_EQ(p.ambientFixed, 32768);
    EXPECT_FLOAT_EQ(p.noiseAmount, 5 * 3.051851e-7f * 0.08f);
    EXPECT_EQ(p.time, 12);

    // The scale is 256 and runs against the input: metallic 0 gives 256, 100 gives 0, and the 128
    // of the defaults is its midpoint.
    v.metallic = 0;
    EXPECT_EQ(EvaluateLightProperties(v, 1, 1, 1, 1, false, 0).metallicInverse, 256);
    v.metallic = 100;
    EXPECT_EQ(EvaluateLightProperties(v, 1, 1, 1, 1, false, 0).metallicInverse, 0);

    // Elevation 0: horizontal; 100 %: straight up; negative: h = 1 + e.
    v.elevation = 0;
    p = EvaluateLightProperties(v, 1, 1, 1, 1, false, 0);
    EXPECT_FLOAT_EQ(p.light[2], 0.0f);
    // Normalising stretches the horizontal part to length 1 when the height is 0.
    EXPECT_NEAR(std::hypot(p.light[0], p.light[1]), 1.0f, 1e-6f);
    v.elevation = 100;
    p = EvaluateLightProperties(v, 1, 1, 1, 1, false, 0);
    EXPECT_NEAR(p.light[0], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(p.light[2], 1.0f);

    // A point light in full-frame pixels; diffuse and specular carry the intensity.
    v.lightType = 1;
    v.elevation = 72;
    v.intensity = 50;
    v.diffuse = 40;
    // A 360 x 240 frame at scale 0.5 stands for 720 x 480 in full, so the light sits at (180, 120)
    // whatever the preview size.
    p = EvaluateLightProperties(v, 360, 240, 0.5f, 0.5f, false, 0);
    EXPECT_FLOAT_EQ(p.light[0], 720 * 0.25f);
    EXPECT_FLOAT_EQ(p.light[1], 480 * 0.25f);
    // 0.72 x 1000 / 720 is 1, so the height comes to one full frame width, 720, plus the small
    // constant.
    EXPECT_FLOAT_EQ(p.light[2], 720 * (0.72f * 1000) * 0.0013888889f + 0.001f);
    // 40 % diffuse at 50 % intensity gives 0.4 x 0.5 = 0.2, while ambient stays at 1 because the
    // intensity does not reach it.
    EXPECT_FLOAT_EQ(p.diffuse, 0.2f);
    EXPECT_FLOAT_EQ(p.specular, 0.5f);
    EXPECT_FLOAT_EQ(p.ambient, 1.0f);
}

// The array holds its own header: t[0] is the reflection where the highlight starts, t[1] the step
// width, and the samples for steps 0 to 100 lie in t[4] to t[104]. For power 50 the start is about
// 0.8163 and the step about 0.00184.
TEST(LightShader, SpecularCurveOfSpread002) {
    SpecularCurve t;
    BuildSpecularCurve(t, 50);
    const float start = std::pow(3.9215687e-5f, 1.0f / 50);
    EXPECT_FLOAT_EQ(t[0], start);
    EXPECT_FLOAT_EQ(t[1], (1 - start) * 0.01f);
    EXPECT_FLOAT_EQ(t[4], std::pow(start, 50.0f));
    EXPECT_EQ(t[104], 1.0f);
    // The repeated 1 gives step 100 a right-hand neighbour to interpolate with.
    EXPECT_EQ(t[105], 1.0f);
    // The start itself still counts as outside the highlight: the result is exactly 0, not the
    // small positive sample t[4].
    EXPECT_EQ(LookupSpecularCurve(t, start), 0.0f);
    EXPECT_FLOAT_EQ(LookupSpecularCurve(t, 1.0f), 1.0f);
    // 50.5 steps past the start lies halfway between samples 50 and 51, which are t[54] and t[55].
    const float mid = start + 50.5f * t[1];
    EXPECT_NEAR(LookupSpecularCurve(t, mid), (t[54] + t[55]) / 2, 1e-6f);
}

// The shade result is in levels, 2 x 256 x intensity - 256, so intensity 0.5 is neutral, 2 adds
// 768 and 0 subtracts 256.
TEST(LightShader, SurfaceShadingAndGrain) {
    LightBlockValues v;
    v.elevation = 100;  // straight down the normal
    v.diffuse = 0;
    v.specular = 0;
    v.ambient = 50;     // intensity exactly 0.5: result 0
    const LightProperties p = EvaluateLightProperties(v, 10, 10, 1, 1, false, 0);
    LightShader shader(p);
    EXPECT_EQ(shader.Seed(), 16743);
    shader.AddSeedOffset(1000);
    // A further offset does not add up: after the 1000 the seed stays at 16743 + 1000.
    shader.AddSeedOffset(5);
    EXPECT_EQ(shader.Seed(), 17743);

    const double up[3] = {0, 0, 1};
    for (int row = 0; row < 4; ++row) {
        // One grain object serves the whole row, since its seed moves on from pixel to pixel.
        LightGrain grain = shader.GrainForRow(row);
        for (int x = 0; x < 64; ++x) {
            // The pixel is shaded in place, so a fresh one is needed for each call; otherwise
            // small changes could pile up.
            Pixel32 px{10, 100, 200, 77};
            EXPECT_EQ(shader.ShadeSurfacePixel(px, up, 0.0, x, row, grain), 0.0f);
            EXPECT_EQ(px.b, 10);  // a dither of -1..+1 levels changes nothing
            EXPECT_EQ(px.r, 200);
            EXPECT_EQ(px.a, 77);
        }
    }
    // t = 1 ignores the light: ambient 0.5, so result 0.
    LightBlockValues bright = v;
    // Ambient 1 plus diffuse 1 along the normal makes intensity 2.
    bright.ambient = 100;
    bright.diffuse = 100;
    const LightProperties pb = EvaluateLightProperties(bright, 10, 10, 1, 1, false, 0);
    LightShader lit(pb);
    LightGrain g = lit.GrainForRow(0);
    Pixel32 px{100, 100, 100, 9};
    EXPECT_EQ(lit.ShadeSurfacePixel(px, up, 1.0, 0, 0, g), 0.0f);
    // Full light: 2 x 512 - 256 = 768 levels: white, alpha kept.
    EXPECT_EQ(lit.ShadeSurfacePixel(px, up, 0.0, 0, 0, g), 768.0f);
    EXPECT_EQ(px.b, 255);
    EXPECT_EQ(px.a, 9);
    // No light at all: black.
    LightBlockValues dark = v;
    dark.ambient = 0;
    const LightProperties pd = EvaluateLightProperties(dark, 10, 10, 1, 1, false, 0);
    LightShader none(pd);
    px = {100, 100, 100, 9};
    // 100 - 256 is below zero and is clamped to 0 rather than wrapping round.
    EXPECT_EQ(none.ShadeSurfacePixel(px, up, 0.0, 0, 0, g), -256.0f);
    EXPECT_EQ(px.g, 0);

    // The grain of a row does not depend on which band shades it.
    LightGrain a = shader.GrainForRow(7), b = shader.GrainForRow(7), c = shader.GrainForRow(8);
    EXPECT_EQ(a.Next(), b.Next());
    // Stepping c once puts it as far along its row as a and b, so differing seeds come from the
    // row and not from the number of draws.
    c.Next();
    EXPECT_NE(a.seed, c.seed);
}

// The row form against ShadePixel pixel by pixel: lights of every kind,
// weights large enough to leave the lanes' range (those pixels take the
// scalar form), back-facing normals and skipped pixels, on every kernel path.
TEST(LightShader, TheRowFormGivesShadePixelsBytes) {
    struct Case {
        int32_t type;
        float ambient, diffuse, specular, spread, metallic, noise;
        uint8_t color[4];
    };
    const Case cases[] = {
        {0, 50, 50, 100, 0.03f, 50, 5, {255, 255, 255, 255}},
        {1, 25, 75, 100, 0.02f, 0, 40, {30, 200, 90, 255}},
        {1, 300, 400, 800, 0.3f, 100, 100, {255, 10, 128, 255}},
        {0, 100, 0, 0, 0.02f, 50, 0, {255, 255, 255, 255}},
        {0, 20, 90000, 50, 0.05f, 70, 10, {99, 255, 7, 255}},  // beyond the lanes' range
        {1, -40, -300, 3000, 0.01f, 30, 60, {255, 255, 255, 255}},
    };
    // 1101 is 68 x 16 + 13, so a remainder is left over after the full groups at sixteen, eight
    // and four lanes alike.
    constexpr int32_t kCount = 1101;  // more than one run of the sixteen-lane form
    std::vector<float> n0(kCount), n1(kCount), n2(kCount), grainRow;
    std::vector<uint8_t> skip(kCount);
    std::vector<Pixel> source(kCount);
    uint32_t k = 12345;
    // The fixed start value makes the data the same in each run. The shift drops the low bits,
    // which repeat after short periods in a generator modulo a power of two.
    const auto next = [&k] { return (k = k * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < kCount; ++i) {
        // The cast to signed must come before the subtraction, or small draws would wrap to huge
        // unsigned values. The z range of -600 to 1400 makes roughly three normals in ten face
        // backwards.
        float n[3] = {float(int32_t(next() % 2001) - 1000), float(int32_t(next() % 2001) - 1000),
                      float(int32_t(next() % 2001) - 600)};
        NormalizeVector(n);
        n0[size_t(i)] = n[0], n1[size_t(i)] = n[1], n2[size_t(i)] = n[2];
        // A period of five shares no factor with 4, 8 or 16, so the skipped pixels move through
        // all lane positions.
        skip[size_t(i)] = i % 5 == 3;
        const uint32_t c = next();
        // One draw has 24 usable bits after the shift, enough for three channels; alpha needs a
        // draw of its own.
        source[size_t(i)] = Pixel{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(next())};
    }
    for (const Case& c : cases) {
        LightBlockValues v;
        v.lightType = c.type, v.ambient = c.ambient, v.diffuse = c.diffuse, v.specular = c.specular;
        v.specularSpread = c.spread, v.metallic = c.metallic, v.noise = c.noise, v.elevation = 40;
        std::copy(c.color, c.color + 4, v.color);
        const LightProperties p = EvaluateLightProperties(v, 120, 80, 1, 1, false, 7);
        const LightShader shader(p);
        const uint8_t* const skips[2] = {skip.data(), nullptr};  // some pixels skipped, or none
        for (int32_t y : {0, 41})
            for (const uint8_t* skipping : skips) {
                std::vector<Pixel> expected = source;
                // The reference grain advances through ShadePixel alone, so skipped pixels draw
                // nothing from it.
                LightGrain plainGrain = shader.GrainForRow(y);
                for (int32_t i = 0; i < kCount; ++i)
                    if (!skipping || !skipping[size_t(i)]) {
                        const float n[3] = {n0[size_t(i)], n1[size_t(i)], n2[size_t(i)]};
                        shader.ShadePixel(expected[size_t(i)], n, i, y, 0.5f, 1.25f, p.ambientFixed, p.diffuse,
                                          p.specular, plainGrain);
                    }
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    // Unavailable paths are passed over, so how much is compared depends on the
                    // machine.
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    std::vector<Pixel> row = source;
                    LightGrain grain = shader.GrainForRow(y);
                    // grainRow starts empty and is handed on from call to call, so ShadeRow has to
                    // size it and must not rely on its old contents.
                    shader.ShadeRow(row.data(), n0.data(), n1.data(), n2.data(), skipping, kCount, y, 0.5f, 1.25f,
                                    p.ambientFixed, p.diffuse, p.specular, grain, grainRow);
                    // The grain must also end where the pixel form leaves it; a row form that drew
                    // for skipped pixels would show up here.
                    EXPECT_EQ(grain.seed, plainGrain.seed);
                    for (int32_t i = 0; i < kCount; ++i)
                        ASSERT_TRUE(row[size_t(i)] == expected[size_t(i)])
                            << "case diffuse " << c.diffuse << " type " << c.type << " y " << y << " pixel " << i
                            << " path " << path << " skipping " << (skipping != nullptr);
                }
            }
    }
}

// A light straight above and normals whose reflection sweeps the whole
// highlight, on dark pixels: each pixel shows its own step of the specular
// curve, and the row form reads every step as ShadePixel does.
TEST(LightShader, TheRowFormReadsEveryStepOfTheSpecularCurve) {
    LightBlockValues v;
    v.ambient = 0, v.diffuse = 0, v.specular = 100, v.specularSpread = 0.3f, v.metallic = 0, v.noise = 0;
    v.elevation = 100;
    const LightProperties p = EvaluateLightProperties(v, 4000, 10, 1, 1, false, 0);
    const LightShader shader(p);
    const SpecularCurve& curve = shader.Curve();
    // 3001 samples over about a hundred steps put some thirty in each, except step 100, which is
    // reached at the very end of the sweep.
    constexpr int32_t kCount = 3001;
    std::vector<float> n0(kCount), n1(kCount, 0.0f), n2(kCount), grainRow;
    std::vector<Pixel> source(kCount, Pixel{0, 0, 0, 255});
    std::vector<bool> stepSeen(101, false);
    for (int32_t i = 0; i < kCount; ++i) {
        // Reflection s = 2 n2^2 - 1 from just below the curve's start to 1.
        const float s = curve[0] - 0.01f + (1.0f - curve[0] + 0.01f) * float(i) / float(kCount - 1);
        // Solving s = 2z^2 - 1 for z gives the normal's height; x then completes it to unit
        // length. The max keeps a rounding error at z = 1 from putting a negative number under the
        // root.
        const float z = std::sqrt((1 + s) * 0.5f);
        n2[size_t(i)] = z, n0[size_t(i)] = std::sqrt(std::max(0.0f, 1 - z * z));
        // Repeats the index calculation of the lookup: distance from the start, capped by
        // curve[3], divided by the step width. Samples at or below the start are left out, as they
        // would falsely count as step 0.
        if (s > curve[0]) stepSeen[size_t(std::clamp(int32_t(std::min(curve[3], s - curve[0]) / curve[1]), 0, 100))] = true;
    }
    // Guards the test itself: a step that no sample reaches would be compared by nobody.
    for (int32_t k = 0; k <= 100; ++k) ASSERT_TRUE(stepSeen[size_t(k)]) << "step " << k << " not reached";
    std::vector<Pixel> expected = source;
    LightGrain plainGrain = shader.GrainForRow(3);
    for (int32_t i = 0; i < kCount; ++i) {
        const float n[3] = {n0[size_t(i)], n1[size_t(i)], n2[size_t(i)]};
        shader.ShadePixel(expected[size_t(i)], n, i, 3, 1, 1, p.ambientFixed, p.diffuse, p.specular, plainGrain);
    }
    // The sweep begins just below the start of the curve, where there is no highlight, and ends at
    // reflection 1, where it is full.
    EXPECT_LT(int(expected.front().g), 3);
    EXPECT_EQ(int(expected.back().g), 255);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        std::vector<Pixel> row = source;
        LightGrain grain = shader.GrainForRow(3);
        shader.ShadeRow(row.data(), n0.data(), n1.data(), n2.data(), nullptr, kCount, 3, 1, 1, p.ambientFixed,
                        p.diffuse, p.specular, grain, grainRow);
        for (int32_t i = 0; i < kCount; ++i)
            ASSERT_TRUE(row[size_t(i)] == expected[size_t(i)]) << "pixel " << i << " path " << path;
    }
}

TEST(LightShader, PhongTerms) {
    const double n[3] = {0, 0, 1};
    const double l[3] = {0, 0, 1};
    // Light along the normal: diffuse 1; the reflection points away, b = 1.
    EXPECT_DOUBLE_EQ(PhongIntensity(n, l, 0.1, 0.5, 0.25, 50), 0.1 + 0.5 + 0.25);
    const double side[3] = {1, 0, 0};
    // With the light at a right angle to the normal, the diffuse and specular terms vanish and the
    // ambient 0.1 remains.
    EXPECT_DOUBLE_EQ(PhongIntensity(n, side, 0.1, 0.5, 0.25, 50), 0.1);
}

TEST(LightSet, SceneLightsAndAnEmptySet) {
    // A set without lights is valid and reads as zero, so callers need no special case to build
    // one.
    const LightSet empty({}, 1, 1, LightSetMaterial{});
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.ambient, 0.0f);
    EXPECT_EQ(empty.view[2], 0.0f);

    SceneLight spot;
    spot.type = 1;
    spot.intensity = 80;
    spot.coneAngle = 90;
    spot.coneFeather = 50;
    spot.position[2] = -100;
    LightSetMaterial m;
    m.spotNarrowing = 0;
    SceneLight parallel;
    parallel.type = 4;  // read as ambient
    const LightSet set({spot, parallel}, 1, 1, m);
    // Stops here on a wrong count, because the checks below index both lights.
    ASSERT_EQ(set.Count(), 2);
    const LightSource& s = set.Lights()[0];
    EXPECT_FLOAT_EQ(s.intensity, 0.8f);
    // The feather of 0 to 100 is mapped to 0.007 to 1, so it never reaches 0 in that range; 50
    // gives 0.5035.
    EXPECT_NEAR(s.feather, 50 * 0.993 * 0.01 + 0.007, 1e-6);
    EXPECT_FLOAT_EQ(s.outerAngle, 90.0f);
    // The feather narrows the inner cone: 1 - 0.815 x 0.5035 = 0.5897, times 90 gives about 53.1
    // degrees.
    EXPECT_NEAR(s.innerAngle, (1 - (1 - 0.185) * s.feather) * 90, 1e-4);
    // The z axis is turned round on the way in, from -100 to 100.
    EXPECT_FLOAT_EQ(s.position[2], 100.0f);
    EXPECT_FLOAT_EQ(s.direction[2], 1.0f);
    EXPECT_EQ(set.Lights()[1].type, 3);
    EXPECT_FLOAT_EQ(set.specularPower, 50.0f);
    EXPECT_FLOAT_EQ(set.metallic, 0.5f);
    EXPECT_FLOAT_EQ(set.falloff1 + set.falloff2 + set.falloff3, 1.0f);
    EXPECT_TRUE(set.HasSpecularCurve());

    const float in[3] = {1, -2, 3};
    float out[3];
    ScaleVector3(in, out, 2);
    EXPECT_EQ(out[1], -4.0f);
}

}  // namespace
}  // namespace LightShadingTests

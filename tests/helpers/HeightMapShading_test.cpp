#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/framework/EffectHarness.h"
#include "helpers/HeightMapShading.h"

namespace HeightMapShadingTests {
namespace {

struct Scene {
    PixWorld source{16, 8};
    LightProperties props;
    Scene() {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                source.GetRow(y).row[x] = Pixel{FromChannel8(uint8_t(x * 10)), FromChannel8(uint8_t(y * 20)),
                                                FromChannel8(100), Channel(kWhite)};
        LightBlockValues v;
        v.elevation = 100;
        v.ambient = 50;  // intensity 0.5 on a flat surface: the pixel as it is
        v.diffuse = 0;
        v.specular = 0;
        props = EvaluateLightProperties(v, 16, 8, 1, 1, false, 0);
    }
};

TEST(HeightMapShading, MirrorWrapFoldsDisplacementsBack) {
    // With the period W - 2, W - 2 + 3 lands on (W - 1) - 3.
    EXPECT_EQ(HeightMapShader::MirrorWrap(14 + 3, 14, 0, 16), 12.0f);
    EXPECT_EQ(HeightMapShader::MirrorWrap(5, 14, 0, 16), 5.0f);
    EXPECT_EQ(HeightMapShader::MirrorWrap(-2, 14, 0, 16), 3.0f);  // k = -1: mirrored
    EXPECT_EQ(HeightMapShader::MirrorWrap(30, 14, 0, 16), 2.0f);  // k = 2: not mirrored
}

TEST(HeightMapShading, FlatFieldsThresholdsAndEdges) {
    Scene s;
    LightShader light(s.props);
    LightGrain grain = light.GrainForRow(0);
    HeightMapShader shader(&s.source, &s.source, &light, nullptr, false, 10, true, 0.5f, 1, 1);
    const float flat = 1.0f;
    Pixel out{};
    const Pixel* here = &s.source.GetRow(3).row[5];
    // A flat field: no displacement, the lit source pixel.
    shader.ShadePixelScaled(&flat, &flat, &flat, 5, 3, here, &out, 1, 1, 1, 0, 1, false, 1, 1, false, grain);
    EXPECT_EQ(out.b, here->b);
    EXPECT_EQ(out.g, here->g);
    EXPECT_EQ(out.a, Channel(kWhite));
    // All three heights below the threshold: the clear pixel.
    const float low = 0.25f;
    shader.ShadePixelScaled(&low, &low, &low, 5, 3, here, &out, 1, 1, 1, 0, 1, false, 1, 1, false, grain);
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.r, 0);
    // Some below: alpha scaled by (max - t) / (max - min), the normal tilts
    // and the fetch moves.
    const float high = 0.75f;
    shader.ShadePixelScaled(&high, &low, &high, 5, 3, here, &out, 1, 1, 1, 0, 1, false, 1, 1, false, grain);
    EXPECT_EQ(out.a, Channel(int32_t(float(kWhite) / 0.5f * 0.25f)));
    EXPECT_NE(out.b, here->b);
    // The signed-z form without threshold: a flat field is the source again.
    HeightMapShader open(&s.source, &s.source, &light, nullptr, false, 10, false, 0, 1, 1);
    open.ShadePixelSignedZ(&flat, &flat, &flat, 5, 3, here, &out, 1, 1, 1, 0, 1, true, 1, 1, grain);
    EXPECT_EQ(out.b, here->b);
    // Area sampling on an image 2 pixels wide has no window: the source
    // pixel, or the clear pixel with the threshold on.
    PixWorld narrow(2, 2);
    narrow.Fill(0xFF204060u);
    const Pixel* n0 = &narrow.GetRow(0).row[0];
    HeightMapShader tiny(&narrow, &narrow, &light, nullptr, true, 10, false, 0, 1, 1);
    tiny.ShadePixelScaled(&flat, &flat, &flat, 0, 0, n0, &out, 1, 1, 1, 0, 1, false, 1, 1, false, grain);
    EXPECT_EQ(out.g, n0->g);
}

// Two pictures (outgoing: blue = 10 x column; incoming: blue 0) under a
// neutral light (ambient 100 %, no diffuse, specular or grain): a shaded
// pixel is the plain mix of the fetched pair.
struct TransitionScene {
    PixWorld outgoing{16, 8}, incoming{16, 8};
    LightProperties props;
    TransitionScene() {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                outgoing.GetRow(y).row[x] = Pixel{FromChannel8(uint8_t(x * 10)), FromChannel8(3), FromChannel8(200),
                                                  Channel(kWhite)};
                incoming.GetRow(y).row[x] = Pixel{0, 0, FromChannel8(100), Channel(kWhite)};
            }
        LightBlockValues v;
        v.ambient = 100;
        v.diffuse = 0;
        v.specular = 0;
        v.noise = 0;
        props = EvaluateLightProperties(v, 16, 8, 1, 1, false, 0);
    }
};

TEST(HeightMapShading, TransitionShaderMixesByTheHeight) {
    TransitionScene s;
    LightShader light(s.props);
    LightGrain grain{1};
    const HeightMapTransitionShader shader(&s.outgoing, &s.outgoing, &s.incoming, &light, nullptr, nullptr, false,
                                           10, 1, 1);
    const Pixel& o = s.outgoing.GetRow(3).row[5];
    const Pixel& i = s.incoming.GetRow(3).row[5];
    Pixel out{};
    // Weight 0 and 256 copy a picture, unlit and unmoved, whatever the slope;
    // the weight rounds h x 256 to the nearest.
    for (float h : {0.0f, 0.001f, -0.5f}) {
        shader.ShadePixel(h, 1.0f, 1.0f, 5, 3, o, i, out, 0.07f, grain);
        EXPECT_EQ(out, o) << h;
    }
    for (float h : {1.0f, 0.999f, 3.0f}) {
        shader.ShadePixel(h, 0.0f, 0.0f, 5, 3, o, i, out, 0.07f, grain);
        EXPECT_EQ(out, i) << h;
    }
    EXPECT_EQ(grain.seed, 1);  // no grain drawn for a copy
    // A flat field at h = 0.5 (w = 128) mixes in place: o + (w (i - o) >> 8)
    // with an arithmetic shift, so 50 -> 0 gives 25 and 3 -> 0 gives 1.
    shader.ShadePixel(0.5f, 0.5f, 0.5f, 5, 3, o, i, out, 0.07f, grain);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(out, (Pixel{25, 1, 150, 255}));
    }
    EXPECT_NE(grain.seed, 1);  // a shaded pixel draws the grain once
}

TEST(HeightMapShading, TransitionShaderFetchFoldsBackAtTheEdge) {
    TransitionScene s;
    LightShader light(s.props);
    LightGrain grain{0};
    const HeightMapTransitionShader shader(&s.outgoing, &s.outgoing, &s.incoming, &light, nullptr, nullptr, false,
                                           10, 1, 1);
    // n = normalise(0.25, 0, 0.07): dx = 10 x 0.96225 = 9.62; 5 + 9.62 lies
    // past the period 14 and folds back to 15 - 0.62 = 14.38: column 14.
    Pixel out{};
    shader.ShadePixel(0.5f, 0.75f, 0.5f, 5, 3, s.outgoing.GetRow(3).row[5], s.incoming.GetRow(3).row[5], out, 0.07f,
                      grain);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(out.b, 140 / 2);
    }
    // Frames of one and two pixels, nearest or area sampled, fetch inside
    // them (a clear pixel would mean a fetch outside).
    for (int32_t width : {1, 2}) {
        PixWorld a(width, 2), b(width, 2);
        a.Fill(0xFF102030u);
        b.Fill(0xFF102030u);
        for (bool area : {false, true}) {
            const AreaResample sa(nullptr, &a, true), sb(nullptr, &b, true);
            const HeightMapTransitionShader tiny(&a, &a, &b, &light, &sa, &sb, area, 40, 1, 1);
            tiny.ShadePixel(0.5f, 0.9f, 0.1f, 0, 1, a.GetRow(1).row[0], b.GetRow(1).row[0], out, 0.07f, grain);
            // (The area sampler's average may round a step down.)
            const Pixel& in = a.GetRow(1).row[0];
            EXPECT_EQ(out.a, in.a) << width << " " << area;
            EXPECT_NEAR(out.g, in.g, area ? 1 : 0) << width << " " << area;
        }
    }
}

}  // namespace
}  // namespace HeightMapShadingTests

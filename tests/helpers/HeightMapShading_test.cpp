#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "helpers/HeightMapShading.h"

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

}  // namespace

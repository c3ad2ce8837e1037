// The light shading at both depths: a 16-bit pixel shades to within two
// levels of the 8-bit pixel it widens (the 8-bit sums truncate at each step),
// also with the fourfold weights of the hairs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/framework/EffectHarness.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH
namespace ParticleDepthTests {
namespace {

TEST(KIV_SUITE(ParticleLightDepth), ShadingFollowsTheEightBitLevels) {
    LightBlockValues v;
    v.elevation = 70, v.ambient = 10, v.diffuse = 50, v.specular = 50, v.specularSpread = 0.1f, v.metallic = 25;
    v.noise = 0;
    LightProperties light = EvaluateLightProperties(v, 100, 100, 1, 1, false, 0);
    light.diffuse *= 4, light.specular *= 4;
    const LightShader shader(light);
    // 8-bit results of the same arithmetic, worked out from the 1.15 steps.
    struct Case {
        float n[3];
        int32_t c[3];
    } cases[] = {{{0, 0, 1}, {120, 60, 30}}, {{0.6f, 0, 0.8f}, {200, 150, 90}}, {{-0.3f, 0.4f, 0.866f}, {10, 240, 128}}};
    for (const Case& k : cases) {
        const Pixel p{FromChannel8(uint8_t(k.c[2])), FromChannel8(uint8_t(k.c[1])), FromChannel8(uint8_t(k.c[0])),
                      Channel(kWhite)};
        LightGrain g{1};
        const Pixel out = shader.ShadeNormal(k.n, light.light, p, light.ambientFixed, light.diffuse, light.specular, g);
        // The 8-bit build's answer, recomputed here on 8-bit levels.
        const float d = k.n[0] * light.light[0] + k.n[1] * light.light[1] + k.n[2] * light.light[2];
        const float r[3] = {2 * d * k.n[0] - light.light[0], 2 * d * k.n[1] - light.light[1],
                            2 * d * k.n[2] - light.light[2]};
        const float sp = d >= 0 && r[2] >= 0 ? LookupSpecularCurve(shader.Curve(), r[2]) : 0.0f;
        const int64_t df = int64_t((std::max(d, 0.0f) * light.diffuse) * 32768.0f);
        const int64_t ks = int64_t((sp * light.specular) * 32768.0f);
        const uint8_t got[3] = {ToChannel8(out.r), ToChannel8(out.g), ToChannel8(out.b)};
        for (int i = 0; i < 3; ++i) {
            const int64_t c = k.c[i];
            int64_t acc = std::min<int64_t>(c * df + c * light.ambientFixed, 255 << 15);
            if (sp > 0) acc += (c + (((255 - c) * light.metallicInverse) >> 8)) * ks;
            const int64_t want = std::min<int64_t>(255, acc >> 15);
            EXPECT_LE(std::abs(int32_t(got[i]) - int32_t(want)), 2) << i << " " << k.c[i];
        }
    }
}

}  // namespace
}  // namespace ParticleDepthTests
KIV_END_DEPTH

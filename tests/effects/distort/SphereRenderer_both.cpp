// The sphere renderer: its rotation matrix and texture mapping, the noise of
// its grey environment, and rendered spheres (the disc and its rim, the
// faces, the light weights, reflections, "Undistort" and bands).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "effects/distort/DistortTestSupport.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/distort/SphereRenderer.h"

KIV_BEGIN_DEPTH
namespace SphereRendererTests {
namespace {

using namespace SphereFilterNS;

// No effect describes these ids yet: every value the renderer reads is set.
constexpr int32_t kNoEffectId = 430;
const Pixel kMarker{Channel(3 * kStep8), Channel(5 * kStep8), Channel(7 * kStep8), Channel(9 * kStep8)};

class KIV_SUITE(SphereRenderer) : public ::testing::Test {
protected:
    // Flat lighting: ambient 0.5 gives brightness 0, so the surface shows
    // the texture as sampled; draft sampling (nearest pixel).
    KIV_SUITE(SphereRenderer)() {
        Set({{kRadiusId, 0.5f},           {kRotationXId, 0.0f},     {kRotationYId, 0.0f},
             {kRotationZId, 0.0f},        {kOffsetId, 0.5f},        {kOffsetId + 1, 0.5f},
             {kRenderId, 0, true},        {kLightDirectionId, 45.0f}, {kLightDepthId, 0.5f},
             {kAmbientId, 0.5f},          {kDiffuseId, 0.0f},       {kSpecularId, 0.0f},
             {kRoughnessId, 0.1f},        {kReflectiveId, 0.0f},    {kInternalShadowsId, 0, true},
             {kTransparencyFalloffId, 0, true}, {kivdistort::kUndistortParamId, 0.0f}});
    }

    void Set(std::initializer_list<DistortValue> values) {
        for (const DistortValue& v : values)
            kf.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    }
    // Renders source over an output filled with the marker pixel.
    PixWorld Run(PixWorld& source, XGWorld* reflection = nullptr, Host* on = nullptr) {
        PixWorld out(source.GetWidth(), source.GetHeight());
        for (int32_t y = 0; y < out.GetHeight(); ++y)
            for (int32_t x = 0; x < out.GetWidth(); ++x) out.GetRow(y).row[x] = kMarker;
        KIVSphereRenderer r(on ? on : &host, &kf, &source, &out, nullptr, reflection);
        r.Render();
        return out;
    }

    FakeHost host;
    KeyFrame kf{kNoEffectId, &host};
    void SetUp() override { host.quality = 1; }
};

TEST(KIV_SUITE(SphereMath), RotationMatrixRowsAndOrthonormality) {
    Matrix3 m;
    MakeRotationMatrix(m, 90.0, 0.0, 0.0);
    const double expected[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-15) << i << j;
    MakeRotationMatrix(m, 0.0, 0.0, 90.0);
    EXPECT_NEAR(m[0][1], 1.0, 1e-15);
    EXPECT_NEAR(m[1][0], -1.0, 1e-15);
    MakeRotationMatrix(m, 0.0, 90.0, 0.0);
    EXPECT_NEAR(m[0][2], -1.0, 1e-15);
    EXPECT_NEAR(m[2][0], 1.0, 1e-15);
    // Any angles: the rows are orthonormal.
    EXPECT_EQ(&MakeRotationMatrix(m, 17.0, -123.0, 301.5), &m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2], i == j ? 1.0 : 0.0, 1e-12);
}

TEST(KIV_SUITE(SphereMath), TextureMappingOfTheAxesAndPoles) {
    struct Case {
        float x, y, z, u, v;
    } cases[] = {
        {1, 0, 0, 0.25f, 0.5f},  {-1, 0, 0, 0.75f, 0.5f}, {0, 0, 1, 0.5f, 0.5f},
        {0, 0, -1, 0.0f, 0.5f},  {0, 1, 0, 0.25f, 1.0f},  {0, -1, 0, 0.25f, 0.0f},
        // A hair past the pole maps onto the pole (no undefined value).
        {0, 1.0000001f, 0, 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        const SphereUV uv = SphereToTexture(c.x, c.y, c.z);
        EXPECT_NEAR(uv.u, c.u, 1e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(uv.v, c.v, 1e-6) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(KIV_SUITE(SphereMath), NoiseIsBoundedSmoothAndVaries) {
    float lo = 10, hi = -10;
    for (int i = 0; i < 400; ++i) {
        const float p = float(i) * 0.0371f - 5.0f;
        const float n = SphereNoise(p, 0.3f * p + 1.0f, -0.7f * p);
        EXPECT_EQ(n, SphereNoise(p, 0.3f * p + 1.0f, -0.7f * p));
        lo = std::min(lo, n);
        hi = std::max(hi, n);
        // A step of 1/10000 changes little.
        EXPECT_LT(std::fabs(SphereNoise(p + 0.0001f, 0.3f * p + 1.0f, -0.7f * p) - n), 0.2f) << p;
    }
    EXPECT_GE(lo, -2.0f);
    EXPECT_LE(hi, 2.0f);
    EXPECT_GT(hi - lo, 0.2f);
}

TEST_F(KIV_SUITE(SphereRenderer), FrontCentreShowsTheTextureCentreAndOutsideTheDiscIsUntouched) {
    PixWorld in = OpaqueRamp(40, 30);
    PixWorld out = Run(in);
    // D = 25, R = 12.5: the disc has radius 6.25 around (20, 15); rotation Y
    // 0 turns the texture's middle toward the viewer.
    EXPECT_EQ(PixelAt(out, 20, 15), PixelAt(in, 19, 14));
    int32_t inside = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const float d2 = float((x - 20) * (x - 20) + (y - 15) * (y - 15));
            if (d2 >= 6.25f * 6.25f) {
                EXPECT_EQ(PixelAt(out, x, y), kMarker) << x << ", " << y;
            } else if (d2 <= 5.25f * 5.25f) {
                EXPECT_EQ(PixelAt(out, x, y).a, kWhite) << x << ", " << y;
                ++inside;
            }
        }
    EXPECT_GT(inside, 80);
    // Rotation Y 180 is the identity matrix: the centre shows the texture's
    // left edge.
    KIVSphereRenderer zero(&host, &kf, &in, &out, nullptr, nullptr);
    Matrix3 m;
    MakeRotationMatrix(m, 0.0, 180.0, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(zero.Matrix()[i][j], m[i][j]);
    Set({{kRotationYId, 180.0f}});
    EXPECT_EQ(PixelAt(Run(in), 20, 15), PixelAt(in, 0, 14));
}

TEST_F(KIV_SUITE(SphereRenderer), FacesAndTransparency) {
    PixWorld in = OpaqueRamp(40, 30);
    PixWorld both = Run(in);
    Set({{kRenderId, kFrontOnly, true}});
    PixWorld front = Run(in);
    // An opaque front hides the back.
    EXPECT_EQ(Differences(both, front), 0);
    // The back alone: the inside of the far hemisphere; its centre faces
    // away, u = 0 (half a box of 0.8 columns: column 0).
    Set({{kRenderId, kBackOnly, true}});
    PixWorld back = Run(in);
    // Without a front the output's own pixel (the marker here, clear as the
    // shell leaves it) lies over the back.
    Pixel backCentre = PixelAt(in, 0, 14);
    CompositeOver(backCentre, kMarker);
    EXPECT_EQ(PixelAt(back, 20, 15), backCentre);
    EXPECT_GT(Differences(back, front), 50);
    EXPECT_EQ(PixelAt(back, 0, 0), kMarker);

    // A clear layer: both faces clear inside the disc (alpha 0 leaves the
    // texture colour), untouched outside.
    PixWorld clear(40, 30);
    Set({{kRenderId, kFrontAndBack, true}});
    PixWorld none = Run(clear);
    EXPECT_EQ(PixelAt(none, 20, 15).a, 0);
    EXPECT_EQ(PixelAt(none, 0, 0), kMarker);

    // Half-transparent layer: front over back, so more opaque than either.
    PixWorld half = OpaqueRamp(40, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) half.GetRow(y).row[x].a = Channel(kWhite / 2);
    const Pixel over = PixelAt(Run(half), 20, 15);
    Set({{kRenderId, kFrontOnly, true}});
    const Pixel frontHalf = PixelAt(Run(half), 20, 15);
    EXPECT_EQ(frontHalf.a, kWhite / 2);
    Pixel expected = PixelAt(half, 0, 14);  // the back's centre
    CompositeOver(expected, PixelAt(half, 19, 14));
    EXPECT_EQ(over, expected);
    // Falloff raises alpha by 2 - nz^2: at the centre nz^2 = 1, unchanged;
    // toward the rim it grows.
    Set({{kTransparencyFalloffId, 1, true}});
    PixWorld fall = Run(half);
    EXPECT_LE(std::abs(int32_t(PixelAt(fall, 20, 15).a) - kWhite / 2), 1);
    EXPECT_GT(PixelAt(fall, 25, 15).a, kWhite / 2);
}

TEST_F(KIV_SUITE(SphereRenderer), TinyRadiusIsAllRim) {
    PixWorld in = OpaqueRamp(40, 30);
    // R = 1.6, centre (20.5, 15.5): the four nearest pixels lie at d2 = 0.5,
    // beyond rIn^2 = 0.04, coverage (0.64 - 0.5) / 0.6.
    Set({{kRadiusId, 0.064f}, {kOffsetId, 20.5f / 40.0f}, {kOffsetId + 1, 15.5f / 30.0f}});
    PixWorld out = Run(in);
    const Channel rim = kIs16Bit ? Channel(7645) : Channel(59);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            if ((x == 20 || x == 21) && (y == 15 || y == 16))
                EXPECT_EQ(PixelAt(out, x, y).a, rim) << x << ", " << y;
            else
                EXPECT_EQ(PixelAt(out, x, y), kMarker) << x << ", " << y;
        }
    // Radius 0: nothing drawn.
    Set({{kRadiusId, 0.0f}});
    PixWorld none = Run(in);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(none, x, y), kMarker) << x << ", " << y;
}

TEST_F(KIV_SUITE(SphereRenderer), LightWeights) {
    PixWorld in = OpaqueRamp(40, 30);
    // Ambient 1 alone: brightness 256, white with the texture's alpha.
    Set({{kAmbientId, 1.0f}});
    EXPECT_EQ(PixelAt(Run(in), 20, 15), (Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)}));
    // Ambient 0: black.
    Set({{kAmbientId, 0.0f}});
    EXPECT_EQ(PixelAt(Run(in), 20, 15), (Pixel{0, 0, 0, Channel(kWhite)}));
    // Weights summing past 1 are scaled down: 1, 1 and 0 give ambient 0.5
    // and diffuse 0.5; the light straight at the viewer (depth 1, L = (0,0,-1))
    // lights the centre fully (L.n = 1): brightness 256, white.
    Set({{kAmbientId, 1.0f}, {kDiffuseId, 1.0f}, {kLightDepthId, 1.0f}});
    EXPECT_EQ(PixelAt(Run(in), 20, 15), (Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)}));
    // The light from behind (depth -1): no diffuse, brightness 0 at the
    // centre: the texture as sampled.
    Set({{kLightDepthId, -1.0f}});
    EXPECT_EQ(PixelAt(Run(in), 20, 15), PixelAt(in, 19, 14));
    // Internal shadows on the back alone: the opaque surface where the light
    // ray leaves the sphere darkens it.
    Set({{kRenderId, kBackOnly, true}, {kAmbientId, 0.25f}, {kDiffuseId, 0.75f}, {kLightDepthId, 1.0f}});
    const Pixel lit = PixelAt(Run(in), 20, 15);
    Set({{kInternalShadowsId, 1, true}});
    const Pixel shaded = PixelAt(Run(in), 20, 15);
    EXPECT_LT(int32_t(shaded.r) + shaded.g + shaded.b, int32_t(lit.r) + lit.g + lit.b);
}

TEST_F(KIV_SUITE(SphereRenderer), ReflectionsOfTheMapAndOfTheGreyEnvironment) {
    PixWorld in = OpaqueRamp(40, 30);
    const Pixel base = PixelAt(Run(in), 20, 15);
    // Reflective 1: j = 255, each channel (255 mirror + colour) >> 8.
    PixWorld map(40, 30);
    const Pixel paint{Channel(10 * kStep8), Channel(200 * kStep8), Channel(30 * kStep8), Channel(kWhite)};
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) map.GetRow(y).row[x] = paint;
    Set({{kReflectiveId, 1.0f}});
    const Pixel mirrored = PixelAt(Run(in, &map), 20, 15);
    auto mix = [](int32_t m, int32_t c) { return Channel((255 * m + c) >> 8); };
    EXPECT_EQ(mirrored, (Pixel{mix(paint.b, base.b), mix(paint.g, base.g), mix(paint.r, base.r), base.a}));

    // Without a map: the grey environment, the texture's alpha.
    PixWorld half = OpaqueRamp(40, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) half.GetRow(y).row[x].a = Channel(kWhite / 2);
    Set({{kRenderId, kFrontOnly, true}});
    PixWorld grey = Run(half);
    int32_t distinct = 0;
    Pixel first = PixelAt(grey, 18, 13);
    for (int32_t y = 12; y < 19; ++y)
        for (int32_t x = 17; x < 24; ++x) {
            const Pixel p = PixelAt(grey, x, y);
            EXPECT_EQ(p.a, kWhite / 2);
            // (255 g + c) >> 8: the channels differ by at most one 8-bit step.
            EXPECT_LE(std::abs(int32_t(p.r) - p.g), kStep8) << x << ", " << y;
            EXPECT_LE(std::abs(int32_t(p.g) - p.b), kStep8) << x << ", " << y;
            distinct += !(p == first);
        }
    EXPECT_GT(distinct, 0);
    // The map is ignored when "Reflective" is 0.
    Set({{kReflectiveId, 0.0f}});
    EXPECT_EQ(Differences(Run(half, &map), Run(half)), 0);
}

TEST_F(KIV_SUITE(SphereRenderer), UndistortAllIsTheInputAndOneBandEqualsThePool) {
    PixWorld in = OpaqueRamp(64, 48);
    Set({{kivdistort::kUndistortParamId, 100.0f}});
    EXPECT_EQ(Differences(Run(in), in), 0);
    Set({{kivdistort::kUndistortParamId, 0.0f},
         {kRotationXId, 30.0f},
         {kRotationYId, -20.0f},
         {kRotationZId, 10.0f},
         {kDiffuseId, 0.6f},
         {kSpecularId, 0.3f},
         {kAmbientId, 0.2f},
         {kReflectiveId, 0.4f},
         {kInternalShadowsId, 1, true},
         {kTransparencyFalloffId, 1, true},
         {kRadiusId, 0.9f}});
    PixWorld half = OpaqueRamp(64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) half.GetRow(y).row[x].a = Channel((x * 3 + y * 5) % (kWhite + 1));
    // High quality (area sampling) on the pool and on one band.
    FixedTestHost pool(true), one(false);
    PixWorld pooled = Run(half, nullptr, &pool);
    PixWorld single = Run(half, nullptr, &one);
    EXPECT_EQ(Differences(pooled, single), 0);
    EXPECT_GT(Differences(pooled, half), 1000);
}

}  // namespace
}  // namespace SphereRendererTests
KIV_END_DEPTH

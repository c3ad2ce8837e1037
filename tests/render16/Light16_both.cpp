// The 16-bit light application: weights on the 0x8000 scale, the mode
// routines with their overdrive, the colour-mix and the final mix through the
// dim table read at w >> 7, Add, the alpha codes and the alpha fix-up of the
// spot light's rows, the 3-D light's values and the edge light's colour
// accumulation, with their documented values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectHarness.h"
#include "BackEnd/Blend/BlendModes.h"
#include "imaging/light/EdgeLight.h"
#include "imaging/light/LightApply.h"
#include "imaging/light/LightTestState.h"
#include "imaging/light/SpotLight.h"
#include "imaging/light/ThreeDSpotLight.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH
namespace Light16Tests {
namespace {

#if KIV_DEPTH == 16

constexpr Channel kW16 = 0x8000;

Pixel Grey(int32_t v, int32_t a = kW16) { return Pixel{Channel(v), Channel(v), Channel(v), Channel(a)}; }

using lighttest::Light;

TEST(Light16, WeightScaleIsFifteenBits) {
    EXPECT_EQ(kLightFull, 0x8000u);
    EXPECT_EQ(kLightShift, 15);
    // Overdrive: c x (w / 32) >> 10, at most white.  0x8001 / 32 = 1024
    // leaves the colour; twice full light doubles it.
    const Pixel c{0x1000, 0x2000, 0x5000, 0x1234};
    EXPECT_EQ(OverdriveColour(c, 0x8001), c);
    const Pixel twice = OverdriveColour(c, 0x10000);
    EXPECT_EQ(twice.b, 0x2000);
    EXPECT_EQ(twice.g, 0x4000);
    EXPECT_EQ(twice.r, 0x8000);  // 0xA000 clamps
    EXPECT_EQ(twice.a, 0x1234);
}

TEST(Light16, FullWeightGivesTheModeResultAndOverdriveMixesAtFullWeight) {
    // Multiply in the light form, no dim, mode amount 256: at 0x8000 the
    // result is the mode operation itself with the source's alpha.
    const Pixel colour{0x6000, 0x4000, 0x2000, kW16};
    Light light(colour, 256.0f, 256);
    const Pixel s{0x4000, 0x7000, 0x1000, 0x6000};
    Pixel expected = colour;
    TransferByCode<3>(expected, s);
    expected.a = s.a;
    Pixel out;
    ApplyLight(light.state, 3, out, s, 0x8000);
    EXPECT_EQ(out, expected);
    // 0x8001 overdrives by 1024 (no change) and mixes at 0x8000.
    Pixel over;
    ApplyLight(light.state, 3, over, s, 0x8001);
    EXPECT_EQ(over, expected);
    // Half weight: s + (0x4000 x (m - s) >> 15) per channel.
    Pixel half;
    ApplyLight(light.state, 3, half, s, 0x4000);
    EXPECT_EQ(half.b, Channel(s.b + ((0x4000 * (expected.b - s.b)) >> 15)));
    EXPECT_EQ(half.g, Channel(s.g + ((0x4000 * (expected.g - s.g)) >> 15)));
    EXPECT_EQ(half.a, s.a);
}

TEST(Light16, OverdriveByGroupFollowsTheModeExceptions) {
    // Per form, whether a weight of twice full light brightens the colour
    // (Normal in the light form does not; the mapped form does in every mode).
    struct Case {
        LightForm form;
        int32_t mode;
        bool overdrives;
    };
    const Case cases[] = {
        {LightForm::kPlain, 0, false},  {LightForm::kPlain, 3, true},      {LightForm::kLight, 0, false},
        {LightForm::kLight, 1, false},  {LightForm::kLight, 4, true},      {LightForm::kMapped, 0, true},
        {LightForm::kMapped, 7, true},  {LightForm::kOver, 1, true},       {LightForm::kOver, 2, false},
        {LightForm::kMappedOver, 0, true}, {LightForm::kMappedOver, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(LightFormBrightens(c.form, c.mode), c.overdrives) << int(c.form) << " " << c.mode;
    // Normal, mapped form, colour 0x2000 at weight 0x10000 over black: the
    // overdriven colour 0x4000 at full weight.
    Light light(Grey(0), 256.0f, 256);
    Pixel out;
    ApplyLightMapped(light.state, 0, out, Grey(0), 0x10000, Grey(0x2000));
    EXPECT_EQ(out, Grey(0x4000));
    // The same in the light form keeps 0x2000.
    Light plainColour(Grey(0x2000), 256.0f, 256);
    ApplyLight(plainColour.state, 0, out, Grey(0), 0x10000);
    EXPECT_EQ(out, Grey(0x2000));
}

TEST(Light16, DimTableIsReadAtTheWeightShiftedBySeven) {
    // Normal, white light over grey 0x4000 at weight 0x4000: table entry
    // 0x4000 >> 7 = 128.  256 leaves the source: 0x4000 + 0x2000.
    Light light(Grey(0x8000), 256.0f, 256);
    Pixel out;
    ApplyLight(light.state, 0, out, Grey(0x4000), 0x4000);
    EXPECT_EQ(out, Grey(0x6000));
    light.dim[128] = 128;  // the source dimmed to 0x2000 first
    ApplyLight(light.state, 0, out, Grey(0x4000), 0x4000);
    EXPECT_EQ(out, Grey(0x5000));
    // Weight 0: the dimmed source (entry 0) with the source's alpha.
    light.dim[0] = 64;
    ApplyLight(light.state, 5, out, Grey(0x4000, 0x100), 0);
    EXPECT_EQ(out, Grey(0x1000, 0x100));
}

TEST(Light16, ColourMixKeepsTheEightBitAmount) {
    // 256 keeps the mode result's colours and takes the colour's alpha.
    Pixel out{1, 2, 3, 5};
    MixWithLightColor(out, Pixel{0x100, 0x200, 0x300, kW16}, 256);
    EXPECT_EQ(out, (Pixel{1, 2, 3, kW16}));
    // 128: halfway from the colour to the result.
    out = Grey(0x6000, 7);
    MixWithLightColor(out, Grey(0x2000), 128);
    EXPECT_EQ(out, Grey(0x4000));
}

TEST(Light16, AddMixesTowardTheStoredLightColourInEveryForm) {
    // Light form, C = 0x4000 over 0x4000 at f = 0x4000: v = s + f x C >> 15.
    Light light(Grey(0x4000), 256.0f, 256);
    Pixel out;
    ApplyLight(light.state, kLightModeAdd, out, Grey(0x4000, 0x3000), 0x4000);
    EXPECT_EQ(out, Grey(0x6000, 0x3000));
    // Over a second pixel: min(C + m, 0x8000) = 0x8000 toward which the
    // source moves by half.
    ApplyLightOver(light.state, kLightModeAdd, Grey(0x6000), out, Grey(0x4000), 0x4000);
    EXPECT_EQ(out, Grey(0x6000));
    // Mapped form, per-pixel colour white, stored light colour 0x2000, mode
    // amount 128: v = min(0x8000, 0x8000); M = 0x4000 + (0x4000 x (0x2000 -
    // 0x4000) >> 15) = 0x3000 from the stored colour; M + (v - M) / 2.
    Light mapped(Grey(0x2000), 128.0f, 256);
    ApplyLightMapped(mapped.state, kLightModeAdd, out, Grey(0x4000), 0x4000, Grey(0x8000));
    EXPECT_EQ(out, Grey(0x5800));
    // Overdriven: 0x10000 doubles the colour, the weight counts as 0x8000.
    ApplyLight(light.state, kLightModeAdd, out, Grey(0x1000), 0x10000);
    EXPECT_EQ(out, Grey(0x8000));
}

TEST(Light16, PlainFormMixesByFifteenBitOpacity) {
    Light light(Grey(0x8000), 256.0f, 256);
    Pixel out;
    // Normal: y + (a x (C - y) >> 15).
    ApplyLightPlain(light.state, 0, out, Grey(0x2000, 0x1111), 0x2000);
    EXPECT_EQ(out, Grey(0x2000 + ((0x2000 * 0x6000) >> 15), 0x1111));
    // Add: min(y + (a x L >> 15), 0x8000).
    ApplyLightPlain(light.state, kLightModeAdd, out, Grey(0x7000), 0x4000);
    EXPECT_EQ(out, Grey(0x8000));
    ApplyLightPlain(light.state, kLightModeAdd, out, Grey(0x1000), 0x4000);
    EXPECT_EQ(out, Grey(0x5000));
}

struct SpotRecords {
    SpotLightParams spot;
    LightApplyParams apply;
    SpotRecords(int32_t mode) {
        spot.threeD = 1;
        spot.kind = 1;
        spot.coneAngle = 60.0f;
        spot.edge = 0.2f;
        spot.height = 100.0f;
        apply.colour = Pixel32{255, 255, 255, 255};
        apply.dim = 100.0f;
        apply.intensity = 256.0f;
        apply.mode = mode;
        apply.modeAmount = 256.0f;
    }
};

TEST(Light16, SpotLightRowsUseTheSixteenBitScale) {
    FakeHost host;
    constexpr int kWidth = 6;
    const std::vector<Pixel> source = {Grey(0x1000, 0x8000), Grey(0x1000, 0x4000), Grey(0x1000, 0x4000),
                                       Grey(0x1000, 0x7000), Grey(0, 0x4000),      Grey(0x1000, 0x6000)};
    std::vector<Pixel> out(kWidth);
    // Transparency: the alpha minus the weight, not below 0; code 22 adds,
    // at most 0x8000.  Columns 0 and 5 lie outside the span and are copied.
    const std::vector<uint32_t> values = {0, 0x5000, 0x1000, 0x2000, 0, 0x9000};
    for (int32_t mode : {kLightModeAlphaSubtract, kLightModeAlphaAdd}) {
        SpotRecords r(mode);
        SpotLight light(&host, kWidth, 1, r.spot, r.apply);
        light.SetRowSpan(0, 1, 5);
        light.ApplyLightToRow(source.data(), out.data(), nullptr, values.data(), 0);
        EXPECT_EQ(out[0], source[0]);
        EXPECT_EQ(out[5], source[5]);
        if (mode == kLightModeAlphaSubtract) {
            EXPECT_EQ(out[1].a, 0);
            EXPECT_EQ(out[2].a, 0x3000);
            EXPECT_EQ(out[3].a, 0x5000);
        } else {
            EXPECT_EQ(out[1].a, 0x8000);
            EXPECT_EQ(out[2].a, 0x5000);
            EXPECT_EQ(out[3].a, 0x8000);
        }
        EXPECT_EQ(out[4], source[4]);  // weight 0
        EXPECT_EQ(out[1].b, source[1].b);
    }
    // Light only: outside the span the zero pixel; inside the alpha scaled
    // by min(w, 0x8000) >> 15.
    SpotRecords r(0);
    r.apply.lightOnly = 1;
    SpotLight lightOnly(&host, kWidth, 1, r.spot, r.apply);
    lightOnly.SetRowSpan(0, 1, 5);
    const std::vector<Pixel> opaque(kWidth, Grey(0x1000));
    const std::vector<uint32_t> half(kWidth, 0x4000);
    lightOnly.ApplyLightToRow(opaque.data(), out.data(), nullptr, half.data(), 0);
    EXPECT_EQ(out[0], Pixel{});
    EXPECT_EQ(out[5], Pixel{});
    EXPECT_EQ(out[2], Grey(0x1000 + ((0x4000 * 0x7000) >> 15), 0x4000));
}

TEST(Light16, AlphaFixUpOfATransparentSourceUsesFifteenBitShifts) {
    FakeHost host;
    SpotRecords r(0);
    SpotLight light(&host, 3, 1, r.spot, r.apply);
    light.SetRowSpan(0, 0, 3);
    // White light over black with alpha 0x4000 at weight 0x2000: Normal
    // gives 0x2000; d = 0x4000 - 0x2000 x (0x1000 + 0x4000 - 0x8000) /
    // 0x4000 = 0x5800; the channel 0x8000 + ((0x2000 - 0x8000) x 0x5800 >> 15)
    // = 0x3E00.  A weight at or above the alpha mixes by the alpha; a fully
    // transparent source takes the light colour.
    const std::vector<Pixel> source = {Grey(0, 0x4000), Grey(0, 0x4000), Grey(0x1000, 0)};
    const std::vector<uint32_t> values = {0x2000, 0x6000, 0x2000};
    std::vector<Pixel> out(3);
    light.ApplyLightToRow(source.data(), out.data(), nullptr, values.data(), 0);
    EXPECT_EQ(out[0], Grey(0x3E00, 0x4000));
    const int32_t normal = (0x6000 * 0x8000) >> 15;
    EXPECT_EQ(out[1], Grey(0x8000 + (((normal - 0x8000) * 0x4000) >> 15), 0x4000));
    EXPECT_EQ(out[2], Grey(0x8000, 0));
}

const float kCorners[4][2] = {{0, 0}, {0, 400}, {200, 400}, {200, 0}};

TEST(Light16, ThreeDLightValuesAreOnTheSixteenBitScale) {
    FakeHost host;
    LightTransform t;
    t.project = [](const Vec3& p, float& row, float& column) {
        row = p[1];
        column = p[0];
    };
    SpotRecords r(0);
    r.spot.kind = 0;
    r.spot.lightX = 200.0f;
    r.spot.lightY = 100.0f;
    r.spot.eyeX = 200.0f;
    r.spot.eyeY = 100.0f;
    r.spot.eyeZ = 1000.0f;
    r.apply.specular = 128.0f;
    r.apply.specularPower = 50.0f;
    const Vec3 foot{200.0f, 100.0f, 0.0f};
    ThreeDSpotLight light(&host, 400, 200, r.spot, r.apply, t, foot, kCorners);
    // Under the light: full light 0x8000 plus the full highlight 128 x 128.
    EXPECT_EQ(light.PointValue(foot), 0x8000u + 0x4000u);
    // To the side the diffuse falls as height / distance, with the finer
    // fraction of the 16-bit scale.
    const uint32_t side = light.PointValue(t.Map(100, 0));
    EXPECT_EQ(side, uint32_t(int32_t(100.0f / std::sqrt(200.0f * 200.0f + 100.0f * 100.0f) * 256.0f * 128.0f)));
    EXPECT_NE(side % 128u, 0u);
}

TEST(Light16, EdgeLightAccumulatesByWeightsShiftedByFive) {
    FakeHost host;
    EdgeLightParams p;
    p.strength = 2.0f;
    p.widthFactor = 10.0f;
    p.colour = Pixel32{0, 0, 255, 255};  // red edge
    p.combineMode = 1;
    EdgeLight edge(&host, nullptr, nullptr, &p);
    ASSERT_TRUE(edge.IsEnabled());
    EXPECT_EQ(edge.GetEdgeColour(), (Pixel{0, 0, kW16, kW16}));

    const Pixel c{0x8000, 0x4000, 0, 0x1234};
    std::vector<uint32_t> stored = {5, 0, 20, 0x4000};
    const std::vector<uint32_t> fresh = {0, 7, 10, 0x4000};
    std::vector<Pixel> out(4, Grey(1, 0x0777));
    edge.CombineRow(stored.data(), c, fresh.data(), out.data(), 0, 4);
    // No new weight: the colour whole; no stored weight: the edge colour, and
    // the stored weight takes the new one.
    EXPECT_EQ(out[0], c);
    EXPECT_EQ(stored[0], 5u);
    EXPECT_EQ(out[1], edge.GetEdgeColour());
    EXPECT_EQ(stored[1], 7u);
    // 20 and 10: both below 32 after >> 5, so the weights are 30 and 10,
    // divisor 40; the alpha is left as it was.
    EXPECT_EQ(stored[2], 30u);
    EXPECT_EQ(out[2], (Pixel{Channel(30 * 0x8000 / 40), Channel(30 * 0x4000 / 40), Channel(10 * 0x8000 / 40), 0x0777}));
    // Equal large weights: the mean.
    EXPECT_EQ(stored[3], 0x8000u);
    EXPECT_EQ(out[3], (Pixel{0x4000, 0x2000, 0x4000, 0x0777}));

    // Combine mode 2 lowers the stored weight first: 0x6000 - 0x2000 and
    // 0x2000 mix 2 : 1.
    p.combineMode = 2;
    EdgeLight lowering(&host, nullptr, nullptr, &p);
    uint32_t s = 0x6000;
    const uint32_t q = 0x2000;
    Pixel o = Grey(0, 0x10);
    lowering.CombineRow(&s, c, &q, &o, 0, 1);
    EXPECT_EQ(s, 0x6000u);
    EXPECT_EQ(o, (Pixel{Channel(2 * 0x8000 / 3), Channel(0x8000 / 3), Channel(0x8000 / 3), 0x10}));
}

TEST(Light16, EdgeLightConstructionValues) {
    FakeHost host;
    EdgeLightParams p;
    p.strength = 0.0f;
    EdgeLight off(&host, nullptr, nullptr, &p);
    EXPECT_FALSE(off.IsEnabled());
    EXPECT_EQ(off.GetEdgeColour(), (Pixel{0, 0, 0, kW16}));
    EdgeLight none(&host, nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.IsEnabled());

    // Width (40 x 10 / 400 + 1) x 3 = 6, its fraction 6 / 128; the colour
    // row starts white in all four channels; the edge map covers the
    // destination.
    PixWorld source(400, 4), destination(12, 3);
    p.strength = 3.0f;
    p.widthFactor = 10.0f;
    p.combineMode = 1;
    EdgeLight edge(&host, &source, &destination, &p);
    ASSERT_TRUE(edge.IsEnabled());
    EXPECT_EQ(edge.GetEdgeIntensity(), 6);
    EXPECT_FLOAT_EQ(edge.GetEdgeFraction(), 6.0f / 128.0f);
    ASSERT_EQ(edge.GetColourRow().size(), 12u);
    for (const Pixel& c : edge.GetColourRow()) EXPECT_EQ(c, (Pixel{kW16, kW16, kW16, kW16}));
    ASSERT_NE(edge.GetEdgeMap(), nullptr);
    EXPECT_EQ(edge.GetEdgeMap()->GetWidth(), 12);
    EXPECT_EQ(edge.GetEdgeMap()->GetHeight(), 3);
    // A combine mode of 0 keeps it off.
    p.combineMode = 0;
    EdgeLight noCombine(&host, &source, &destination, &p);
    EXPECT_FALSE(noCombine.IsEnabled());
    EXPECT_EQ(noCombine.GetEdgeMap(), nullptr);
}

#endif

}  // namespace
}  // namespace Light16Tests
KIV_END_DEPTH

// Light application modes: the per-pixel routines in their five forms, the
// functors and the specular table, checked against worked values.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "imaging/light/LightApply.h"
#include "imaging/light/LightTestState.h"

namespace LightApplyTests {
using namespace comptest;

namespace {

using lighttest::Light;

// Builds the functor's settings; fields not named here keep their defaults. The dim is a
// percentage, where 100 comes out as 256, while the dim value given to Light goes into the table
// unscaled. The two are not interchangeable.
LightApplyParams Params(int mode, float amount, float dimPercent, Pixel32 colour) {
    LightApplyParams p;
    p.mode = mode;
    p.modeAmount = amount;
    p.dim = dimPercent;
    p.colour = colour;
    return p;
}

TEST(LightApply, MultiplyWorkedExample) {
    // Light (R 200, G 100, B 50), source grey 100, weight 128, mode amount
    // 128, dim table 128: mode result (78, 39, 19), pulled halfway back to
    // the light (139, 69, 34), laid over the dimmed source (50, 50, 50).
    Light light(Px(50, 100, 200, 255), 128.0f, 0);
    // The weight also picks the entry of the dim table. Every other entry is 0, so reading a
    // different one would lay the light over black instead of over 100 x 128 >> 8 = 50.
    light.dim[128] = 128;
    Pixel out;
    ApplyLight(light.state, 3, out, Px(100, 100, 100, 255), 128);
    // The last step goes from the dimmed source toward the pulled colour by the weight: blue 50 +
    // (128 x (34 - 50) >> 8) = 42, green 50 + (128 x 19 >> 8) = 59, red 50 + (128 x 89 >> 8) = 94.
    EXPECT_EQ(Str(out), Str(Px(42, 59, 94, 255)));
    // In place: out may be the source.
    Pixel inPlace = Px(100, 100, 100, 255);
    ApplyLight(light.state, 3, inPlace, inPlace, 128);
    EXPECT_EQ(Str(inPlace), Str(Px(42, 59, 94, 255)));
}

TEST(LightApply, WeightZeroGivesTheDimmedSource) {
    Light light(Px(30, 160, 220, 255), 200.0f, 100);
    const Pixel source = Px(40, 120, 200, 77);
    // The blend pixel, like the mapped colour (1, 2, 3) below, is far from the source, so any
    // trace of it in a result at weight 0 would show.
    const Pixel blend = Px(250, 10, 90, 200);
    // Dimming truncates, giving 15, 46 and 78, and leaves alpha at the source's 77.
    const Pixel dimmed = Px((100 * 40) >> 8, (100 * 120) >> 8, (100 * 200) >> 8, 77);
    for (int mode = 0; mode <= 20; ++mode) {
        Pixel out;
        ApplyLight(light.state, mode, out, source, 0);
        EXPECT_EQ(Str(out), Str(dimmed)) << "light, mode " << mode;
        ApplyLightMapped(light.state, mode, out, source, 0, Px(1, 2, 3, 255));
        EXPECT_EQ(Str(out), Str(dimmed)) << "mapped, mode " << mode;
        ApplyLightOver(light.state, mode, blend, out, source, 0);
        EXPECT_EQ(Str(out), Str(dimmed)) << "over, mode " << mode;
        ApplyLightMappedOver(light.state, mode, blend, out, source, 0, Px(1, 2, 3, 255));
        EXPECT_EQ(Str(out), Str(dimmed)) << "mapped over, mode " << mode;
        // The plain form takes no notice of the dim table: the source comes back whole although
        // every entry holds 100.
        ApplyLightPlain(light.state, mode, out, source, 0);
        EXPECT_EQ(Str(out), Str(source)) << "plain, mode " << mode;
        // The functor with dim 100 percent (256) does not darken.
        auto f = MakeLightApply(Params(mode, 200.0f, 100.0f, Pixel32{30, 160, 220, 255}));
        f->Apply(out, source, blend, 0);
        EXPECT_EQ(Str(out), Str(source)) << "functor, mode " << mode;
    }
}

TEST(LightApply, DimValuesAbove255LeaveTheSource) {
    // Scaling by 300 would turn 9, 99, 199 into 10, 116, 233. A dim value of 256 or more has to
    // mean no dimming, not a gain.
    Light light(Px(0, 0, 0, 255), 256.0f, 300);
    Pixel out;
    ApplyLight(light.state, 0, out, Px(9, 99, 199, 255), 0);
    EXPECT_EQ(Str(out), Str(Px(9, 99, 199, 255)));
}

TEST(LightApply, OverBrightWeightsBrightenOnlyWhereTheFormAllows) {
    // Multiply brightens (100, 200, 255) at weight 512 to (200, 255, 255); a
    // white source keeps it (255 passes through, else c - 1).
    Light light(Px(255, 200, 100, 255), 256.0f, 300);
    Pixel out;
    ApplyLightPlain(light.state, 3, out, Px(255, 255, 255, 255), 512);
    EXPECT_EQ(Str(out), Str(Px(255, 255, 199, 255)));
    // Lighten in the light form does not brighten: the colour stays.
    ApplyLight(light.state, 1, out, Px(0, 0, 0, 255), 512);
    // Where a form does not brighten, a weight of 512 acts as full weight. Doubling would have
    // given green 255 and red 200 here.
    EXPECT_EQ(Str(out), Str(Px(255, 200, 100, 255)));
    // ... while the over form does.
    ApplyLightOver(light.state, 1, Px(0, 0, 0, 255), out, Px(0, 0, 0, 255), 512);
    EXPECT_EQ(Str(out), Str(Px(255, 255, 200, 255)));
    // Normal brightens only with a per-pixel colour.
    ApplyLight(light.state, 0, out, Px(0, 0, 0, 255), 512);
    EXPECT_EQ(Str(out), Str(Px(255, 200, 100, 255)));
    ApplyLightMapped(light.state, 0, out, Px(0, 0, 0, 255), 512, Px(10, 100, 120, 255));
    // Weight 512 is a gain of 512 / 256 = 2 on the mapped colour, which replaces the light's own
    // colour entirely.
    EXPECT_EQ(Str(out), Str(Px(20, 200, 240, 255)));

    // One row for each mode under test, with a flag for each form. The literals are matched to the
    // flags by position, so reordering the fields silently changes the expected values. Modes 0
    // and 1 are the rows where the two over forms disagree.
    struct Row {
        int mode;
        bool plain, light, mapped, over, mappedOver;
    };
    for (const Row& r : {Row{0, false, false, true, false, true}, Row{1, false, false, true, true, false},
                         Row{2, false, false, true, false, false}, Row{6, false, false, true, false, false},
                         Row{7, false, false, true, false, false}, Row{3, true, true, true, true, true},
                         Row{12, true, true, true, true, true}, Row{20, true, true, true, true, true}}) {
        EXPECT_EQ(LightFormBrightens(LightForm::kPlain, r.mode), r.plain) << r.mode;
        EXPECT_EQ(LightFormBrightens(LightForm::kLight, r.mode), r.light) << r.mode;
        EXPECT_EQ(LightFormBrightens(LightForm::kMapped, r.mode), r.mapped) << r.mode;
        EXPECT_EQ(LightFormBrightens(LightForm::kOver, r.mode), r.over) << r.mode;
        EXPECT_EQ(LightFormBrightens(LightForm::kMappedOver, r.mode), r.mappedOver) << r.mode;
    }
}

// The mode amount says how much of the mode's result survives the pull back to the plain light
// colour. At 0 nothing survives, so each mode has to match mode 0 exactly, at both ends of the
// weight range and between them.
TEST(LightApply, ModeAmountZeroActsAsNormal) {
    Light light(Px(30, 160, 220, 255), 0.0f, 180);
    const Pixel source = Px(40, 120, 200, 255);
    for (uint32_t w : {0u, 1u, 77u, 128u, 255u, 256u}) {
        Pixel normal, out;
        ApplyLight(light.state, 0, normal, source, w);
        // The functor needs a baseline of its own: it dims by 60 percent, while the light's table
        // holds 180, so the two normal results are not comparable.
        auto fNormal = MakeLightApply(Params(0, 0.0f, 60.0f, Pixel32{30, 160, 220, 255}));
        Pixel functorNormal;
        fNormal->Apply(functorNormal, source, source, w);
        for (int mode = 1; mode <= 20; ++mode) {
            ApplyLight(light.state, mode, out, source, w);
            EXPECT_EQ(Str(out), Str(normal)) << mode << " " << w;
            auto f = MakeLightApply(Params(mode, 0.0f, 60.0f, Pixel32{30, 160, 220, 255}));
            f->Apply(out, source, source, w);
            EXPECT_EQ(Str(out), Str(functorNormal)) << mode << " " << w;
        }
        auto add = MakeLightApply(Params(12, 0.0f, 60.0f, Pixel32{30, 160, 220, 255}));
        add->Apply(out, source, source, w);
        EXPECT_EQ(Str(out), Str(functorNormal)) << w;
    }
}

TEST(LightApply, AddInTheLightFormAndTheFunctor) {
    // The light form adds the weighted colour to the source: 100 + (128 x
    // 200 >> 8) = 200.  The functor clamps the sum first: 100 + (128 x
    // (255 - 100) >> 8) = 177.
    Light light(Px(200, 200, 200, 255), 256.0f, 256);
    Pixel out;
    ApplyLight(light.state, 12, out, Px(100, 100, 100, 255), 128);
    EXPECT_EQ(Str(out), Str(Px(200, 200, 200, 255)));
    auto f = MakeLightApply(Params(12, 256.0f, 100.0f, Pixel32{200, 200, 200, 255}));
    f->Apply(out, Px(100, 100, 100, 255), Px(100, 100, 100, 255), 128);
    EXPECT_EQ(Str(out), Str(Px(177, 177, 177, 255)));
    // Two pixels: the blend pixel plus the colour is clamped before weighting.
    ApplyLightOver(light.state, 12, Px(150, 150, 150, 9), out, Px(100, 100, 100, 255), 128);
    // Both 150 + 200 and 100 + 200 clamp to 255, which is why this equals the functor's result:
    // 100 + (128 x 155 >> 8) = 177. Alpha comes from the source, not from the blend pixel's 9.
    EXPECT_EQ(Str(out), Str(Px(177, 177, 177, 255)));
    // A mode amount below 256 pulls toward the weighted plain colour: e =
    // 100 + (128 x 100 >> 8) = 150, r = 200, out = 150 + (128 x 50 >> 8).
    Light half(Px(200, 200, 200, 255), 128.0f, 256);
    ApplyLight(half.state, 12, out, Px(100, 100, 100, 255), 128);
    EXPECT_EQ(Str(out), Str(Px(175, 175, 175, 255)));
}

TEST(LightApply, SubtractWrapsAndTransparencyLowersAlpha) {
    auto sub = MakeLightApply(Params(13, 256.0f, 100.0f, Pixel32{10, 10, 10, 255}));
    Pixel out;
    sub->Apply(out, Px(20, 20, 20, 255), Px(20, 20, 20, 255), 256);
    // The colour minus the pixel is 10 - 20 = -10, kept modulo 256 as 246. Clamping to 0 would
    // change the result.
    EXPECT_EQ(Str(out), Str(Px(246, 246, 246, 255)));
    auto t = MakeLightApply(Params(21, 256.0f, 100.0f, Pixel32{10, 10, 10, 255}));
    // The weight is subtracted from alpha and the colour channels stay as they are. Weight 300
    // exceeds each alpha here, so the difference must stop at 0 and not wrap as subtract does.
    for (int alpha : {0, 1, 200, 255}) {
        t->Apply(out, Px(5, 6, 7, alpha), Px(5, 6, 7, alpha), 300);
        EXPECT_EQ(Str(out), Str(Px(5, 6, 7, 0))) << alpha;
    }
    t->Apply(out, Px(5, 6, 7, 200), Px(5, 6, 7, 200), 50);
    // A plain difference, 200 - 50 = 150; scaling alpha by (256 - 50) / 256 would give about 160.
    EXPECT_EQ(Str(out), Str(Px(5, 6, 7, 150)));
}

TEST(LightApply, FunctorConstruction) {
    auto f = MakeLightApply(Params(3, 100.7f, 100.0f, Pixel32{1, 2, 3, 4}));
    EXPECT_NE(dynamic_cast<LightApplyMultiply*>(f.get()), nullptr);
    // The fraction of the mode amount is dropped, not rounded: 100.7 gives 100.
    EXPECT_EQ(f->GetMix(), 100);
    EXPECT_EQ(f->GetDim(), 256);  // 100 percent gives 256, not 257
    // The colour's own alpha of 4 is replaced by 255.
    EXPECT_EQ(Str(f->GetColour()), Str(Px(1, 2, 3, 255)));
    EXPECT_EQ(MakeLightApply(Params(3, 0.0f, 50.0f, Pixel32{}))->GetDim(), 128);
    // Mode numbers on either side of 1 to 21 must still yield a usable Normal functor; a null
    // result would fail the cast check too.
    for (int mode : {0, 22, 23, -1, 1000})
        EXPECT_NE(dynamic_cast<LightApplyNormal*>(MakeLightApply(Params(mode, 1.0f, 1.0f, Pixel32{})).get()),
                  nullptr)
            << mode;
    EXPECT_NE(dynamic_cast<LightApplyTransparency*>(MakeLightApply(Params(21, 1.0f, 1.0f, Pixel32{})).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<LightApplyLuminosity*>(MakeLightApply(Params(20, 1.0f, 1.0f, Pixel32{})).get()),
              nullptr);
}

TEST(LightApply, SpecularTable) {
    int32_t table[kSpecularTableSize];
    BuildSpecularTable(table, 0.0f);
    // With 0 as the second argument the table is flat at 65536, which stands for 1.0, and that
    // includes entry 0.
    for (int i = 0; i < kSpecularTableSize; ++i) EXPECT_EQ(table[i], 65536) << i;
    BuildSpecularTable(table, 1.0f);
    EXPECT_EQ(table[0], 0);
    // With 1 the table is a straight line: entry 50 of 100 is half of 65536.
    EXPECT_EQ(table[50], 32768);
    EXPECT_EQ(table[100], 65536);
    BuildSpecularTable(table, 50.0f);
    // The lookup goes by magnitude, so a negative input reads the same entry as its positive twin
    // and never indexes below the table.
    EXPECT_EQ(LookupSpecular(table, -0.5f), LookupSpecular(table, 0.5f));
    EXPECT_EQ(LookupSpecular(table, 2.0f), table[100]);
    // Exactly 1.0 lands on entry 100 with nothing left to interpolate, so no later entry may
    // influence the result.
    EXPECT_EQ(LookupSpecular(table, 1.0f), table[100]);
    // Halfway between two entries: p = 6553600 x 0.905 + 0.5, f = 128.
    EXPECT_EQ(LookupSpecular(table, 0.905f), table[90] + (((table[91] - table[90]) * 128) >> 8));
}

}  // namespace
}  // namespace LightApplyTests

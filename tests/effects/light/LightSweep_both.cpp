// "KIV Light Sweep": the documented pixel on a flat grey frame, the additive
// union, the empty-light copies, transparent pixels and the band's
// orientation.
#include <gtest/gtest.h>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/framework/EffectHarness.h"
#include "effects/light/LightSweep.h"

// Tests the sweep both through whole rendered frames and through AddLight, the function that
// unites a light pixel with a source pixel. A small fixture owns the filter and its harness, and
// parameters set on it persist, so a later render in the same test changes only what is set in
// between. Cutout reception is used where the light's own alpha has to be read, since an opaque
// source would hide it. Exact values are mostly expected at 8 bits, with a tolerance of one 8-bit
// level at 16.
KIV_BEGIN_DEPTH
namespace LightSweepTests {
namespace {

using namespace KIVLightSweepFilterNS;

Pixel P8(int r, int g, int b, int a) {
    return PixelRGBA(FromChannel8(uint8_t(r)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(b)),
                     FromChannel8(uint8_t(a)));
}

// The filter is declared before the harness because members are initialised in that order and the
// harness is constructed from the filter.
struct SweepRun {
    LightSweepFilter fx;
    EffectHarness h{fx};
    PixWorld Render(const PixWorld& src) {
        PixWorld in(src.GetWidth(), src.GetHeight()), out(src.GetWidth(), src.GetHeight());
        in.CopyFrom(src);
        EXPECT_EQ(h.Render(in, out), 0);
        return out;
    }
};

TEST(KIV_SUITE(LightSweep), DefaultsOnFlatGreyGiveTheDocumentedPixel) {
    PixWorld src(720, 480);
    FillWorld(src, P8(100, 100, 100, 255));
    SweepRun run;
    EXPECT_EQ(run.fx.GetParamCount(), 79);
    const PixWorld out = run.Render(src);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(PixelAt(out, 360, 120), P8(164, 162, 160, 255));
    } else {
        // Same light at 16 bits: within a level of the 8-bit result.
        const Pixel o = PixelAt(out, 360, 120);
        EXPECT_NEAR(ToChannel8(o.r), 164, 1);
        EXPECT_NEAR(ToChannel8(o.g), 162, 1);
        EXPECT_NEAR(ToChannel8(o.b), 160, 1);
        EXPECT_EQ(o.a, kWhite);
    }
    // Far outside the band: the source.
    EXPECT_EQ(PixelAt(out, 0, 479), P8(100, 100, 100, 255));
    run.h.Set(kReceptionId, kReceptionCutout);
    const PixWorld cut = run.Render(src);
    // 25 % of white: 64 at 8 bits (63.75 + 0.5), 8192 at 16.
    EXPECT_EQ(PixelAt(cut, 360, 120), PixelRGBA(FromChannel8(255), FromChannel8(250), FromChannel8(240), kIs16Bit ? 8192 : 64));
    // Outside the band a cutout loses its alpha but keeps the source colour, so this is not the
    // all-zero pixel.
    EXPECT_EQ(PixelAt(cut, 0, 479), P8(100, 100, 100, 0));
}

TEST(KIV_SUITE(LightSweep), NoLightCopiesOrClears) {
    const PixWorld src = RampWorld(40, 30);
    for (int32_t reception : {int32_t(kReceptionAdd), int32_t(kReceptionComposite), int32_t(kReceptionCutout)})
        for (int32_t way : {0, 1}) {
            // A new fixture for each combination, so the zeros set for one way do not carry over
            // into the other.
            SweepRun run;
            run.h.Set(kReceptionId, reception);
            if (way == 0) {
                run.h.Set(kSweepIntensityId, 0.0);
                run.h.Set(kEdgeIntensityId, 0.0);
            } else {
                // The intensities stay at their defaults here, so the zero width alone must remove
                // the light.
                run.h.Set(kConeWidthId, 0.0);
            }
            const PixWorld out = run.Render(src);
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    ASSERT_EQ(PixelAt(out, x, y), reception == kReceptionCutout ? Pixel{} : PixelAt(src, x, y));
        }
}

// Colours add weighted by alpha and are divided by the union alpha. In the last case red is 255 x
// 128 / 191.75, about 170; in the clamped one, red 200 + 200 stops at 255.
TEST(KIV_SUITE(LightSweep), AddLightUnitesAlphas) {
    const struct {
        Pixel light, source, out;
    } cases[] = {
        {P8(255, 250, 240, 64), P8(100, 100, 100, 255), P8(164, 162, 160, 255)},
        {P8(255, 250, 240, 0), P8(1, 2, 3, 4), P8(1, 2, 3, 4)},
        {P8(9, 8, 7, 6), P8(1, 2, 3, 0), P8(9, 8, 7, 6)},
        {P8(200, 200, 200, 255), P8(200, 0, 0, 255), P8(255, 200, 200, 255)},  // clamped
        // Union alpha 128 + 128 - 128 x 128 / 255 = 191.75 -> 192.
        {P8(255, 0, 0, 128), P8(0, 0, 255, 128), P8(170, 0, 170, 192)},
    };
    for (const auto& c : cases) {
        const Pixel o = AddLight(c.light, c.source);
        if constexpr (!kIs16Bit) {
            EXPECT_EQ(o, c.out);
        } else {
            EXPECT_NEAR(ToChannel8(o.r), ToChannel8(c.out.r), 1);
            EXPECT_NEAR(ToChannel8(o.a), ToChannel8(c.out.a), 1);
        }
    }
}

TEST(KIV_SUITE(LightSweep), AngleTurnsTheBandAndTransparentPixelsStay) {
    PixWorld src(100, 80);
    FillWorld(src, P8(0, 0, 0, 255));
    src.GetRow(10).row[50] = Pixel{};  // transparent, inside the band
    SweepRun run;
    run.h.Set(kConeWidthId, 10.0);  // 20 pixels each side
    run.h.Set(kAngleId, 0.0);  // a vertical band through the default centre (50, 20)
    run.h.Set(kEdgeIntensityId, 0.0);
    run.h.Set(kReceptionId, kReceptionCutout);
    const PixWorld v = run.Render(src);
    // Fifty rows below the centre but on the band's line, so it is lit; the next point is 40
    // columns away, beyond the 20 pixel reach.
    EXPECT_GT(PixelAt(v, 50, 70).a, 0);
    EXPECT_EQ(PixelAt(v, 10, 40).a, 0);
    EXPECT_EQ(PixelAt(v, 50, 10), Pixel{});
    run.h.Set(kAngleId, 90.0);  // horizontal through y = 20
    const PixWorld h = run.Render(src);
    EXPECT_GT(PixelAt(h, 5, 20).a, 0);
    // The point that was lit at angle 0 is now 50 rows off the line, which shows that the band
    // turned and did not merely widen.
    EXPECT_EQ(PixelAt(h, 50, 70).a, 0);
}

}  // namespace
}  // namespace LightSweepTests
KIV_END_DEPTH

// "KIV Fractal": the plane's placement, the palettes, the counts and their
// colours, sampled palettes and bands.
#include <gtest/gtest.h>

#include "effects/stylize/Fractal.h"
#include "effects/stylize/StylizeTestSupport.h"

// Checks the fractal renderer from its parts up to whole pictures. Some tests build a renderer
// from a KeyFrame and read its plane mapping or colour lookup directly; others call the palette
// and escape-count functions without one; the last group renders through RunStylize and compares
// pixels. The parts meet in a render: a pixel's place on the plane gives a count, and the count
// with its last two squared magnitudes gives the colour. Renderers take their values from the
// KeyFrame when constructed, so a changed parameter needs a new renderer.
KIV_BEGIN_DEPTH
namespace FractalTests {
namespace {

using namespace FractalFilterNS;

// The filter object lives as long as each test that refers to kFractalFilterId; the palette and
// formula tests do without it.
struct KIV_SUITE(FractalRun) : ::testing::Test {
    FractalFilter describes;
};

TEST_F(KIV_SUITE(FractalRun), DefaultsPutTheOriginInTheMiddleAndTheShortSideSpansThree) {
    FakeHost host;
    KeyFrame keyFrame(kFractalFilterId, &host);
    // The short side gives the step, 3 / 480 = 0.00625, and the left edge follows from it: -360 *
    // 0.00625 = -2.25.
    PixWorld in(720, 480), out(720, 480);
    FractalRenderer r(&host, &keyFrame, &in, &out, nullptr);
    EXPECT_FLOAT_EQ(r.PlaneTop(), -1.5f);
    EXPECT_FLOAT_EQ(r.PlaneTop() + 480 * r.StepY(), 1.5f);
    EXPECT_FLOAT_EQ(r.PlaneLeft(), -2.25f);
    EXPECT_FLOAT_EQ(r.StepX(), r.StepY());
    // "Aspect Ratio (W:H)" 2 doubles the fractal's width: half the plane per
    // pixel; "Zoom %" 100 doubles its size.
    keyFrame.SetValue(kAspectId, ParamFloatBits(2.0f));
    // r keeps the steps it was built with, so it still serves as the reference after the KeyFrame
    // changes.
    FractalRenderer wide(&host, &keyFrame, &in, &out, nullptr);
    EXPECT_FLOAT_EQ(wide.StepX(), r.StepX() / 2);
    keyFrame.SetValue(kAspectId, ParamFloatBits(1.0f));
    keyFrame.SetValue(kZoomId, ParamFloatBits(100.0f));
    FractalRenderer zoomed(&host, &keyFrame, &in, &out, nullptr);
    EXPECT_FLOAT_EQ(zoomed.StepY(), r.StepY() / 2);
    // The step halves to 0.003125 and the origin stays in the middle, so the top is -240 *
    // 0.003125.
    EXPECT_FLOAT_EQ(zoomed.PlaneTop(), -0.75f);
}

TEST(KIV_SUITE(Fractal), BuiltInPalettesHoldTheirColours) {
    const int32_t counts[8] = {129, 129, 179, 129, 256, 129, 129, 129};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(GetBuiltInPalette(i).count, counts[i]) << i;
    const BuiltInPalette grey = GetBuiltInPalette(4), cool = GetBuiltInPalette(2), prism = GetBuiltInPalette(3),
                         wild = GetBuiltInPalette(0), clouds = GetBuiltInPalette(6);
    // Entry i of the grey palette is level i in each channel: 200 is 0xC8. The lookup test below
    // relies on this to read an index off a colour.
    EXPECT_EQ(grey.colours[200], 0xC8C8C8u);
    EXPECT_EQ(cool.colours[88], 0x303030u);
    EXPECT_EQ(cool.colours[89], 0x303030u);
    EXPECT_EQ(cool.colours[11], 0xE030E0u);
    // Index 178 is the last of 179 entries, as 128 is the last of 129 below, so a table that is
    // short or shifted by one shows here.
    EXPECT_EQ(cool.colours[178], 0x283030u);
    EXPECT_EQ(prism.colours[0], 0x303030u);
    EXPECT_EQ(prism.colours[32], 0xFCFCFCu);
    EXPECT_EQ(prism.colours[33], 0xFC0000u);
    EXPECT_EQ(prism.colours[128], 0xFC0024u);
    EXPECT_EQ(wild.colours[53], 0u);
    EXPECT_EQ(wild.colours[58], 0x040000u);
    EXPECT_EQ(wild.colours[66], 0u);
    EXPECT_EQ(wild.colours[22], 0xFC0000u);
    EXPECT_EQ(wild.colours[128], 0x0088A8u);
    EXPECT_EQ(clouds.colours[6], 0xFCFCFCu);
}

TEST(KIV_SUITE(Fractal), CountsOfTheFormulas) {
    float m2 = 0, m2prev = 0;
    // The origin never escapes the Mandelbrot set: limit + 1.
    EXPECT_EQ(EscapeCount(kMandelbrot, 0, 0, 0, 0, 50, m2, m2prev), 51);
    // c = 2: z = 2, then 6 (|z|^2 36 after the first step).
    EXPECT_EQ(EscapeCount(kMandelbrot, 2, 0, 0, 0, 50, m2, m2prev), 2);
    EXPECT_FLOAT_EQ(m2, 36.0f);
    // An escape at the first step leaves m2prev at 0, not at the 4 of the starting z = 2.
    EXPECT_FLOAT_EQ(m2prev, 0.0f);
    // c = 0.5: 0.75, 1.0625, 1.62890625, 3.1533...: escapes at the fourth
    // step.
    EXPECT_EQ(EscapeCount(kMandelbrot, 0.5f, 0, 0, 0, 50, m2, m2prev), 5);
    // m2prev is the squared magnitude one step before the escape, about 2.65 here; Borders blends
    // by it and m2.
    EXPECT_NEAR(m2prev, 1.62890625f * 1.62890625f, 1e-4f);
    // Detail 1: every count is 2.
    EXPECT_EQ(EscapeCount(kJulia, 0, 0, 0.3f, 0.6f, 1, m2, m2prev), 2);
    // Lambda with s = 1 from z = 0.5: 0.25 and on, never escaping.
    EXPECT_EQ(EscapeCount(kLambda, 0.5f, 0, 1, 0, 20, m2, m2prev), 21);
}

TEST_F(KIV_SUITE(FractalRun), DefaultsAreBlackInsideAndDetailOneIsBlackEverywhere) {
    PixWorld in = OpaqueRamp(72, 48);
    const PixWorld out = RunStylize<FractalRenderer>(kFractalFilterId, {}, in);
    // Steps are 3 / 48 = 0.0625, so column 36 lies at -2.25 + 36 * 0.0625 = 0 and row 24 at 0 too:
    // the origin, which never escapes.
    EXPECT_EQ(PixelAt(out, 36, 24), Opaque8(0, 0, 0));
    EXPECT_NE(PixelAt(out, 0, 0), Opaque8(0, 0, 0));
    const PixWorld flat = RunStylize<FractalRenderer>(kFractalFilterId, {{kDetailId, 1}}, in);
    // With a limit of 1 an escaping point's count, 2, equals limit + 1, the count of a point that
    // never escapes, so the whole picture takes the inside colour.
    EXPECT_EQ(Differences(flat, Uniform(72, 48, Opaque8(0, 0, 0))), 0);
}

TEST_F(KIV_SUITE(FractalRun), SoftenedRotationShowsTheNextEntry) {
    FakeHost host;
    KeyFrame keyFrame(kFractalFilterId, &host);
    keyFrame.SetValue(kPaletteId, 4u);  // Grayscale
    keyFrame.SetValue(kDetailId, ParamFloatBits(300.0f));
    PixWorld in(8, 8), out(8, 8);
    FractalRenderer plain(&host, &keyFrame, &in, &out, nullptr);
    keyFrame.SetValue(kSoftenId, 1u);
    keyFrame.SetValue(kRotateId, ParamFloatBits(3.0f));
    FractalRenderer soft(&host, &keyFrame, &in, &out, nullptr);
    keyFrame.SetValue(kRotateId, ParamFloatBits(3.5f));
    FractalRenderer half(&host, &keyFrame, &in, &out, nullptr);
    // Rotation 3: entry i shows grey i + 3; softened, entry after that.
    EXPECT_EQ(plain.LookUpColor(10, 0, 0), Opaque8(10, 10, 10));
    EXPECT_EQ(soft.LookUpColor(10, 0, 0), Opaque8(14, 14, 14));
    // Half way to the next whole rotation: half way between 14 and 15.
    const Pixel h = half.LookUpColor(10, 0, 0);
    // A range, because half way between two neighbouring 8-bit levels has to round to one of them.
    EXPECT_GE(h.r, FromChannel8(14));
    EXPECT_LE(h.r, FromChannel8(15));
    // Borders: an overshoot of half the last step blends half way.
    keyFrame.SetValue(kSoftenId, 2u);
    keyFrame.SetValue(kRotateId, ParamFloatBits(0.0f));
    FractalRenderer borders(&host, &keyFrame, &in, &out, nullptr);
    // Magnitudes 6 and 2 lie either side of 4: (6 - 4) / (6 - 2) = 1/2. The 8-bit blend of 10 and
    // 11 drops its half, (10 + 11 + 1) / 2 - 1 = 10, while the 16-bit one rounds up.
    EXPECT_EQ(borders.LookUpColor(10, 6.0f, 2.0f).r, Channel((FromChannel8(10) + FromChannel8(11) + 1) / 2 - (kIs16Bit ? 0 : 1)));
}

TEST_F(KIV_SUITE(FractalRun), LoopPaletteWithOneSamplePointIsOneColour) {
    PixWorld in = OpaqueRamp(40, 30);
    const PixWorld out = RunStylize<FractalRenderer>(
        kFractalFilterId,
        {{kPaletteId, 8, true}, {kSampleAId, 0.5f}, {kSampleAId + 1, 0.5f}, {kSampleBId, 0.5f}, {kSampleBId + 1, 0.5f}},
        in);
    // Both sample points sit at half the width and height, pixel (20, 15), so each palette entry
    // is that pixel's colour. The middle of the plane shows it as well, not black.
    EXPECT_EQ(Differences(out, Uniform(40, 30, PixelAt(in, 20, 15))), 0);
}

TEST_F(KIV_SUITE(FractalRun), OneBandEqualsManyBands) {
    PixWorld in = OpaqueRamp(90, 70);
    for (int32_t type = 0; type < 6; ++type) {
        // Borders and a fractional rotation make colours depend on the magnitudes as well as the
        // count, so values carried over between rows or bands would show as differences.
        const std::initializer_list<DistortValue> v = {{kTypeId, float(type), true}, {kSoftenId, 2, true},
                                                       {kRotateId, 0.3f}};
        EXPECT_EQ(Differences(RunStylize<FractalRenderer>(kFractalFilterId, v, in, {true}),
                              RunStylize<FractalRenderer>(kFractalFilterId, v, in, {false})),
                  0)
            << type;
    }
}

}  // namespace
}  // namespace FractalTests
KIV_END_DEPTH

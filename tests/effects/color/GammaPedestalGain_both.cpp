// "KIV Gamma-Pedestal-Gain" curves at both depths: the documented levels of
// each build (16 bits: white 0x8000, a table entry every fourth level).
#include <gtest/gtest.h>

#include <iterator>

#include "effects/color/GammaPedestalGain.h"
#include "effects/color/ColorTestSupport.h"

// Holds the curve function and the tables built from it to the same numbers, so a change to just
// one of them fails. The first test takes the case list of the build's depth through
// GammaPedestalGainLevel, then through the red table, and then compares that whole table with the
// function. The second looks up one pixel before and after allFollowRed is cleared, to show which
// channel's settings reach which table.
KIV_BEGIN_DEPTH
namespace GammaPedestalGainTests {
namespace {

using namespace GammaPedestalGainFilterNS;

// Gamma acts as the exponent 1 / gamma: gamma 2 takes 16 to 255 x sqrt(16 / 255) = 63.9, so 64.
// Pedestal and gain are the outputs at black and at white, clamped to the range, so pedestal 1
// with gain 0 inverts. A stretch of 4 lifts 64 to 112 but leaves 128 alone.
TEST(KIV_SUITE(GammaPedestalGainCurve), DocumentedLevels) {
    struct Case {
        float gamma, pedestal, gain, stretch;
        int in, out;
    };
    // 8-bit levels, and at 16 bits levels of white 0x8000.
    const Case cases8[] = {
        {1, 0, 1, 1, 0, 0},       {1, 0, 1, 1, 77, 77},     {1, 0, 1, 1, 255, 255},   {2, 0, 1, 1, 16, 64},
        {2, 0, 1, 1, 64, 128},    {2, 0, 1, 1, 128, 181},   {0.5f, 0, 1, 1, 64, 16},  {0.5f, 0, 1, 1, 128, 64},
        {0, 0, 1, 1, 128, 0},     {0, 0, 1, 1, 255, 255},   {100, 0, 1, 1, 0, 0},     {100, 0, 1, 1, 1, 241},
        {1, 0.1f, 1, 1, 0, 26},   {1, 0.1f, 1, 1, 128, 141}, {1, 1, 0, 1, 0, 255},    {1, 1, 0, 1, 255, 0},
        {1, 0, 2, 1, 64, 128},    {1, 0, 2, 1, 128, 255},   {1, 0, 2, 1, 200, 255},   {1, 0, -1, 1, 200, 0},
        {1, 0, 1, 4, 10, 35},     {1, 0, 1, 4, 64, 112},    {1, 0, 1, 4, 127, 127},   {1, 0, 1, 4, 128, 128},
        {1, 0, 1, 20, 1, 20},     {1, 0, 1, 20, 10, 171},   {1, 0, 1, 20, 64, 255},   {1, 0, 1, 20, 127, 127},
    };
    // The inputs must be multiples of four: under the identity curve, 12345 would read 12344 from
    // the table but give 12345 from the direct call.
    const Case cases16[] = {
        {1, 0, 1, 1, 0, 0},          {1, 0, 1, 1, 12344, 12344}, {1, 0, 1, 1, 32768, 32768}, {2, 0, 1, 1, 8192, 16384},
        {2, 0, 1, 1, 16384, 23170},  {0.5f, 0, 1, 1, 16384, 8192}, {1, 0.1f, 1, 1, 0, 3277}, {1, 1, 0, 1, 0, 32768},
        {1, 0, 2, 1, 8192, 16384},   {1, 0, 2, 1, 20000, 32768}, {1, 0, -1, 1, 20000, 0},   {1, 0, 1, 4, 4096, 11008},
        {1, 0, 1, 4, 16384, 16384},
    };
    const Case* cases = kIs16Bit ? cases16 : cases8;
    const size_t count = kIs16Bit ? std::size(cases16) : std::size(cases8);
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(GammaPedestalGainLevel(c.in, ClampGamma(c.gamma), c.pedestal, c.gain, c.stretch), c.out)
            << c.gamma << "/" << c.pedestal << "/" << c.gain << "/" << c.stretch << " level " << c.in;
        // Gamma goes in unclamped here, while the direct call takes it through ClampGamma; both
        // must still give the same levels, as for gamma 0.
        GammaPedestalGainParams p;
        p.red = {c.gamma, c.pedestal, c.gain};
        p.blackStretch = c.stretch;
        GammaPedestalGainTables t;
        BuildGammaPedestalGainTables(t, p);
        EXPECT_EQ(t.Red()[c.in], c.out);
        colortest::ExpectTableIsDeepCurve(t.red, [&](int v) {
            return GammaPedestalGainLevel(v, ClampGamma(c.gamma), c.pedestal, c.gain, c.stretch);
        }, "red");
    }
}

TEST(KIV_SUITE(GammaPedestalGainCurve), AllFollowRedUsesTheRedCurveForEveryChannel) {
    // allFollowRed is left at its default, which must be true for the first lookup to give three
    // equal channels.
    GammaPedestalGainParams p;
    p.red = {2, 0, 1};
    p.green = {0.5f, 0, 1};
    p.blue = {1, 1, 0};
    GammaPedestalGainTables t;
    BuildGammaPedestalGainTables(t, p);
    // The tables are captured by reference, so the same lambda reads the new curves after the
    // second build.
    const auto row = [&](const Pixel* s, Pixel* o, int32_t n) { kivcolor::LookUpRow(s, o, n, t.Red(), t.Green(), t.Blue()); };
    // At 8 bits a quarter of white truncates to 63, which gamma 2 takes to 126.7, hence 127 and
    // not 128.
    const Pixel in{Channel(kWhite / 4), Channel(kWhite / 4), Channel(kWhite / 4), 5};
    const Pixel out = colortest::One(row, in);
    const int32_t root = kIs16Bit ? 16384 : 127;  // gamma 2 of a quarter: a half
    EXPECT_EQ(colortest::Show(out), colortest::Show(Pixel{Channel(root), Channel(root), Channel(root), 5}));
    p.allFollowRed = false;
    BuildGammaPedestalGainTables(t, p);
    const Pixel split = colortest::One(row, in);
    // With the channels apart, at 8 bits green gives 63 x 63 / 255 = 15.6, so 16, and blue gives
    // 255 - 63 = 192.
    EXPECT_EQ(split.r, Channel(root));
    EXPECT_EQ(split.g, Channel(GammaPedestalGainLevel(int32_t(kWhite) / 4, 0.5f, 0, 1, 1)));
    EXPECT_EQ(split.b, Channel(kWhite - kWhite / 4));
    colortest::ExpectTableIsDeepCurve(t.green, [](int v) { return GammaPedestalGainLevel(v, 0.5f, 0, 1, 1); }, "green");
}

}  // namespace
}  // namespace GammaPedestalGainTests
KIV_END_DEPTH

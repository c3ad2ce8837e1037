// "KIV Gamma-Pedestal-Gain" curves at both depths: the documented levels,
// widened at 16 bits.
#include <gtest/gtest.h>

#include "effects/color/GammaPedestalGain.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace {

using namespace GammaPedestalGainFilterNS;

TEST(KIV_SUITE(GammaPedestalGainCurve), DocumentedLevels) {
    struct Case {
        float gamma, pedestal, gain, stretch;
        int in, out;
    };
    const Case cases[] = {
        {1, 0, 1, 1, 0, 0},       {1, 0, 1, 1, 77, 77},     {1, 0, 1, 1, 255, 255},   {2, 0, 1, 1, 16, 64},
        {2, 0, 1, 1, 64, 128},    {2, 0, 1, 1, 128, 181},   {0.5f, 0, 1, 1, 64, 16},  {0.5f, 0, 1, 1, 128, 64},
        {0, 0, 1, 1, 128, 0},     {0, 0, 1, 1, 255, 255},   {100, 0, 1, 1, 0, 0},     {100, 0, 1, 1, 1, 241},
        {1, 0.1f, 1, 1, 0, 26},   {1, 0.1f, 1, 1, 128, 141}, {1, 1, 0, 1, 0, 255},    {1, 1, 0, 1, 255, 0},
        {1, 0, 2, 1, 64, 128},    {1, 0, 2, 1, 128, 255},   {1, 0, 2, 1, 200, 255},   {1, 0, -1, 1, 200, 0},
        {1, 0, 1, 4, 10, 35},     {1, 0, 1, 4, 64, 112},    {1, 0, 1, 4, 127, 127},   {1, 0, 1, 4, 128, 128},
        {1, 0, 1, 20, 1, 20},     {1, 0, 1, 20, 10, 171},   {1, 0, 1, 20, 64, 255},   {1, 0, 1, 20, 127, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GammaPedestalGainLevel(c.in, ClampGamma(c.gamma), c.pedestal, c.gain, c.stretch), c.out)
            << c.gamma << "/" << c.pedestal << "/" << c.gain << "/" << c.stretch << " level " << c.in;
        GammaPedestalGainParams p;
        p.red = {c.gamma, c.pedestal, c.gain};
        p.blackStretch = c.stretch;
        GammaPedestalGainTables t;
        BuildGammaPedestalGainTables(t, p);
        EXPECT_EQ(t.Red()[FromChannel8(uint8_t(c.in))], FromChannel8(uint8_t(c.out)));
    }
}

TEST(KIV_SUITE(GammaPedestalGainCurve), AllFollowRedUsesTheRedCurveForEveryChannel) {
    GammaPedestalGainParams p;
    p.red = {2, 0, 1};
    p.green = {0.5f, 0, 1};
    p.blue = {1, 1, 0};
    GammaPedestalGainTables t;
    BuildGammaPedestalGainTables(t, p);
    const auto row = [&](const Pixel* s, Pixel* o, int32_t n) { kivcolor::LookUpRow(s, o, n, t.Red(), t.Green(), t.Blue()); };
    EXPECT_EQ(colortest::Show(colortest::One(row, colortest::P8(16, 64, 128, 5))),
              colortest::Show(colortest::P8(64, 128, 181, 5)));
    p.allFollowRed = false;
    BuildGammaPedestalGainTables(t, p);
    EXPECT_EQ(colortest::Show(colortest::One(row, colortest::P8(16, 64, 0, 5))),
              colortest::Show(colortest::P8(64, 16, 255, 5)));
    colortest::ExpectTableIsCurve(t.green, [](int i) { return GammaPedestalGainLevel(i, 0.5f, 0, 1, 1); }, "green");
}

}  // namespace
KIV_END_DEPTH

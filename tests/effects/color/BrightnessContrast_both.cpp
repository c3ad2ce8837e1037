// "KIV Brightness-Contrast" curves at both depths: the documented levels of
// each build (16 bits: white 0x8000) and every level of the ramp.
#include <gtest/gtest.h>

#include <iterator>

#include "effects/color/BrightnessContrast.h"
#include "effects/color/ColorTestSupport.h"

// Checks the brightness and contrast curve in two forms: the function that computes a single
// level, and the lookup table built from the same parameters. Each listed case goes through both,
// and the whole table is then compared with the function. A second test sends one pixel through
// the table lookup, where blue, green and red change and alpha does not.
KIV_BEGIN_DEPTH
namespace BrightnessContrastTests {
namespace {

using namespace BrightnessContrastFilterNS;

TEST(KIV_SUITE(BrightnessContrastCurve), DocumentedLevels) {
    struct Case {
        float brightness, contrast;
        int in[5];
        int out[5];
    };
    const Case cases8[] = {
        // The defaults lower 128..255 by one.
        {0, 0, {0, 127, 128, 200, 255}, {0, 127, 127, 199, 254}},
        {100, 0, {0, 1, 128, 200, 255}, {255, 255, 255, 255, 255}},
        {-100, 0, {0, 1, 128, 200, 255}, {0, 0, 0, 0, 0}},
        {0, -100, {0, 1, 128, 200, 255}, {127, 127, 127, 127, 127}},
        {0, 100, {0, 127, 128, 200, 255}, {0, 0, 255, 255, 255}},
        {0, -50, {0, 64, 128, 192, 255}, {63, 95, 127, 159, 191}},
        {0, 50, {0, 64, 128, 192, 255}, {0, 0, 128, 255, 255}},
    };
    // At 16 bits the middle is 16384 and a percent of brightness 327.68.
    const Case cases16[] = {
        {0, 0, {0, 16384, 16385, 32000, 32768}, {16, 16384, 16384, 31984, 32751}},
        {50, 0, {0, 100, 16384, 16000, 32768}, {16400, 16500, 32768, 32384, 32768}},
        {0, -100, {0, 1, 16384, 20000, 32768}, {16384, 16384, 16384, 16384, 16384}},
        {0, -50, {0, 8192, 16384, 24576, 32768}, {8192, 12288, 16384, 20480, 24576}},
        {0, 50, {0, 8192, 16384, 20000, 32768}, {0, 32, 16384, 23601, 32768}},
    };
    // The two lists differ in length, seven cases against five, so the count is chosen together
    // with the pointer.
    const Case* cases = kIs16Bit ? cases16 : cases8;
    const size_t count = kIs16Bit ? std::size(cases16) : std::size(cases8);
    for (size_t n = 0; n < count; ++n) {
        const Case& c = cases[n];
        const BrightnessContrastParams p{c.brightness, c.contrast};
        kivcolor::LevelTable table;
        BuildBrightnessContrastTable(table, p);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(BrightnessContrastLevel(c.in[i], p), c.out[i]) << c.brightness << "/" << c.contrast << " level " << c.in[i];
            // Listed levels are compared with the table only at multiples of 1 << kCurveShift. The
            // function is held to all five levels, the table entry just to those on that step.
            if (c.in[i] % (1 << kivcolor::kCurveShift) == 0) {
                EXPECT_EQ(table[size_t(c.in[i])], c.out[i]) << c.brightness << "/" << c.contrast << " level " << c.in[i];
            }
        }
        colortest::ExpectTableIsDeepCurve(table, [&](int v) { return BrightnessContrastLevel(v, p); }, "table");
    }
}

TEST(KIV_SUITE(BrightnessContrastCurve), AlphaPassesThrough) {
    kivcolor::LevelTable table;
    BuildBrightnessContrastTable(table, {0, -50});
    const Pixel out = colortest::One(
        [&](const Pixel* s, Pixel* o, int32_t n) { kivcolor::LookUpRow(s, o, n, table.data(), table.data(), table.data()); },
        Pixel{0, Channel(kWhite / 4), Channel(kWhite), 77});
    // Contrast -50 halves the distance to the middle: at 16 bits 0, 8192 and 32768 become 8192,
    // 12288 and 24576. One table serves all three colours, so the outputs differ only through the
    // inputs.
    const Channel q = kIs16Bit ? 8192 : 63, h = kIs16Bit ? 12288 : 95, t = kIs16Bit ? 24576 : 191;
    EXPECT_EQ(colortest::Show(out), colortest::Show(Pixel{q, h, t, 77}));
}

}  // namespace
}  // namespace BrightnessContrastTests
KIV_END_DEPTH

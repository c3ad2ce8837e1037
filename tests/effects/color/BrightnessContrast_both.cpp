// "KIV Brightness-Contrast" curves at both depths: the documented levels,
// widened at 16 bits, and every level of the ramp.
#include <gtest/gtest.h>

#include "effects/color/BrightnessContrast.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace {

using namespace BrightnessContrastFilterNS;

TEST(KIV_SUITE(BrightnessContrastCurve), DocumentedLevels) {
    struct Case {
        float brightness, contrast;
        int in[5];
        int out[5];
    };
    const Case cases[] = {
        // The defaults lower 128..255 by one.
        {0, 0, {0, 127, 128, 200, 255}, {0, 127, 127, 199, 254}},
        {100, 0, {0, 1, 128, 200, 255}, {255, 255, 255, 255, 255}},
        {-100, 0, {0, 1, 128, 200, 255}, {0, 0, 0, 0, 0}},
        {0, -100, {0, 1, 128, 200, 255}, {127, 127, 127, 127, 127}},
        {0, 100, {0, 127, 128, 200, 255}, {0, 0, 255, 255, 255}},
        {0, -50, {0, 64, 128, 192, 255}, {63, 95, 127, 159, 191}},
        {0, 50, {0, 64, 128, 192, 255}, {0, 0, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        const BrightnessContrastParams p{c.brightness, c.contrast};
        kivcolor::LevelTable table;
        BuildBrightnessContrastTable(table, p);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(BrightnessContrastLevel(c.in[i], p), c.out[i]) << c.brightness << "/" << c.contrast;
            EXPECT_EQ(table[FromChannel8(uint8_t(c.in[i]))], FromChannel8(uint8_t(c.out[i])))
                << c.brightness << "/" << c.contrast << " level " << c.in[i];
        }
        colortest::ExpectTableIsCurve(table, [&](int i) { return BrightnessContrastLevel(i, p); }, "table");
    }
}

TEST(KIV_SUITE(BrightnessContrastCurve), AlphaPassesThrough) {
    kivcolor::LevelTable table;
    BuildBrightnessContrastTable(table, {0, -50});
    const Pixel out = colortest::One(
        [&](const Pixel* s, Pixel* o, int32_t n) { kivcolor::LookUpRow(s, o, n, table.data(), table.data(), table.data()); },
        colortest::P8(0, 64, 255, 77));
    EXPECT_EQ(colortest::Show(out), colortest::Show(colortest::P8(63, 95, 191, 77)));
}

}  // namespace
KIV_END_DEPTH

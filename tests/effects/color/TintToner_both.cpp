// "KIV Tint" and "KIV Toner" tables and rows at both depths: the documented
// colours by luminance; at 16 bits the ramps run over 16-bit levels between
// the colours widened.
#include <gtest/gtest.h>

#include "effects/color/Tint.h"
#include "effects/color/Toner.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace TintTonerTests {
namespace {

using colortest::P8;
using colortest::Show;

// A grey pixel has the luminance of its level under both weight sets.
Pixel Grey(int v, int a = 255) { return P8(v, v, v, a); }

TEST(KIV_SUITE(TintTables), DefaultColoursGiveTheFloorOfTheGreyRamp) {
    using namespace TintFilterNS;
    EXPECT_EQ(TintStep(1), 257);
    EXPECT_EQ(TintStep(128), 32897);
    EXPECT_EQ(TintStep(255), 65536);
    TintTables t;
    BuildTintTables(t, Pixel32{0, 0, 0, 255}, Pixel32{255, 255, 255, 255});
    const int in[] = {0, 1, 127, 128, 254, 255};
    const int out[] = {0, 0, 127, 128, 254, 255};
    if constexpr (kIs16Bit) {
        // Black to white is every 16-bit level itself.
        for (int32_t v = 0; v <= int32_t(kWhite); ++v) ASSERT_EQ(t.red[size_t(v)], Channel(v)) << v;
    } else {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.red[size_t(in[i])], out[i]) << in[i];
    }
    // Full amount: the table colour with the source alpha.
    const Pixel o = colortest::One(
        [&](const Pixel* s, Pixel* d, int32_t n) { TintRowWithAmount(s, d, n, t, TintSourceWeight(1.0f)); }, Grey(128, 9));
    EXPECT_EQ(Show(o), Show(Grey(128, 9)));
}

TEST(KIV_SUITE(TintTables), SwappedColoursInvertTheGrey) {
    using namespace TintFilterNS;
    TintTables t;
    BuildTintTables(t, Pixel32{255, 255, 255, 0}, Pixel32{0, 0, 0, 0});
    const int in[] = {0, 1, 128, 254, 255};
    const int out[] = {255, 254, 126, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const Pixel o = colortest::One([&](const Pixel* s, Pixel* d, int32_t n) { TintRow(s, d, n, t); }, Grey(in[i], 40));
        if constexpr (kIs16Bit) {
            // White to black: 0x8000 - v exactly.
            const Channel inverse = Channel(kWhite - FromChannel8(uint8_t(in[i])));
            EXPECT_EQ(Show(o), Show(Pixel{inverse, inverse, inverse, FromChannel8(40)})) << in[i];
        } else {
            EXPECT_EQ(Show(o), Show(Grey(out[i], 40))) << in[i];
        }
    }
    // Half amount: T + (((s - T) x 32768) >> 16).
    EXPECT_EQ(TintSourceWeight(0.5f), 32768);
    const Pixel half = colortest::One(
        [&](const Pixel* s, Pixel* d, int32_t n) { TintRowWithAmount(s, d, n, t, TintSourceWeight(0.5f)); }, Grey(0));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(Show(half), Show(Grey(127)));
    }
    EXPECT_EQ(TintSourceWeight(0.0f), 65536);
}

TEST(KIV_SUITE(TonerTables), DefaultColoursRunThroughTheMidtone) {
    using namespace TonerFilterNS;
    EXPECT_EQ(TonerStep(0), 0);
    EXPECT_EQ(TonerStep(127), 65279);
    EXPECT_EQ(TonerStep(128), 257);
    EXPECT_EQ(TonerStep(255), 65536);
    TonerTables t;
    BuildTonerTables(t, TonerColors{});
    struct Case {
        int l;
        Pixel out;
    };
    const Case cases[] = {{0, P8(0, 0, 0, 33)},         {1, P8(0, 0, 0, 33)},         {64, P8(63, 50, 35, 33)},
                          {127, P8(126, 99, 69, 33)},   {128, P8(127, 100, 70, 33)},  {192, P8(191, 178, 163, 33)},
                          {254, P8(253, 253, 253, 33)}, {255, P8(255, 255, 255, 33)}};
    if constexpr (kIs16Bit) {
        // Shadow at 0, the midtone (0x7F, 0x64, 0x46 widened) at 0x4000, half
        // of it at 0x2000, white at 0x8000.
        struct Deep {
            Channel l;
            Pixel out;
        };
        const Channel a = FromChannel8(33);
        const auto deepPixel = [a](int b, int g, int r) { return Pixel{Channel(b), Channel(g), Channel(r), a}; };
        const Deep deep[] = {{0, deepPixel(0, 0, 0)},
                             {Channel(0x2000), deepPixel(4497, 6425, 8159)},
                             {Channel(0x4000), deepPixel(8995, 12850, 16319)},
                             {Channel(0x8000), deepPixel(0x8000, 0x8000, 0x8000)}};
        for (const Deep& c : deep) {
            const Pixel o = colortest::One([&](const Pixel* s, Pixel* d, int32_t n) { TonerRow(s, d, n, t); },
                                           Pixel{c.l, c.l, c.l, a});
            EXPECT_EQ(Show(o), Show(c.out)) << c.l;
        }
        return;
    }
    for (const Case& c : cases) {
        const Pixel o = colortest::One([&](const Pixel* s, Pixel* d, int32_t n) { TonerRow(s, d, n, t); }, Grey(c.l, 33));
        EXPECT_EQ(Show(o), Show(c.out)) << c.l;
    }
}

}  // namespace
}  // namespace TintTonerTests
KIV_END_DEPTH

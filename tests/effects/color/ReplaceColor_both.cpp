// "KIV Replace Color" at both depths: selection, mask, keying and
// recolouring of the documented pixels, widened at 16 bits.
#include <gtest/gtest.h>

#include "effects/color/ReplaceColor.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace ReplaceColorTests {
namespace {

using namespace ReplaceColorFilterNS;
using colortest::P8;
using colortest::Show;

Pixel Replace(const ReplaceColorSettings& settings, Pixel in) {
    const ReplaceColorParams p = MakeReplaceColorParams(settings);
    return colortest::One([&](const Pixel* s, Pixel* o, int32_t n) { ReplaceColorRow(s, o, n, p); }, in);
}

TEST(KIV_SUITE(ReplaceColor), TheKeyColourIsFullySelected) {
    ReplaceColorSettings st;  // key opaque green
    const Pixel key = P8(0, 255, 0, 200);
    st.showMask = true;
    EXPECT_EQ(Show(Replace(st, key)), Show(P8(255, 255, 255, 255)));
    EXPECT_EQ(Show(Replace(st, P8(255, 0, 0, 9))), Show(P8(0, 0, 0, 255)));
    st.invertSelection = true;
    EXPECT_EQ(Show(Replace(st, key)), Show(P8(0, 0, 0, 255)));
    st = ReplaceColorSettings{};
    st.keySelection = true;
    EXPECT_EQ(Show(Replace(st, key)), Show(P8(0, 255, 0, 0)));
    EXPECT_EQ(Show(Replace(st, P8(255, 0, 0, 9))), Show(P8(255, 0, 0, 9)));
    // Tolerances of 0 become 0.0001: the key itself is still selected.
    st = ReplaceColorSettings{};
    st.showMask = true;
    st.hueTolerance = st.lightnessTolerance = st.saturationTolerance = 0;
    EXPECT_EQ(Show(Replace(st, key)), Show(P8(255, 255, 255, 255)));
    EXPECT_EQ(Show(Replace(st, P8(0, 254, 0))), Show(P8(0, 0, 0, 255)));
}

TEST(KIV_SUITE(ReplaceColor), RecolouringMovesSelectedPixelsOnly) {
    ReplaceColorSettings st;
    st.lightnessTransform = 1;
    EXPECT_EQ(Show(Replace(st, P8(0, 255, 0, 77))), Show(P8(255, 255, 255, 77)));
    EXPECT_EQ(Show(Replace(st, P8(255, 0, 0, 77))), Show(P8(255, 0, 0, 77)));
    st = ReplaceColorSettings{};
    st.hueTransform = 120;
    EXPECT_TRUE(colortest::NearWidened(Replace(st, P8(0, 255, 0)), P8(0, 0, 254)));
    // The defaults leave unselected pixels as they were; a selected pure
    // colour loses a level, as the saturation is divided by 1.0001 and the
    // conversion back truncates.
    st = ReplaceColorSettings{};
    for (const Pixel& p : {P8(10, 20, 30), P8(128, 128, 128), P8(255, 0, 0, 4)}) EXPECT_EQ(Show(Replace(st, p)), Show(p));
    EXPECT_TRUE(colortest::NearWidened(Replace(st, P8(0, 255, 0, 3)), P8(0, 254, 0, 3)));
    if constexpr (kIs16Bit) {
        // The level lost is a 16-bit one.
        EXPECT_EQ(Replace(st, P8(0, 255, 0, 3)).g, 0x7FFE);
    }
}

TEST(KIV_SUITE(ReplaceColor), ParamsAndSoftMatch) {
    ReplaceColorSettings st;
    st.hueTransform = -90;
    ReplaceColorParams p = MakeReplaceColorParams(st);
    EXPECT_EQ(p.hueShift, 270.0f);
    EXPECT_FLOAT_EQ(p.hueTolerance, 20.0f / 99.0f * 0.5f);
    EXPECT_FLOAT_EQ(p.lightnessTolerance, 20.0f / 99.0f * 0.5f);  // a key of lightness 127.5
    EXPECT_FLOAT_EQ(p.saturationTolerance, 20.0f / 99.0f);        // a key of saturation 1
    st.hueTransform = 360;
    EXPECT_EQ(MakeReplaceColorParams(st).hueShift, 360.0f);
    EXPECT_EQ(SoftMatch(0.1f, 0.2f, 0.5f), 1.0f);
    EXPECT_EQ(SoftMatch(0.31f, 0.2f, 0.5f), 0.0f);
    EXPECT_NEAR(SoftMatch(0.2f, 0.2f, 1.0f), 0.5f, 1e-6f);
    // Hue distances go the shorter way round: a key of hue 290 and magenta
    // (hue -60, that is 300) are 10 degrees apart.
    st = ReplaceColorSettings{};
    st.keyColor = 0xFFD400FFu;  // R 212, G 0, B 255: hue 289.9
    st.hueTolerance = 12;       // 12 / 99 / 2 = 0.0606 of a turn: full below 0.0303 at softness 0.5
    p = MakeReplaceColorParams(st);
    DepthHLSColor c;
    RGBToHLS(c, colortest::P8(255, 0, 255));
    EXPECT_EQ(c.hue, -60.0f);
    EXPECT_EQ(SelectionWeight(c, p), 1.0f);
    RGBToHLS(c, colortest::P8(0, 0, 255));  // blue, 50 degrees away
    EXPECT_EQ(SelectionWeight(c, p), 0.0f);
}

}  // namespace
}  // namespace ReplaceColorTests
KIV_END_DEPTH

// Transfer modes at 8 bits: the mode table, the opacity and weight mixes,
// the dissolve test and the popup mappings.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/TransferModes.h"

namespace TransferModesTests {
using namespace comptest;

namespace {

// front = mode(F, B) on one pixel at an opacity (256: ApplyModeRow).
Pixel Apply(int mode, Pixel f, Pixel b, int opacity = 256, uint32_t seed = 12345) {
    uint32_t state = seed;
    if (opacity == 256) ApplyModeRow(&b, &f, 1, mode, &state);
    else ApplyModeRowWithOpacity(&b, &f, 1, opacity, mode, &state);
    return f;
}

// The state that makes the next dissolve step draw r.
uint32_t StateBefore(uint32_t r) {
    uint32_t inverse = 1103515245u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
    return (uint32_t(r) << 16) - 12345u == 0 ? 0 : ((uint32_t(r) << 16) - 12345u) * inverse;
}

TEST(TransferModes, FullStrengthTable) {
    const Pixel f = Px(10, 200, 128, 77);
    const Pixel b = Px(20, 100, 128, 99);
    struct Case {
        int mode;
        Pixel front, back, expected;
    } cases[] = {
        {1, f, b, Px(20, 200, 128, 77)},
        {2, f, b, Px(10, 100, 128, 77)},
        {3, Px(255, 254, 0, 77), Px(33, 100, 200, 99), Px(33, 99, 0, 77)},
        {4, Px(100, 0, 255, 77), Px(100, 0, 3, 99), Px(161, 0, 255, 77)},
        {5, f, b, Px(10, 100, 0, 77)},
        {8, Px(128, 64, 0, 77), Px(128, 64, 9, 99), Px(255, 64, 0, 77)},
        {10, f, b, Px(20, 200, 0, 77)},
        {11, f, b, Px(40, 255, 0, 77)},
        {12, Px(200, 1, 0, 77), Px(100, 2, 0, 99), Px(255, 3, 0, 77)},
        {13, Px(10, 20, 0, 77), Px(20, 10, 1, 99), Px(246, 10, 255, 77)},
        {14, Px(0, 255, 77, 77), Px(128, 127, 255, 99), Px(2, 253, 255, 77)},
        // More gray keeps the back channel nearer to 128; ties keep the front.
        {23, Px(0, 120, 100, 77), Px(130, 200, 156, 99), Px(130, 120, 100, 77)},
        {26, Px(50, 80, 9, 77), Px(80, 50, 9, 99), Px(0, 30, 0, 77)},
        {27, Px(0, 120, 100, 77), Px(130, 200, 156, 99), Px(0, 200, 100, 77)},
        {34, Px(10, 255, 0, 77), Px(21, 255, 1, 99), Px(15, 255, 0, 77)},
        {43, Px(50, 80, 9, 77), Px(80, 50, 9, 99), Px(30, 0, 0, 77)},
        {44, Px(0xF0, 0x0F, 3, 77), Px(0x3C, 0x3C, 5, 99), Px(0x30, 0x0C, 1, 77)},
        {45, Px(0xF0, 0x0F, 3, 77), Px(0x3C, 0x3C, 5, 99), Px(0xFC, 0x3F, 7, 77)},
        {46, Px(0xF0, 0x0F, 3, 77), Px(0x3C, 0x3C, 5, 99), Px(0xCC, 0x33, 6, 77)},
        // Whole-pixel modes carry the chosen pixel's alpha.
        {6, Px(0, 0, 10, 77), Px(0, 0, 11, 99), Px(0, 0, 11, 99)},
        {7, Px(0, 0, 10, 77), Px(0, 0, 11, 99), Px(0, 0, 10, 77)},
        {24, Px(128, 128, 128, 77), Px(255, 255, 255, 99), Px(255, 255, 255, 99)},
        {28, Px(128, 128, 128, 77), Px(255, 255, 255, 99), Px(128, 128, 128, 77)},
        // Reverse subtract at full strength: 4B - 3F on all four channels.
        {25, Px(10, 100, 0, 200), Px(20, 90, 0, 255), Px(50, 60, 0, 255)},
        // Masks: the back colour with a mask alpha (div255 rounded).
        {37, Px(1, 2, 3, 128), Px(40, 50, 60, 255), Px(40, 50, 60, 128)},
        {39, Px(1, 2, 3, 128), Px(40, 50, 60, 255), Px(40, 50, 60, 127)},
        {38, Px(255, 255, 255, 255), Px(40, 50, 60, 100), Px(40, 50, 60, 100)},
        {40, Px(255, 255, 255, 255), Px(40, 50, 60, 100), Px(40, 50, 60, 0)},
        // Luminosity: the back's chroma on the front's luma, front alpha.
        {20, Px(100, 100, 100, 50), Px(50, 50, 100, 200), Px(85, 85, 135, 50)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(Apply(c.mode, c.front, c.back)), Str(c.expected)) << "mode " << c.mode;
}

TEST(TransferModes, ModesWithoutAResultLeaveTheFrontOrMixPlainly) {
    const Pixel f = Px(200, 100, 0, 33);
    const Pixel b = Px(0, 100, 200, 250);
    for (int mode : {0, 21, 22, 29, 30, 31, 32, 33, 49, -1}) {
        EXPECT_EQ(Str(Apply(mode, f, b)), Str(f)) << mode;
        // Opacity 128: the plain mix from the back, front alpha.
        EXPECT_EQ(Str(Apply(mode, f, b, 128)), Str(Px(100, 100, 100, 33))) << mode;
    }
}

TEST(TransferModes, OpacityRules) {
    // Colour from the back toward the result; alpha from the mode.
    EXPECT_EQ(Str(Apply(12, Px(200, 10, 0, 33), Px(100, 30, 0, 44), 128)), Str(Px(177, 35, 0, 33)));
    EXPECT_EQ(Str(Apply(6, Px(0, 0, 10, 77), Px(0, 0, 12, 99), 0)), Str(Px(0, 0, 12, 99)));
    // Subtract Top and Subtract Bottom differ at every opacity.
    for (int o : {64, 128, 255, 256}) {
        const Pixel top = Apply(43, Px(50, 50, 50, 9), Px(80, 80, 80, 9), o);
        const Pixel bottom = Apply(26, Px(50, 50, 50, 9), Px(80, 80, 80, 9), o);
        EXPECT_NE(top.r, bottom.r) << o;
        EXPECT_EQ(top.r, 80 + ((o * (30 - 80)) >> 8)) << o;
        EXPECT_EQ(bottom.r, 80 + ((o * (0 - 80)) >> 8)) << o;
    }
    // Masks scale the front alpha first: 255 at opacity 128 is 127.
    EXPECT_EQ(Str(Apply(37, Px(1, 2, 3, 255), Px(40, 50, 60, 255), 128)), Str(Px(40, 50, 60, 127)));
    // Mode 42 mixes alpha from the back too.
    const Pixel full = Apply(42, Px(100, 100, 100, 255), Px(0, 0, 0, 0));
    EXPECT_EQ(Str(full), Str(Px(100, 100, 100, 255)));
    EXPECT_EQ(Str(Apply(42, Px(100, 100, 100, 255), Px(0, 0, 0, 0), 128)), Str(Px(50, 50, 50, 127)));
    // Mode 25 extrapolates by its opacity: o = 128 gives (640 B - 384 F) >> 8.
    EXPECT_EQ(Str(Apply(25, Px(10, 100, 0, 200), Px(20, 90, 0, 255), 128)), Str(Px(35, 75, 0, 255)));
}

TEST(TransferModes, AddAlphaAndAddPremultiplied) {
    EXPECT_EQ(Str(Apply(41, Px(9, 9, 9, 0), Px(7, 7, 7, 0))), Str(Px(0, 0, 0, 0)));
    EXPECT_EQ(Apply(41, Px(9, 9, 9, 200), Px(7, 7, 7, 200)).a, 255);
    // s = 100: c = 255 x (div255(200 x 50) + div255(100 x 50)) / 100 = 255 x 59 / 100 = 150.
    EXPECT_EQ(Str(Apply(41, Px(200, 0, 0, 50), Px(100, 0, 0, 50))), Str(Px(150, 0, 0, 100)));
    // Premultiplied front over a transparent back keeps the front alpha.
    EXPECT_EQ(Str(Apply(42, Px(64, 0, 0, 128), Px(0, 0, 0, 0))), Str(Px(127, 0, 0, 128)));
    EXPECT_EQ(Str(Apply(42, Px(0, 0, 0, 0), Px(9, 9, 9, 0))), Str(Px(0, 0, 0, 0)));
}

TEST(TransferModes, DissolveThresholds) {
    struct Case {
        int alpha;
        uint32_t r;
        bool survives;
    } cases[] = {{255, 0, false}, {255, 1, true},       {1, 32638, false},    {1, 32639, true},
                 {0, 32767, false}, {128, 16319, false}, {128, 16320, true}, {254, 0, false}};
    for (const Case& c : cases) {
        uint32_t state = StateBefore(c.r);
        EXPECT_EQ(DissolveTest(&state, c.alpha), c.survives) << c.alpha << " " << c.r;
        EXPECT_EQ((state >> 16) & 0x7FFF, c.r);
    }
    // A surviving front becomes opaque; a failing one takes the whole back.
    const Pixel b = Px(1, 2, 3, 4);
    uint32_t state = StateBefore(5);
    Pixel f = Px(9, 9, 9, 255);
    ApplyModeRow(&b, &f, 1, 35, &state);
    EXPECT_EQ(Str(f), Str(Px(9, 9, 9, 255)));
    state = StateBefore(0);
    f = Px(9, 9, 9, 255);
    ApplyModeRow(&b, &f, 1, 36, &state);
    EXPECT_EQ(Str(f), Str(b));
    // The soft dissolve re-derives the front colour from premultiplied values.
    state = StateBefore(32767);
    f = Px(200, 100, 50, 128);
    ApplyModeRow(&b, &f, 1, 47, &state);
    EXPECT_EQ(f.a, 128);
}

TEST(TransferModes, RowHelpers) {
    std::vector<Pixel> base = {Px(0, 100, 200, 1), Px(255, 0, 10, 2)};
    std::vector<Pixel> row = {Px(100, 0, 0, 9), Px(0, 255, 20, 8)};
    LerpRowColor(base.data(), row.data(), 2, 128);
    EXPECT_EQ(Str(row[0]), Str(Px(50, 50, 100, 9)));
    EXPECT_EQ(Str(row[1]), Str(Px(127, 127, 15, 8)));
    ScaleRowColor(row.data(), 2, 0);
    EXPECT_EQ(Str(row[0]), Str(Px(0, 0, 0, 9)));
    row = {Px(100, 50, 255, 9)};
    ScaleRowColor(row.data(), 1, 128);
    EXPECT_EQ(Str(row[0]), Str(Px(50, 25, 127, 9)));
    // Amount: 256 - amount of the way back toward the plain front.
    Pixel back = Px(200, 0, 0, 1);
    Pixel front = Px(100, 0, 0, 60);
    Pixel scratch = front;
    uint32_t state = 12345;
    ApplyModeRowWithAmount(&back, &front, &scratch, 1, 12, 128, &state);
    EXPECT_EQ(Str(front), Str(Px(177, 0, 0, 60)));
}

TEST(TransferModes, ColourThroughWeights) {
    const uint32_t colour = 0xFF0000FFu;  // blue 255, alpha 255
    std::vector<Pixel> row = {Px(0, 10, 20, 30), Px(0, 10, 20, 30), Px(100, 10, 20, 30), Px(0, 0, 0, 200)};
    std::vector<int32_t> weights = {0, 300, 128, 0};
    uint32_t state = 12345;
    const std::vector<Pixel> before = row;
    ApplyColorThroughWeights(row.data(), colour, 4, weights.data(), 12, &state);
    EXPECT_EQ(Str(row[0]), Str(before[0]));
    EXPECT_EQ(weights[1], 256);
    EXPECT_EQ(Str(row[1]), Str(Px(255, 10, 20, 30)));
    EXPECT_EQ(Str(row[2]), Str(Px(177, 10, 20, 30)));
    // Transparency and opacity modes move alpha by the weight.
    row = {Px(1, 2, 3, 100), Px(1, 2, 3, 200)};
    weights = {150, 100};
    ApplyColorThroughWeights(row.data(), colour, 2, weights.data(), 21, &state);
    EXPECT_EQ(Str(row[0]), Str(Px(1, 2, 3, 0)));
    EXPECT_EQ(row[1].a, 100);
    ApplyColorThroughWeights(row.data(), colour, 2, weights.data(), 22, &state);
    EXPECT_EQ(row[0].a, 150);
    EXPECT_EQ(row[1].a, 200);
    // Modes without a result (here 25) mix the colour in plainly.
    row = {Px(0, 100, 0, 9)};
    weights = {128};
    ApplyColorThroughWeights(row.data(), colour, 1, weights.data(), 25, &state);
    EXPECT_EQ(Str(row[0]), Str(Px(127, 50, 0, 9)));
    // Masks: the pixel's colour stays, the alpha follows the scaled colour alpha.
    row = {Px(5, 6, 7, 200)};
    weights = {256};
    ApplyColorThroughWeights(row.data(), colour, 1, weights.data(), 37, &state);
    EXPECT_EQ(Str(row[0]), Str(Px(5, 6, 7, 157)));
}

TEST(TransferModes, ColourThroughWeightsFaded) {
    const uint32_t colour = 0xFF0000FFu;
    std::vector<Pixel> row = {Px(100, 200, 50, 30), Px(0, 100, 100, 40)};
    std::vector<int32_t> weights = {0, 128};
    uint32_t state = 12345;
    ApplyColorThroughWeightsFaded(row.data(), colour, 2, weights.data(), 12, 128, &state);
    EXPECT_EQ(Str(row[0]), Str(Px(50, 100, 25, 30)));
    // X = colour + pixel = (255, 100, 100); faded pixel (0, 50, 50); halfway.
    EXPECT_EQ(Str(row[1]), Str(Px(127, 75, 75, 40)));
    // Factor 256 is the unfaded form.
    row = {Px(100, 200, 50, 30)};
    weights = {0};
    ApplyColorThroughWeightsFaded(row.data(), colour, 1, weights.data(), 12, 256, &state);
    EXPECT_EQ(Str(row[0]), Str(Px(100, 200, 50, 30)));
}

TEST(TransferModes, Mappings) {
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(MapApplyMode(i), i);
    EXPECT_EQ(MapApplyMode(21), 29);
    EXPECT_EQ(MapApplyMode(26), 34);
    EXPECT_EQ(MapApplyMode(27), 27);
    const int transfer[35] = {0,  12, 43, 26, 5,  3,  44, 45, 46, 1,  2,  6,  7,  4,  14, 15, 16, 35,
                              36, 17, 18, 19, 20, 8,  9,  10, 11, 29, 30, 31, 32, 33, 34, 47, 48};
    for (int i = 0; i < 35; ++i) EXPECT_EQ(MapTransferModeIndex(i), transfer[i]) << i;
    EXPECT_EQ(MapTransferModeIndex(35), 0);
    EXPECT_EQ(MapTransferModeIndex(-1), 0);
    EXPECT_EQ(LimitApplyMode(22), 22);
    EXPECT_EQ(LimitApplyMode(23), 0);
    EXPECT_EQ(LimitApplyMode(0), 0);
}

}  // namespace
}  // namespace TransferModesTests

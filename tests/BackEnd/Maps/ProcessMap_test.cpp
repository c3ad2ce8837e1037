/*
 * Pins process maps to exact byte results, from the conversion tables and pixel measures up to
 * mixes, channel passes and banded runs. Weights run from 0 to 1024 and bytes from 0 to 255, so
 * many expected values depend on how a conversion rounds. A mix reads a source world and
 * overwrites the rendered one with a blend, weight 0 giving the source and 1024 the rendered pixel
 * at amount 0, which is why its tests restore both worlds before each case. The channel tests move
 * data the other way too, from a world into a map and back into grey or alpha.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BackEnd/Maps/MapTestUtil.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Classes/XGWorld.h"

namespace ProcessMapTests {
using namespace worldtest;
using namespace maptest;

namespace {

// Takes red first, unlike Px, which takes blue first; the braces follow the b, g, r, a order of
// Pixel32.
Pixel32 P(int r, int g, int b, int a = 255) { return Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)}; }

}  // namespace

TEST(ProcessMapTables, ConversionTablesAndRamp) {
    ChannelProcessMap map(2, 2, false, true);
    EXPECT_EQ(map.ToWeight(0), 0);
    // Both tables round to nearest: 1 x 1024 / 255 = 4.02 gives 4, and 254 gives 1019.98, hence
    // 1020. Going back, weight 2 is 0.498 and becomes 0, while 3 is 0.747 and becomes 1.
    EXPECT_EQ(map.ToWeight(1), 4);
    EXPECT_EQ(map.ToWeight(128), 514);
    EXPECT_EQ(map.ToWeight(254), 1020);
    EXPECT_EQ(map.ToWeight(255), 1024);
    EXPECT_EQ(map.ToByte(0), 0);
    EXPECT_EQ(map.ToByte(2), 0);
    EXPECT_EQ(map.ToByte(3), 1);
    EXPECT_EQ(map.ToByte(512), 128);
    EXPECT_EQ(map.ToByte(1023), 255);
    EXPECT_EQ(map.ToByte(1024), 255);
    // The ramp has an entry for every weight including 1024, so it holds 1025 floats, running from
    // the first argument to the second.
    map.SetWeightRamp(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(map.GetWeightRamp()[0], 1.0f);
    EXPECT_FLOAT_EQ(map.GetWeightRamp()[512], 0.5f);
    EXPECT_FLOAT_EQ(map.GetWeightRamp()[1024], 0.0f);
}

TEST(ProcessMapTables, ImageSideAndConstruction) {
    ProcessMap map(3, 5, true, false);
    const XIImage& image = map;
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    // Five columns of 4-byte weights with no padding, which is also why row 2 starts at weight 10
    // below.
    EXPECT_EQ(image.GetRowBytes(), 20);
    EXPECT_EQ(image.GetBitDepth(), 32);
    EXPECT_EQ(image.GetWhiteLevel(), 1024);
    EXPECT_EQ(image.GetColorSpace(), 1);
    EXPECT_EQ(image.GetBaseAddress(), map.GetWeights());
    EXPECT_TRUE(map.IsFieldRendered());
    EXPECT_EQ(map.GetKind(), 2);
    // Without allRows no row is active and the spans are empty.
    EXPECT_FALSE(map.IsRowActive(1));
    EXPECT_EQ(map.GetRowEnd(1), 0);
    EXPECT_EQ(map.GetRow(2), map.GetWeights() + 10);
    ProcessMap all(2, 4, false, true);
    EXPECT_TRUE(all.IsRowActive(1));
    EXPECT_EQ(all.GetRowEnd(1), 4);
    // A negative size must fail in the constructor instead of leaving a map with no usable
    // storage.
    EXPECT_THROW(ProcessMap(-1, 4, false, true), LException);
}

TEST(ProcessMapMeasures, HueAndSaturation) {
    struct Case {
        Pixel32 p;
        int hue;
        int saturation;
    };
    // Hue maps 360 degrees to 255, so green at 120 degrees is 85 and blue at 240 is 170.
    // Saturation divides max - min by s = max + min, or by 510 - s once s passes 255: for 200,
    // 100, 100 that is 100 x 1024 / 210 = 487.6, rounded to 488. Grey has no spread and gives 0
    // for both.
    const Case cases[] = {
        {P(255, 0, 0), 0, 1024},     {P(0, 255, 0), 85, 1024},   {P(0, 0, 255), 170, 1024},
        // Hue -60 degrees (red wins the tie): trunc(-42.5 + 0.5) = -41, + 255.
        {P(255, 0, 255), 214, 1024},
        {P(128, 128, 128), 0, 0},    {P(200, 100, 100), 0, 488},  // s = 300 > 255: 100 / 210
        {P(255, 1, 0), 0, 1024},     // hue 0.235 degrees
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPixelHue255(c.p), c.hue) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
        EXPECT_EQ(GetPixelSaturation1024(c.p), c.saturation) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
    }
    EXPECT_EQ(GetPixelSaturation1024(P(100, 50, 50)), 341);  // s = 150: 50 / 150
    // A hue just below zero degrees truncates to 0, not 254.
    EXPECT_EQ(GetPixelHue255(P(255, 0, 2)), 0);
}

TEST(ProcessMapMix, ApplyMixEdgeCases) {
    XGWorld source(4, 1), rendered(4, 1);
    // Pixel 3 is the one with a translucent source; the opaque three make ApplyMix and ApplyMixMP
    // agree.
    const Pixel src[4] = {Px(10, 20, 30, 255), Px(200, 100, 50, 255), Px(0, 0, 0, 255), Px(90, 60, 30, 128)};
    const Pixel out[4] = {Px(250, 240, 230, 255), Px(0, 50, 100, 255), Px(255, 255, 255, 255), Px(30, 60, 90, 255)};
    auto reset = [&] {
        for (int x = 0; x < 4; ++x) {
            At(source, x, 0) = src[x];
            At(rendered, x, 0) = out[x];
        }
    };
    ChannelProcessMap map(1, 4, false, true);

    map.Fill(1024);
    reset();
    map.ApplyMix(source, rendered, 0);
    // Pixel 3 is left out for ApplyMix, which weights colour by alpha and so may round it; the
    // ApplyMixMP loops below compare all four.
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(Same(At(rendered, x, 0), out[x])) << x;

    map.Fill(0);
    reset();
    map.ApplyMix(source, rendered, 0);
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(Same(At(rendered, x, 0), src[x])) << x;
    reset();
    map.ApplyMixMP(source, rendered, 0);
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(Same(At(rendered, x, 0), src[x])) << x;

    // Amount 256 returns the source whatever the map.
    map.Fill(700);
    reset();
    // The map's weight is scaled by (256 - amount) / 256, which is 0 here; amount 0 leaves it
    // whole and negative amounts raise it above 1.
    map.ApplyMixMP(source, rendered, 256);
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(Same(At(rendered, x, 0), src[x])) << x;

    // Amount -64 over-drives the effect by 1.25 and clamps per channel.
    map.Fill(1024);
    reset();
    map.ApplyMixMP(source, rendered, -64);
    EXPECT_TRUE(Same(At(rendered, 0, 0), Px(255, 255, 255, 255)));  // 10 + 1.25 x 240 = 310
    EXPECT_TRUE(Same(At(rendered, 1, 0), Px(0, 37, 112, 255)));     // 200 - 250, 100 - 62.5, 50 + 62.5
    reset();
    map.ApplyMix(source, rendered, -64);
    EXPECT_TRUE(Same(At(rendered, 1, 0), Px(0, 37, 112, 255)));

    // Half map, amount 0: the straight blend (ApplyMixMP) and the alpha
    // weighted one (ApplyMix) differ where alpha is not 255.
    map.Fill(512);
    reset();
    map.ApplyMixMP(source, rendered, 0);
    EXPECT_TRUE(Same(At(rendered, 1, 0), Px(100, 75, 75, 255)));
    // Alpha goes halfway from 128 to 255: 128 + (127 x 512 >> 10) = 191, the fraction being cut.
    EXPECT_TRUE(Same(At(rendered, 3, 0), Px(60, 60, 60, 191)));
    reset();
    map.ApplyMix(source, rendered, 0);
    EXPECT_TRUE(Same(At(rendered, 1, 0), Px(100, 75, 75, 255)));
    EXPECT_EQ(At(rendered, 3, 0).a, 191);
    // Premultiplied: 45 + ((30 - 45) x 512 >> 10) = 37, then 37 x 255 / 191.
    EXPECT_EQ(At(rendered, 3, 0).b, 49);
}

TEST(ProcessMapMix, PremultipliedClampedKeepsColourAtZeroAlpha) {
    Pixel out = Px(1, 2, 3, 4);
    // The second argument is the target and the third the base, so weight 0 means the third. When
    // the resulting alpha is 0 there is nothing to divide by, so the old colour stays and only
    // alpha is written.
    LerpPixelPremultipliedClamped(out, Px(50, 60, 70, 0), Px(80, 90, 100, 0), 700);
    EXPECT_TRUE(Same(out, Px(1, 2, 3, 0)));
    // Over-driven: alpha 255 + 1.5 x (0 - 255) is clamped to 0.
    out = Px(9, 9, 9, 9);
    LerpPixelPremultipliedClamped(out, Px(50, 60, 70, 0), Px(80, 90, 100, 255), 1536);
    EXPECT_TRUE(Same(out, Px(9, 9, 9, 0)));
    // Extrapolated beyond the target: colour clamped to 0..255.
    LerpPixelPremultipliedClamped(out, Px(250, 0, 128, 255), Px(100, 100, 128, 255), 2048);
    // Blue is 100 + 2 x (250 - 100) = 400, cut to 255; green is 100 + 2 x (0 - 100) = -100, cut to
    // 0.
    EXPECT_TRUE(Same(out, Px(255, 0, 128, 255)));
    Pixel row[2] = {Px(100, 100, 100, 100), Px(0, 0, 0, 0)};
    const Pixel base[2] = {Px(0, 0, 0, 0), Px(200, 200, 200, 200)};
    // The row is both target operand and result: 0 + (100 - 0) / 4 = 25 and 200 + (0 - 200) / 4 =
    // 150.
    LerpPixelRow(base, row, 2, 256);
    EXPECT_TRUE(Same(row[0], Px(25, 25, 25, 25)));
    EXPECT_TRUE(Same(row[1], Px(150, 150, 150, 150)));
    // Continues from the row just written, so the second pixel is 200 + 2 x (150 - 200) = 100 and
    // the first 2 x 25 = 50.
    LerpPixelRow(base, row, 2, 2048);  // clamped form
    EXPECT_TRUE(Same(row[1], Px(100, 100, 100, 100)));
    EXPECT_TRUE(Same(row[0], Px(50, 50, 50, 50)));
}

TEST(ProcessMapOps, IntensityTable) {
    ProcessMap map(1, 3, false, true);
    // ApplyIntensity changes the map in place, so the three weights are set again before each run.
    auto run = [&](float x) {
        map.GetRow(0)[0] = 0;
        map.GetRow(0)[1] = 256;
        map.GetRow(0)[2] = 1024;
        map.ApplyIntensity(x, true);
        return std::vector<int>(map.GetRow(0), map.GetRow(0) + 3);
    };
    EXPECT_EQ(run(0.0f), (std::vector<int>{1024, 1024, 1024}));
    EXPECT_EQ(run(1.0f), (std::vector<int>{0, 256, 1024}));
    EXPECT_EQ(run(-1.0f), (std::vector<int>{1024, 768, 0}));
    // For x >= 0 a weight w becomes 1024 - x x (1024 - w): 256 gives 1024 - 0.5 x 768 = 640, and
    // with x = 2 it falls to -512 and is cut to 0. Negative x gives 1024 - |x| x w, so -0.5 turns
    // 256 into 896.
    EXPECT_EQ(run(0.5f), (std::vector<int>{512, 640, 1024}));
    EXPECT_EQ(run(2.0f), (std::vector<int>{0, 0, 1024}));
    EXPECT_EQ(run(-0.5f), (std::vector<int>{1024, 896, 512}));
    EXPECT_EQ(run(-2.0f), (std::vector<int>{1024, 512, 0}));
    map.Fill(300);
    // With the second argument false, intensity 0 leaves the weights alone instead of setting them
    // to 1024.
    map.ApplyIntensity(0.0f, false);
    EXPECT_EQ(map.GetRow(0)[0], 300);
}

TEST(ProcessMapOps, CopyThroughProcessMap) {
    XGWorld source(3, 2), destination(3, 2);
    Paint(source, [](int x, int y) { return Px(10 * x, 20 * y, 30, 255); });
    // A null map is allowed and makes this a plain copy.
    CopyThroughProcessMap(nullptr, source, destination);
    EXPECT_TRUE(Same(At(destination, 2, 1), Px(20, 20, 30, 255)));
    ProcessMap map(2, 3, false, true);
    map.Fill(512);
    CopyThroughProcessMap(&map, source, destination);
    // The weight scales alpha alone, 255 x 512 >> 10 = 127; the colour is not multiplied by it.
    EXPECT_TRUE(Same(At(destination, 2, 1), Px(20, 20, 30, 127)));
    EXPECT_TRUE(Same(At(destination, 0, 0), Px(0, 0, 30, 127)));
}

TEST(ProcessMapChannels, BuildFromChannelWithInsets) {
    XGWorld world(10, 10);
    Paint(world, [](int, int) { return Px(0, 0, 255, 255); });
    ChannelProcessMap map(14, 16, false, true);
    map.Fill(77);
    // Insets are top, left, bottom, right: 14 - 2 - 2 rows and 16 - 3 - 3 columns leave exactly
    // the 10 by 10 world. The margin is set to 0, so the old 77 must not survive there.
    map.BuildFromChannel(world, kMapChannelRed, MakeRect(2, 3, 2, 3));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = y >= 2 && y < 12 && x >= 3 && x < 13;
            EXPECT_EQ(map.GetRow(y)[x], inside ? 1024 : 0) << x << "," << y;
        }
    // The offset of the insets puts the map back into the world's alpha.
    XGWorld back(10, 10);
    Paint(back, [](int x, int) { return Px(1, 2, 3, x); });
    map.WriteToAlpha(back, back.GetBounds(), MakeRect(2, 3, 0, 0));
    // With the offset, world pixel (4, 4) reads map row 6, column 7, which holds 1024.
    EXPECT_TRUE(Same(At(back, 4, 4), Px(1, 2, 3, 255)));
}

TEST(ProcessMapChannels, MeasuresOfEachType) {
    XGWorld world(1, 1);
    At(world, 0, 0) = Px(40, 120, 200, 128);  // b, g, r, a
    ChannelProcessMap map(1, 1, false, true);
    // The factors add up to 256, as do those of the average below, so white keeps its full 255
    // after the shift.
    const int luma = (77 * 200 + 150 * 120 + 29 * 40) >> 8;
    const int average = (85 * 200 + 86 * 120 + 85 * 40) >> 8;
    struct Case {
        int type;
        int weight;
    };
    // The inverse types subtract from 1024 after the conversion to a weight, not from 255 before
    // it, which can round differently.
    const Case cases[] = {
        {kMapChannelRed, map.ToWeight(200)},
        {kMapChannelGreen, map.ToWeight(120)},
        {kMapChannelBlue, map.ToWeight(40)},
        {kMapChannelAlpha, map.ToWeight(128)},
        {kMapChannelLuma, map.ToWeight(luma)},
        {kMapChannelSaturation, GetPixelSaturation1024(P(200, 120, 40))},
        {kMapChannelHue, map.ToWeight(GetPixelHue255(P(200, 120, 40)))},
        {kMapChannelAverage, map.ToWeight(average)},
        {kMapChannelPremulRed, map.ToWeight(100)},
        {kMapChannelPremulGreen, map.ToWeight(60)},
        {kMapChannelPremulBlue, map.ToWeight(20)},
        {kMapChannelPremulLuma, map.ToWeight((luma * 128) >> 8)},
        {kMapChannelInversePremulLuma, 1024 - map.ToWeight((luma * 128) >> 8)},
        {kMapChannelPremulAverage, map.ToWeight((average * 128) >> 8)},
        {kMapChannelInverseAlpha, 1024 - map.ToWeight(128)},
        {15, -5},  // unknown types leave the map as it was
    };
    for (const Case& c : cases) {
        // -5 is outside the weight range, so a type that writes nothing shows up as -5.
        map.Fill(-5);
        map.BuildFromChannel(world, c.type);
        EXPECT_EQ(map.GetRow(0)[0], c.weight) << "type " << c.type;
    }
}

TEST(ProcessMapChannels, ShowAsGreyAndWriteToAlphaClampWeights) {
    ChannelProcessMap map(1, 3, false, true);
    map.GetRow(0)[0] = 512;
    // Maps may hold weights outside 0 to 1024; both writers must bring 2000 down to white and -40
    // up to 0 instead of wrapping in a byte.
    map.GetRow(0)[1] = 2000;
    map.GetRow(0)[2] = -40;
    XGWorld world(3, 1);
    map.ShowAsGrey(world);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(128, 128, 128, 255)));
    EXPECT_TRUE(Same(At(world, 1, 0), Px(255, 255, 255, 255)));
    EXPECT_TRUE(Same(At(world, 2, 0), Px(0, 0, 0, 255)));
    Paint(world, [](int, int) { return Px(5, 6, 7, 8); });
    map.WriteToAlpha(world);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(5, 6, 7, 128)));
    EXPECT_TRUE(Same(At(world, 1, 0), Px(5, 6, 7, 255)));
    EXPECT_TRUE(Same(At(world, 2, 0), Px(5, 6, 7, 0)));
}

TEST(ProcessMapBands, PassesGiveTheSameMapWhateverTheBands) {
    XGWorld world(37, 101);
    Paint(world, [](int x, int y) { return Px((x * 7 + y) & 255, (x * y) & 255, (y * 3) & 255, (x + y * 5) & 255); });
    ChannelProcessMap banded(101, 37, false, true), single(101, 37, false, true);
    // This map is the reference: it runs the same passes as one band, so a difference points at a
    // band edge or at rows handled twice or left out.
    single.SetSingleBand(true);
    for (int type = 0; type <= 14; ++type) {
        banded.BuildFromChannel(world, type);
        single.BuildFromChannel(world, type);
        ASSERT_TRUE(SameWeights(banded, single)) << "type " << type;
    }
    // The modulus 1025 lets the pattern reach both 0 and 1024.
    FillMap(banded, [](int x, int y) { return (x * 31 + y * 17) % 1025; });
    FillMap(single, [](int x, int y) { return (x * 31 + y * 17) % 1025; });
    XGWorld source(37, 101), renderedA(37, 101), renderedB(37, 101);
    Paint(source, [](int x, int y) { return Px(x, y, 255 - x, 200); });
    // The mix overwrites its rendered world, so each map gets its own copy of the same start
    // picture.
    world.CopyTo(renderedA);
    world.CopyTo(renderedB);
    banded.ApplyMixMP(source, renderedA, 40);
    single.ApplyMixMP(source, renderedB, 40);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_TRUE(Same(At(renderedA, x, y), At(renderedB, x, y))) << x << "," << y;
    for (auto* map : {static_cast<ProcessMap*>(&banded), static_cast<ProcessMap*>(&single)}) {
        auto& params = map->PassParams();
        params.source = &world;
        params.channel = 11;
        params.shift = 2;
        // The pass replaces the weights used for the mix, so the comparison after the loop sees
        // the pass result alone.
        map->RunPass(kMapPassBuildFromWorld);
    }
    EXPECT_TRUE(SameWeights(banded, single));
}
}  // namespace ProcessMapTests

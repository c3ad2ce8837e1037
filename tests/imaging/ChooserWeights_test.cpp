#include <gtest/gtest.h>

#include <vector>

#include "imaging/world/Composite.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/ChooserWeights.h"

namespace ChooserWeightsTests {
using namespace worldtest;

namespace {

Pixel32 P(int r, int g, int b, int a = 255) { return Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)}; }

std::vector<uint32_t> ChannelRow(const ChooserWeights& w, const std::vector<Pixel32>& row) {
    std::vector<uint32_t> out(row.size(), 77u);
    w.ComputeChannelWeights(row.data(), out.data(), int32_t(row.size()));
    return out;
}

}  // namespace

TEST(ChooserWeightRanges, FourModesWithSoftness) {
    const ChooserRange r = ChooserRange::Make(100, 200, 20);  // M 150
    struct Case {
        int v;
        uint32_t above, below, inside, outside;
    };
    const Case cases[] = {
        {70, 0, 1024, 0, 1024},     {90, 0, 1024, 0, 512},    {100, 0, 1024, 0, 0},
        {110, 0, 1024, 512, 0},     {150, 0, 1024, 1024, 0},  {185, 0, 768, 768, 0},
        {200, 0, 0, 0, 0},          {205, 256, 0, 0, 256},    {220, 1024, 0, 0, 1024},
        {221, 1024, 0, 0, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.Above(c.v), c.above) << c.v;
        EXPECT_EQ(r.Below(c.v), c.below) << c.v;
        EXPECT_EQ(r.Inside(c.v), c.inside) << c.v;
        EXPECT_EQ(r.Outside(c.v), c.outside) << c.v;
        EXPECT_EQ(r.Weight(kChooserInside, c.v), c.inside) << c.v;
    }
    // Softness 0: hard edges and no division by the empty ramp.
    const ChooserRange hard = ChooserRange::Make(100, 200, 0);
    EXPECT_EQ(hard.Inside(100), 1024u);
    EXPECT_EQ(hard.Outside(99), 1024u);
    EXPECT_EQ(hard.Above(201), 1024u);
    EXPECT_EQ(hard.Below(200), 1024u);  // the inner bound is H itself
    EXPECT_EQ(hard.Below(201), 0u);
}

TEST(ChooserWeightRanges, TwoDistanceBoxTests) {
    const ChooserRange r = ChooserRange::Make(0, 1000, 100);
    EXPECT_EQ(r.Inside2(500, 200), 1024u);
    EXPECT_EQ(r.Inside2(950, 200), 512u);   // the larger distance decides
    EXPECT_EQ(r.Inside2(200, 1001), 0u);
    EXPECT_EQ(r.Outside2(1100, 0), 1024u);  // either at the outer edge
    EXPECT_EQ(r.Outside2(500, 500), 0u);    // inside the box
    EXPECT_EQ(r.Outside2(500, 1050), 512u);  // m inside: the ramp of d
    EXPECT_EQ(r.Outside2(1050, 500), 512u);
    EXPECT_EQ(r.Outside2(1050, 1050), 512u);  // both beyond: m > H takes the larger ramp
}

TEST(ChooserChannelWeights, RedInsideAndLuma) {
    ChooserWeights w;
    w.kind = kChooserRed;
    w.rangeMode = kChooserInside;
    w.channel = ChooserRange::Make(100 * 16, 200 * 16, 0);
    EXPECT_EQ(ChannelRow(w, {P(150, 0, 0), P(99, 0, 0), P(100, 0, 0), P(201, 0, 0)}),
              (std::vector<uint32_t>{1024, 0, 1024, 0}));
    // Luma levels 10..200 (softness 190, open high bound): rises to 1024 at 200.
    w.kind = kChooserLuma;
    w.channel = ChooserRange::Make(10 * 16, 23170, 190 * 16);
    EXPECT_EQ(ChannelRow(w, {P(10, 10, 10), P(105, 105, 105), P(200, 200, 200), P(255, 255, 255)}),
              (std::vector<uint32_t>{0, 512, 1024, 1024}));
    w.kind = kChooserNothing;
    EXPECT_EQ(ChannelRow(w, {P(1, 2, 3)}), (std::vector<uint32_t>{0}));
    w.kind = 10;  // no measure: nothing written
    EXPECT_EQ(ChannelRow(w, {P(1, 2, 3)}), (std::vector<uint32_t>{77}));
}

TEST(ChooserChannelWeights, HueRangesWrap) {
    ChooserWeights w;
    w.kind = kChooserHue;
    w.rangeMode = kChooserInside;
    w.hueLow = 20;
    w.hueWidth = 20;
    w.hueMid = 10;
    w.hueInner = 20;
    w.hueSoftness = 0;
    EXPECT_EQ(w.HueInside(30), 1024u);
    EXPECT_EQ(w.HueInside(50), 0u);
    EXPECT_EQ(w.HueInside(10), 0u);  // wraps to 350 degrees past the low end
    EXPECT_EQ(w.HueOutside(10), 1024u);
    EXPECT_EQ(w.HueOutside(30), 0u);
    // Softness 10 on 20..60: ramps inside the edges, and outside them.
    w.hueLow = 20;
    w.hueWidth = 40;
    w.hueMid = 20;
    w.hueInner = 30;
    w.hueSoftness = 10;
    EXPECT_EQ(w.HueInside(25), 512u);
    EXPECT_EQ(w.HueInside(55), 512u);
    EXPECT_EQ(w.HueInside(40), 1024u);
    EXPECT_EQ(w.HueOutside(65), 512u);
    EXPECT_EQ(w.HueOutside(15), 512u);
    EXPECT_EQ(w.HueOutside(200), 1024u);
    // Pixel hues: pure green is 120 degrees; a hue just below zero wraps.
    EXPECT_EQ(HueOfPixel(P(0, 255, 0)), 120);
    EXPECT_EQ(HueOfPixel(P(255, 0, 128)), 330);
    EXPECT_EQ(HueOfPixel(P(255, 0, 1)), 0);  // -0.235 truncates to 0
    // The row: hue above and below leave the row as it was.
    w.rangeMode = kChooserAbove;
    std::vector<Pixel32> row = {P(0, 255, 0)};
    EXPECT_EQ(ChannelRow(w, row), (std::vector<uint32_t>{77}));
}

TEST(ChooserChannelWeights, ColourDistances) {
    EXPECT_EQ(RGBDistance(P(0, 0, 0), P(255, 255, 255)), 595);
    EXPECT_EQ(RGBDistance(P(10, 20, 30), P(10, 20, 30)), 0);
    ChooserReference ref;
    ref.Set(P(255, 0, 0));
    EXPECT_EQ(ref.hue, 0.0f);
    EXPECT_EQ(ref.saturation, 1.0f);
    EXPECT_FLOAT_EQ(ref.chromaFactor, 1.0f);
    // The same colour is at distance 0 in every measure.
    for (int kind : {15, 16, 17, 18, 19, 20}) {
        const int32_t d = kind == 15 || kind == 18 ? HSLDistance(P(255, 0, 0), ref, kind)
                          : kind == 16 || kind == 19 ? ChromaDistance(P(255, 0, 0), ref, kind)
                                                     : HueDistance(P(255, 0, 0), ref, kind);
        EXPECT_EQ(d, 0) << kind;
    }
    // Legacy hue: 120 degrees away gives trunc(120 x 5.688889).
    EXPECT_EQ(HueDistance(P(0, 255, 0), ref, 20), int32_t(120.0f * 5.688889f));
    // Legacy chroma: pure green against red, saturation equal.
    EXPECT_EQ(ChromaDistance(P(0, 255, 0), ref, 19), int32_t(120.0f * 2.8444445f));
    // Hue differences fold: 300 degrees apart counts as 60.
    EXPECT_EQ(HueDistance(P(255, 0, 255), ref, 20), int32_t(60.0f * 5.688889f));
    // Current HSL: grey against red: only saturation and lightness count.
    const int32_t grey = HSLDistance(P(128, 128, 128), ref, 15);
    EXPECT_GT(grey, 0);
    ChooserWeights w;
    w.kind = kChooserRGBDiff;
    w.rangeMode = kChooserBelow;
    w.reference.colour = P(100, 100, 100);
    w.channel = ChooserRange::Make(-23170, 30 * 16, 10 * 16);
    EXPECT_EQ(ChannelRow(w, {P(100, 100, 100), P(125, 100, 100), P(131, 100, 100)}),
              (std::vector<uint32_t>{1024, 512, 0}));
}

TEST(ChooserRegionWeights, RadialBelow) {
    // Radius 10 pixels, softness 0 (edge width 1.66 pixels), centre (20, 20).
    ChooserWeights w;
    w.kind = kChooserRadial;
    w.rangeMode = kChooserBelow;
    const int32_t high = 10 * 256;
    const int32_t edge = int32_t(1.66f * 256.0f);
    w.region = ChooserRange::Make(-edge, high, edge);
    w.radialInner = int64_t(high >> 4) * (high >> 4);
    w.radialOuter = int64_t((high + edge) >> 4) * ((high + edge) >> 4);
    w.centreRow = int32_t((20.5f - 0.5f) * 256.0f);
    w.centreColumn = int32_t((20.5f - 0.5f) * 256.0f);
    w.width = 41;
    w.height = 41;
    std::vector<uint32_t> out(41, 77u);
    w.ComputeRegionWeights(31, out.data());  // 11 pixels below the centre
    EXPECT_EQ(out, std::vector<uint32_t>(41, 0u));
    w.ComputeRegionWeights(20, out.data());
    EXPECT_EQ(out[20], 1024u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[12], 1024u);  // 8 pixels away: inside the hard core (10 - 1.66)
    EXPECT_EQ(out[10], 0u);     // 10 pixels away: on the edge
    EXPECT_GT(out[11], 0u);
    EXPECT_LT(out[11], 1024u);
    // Above mode: the same distances from the other side.
    w.rangeMode = kChooserAbove;
    w.ComputeRegionWeights(20, out.data());
    EXPECT_EQ(out[20], 0u);
    EXPECT_EQ(out[0], 1024u);
    w.ComputeRegionWeights(40, out.data());
    EXPECT_EQ(out, std::vector<uint32_t>(41, 1024u));
}

TEST(ChooserRegionWeights, EdgeDistanceAndBox) {
    ChooserWeights w;
    w.kind = kChooserEdgeDistance;
    w.rangeMode = kChooserBelow;
    w.width = 720;
    w.height = 2000;
    std::vector<uint32_t> out(720);
    // Column distances: column 0 is 0, column 360 is 360 x 256 (the row,
    // 1000 pixels from the edge, is farther).
    w.region = ChooserRange::Make(-256, 360 * 256, 256);
    w.ComputeRegionWeights(1000, out.data());
    EXPECT_EQ(out[0], 1024u);
    EXPECT_EQ(out[359], 1024u);
    EXPECT_EQ(out[360], 0u);
    EXPECT_EQ(out[719], 1024u);  // one pixel from the right edge
    w.rangeMode = kChooserAbove;
    w.region = ChooserRange::Make(-256, 100 * 256, 0);
    w.ComputeRegionWeights(1000, out.data());
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[100], 0u);
    EXPECT_EQ(out[101], 1024u);
    EXPECT_EQ(out[360], 1024u);
    // The row distance decides near the top: row 3 is 3 pixels away.
    w.ComputeRegionWeights(3, out.data());
    EXPECT_EQ(out[360], 0u);

    // A 20 x 20 box around (10, 10) with a 2-pixel soft edge, inside mode.
    ChooserWeights box;
    box.kind = kChooserBox;
    box.rangeMode = kChooserInside;
    box.width = 30;
    box.height = 30;
    box.centreRow = int32_t((10.0f - 0.5f) * 256.0f);
    box.centreColumn = int32_t((10.0f - 0.5f) * 256.0f);
    box.region = ChooserRange::Make(-512, 10 * 256, 512);
    std::vector<uint32_t> row(30);
    box.ComputeRegionWeights(10, row.data());
    EXPECT_EQ(row[10], 1024u);
    EXPECT_EQ(row[25], 0u);
    box.ComputeRegionWeights(29, row.data());
    EXPECT_EQ(row, std::vector<uint32_t>(30, 0u));
    box.rangeMode = kChooserOutside;
    box.ComputeRegionWeights(29, row.data());
    EXPECT_EQ(row, std::vector<uint32_t>(30, 1024u));
}

TEST(ChooserRegionWeights, ClockAndLineWeights) {
    EXPECT_EQ(ClockWeight(100, 1000, 200), 512u);
    EXPECT_EQ(ClockWeight(500, 1000, 200), 1024u);
    EXPECT_EQ(ClockWeight(900, 1000, 200), 512u);
    EXPECT_EQ(ClockWeight(1001, 1000, 200), 0u);
    EXPECT_EQ(CentredClockWeight(300, 400, 100), 1024u);
    EXPECT_EQ(CentredClockWeight(450, 400, 100), 512u);
    EXPECT_EQ(CentredClockWeight(501, 400, 100), 0u);
    EXPECT_EQ(GradientWeight(300, false), 300u);
    EXPECT_EQ(GradientWeight(300, true), 724u);
    ChooserWeights w;
    w.rangeMode = kChooserBelow;
    w.region = ChooserRange::Make(0, 4 * 256, 2 * 256);
    EXPECT_EQ(w.LineDistanceWeight(1.0f), 1024u);
    EXPECT_EQ(w.LineDistanceWeight(3.0f), 512u);
    EXPECT_EQ(w.LineDistanceWeight(5.0f), 0u);
}

TEST(ChooserHelpers, ScaleFixedAndSquareRoot) {
    EXPECT_EQ(ScaleFixed16(1000, 0x8000), 500);
    EXPECT_EQ(ScaleFixed16(-1000, 0x8000), -500);
    EXPECT_EQ(ScaleFixed16(0x100000, 0x8000), 0x80000);  // float path
    EXPECT_EQ(IntegerSquareRoot(0), 0u);
    EXPECT_EQ(IntegerSquareRoot(15), 3u);
    EXPECT_EQ(IntegerSquareRoot(16), 4u);
    EXPECT_EQ(IntegerSquareRoot(uint64_t(4000000000u)), 63245u);
}

TEST(PixelMixes, OpaqueAndAlphaMixes) {
    const Pixel first[2] = {Px(200, 100, 0, 10), Px(10, 20, 30, 40)};
    const Pixel second[2] = {Px(0, 100, 200, 99), Px(50, 60, 70, 80)};
    Pixel out[2];
    LerpRowOpaque(first, second, out, 2, 64);
    EXPECT_TRUE(Same(out[0], Px(50, 100, 150, 255)));
    EXPECT_TRUE(Same(out[1], Px(40, 50, 60, 255)));

    Pixel mixed;
    MixPixelsByAlpha(Px(200, 100, 0, 10), Px(0, 100, 200, 99), mixed, 0, 300);
    EXPECT_TRUE(Same(mixed, Px(0, 100, 200, 255)));
    MixPixelsByAlpha(Px(200, 100, 0, 10), Px(0, 100, 200, 99), mixed, 50, 0);
    EXPECT_TRUE(Same(mixed, Px(200, 100, 0, 50)));
    MixPixelsByAlpha(Px(200, 100, 0, 10), Px(0, 100, 200, 99), mixed, 100, 300);
    EXPECT_TRUE(Same(mixed, Px(50, 100, 150, 255)));
    MixPixelsByAlpha(Px(200, 100, 0, 10), Px(0, 100, 200, 99), mixed, 60, 60);
    EXPECT_TRUE(Same(mixed, Px(100, 100, 100, 120)));

    AlphaLookupTable identity;
    identity.Build(256.0f);
    MixRowsByAlpha(first, second, out, 2, identity, identity);
    // First pixel: a = 10, b = 99.
    EXPECT_EQ(out[0].a, 109);
    EXPECT_EQ(out[0].b, (10 * 200 + 99 * 0) / 109);
}

TEST(PixelMixes, IntensityRows) {
    XGWorld first(3, 2), second(3, 2);
    Paint(first, [](int, int) { return Px(0, 0, 0, 0); });
    Paint(second, [](int, int) { return Px(200, 100, 40, 255); });
    MixIntensityRows(first, second, MakeRect(1, 0, 2, 3), 768);  // rows 1..1
    EXPECT_TRUE(Same(At(second, 0, 1), Px(50, 25, 10, 63)));
    EXPECT_TRUE(Same(At(second, 0, 0), Px(200, 100, 40, 255)));
    MixIntensityRows(first, second, MakeRect(0, 0, 2, 3), 0);  // intensity 0: nothing
    EXPECT_TRUE(Same(At(second, 0, 0), Px(200, 100, 40, 255)));
}

TEST(PixelMixes, PointNearSegment) {
    const ChooserPoint a{0, 0}, b{10, 0}, t{1, 1};
    EXPECT_TRUE(PointNearSegment({5, 1}, a, b, t));
    EXPECT_FALSE(PointNearSegment({5, 2}, a, b, t));
    EXPECT_FALSE(PointNearSegment({12, 0}, a, b, t));
    EXPECT_TRUE(PointNearSegment({-0.5f, 0.5f}, a, b, t));
    // A segment of one point: near by the point's distance.
    EXPECT_TRUE(PointNearSegment({0.5f, 0.5f}, a, a, t));
    EXPECT_FALSE(PointNearSegment({1, 1}, a, a, {1, 0.5f}));
}
}  // namespace ChooserWeightsTests

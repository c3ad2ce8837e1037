/*
 * Checks the arithmetic ProcessMap does on its integer weights, where 1024 is full weight, using
 * maps small enough to work out by hand. Combine, LimitTo, FillGaps and the reshaping calls change
 * the map they are called on, while Grow and Upsample2x write into a second map. The passes are
 * driven differently: a test fills the block returned by PassParams, then calls RunPass, and the
 * block keeps its values for the next pass. Maps take rows before columns, worlds take width
 * before height, and several targets start at -1 so that an untouched cell can be told from a
 * written 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BackEnd/Maps/MapTestUtil.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"

namespace ProcessMapOpsTests {
using namespace worldtest;
using namespace maptest;

namespace {

// Copies the row, so a result stays valid after the map is changed or refilled.
std::vector<int> Row(const ProcessMap& map, int y) { return std::vector<int>(map.GetRow(y), map.GetRow(y) + map.GetWidth()); }

// One weight of this map (b) combined with the other's (a).
int CombineOne(int mode, int a, int b, int amount = 256) {
    // The map that Combine is called on is both operand b and the destination, so swapping the two
    // fills would change the results of the asymmetric modes.
    ProcessMap mine(1, 1, false, true), other(1, 1, false, true);
    mine.Fill(b);
    other.Fill(a);
    mine.Combine(other, mode, amount, MakeRect(0, 0, 1, 1));
    return mine.GetRow(0)[0];
}

}  // namespace

TEST(ProcessMapCombine, ModesTable) {
    struct Case {
        int mode, a, b, result;
    };
    // Some rows worked out: mode 9 gives 400 x 600 >> 8 = 937 and is capped at 1024. Mode 10 gives
    // 1024 - (2 x 24 x 124 >> 10) = 1019, and its negative result for 100 and 100 becomes 0. Mode
    // 12 switches formula on a: 400 takes the doubled product, 800 takes 1024 - (2 x 224 x 768 >>
    // 10) = 688. Mode 18 uses a as a switch, keeping b where a is not 0.
    const Case cases[] = {
        {5, 300, 700, 300},   {6, 512, 512, 256},   {7, 512, 512, 768},    {8, 300, 700, 400},
        {9, 512, 512, 1024},  {9, 400, 600, 937},   {9, 1024, 1024, 1024}, {10, 512, 512, 512},
        {10, 100, 100, 0},    {10, 1000, 900, 1019}, {11, 700, 500, 1024}, {11, 100, 200, 300},
        {12, 600, 512, 600},  {12, 400, 512, 400},  {12, 800, 256, 688},   {13, 333, 100, 333},
        {14, 512, 512, 512},  {14, 1024, 0, 0},     {14, 400, 1024, 400},  {14, 512, 256, 320},
        {18, 0, 700, 0},      {18, 5, 700, 700},    {1, 300, 700, 700},    {4, 900, 100, 900},
    };
    for (const Case& c : cases) EXPECT_EQ(CombineOne(c.mode, c.a, c.b), c.result) << "mode " << c.mode;
    // Mode 6 with amount 128: c = 512, (512 x 128 + 512 x 128) >> 8.
    EXPECT_EQ(CombineOne(6, 1024, 512, 128), 512);
    // The full sum 1024 is blended back over b = 0: (1024 x 64 + 0 x 192) >> 8 = 256.
    EXPECT_EQ(CombineOne(11, 1024, 0, 64), 256);
    // Mode or amount 0: nothing.
    EXPECT_EQ(CombineOne(0, 1024, 3), 3);
    EXPECT_EQ(CombineOne(11, 1024, 3, 0), 3);
}

TEST(ProcessMapCombine, OnlyInsideTheRectangle) {
    ProcessMap mine(3, 3, false, true), other(3, 3, false, true);
    other.Fill(1000);
    // The rectangle is top, left, bottom, right with the last two exclusive, so row 1 and columns
    // 1 to 2 change and row 2 does not.
    mine.Combine(other, 11, 256, MakeRect(1, 1, 2, 9));  // right edge past the map is clipped
    EXPECT_EQ(Row(mine, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Row(mine, 1), (std::vector<int>{0, 1000, 1000}));
    EXPECT_EQ(Row(mine, 2), (std::vector<int>{0, 0, 0}));
}

TEST(ProcessMapReshape, LevelsAndCurve) {
    ProcessMap map(1, 5, false, true);
    FillMap(map, [](int x, int) { return x * 256; });
    // Black 0, white 255 and gamma 1 must be the identity; the next call relies on it, since it
    // works on this output without a refill.
    map.ApplyLevels(0.0f, 255.0f, 1.0f, MakeRect(0, 0, 1, 5));
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 256, 512, 768, 1024}));
    // Black 63.75 and white 191.25: 0..256 map to 0, 768.. to 1024, linear between.
    map.ApplyLevels(63.75f, 191.25f, 1.0f, MakeRect(0, 0, 1, 5));
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 0, 512, 1024, 1024}));
    // Gamma 2 over the full range: (i / 1024)^(1/2) x 1024.
    FillMap(map, [](int x, int) { return x * 256; });
    map.ApplyLevels(0.0f, 255.0f, 2.0f, MakeRect(0, 0, 1, 5));
    // The square roots are rounded, not cut: 0.75 gives 886.8, which becomes 887.
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 512, 724, 887, 1024}));

    // A curve of 1024 samples v = 1 - j / 1024 with amount 1 inverts (the
    // last level reads the last sample); amount 0.5 pulls every level half
    // way, rounding half away from zero.
    std::vector<float> curve(1024);
    for (int j = 0; j < 1024; ++j) curve[size_t(j)] = 1.0f - float(j) / 1024.0f;
    // ApplyCurve rewrites the map in place, so each case needs the five levels filled in again.
    FillMap(map, [](int x, int) { return x * 256; });
    map.ApplyCurve(curve.data(), 1024, 1.0f);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{1024, 768, 512, 256, 1}));
    FillMap(map, [](int x, int) { return x * 256; });
    map.ApplyCurve(curve.data(), 1024, 0.5f);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{512, 512, 512, 512, 513}));
    // Amounts that overshoot are clamped to 0..1024.
    FillMap(map, [](int x, int) { return x * 256; });
    // Level 256 moves by 3 x (768 - 256) to 1792 and is cut to 1024; level 768 moves by 3 x (256 -
    // 768) to -768 and is cut to 0.
    map.ApplyCurve(curve.data(), 1024, 3.0f);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{1024, 1024, 512, 0, 0}));
    // A short curve is interpolated: two samples 0 and 1 give the identity
    // up to the middle and 1 beyond it.
    const float ramp[2] = {0.0f, 1.0f};
    FillMap(map, [](int x, int) { return x * 256; });
    // Level 256 falls at 256 x 2 / 1024 = 0.5 between the samples and reads 0.5, hence 512. Level
    // 512 already reaches the last sample, and higher levels stay on it.
    map.ApplyCurve(ramp, 2, 1.0f);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 512, 1024, 1024, 1024}));
}

TEST(ProcessMapReshape, LimitGapsGrowAndUpsample) {
    ProcessMap map(1, 3, false, true), other(1, 3, false, true);
    FillMap(map, [](int x, int) { return x * 500; });
    other.Fill(500);
    // Each weight is held within 100 of the other map's 500, so 0 rises to 400 and 1000 drops to
    // 600.
    map.LimitTo(other, 100);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{400, 500, 600}));

    ProcessMap gaps(4, 4, false, true);
    // Row 1 becomes 9 0 9 9 and row 2 becomes 0 0 9 0, which leaves one cell with both side
    // neighbours set and, below it, one with only a single side neighbour set.
    FillMap(gaps, [](int x, int y) { return (y == 1 && x != 1) || (x == 2 && y == 2) ? 9 : 0; });
    gaps.FillGaps();
    // A filled gap gets weight 1, not a mean of its neighbours' 9s.
    EXPECT_EQ(gaps.GetRow(1)[1], 1);  // left and right set
    EXPECT_EQ(gaps.GetRow(2)[1], 0);  // its upper neighbour was just filled, lower one is 0
    EXPECT_EQ(gaps.GetRow(0)[1], 0);  // edges are never filled

    ProcessMap single(3, 3, false, true), grown(3, 3, false, true);
    single.GetRow(1)[1] = 700;
    grown.Fill(-1);
    // The set cell keeps its 700, and its eight neighbours, diagonals included, get the given
    // weight 33.
    single.Grow(grown, 33);
    EXPECT_EQ(Row(grown, 0), (std::vector<int>{33, 33, 33}));
    EXPECT_EQ(Row(grown, 1), (std::vector<int>{33, 700, 33}));
    EXPECT_EQ(Row(grown, 2), (std::vector<int>{33, 33, 33}));
    ProcessMap corner(3, 4, false, true), cornerOut(3, 4, false, true);
    corner.GetRow(0)[0] = 5;
    cornerOut.Fill(-1);
    corner.Grow(cornerOut, 2);
    // Cells with no set neighbour are not written at all, so the -1 survives. A caller that needs
    // zeros there has to clear the target first.
    EXPECT_EQ(Row(cornerOut, 0), (std::vector<int>{5, 2, -1, -1}));
    EXPECT_EQ(Row(cornerOut, 2), (std::vector<int>{-1, -1, -1, -1}));

    ProcessMap one(1, 1, false, true), two(2, 2, false, true);
    one.Fill(800);
    one.Upsample2x(two);
    EXPECT_EQ(Row(two, 0), (std::vector<int>{800, 800}));
    EXPECT_EQ(Row(two, 1), (std::vector<int>{800, 800}));
    ProcessMap small(2, 2, false, true), big(4, 4, false, true);
    FillMap(small, [](int x, int y) { return x * 100 + y * 400; });
    // Even cells copy the source and odd ones average it with the next source cell; past the last
    // row or column the edge value repeats. Cell (1, 1) is the mean of 0, 100, 400 and 500, which
    // is 250, and the last column of row 1 is (100 + 500) / 2 = 300.
    small.Upsample2x(big);
    EXPECT_EQ(Row(big, 0), (std::vector<int>{0, 50, 100, 100}));
    EXPECT_EQ(Row(big, 1), (std::vector<int>{200, 250, 300, 300}));
    EXPECT_EQ(Row(big, 2), (std::vector<int>{400, 450, 500, 500}));
    ProcessMap wrong(3, 4, false, true);
    wrong.Fill(-1);
    small.Upsample2x(wrong);  // 3 / 2 is 1: not twice the size
    EXPECT_EQ(wrong.GetRow(0)[0], -1);
}

TEST(ProcessMapPasses, BuildFromWorldChannelsShiftAndInvert) {
    XGWorld world(2, 1);
    // Px takes blue, green, red, alpha, so red is 200 here. The second pixel differs only in
    // alpha, which exposes the channels that multiply by it.
    At(world, 0, 0) = Px(40, 120, 200, 255);
    At(world, 1, 0) = Px(40, 120, 200, 128);
    ProcessMap map(2, 4, false, true);
    auto run = [&](int channel, int shift, bool invert) {
        map.Fill(-1);
        auto& p = map.PassParams();
        p.source = &world;
        p.channel = channel;
        p.shift = shift;
        p.invert = invert;
        // With both offsets at 1, world pixel (0, 0) lands in map row 1, column 1, and the cells
        // around the two world pixels keep their -1.
        p.columnOffset = 1;
        p.rowOffset = 1;
        map.RunPass(kMapPassBuildFromWorld);
        return Row(map, 1);
    };
    EXPECT_EQ(run(0, 0, false), (std::vector<int>{-1, 200, 200, -1}));
    // The shift multiplies the byte by 4, so 200 becomes 800.
    EXPECT_EQ(run(0, 2, false), (std::vector<int>{-1, 800, 800, -1}));
    EXPECT_EQ(run(0, 0, true), (std::vector<int>{-1, 55, 55, -1}));
    // Alpha 255 leaves the 200 whole, although 200 x 255 >> 8 would be 199; alpha 128 gives 200 x
    // 128 >> 8 = 100.
    EXPECT_EQ(run(8, 0, false), (std::vector<int>{-1, 200, 100, -1}));
    EXPECT_EQ(run(8, 0, true), (std::vector<int>{-1, -1, -1, -1}));  // inverted premultiplied: left alone
    const int luma = (77 * 200 + 150 * 120 + 29 * 40) >> 8;
    // Luma is inverted before alpha is applied: luma 135 gives 120, then 120 x 128 >> 8 = 60.
    EXPECT_EQ(run(12, 0, false), (std::vector<int>{-1, 255 - luma, ((255 - luma) * 128) >> 8, -1}));
    EXPECT_EQ(Row(map, 0), (std::vector<int>{-1, -1, -1, -1}));  // row 0 has no source row
}

TEST(ProcessMapPasses, ColorThroughMap) {
    XGWorld world(3, 1);
    Paint(world, [](int, int) { return Px(100, 50, 200, 255); });
    ProcessMap map(1, 3, false, true), second(1, 3, false, true);
    FillMap(map, [](int x, int) { return x == 0 ? 512 : x == 1 ? 1024 : 0; });
    auto& p = map.PassParams();
    p.world = &world;
    p.colour = Px(200, 150, 0, 255);
    map.RunPass(kMapPassColorThroughMap);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(150, 100, 100, 255)));  // halfway to the colour
    EXPECT_TRUE(Same(At(world, 1, 0), Px(200, 150, 0, 255)));
    EXPECT_TRUE(Same(At(world, 2, 0), Px(100, 50, 200, 255)));

    // A second map and a strength below 4096 scale the weight.
    Paint(world, [](int, int) { return Px(100, 50, 200, 255); });
    map.Fill(1024);
    second.Fill(512);
    // A zero in the second map must cancel the full weight of the first, which leaves pixel 2
    // unpainted.
    second.GetRow(0)[2] = 0;
    p.secondMap = &second;
    p.strength = 2048;
    map.RunPass(kMapPassColorThroughMap);
    // The weight is 1024 x 512 >> 10 = 512, then 512 x 2048 >> 12 = 256, so each channel moves a
    // quarter of the way: blue 100 + 100 / 4 = 125.
    EXPECT_TRUE(Same(At(world, 0, 0), Px(125, 75, 150, 255)));  // w = 256
    EXPECT_TRUE(Same(At(world, 2, 0), Px(100, 50, 200, 255)));

    // A transfer mode: Lighten of the colour over the pixel.
    Paint(world, [](int, int) { return Px(100, 50, 200, 255); });
    // The parameter block still holds the last pass's values, so the second map and the strength
    // have to be reset by hand.
    p.secondMap = nullptr;
    p.strength = 4096;
    p.mode = 1;
    map.RunPass(kMapPassColorThroughMap);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(200, 150, 200, 255)));
}

TEST(ProcessMapPasses, ReductionPyramidLevel) {
    // A constant stays constant through both reductions; the kernel's
    // 1 4 6 4 1 / 16 weights show on a single sample.
    ProcessMap first(8, 12, false, true), second(8, 6, false, true);
    first.Fill(640);
    auto& p = first.PassParams();
    // The first map is both source and final target: the row pass halves its 12 columns into the
    // second map, and the column pass halves that map's 8 rows back into the first.
    p.reduceFirst = &first;
    p.reduceSecond = &second;
    p.layout = 1;
    first.RunPass(kMapPassReduceRows);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(Row(second, y), std::vector<int>(6, 640));
    // Clearing the first map proves that the column pass reads the second one. The result fills
    // just 4 rows of 6 columns, and the rest stays 0.
    first.Fill(0);
    first.RunPass(kMapPassReduceColumns);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(first, y), (std::vector<int>{640, 640, 640, 640, 640, 640, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(first, 4), std::vector<int>(12, 0));

    first.Fill(0);
    // Target column c is centred on source column 2c. Sample 4 is the centre of column 2, 1600 x 6
    // / 16 = 600, and the outer tap of columns 1 and 3, 1600 / 16 = 100.
    first.GetRow(0)[4] = 1600;
    first.RunPass(kMapPassReduceRows);
    EXPECT_EQ(Row(second, 0), (std::vector<int>{0, 100 + 0 + 0, 600, 100, 0, 0}));
}
}  // namespace ProcessMapOpsTests

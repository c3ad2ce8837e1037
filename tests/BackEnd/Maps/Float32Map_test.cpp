#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/KernelPath.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/MapTestUtil.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XGWorld.h"
#include "platform/KernelPath.h"

using namespace worldtest;
using namespace maptest;

TEST(Float32Map, BinomialBlurOfAConstant) {
    Float32Map map(7, 6), out(7, 6);
    map.Fill(1.0f);
    map.BlurBinomial(out);
    EXPECT_EQ(out.GetRow(0)[0], 0.47265625f);
    EXPECT_EQ(out.GetRow(6)[5], 0.47265625f);
    EXPECT_EQ(out.GetRow(0)[3], 0.6875f);
    EXPECT_EQ(out.GetRow(3)[0], 0.6875f);
    EXPECT_EQ(out.GetRow(1)[3], 0.9375f);
    EXPECT_EQ(out.GetRow(1)[1], 0.9375f * 0.9375f);
    EXPECT_EQ(out.GetRow(3)[2], 1.0f);
    // In place gives the same.
    map.BlurBinomial(map);
    EXPECT_EQ(map.GetRow(0)[0], 0.47265625f);
    EXPECT_EQ(map.GetRow(3)[2], 1.0f);
    // A single sample spreads with the 1 4 6 4 1 / 16 weights.
    Float32Map dot(5, 5);
    dot.GetRow(2)[2] = 256.0f;
    dot.BlurBinomial(dot);
    EXPECT_EQ(dot.GetRow(2)[2], 36.0f);
    EXPECT_EQ(dot.GetRow(0)[2], 6.0f);
    EXPECT_EQ(dot.GetRow(0)[0], 1.0f);
}

TEST(Float32Map, WorldReadings) {
    XGWorld world(3, 2);
    Paint(world, [](int x, int) { return x == 0 ? Px(255, 255, 255, 255) : x == 1 ? Px(10, 20, 200, 128) : Px(0, 0, 200, 255); });
    Float32Map bytes(world, kFloatMapLuma, false, 0, false);
    EXPECT_EQ(bytes.GetRow(1)[0], 255.0f);
    Float32Map unit(world, kFloatMapLuma, false, 0, true);
    EXPECT_EQ(unit.GetRow(0)[0], 255.0f * 0.003921569f);
    EXPECT_NEAR(unit.GetRow(0)[0], 1.0f, 1e-6f);

    struct Case {
        int channel;
        int x;
        float bytes;
    };
    const Case cases[] = {
        {kFloatMapPremulRed, 1, 100.0f},  {kFloatMapPremulRed, 2, 200.0f}, {kFloatMapRed, 1, 200.0f},
        {kFloatMapAlpha, 1, 128.0f},      {kFloatMapPremulBlue, 1, 5.0f},
        {kFloatMapPremulLightness, 1, 52.0f},  // (10 + 200) >> 1 = 105, x 128 >> 8
        {kFloatMapPremulAverage, 1, float(((((200 + 10) * 85 + 20 * 86) >> 8) * 128) >> 8)},
        {kFloatMapPremulLuminance, 1, 0.0f},  // no byte form: zeros
    };
    for (const Case& c : cases) {
        Float32Map m(world, c.channel, false, 0, false);
        EXPECT_EQ(m.GetRow(0)[c.x], c.bytes) << "channel " << c.channel;
    }
    Float32Map red(2, 3);
    red.ReadChannelUnit(world, kFloatMapPremulRed);
    EXPECT_EQ(red.GetRow(0)[1], 100.0f * 0.003921569f);
    // Code 10 of the unit reading takes its own luma weights.
    red.ReadChannelUnit(world, kFloatMapPremulLuma);
    EXPECT_EQ(red.GetRow(0)[2], float((77 * 200) >> 8) * 0.003921569f);
    red.ReadChannelUnit(world, kFloatMapPremulLuminance);
    EXPECT_EQ(red.GetRow(0)[2], float(117 * 200) * 1.0185892e-5f);

    Float32Map thresholded(world, kFloatMapRed, true, 0, false);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(thresholded.GetRow(1)[x], 1.0f);
    Float32Map high(world, kFloatMapRed, true, 201, false);
    EXPECT_EQ(high.GetRow(0)[0], 1.0f);
    EXPECT_EQ(high.GetRow(0)[1], 0.0f);

    // Scaled readers with a clip rectangle leave the rest alone.
    Float32Map scaled(2, 3);
    scaled.Fill(-1.0f);
    const Rect clip = MakeRect(1, 1, 5, 5);
    scaled.ReadRed(world, 2.0f, &clip);
    EXPECT_EQ(scaled.GetRow(0)[1], -1.0f);
    EXPECT_EQ(scaled.GetRow(1)[0], -1.0f);
    EXPECT_EQ(scaled.GetRow(1)[2], 200.0f * 2.0f * 0.003921569f);
}

// The reading that writes every value in its own bands gives the cleared
// map's values: the measure where the world reaches, zeros elsewhere (plane
// memory that held other values before included), alone or on the pool, on
// every kernel path against the portable rows.
TEST(Float32Map, BandReadingWritesEveryValue) {
    XGWorld world(37, 29);
    Paint(world, [](int x, int y) { return Px(x * 7, y * 5, (x + y) * 3, (x * y) % 256); });
    XGWorld empty;
    MPTestHost pool;
    FixedTestHost alone(false);
    struct Case {
        const XGWorld* world;
        int32_t rows, columns, channel;
    };
    const Case cases[] = {
        {&world, 29, 37, kFloatMapLuma},          {&world, 45, 51, kFloatMapPremulRed},  // map past the world
        {&world, 11, 13, kFloatMapAlpha},         {&world, 29, 37, kFloatMapPremulLuminance},  // no byte form
        {&world, 20, 60, kFloatMapSaturation},    {&empty, 17, 19, kFloatMapRed},
        {&world, 29, 37, -1},                     {&world, 29, 37, kFloatMapPremulLuma},  // eight at a time
        {&world, 45, 51, kFloatMapPremulLuma},
        {&world, 29, 37, kFloatMapAlpha},         {&world, 45, 51, kFloatMapRed},  // a byte eight at a time
        {&world, 29, 37, kFloatMapGreen},         {&world, 29, 37, kFloatMapBlue},
    };
    for (Host* host : {static_cast<Host*>(&pool), static_cast<Host*>(&alone)}) {
        for (const Case& c : cases)
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " channel " << c.channel << " path "
                                                << path);
                {
                    Float32Map dirty(c.rows, c.columns);
                    dirty.Fill(std::nanf(""));
                }
                Float32Map banded(host, *c.world, c.rows, c.columns, c.channel);
                // The whole map read at once by the portable rows.
                Float32Map cleared(c.rows, c.columns);
                {
                    kivsimd::ScopedKernelPath portable{kivsimd::KernelPath::kPortable};
                    cleared.ReadChannelBytes(*c.world, c.channel);
                }
                bool same = true;
                for (int32_t r = 0; r < c.rows; ++r)
                    for (int32_t col = 0; col < c.columns; ++col)
                        same = same && banded.GetRow(r)[col] == cleared.GetRow(r)[col];
                EXPECT_TRUE(same);
            }
        // The unit reading in bands: every code (12 has no unit form), the
        // map past the world or inside it, every kernel path (the
        // premultiplied luminance eight at a time) against the plain reading.
        for (int32_t channel = -1; channel <= kFloatMapPremulLuminance + 1; ++channel)
            for (const auto& [rows, columns] : {std::pair{29, 37}, std::pair{41, 23}, std::pair{13, 11}})
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << rows << "x" << columns << " unit channel " << channel << " path "
                                                << path);
                {
                    Float32Map dirty(rows, columns);
                    dirty.Fill(std::nanf(""));
                }
                Float32Map banded(host, world, rows, columns, channel, true);
                Float32Map cleared(rows, columns);
                cleared.ReadChannelUnit(world, channel);
                int32_t differ = 0;
                for (int32_t r = 0; r < rows; ++r)
                    for (int32_t col = 0; col < columns; ++col) differ += !(banded.GetRow(r)[col] == cleared.GetRow(r)[col]);
                EXPECT_EQ(differ, 0);
            }
    }
}

// The thresholded reading, in bands on one processor or six, is 1 exactly
// where the byte reading reaches the threshold, for every code with a byte
// form and thresholds at both ends.
TEST(Float32Map, ThresholdedReadingInBandsFollowsTheBytes) {
    XGWorld world(203, 157);
    Paint(world, [](int x, int y) { return Px((x * 7) % 256, (y * 5) % 256, (x + y * 3) % 256, (x * y) % 256); });
    for (int32_t processors : {1, 6}) {
        SetProcessorCountOverride(processors);
        for (int32_t channel = 0; channel < kFloatMapPremulLuminance; ++channel) {
            const Float32Map bytes(world, channel, false, 0, false);
            for (int32_t t : {0, 1, 100, 200, 255}) {
                const Float32Map thresholded(world, channel, true, uint8_t(t), false);
                int32_t differ = 0;
                for (int32_t r = 0; r < world.GetHeight(); ++r)
                    for (int32_t c = 0; c < world.GetWidth(); ++c)
                        differ += thresholded.GetRow(r)[c] != (bytes.GetRow(r)[c] >= float(t) ? 1.0f : 0.0f);
                EXPECT_EQ(differ, 0) << "channel " << channel << " threshold " << t << " processors " << processors;
            }
        }
    }
    SetProcessorCountOverride(0);
}

TEST(Float32Map, WriteGreyClampsAndTruncates) {
    Float32Map map(1, 4);
    const float values[4] = {-0.5f, 0.999f, 1.5f, 0.5f};
    for (int x = 0; x < 4; ++x) map.GetRow(0)[x] = values[x];
    XGWorld world(4, 1);
    map.WriteGrey(world);
    EXPECT_TRUE(Same(At(world, 0, 0), Px(0, 0, 0, 255)));
    EXPECT_TRUE(Same(At(world, 1, 0), Px(254, 254, 254, 255)));
    EXPECT_TRUE(Same(At(world, 2, 0), Px(255, 255, 255, 255)));
    EXPECT_TRUE(Same(At(world, 3, 0), Px(127, 127, 127, 255)));
}

TEST(Float32Map, RowsRegionsAndProcessMaps) {
    Float32Map source(4, 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) source.GetRow(r)[c] = float(r * 10 + c);
    EXPECT_EQ(source.GetRowClamped(-1), source.GetRow(0));
    EXPECT_EQ(source.GetRowClamped(9), source.GetRow(3));

    Float32Map region(4, 5);
    region.CopyRegionClamped(source, MakeRect(-2, -3, 2, 2));
    EXPECT_EQ(region.GetRow(0)[0], 0.0f);
    EXPECT_EQ(region.GetRow(2)[2], 0.0f);   // three repeats of column 0, then column 0
    EXPECT_EQ(region.GetRow(2)[3], 0.0f);
    EXPECT_EQ(region.GetRow(2)[4], 1.0f);
    EXPECT_EQ(region.GetRow(3)[4], 11.0f);  // row 3 is source row 1
    EXPECT_EQ(region.GetRow(1)[4], 1.0f);   // rows above repeat source row 0
    region.CopyRegionClamped(source, MakeRect(2, 3, 9, 9));
    EXPECT_EQ(region.GetRow(0)[0], 23.0f);
    EXPECT_EQ(region.GetRow(0)[4], 24.0f);  // the last column repeated
    EXPECT_EQ(region.GetRow(3)[1], 34.0f);  // the last row repeated
    region.CopyRegionClamped(source, MakeRect(0, 5, 4, 9));  // wholly outside
    EXPECT_EQ(region.GetRow(2)[2], 0.0f);

    ProcessMap weights(2, 2, false, true);
    FillMap(weights, [](int x, int y) { return x * 512 + y * 256; });
    Float32Map fromMap(weights);
    EXPECT_EQ(fromMap.GetRow(1)[1], 0.75f);
    fromMap.MultiplyByProcessMap(weights);
    EXPECT_EQ(fromMap.GetRow(1)[1], 0.5625f);
    EXPECT_EQ(fromMap.GetRow(0)[0], 0.0f);
}

TEST(Float32Map, BlurRadii) {
    auto fill = [](Float32Map& m) {
        for (int r = 0; r < m.GetRows(); ++r)
            for (int c = 0; c < m.GetColumns(); ++c) m.GetRow(r)[c] = float((r * 7 + c * 13) % 17);
    };
    Float32Map a(20, 24), b(20, 24), c(20, 24);
    fill(a);
    a.Blur(0.0f, 0.0f, nullptr, b, 255.0f, false);
    for (int r = 0; r < 20; ++r)
        for (int col = 0; col < 24; ++col) ASSERT_EQ(a.GetRow(r)[col], b.GetRow(r)[col]);
    // A horizontal radius below 0.05 leaves the rows unblurred: each column
    // is blurred on its own.
    a.Blur(0.03f, 2.0f, nullptr, b, 255.0f, false);
    Float32Map column(20, 1), columnOut(20, 1);
    for (int r = 0; r < 20; ++r) column.GetRow(r)[0] = a.GetRow(r)[5];
    column.Blur(0.0f, 2.0f, nullptr, columnOut, 255.0f, false);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(b.GetRow(r)[5], columnOut.GetRow(r)[0]);
    // Pixel aspect 2 halves the horizontal radius.
    AspectHost host(2.0f);
    a.Blur(10.0f, 10.0f, &host, b, 255.0f, false);
    a.Blur(5.0f, 10.0f, nullptr, c, 255.0f, false);
    for (int r = 0; r < 20; ++r)
        for (int col = 0; col < 24; ++col) ASSERT_EQ(b.GetRow(r)[col], c.GetRow(r)[col]);
    EXPECT_EQ(a.GetHost(), &host);
}

// A box blur keeps a map in the range it was given: a byte-valued map
// (maximum 255) is not cut to 0..1, a unit map still is.
TEST(Float32Map, BoxBlurClampsToTheMapsMaximum) {
    Float32Map bytes(9, 11), bytesOut(9, 11);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c) bytes.GetRow(r)[c] = c < 5 ? 200.0f : 40.0f;
    bytes.Blur(1.0f, 1.0f, nullptr, bytesOut, 255.0f, true);
    EXPECT_NEAR(bytesOut.GetRow(4)[0], 200.0f, 1e-3f);
    EXPECT_NEAR(bytesOut.GetRow(4)[10], 40.0f, 1e-3f);
    const float middle = bytesOut.GetRow(4)[5];
    EXPECT_GT(middle, 40.0f);
    EXPECT_LT(middle, 200.0f);

    Float32Map unit(9, 11), unitOut(9, 11);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c) unit.GetRow(r)[c] = c < 5 ? 3.0f : 0.5f;
    unit.Blur(1.0f, 1.0f, nullptr, unitOut, 1.0f, true);
    EXPECT_EQ(unitOut.GetRow(4)[0], 1.0f);
    EXPECT_NEAR(unitOut.GetRow(4)[10], 0.5f, 1e-5f);
}

// The map blurs mirror the samples beyond the edges: a peak at the first
// column is averaged with its zero neighbour twice, not with itself.
TEST(Float32Map, BlursMirrorAtTheEdges) {
    for (bool box : {true, false}) {
        SCOPED_TRACE(box ? "box" : "triangle");
        Float32Map row(1, 9), out(1, 9);
        row.GetRow(0)[0] = 90.0f;
        row.Blur(1.0f / 1.54f, 0.0f, nullptr, out, 255.0f, box);
        const float* o = out.GetRow(0);
        if (box) {
            EXPECT_NEAR(o[0], 30.0f, 0.01f);  // (0 + 90 + 0) / 3
        }
        EXPECT_LT(o[0], 60.0f);
        EXPECT_NEAR(o[8], 0.0f, 1e-4f);
    }
}

namespace Float32MapTests {

// Reading a channel into the first blur's row pass band by band gives the
// values of reading the whole map and then blurring it, whatever the band
// cut (one, three or eight processors, or no pool) and kernel path: maps of the world's
// size and past it, byte and unit readings, a radius too small to blur the
// rows (the map is then read before the columns), no radius at all, and
// plane memory that held other values before.
TEST(Float32Map, ReadingIntoTheBlurEqualsReadingThenBlurring) {
    XGWorld world(203, 157);
    Paint(world, [](int x, int y) { return Px((x * 7) % 256, (y * 5) % 256, (x + y * 3) % 256, (x * y) % 256); });
    struct Case {
        int32_t rows, columns, channel;
        bool unit;
        float rx, ry, maximum;
    };
    const Case cases[] = {
        {157, 203, kFloatMapPremulLuma, false, 4.2f, 3.1f, 255.0f},
        {171, 230, kFloatMapLuma, false, 2.0f, 2.0f, 255.0f},
        {157, 203, kFloatMapHue, true, 1.3f, 0.0f, 1.0f},
        {150, 190, kFloatMapPremulLuminance, true, 0.03f, 3.0f, 1.0f},
        {157, 203, kFloatMapRed, false, 0.0f, 0.0f, 255.0f},
        {9, 203, kFloatMapPremulLuma, false, 6.0f, 6.0f, 255.0f},
    };
    MPTestHost pool;
    for (int32_t processors : {1, 3, 8}) {
        SetProcessorCountOverride(processors);
        for (const Case& c : cases)
            for (Host* host : {static_cast<Host*>(&pool), static_cast<Host*>(nullptr)})
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " channel " << c.channel << " radii "
                                                << c.rx << "/" << c.ry << " processors " << processors << " path "
                                                << path << (host ? " pool" : " no pool"));
                {
                    Float32Map dirty(c.rows, c.columns);
                    dirty.Fill(std::nanf(""));
                }
                Float32Map fused(host, c.rows, c.columns, false);
                fused.ReadChannelEveryValueBlurred(host, world, c.channel, c.unit, c.rx, c.ry, c.maximum);
                Float32Map apart(nullptr, c.rows, c.columns, false);
                apart.ReadChannelEveryValue(nullptr, world, c.channel, c.unit);
                apart.Blur(c.rx, c.ry, nullptr, apart, c.maximum, false);
                int32_t differ = 0;
                for (int32_t r = 0; r < c.rows; ++r)
                    for (int32_t col = 0; col < c.columns; ++col)
                        differ += !(fused.GetRow(r)[col] == apart.GetRow(r)[col]);
                EXPECT_EQ(differ, 0);
            }
    }
    SetProcessorCountOverride(0);
}

// Reading a channel and blurring it twice, each band of rows through both
// blurs on one thread, gives the values of reading the whole map and
// blurring it twice on one thread: float for float, on every kernel path,
// on 1, 3, 8 and 13 processors (bands that end anywhere, ranges taken from
// other jobs), odd widths, planes just tall enough for the banded form and
// shorter ones, unit and byte readings, several radii, the pixel aspect's
// radius.  Ordinary pictures must take the banded form; one dim pixel on
// black blurred wide leaves values so small that the sums would round,
// where the form must refuse and the plain passes then give the values.
TEST(Float32Map, BothBlursInBandsEqualReadingThenBlurringTwice) {
    XGWorld world(203, 157);
    Paint(world, [](int x, int y) { return Px((x * 7) % 256, (y * 5) % 256, (x + y * 3) % 256, (x * y) % 256); });
    XGWorld sparse(97, 181);
    Paint(sparse, [](int x, int y) { return x == 48 && y == 90 ? Px(1, 1, 1, 255) : Px(0, 0, 0, 255); });
    struct Case {
        const XGWorld* world;
        int32_t rows, columns, channel;
        bool unit;
        float rx, ry, maximum, aspect;
        bool banded;  // whether the banded form must be taken
    };
    const Case cases[] = {
        {&world, 157, 203, kFloatMapPremulLuminance, true, 1.5833334f, 1.5833334f, 1.0f, 1.0f, true},
        {&world, 157, 201, kFloatMapLuma, true, 3.958333f, 3.958333f, 1.0f, 1.0f, true},
        {&world, 131, 77, kFloatMapPremulLuma, false, 2.2f, 5.1f, 255.0f, 1.0f, true},
        {&world, 157, 203, kFloatMapHue, true, 0.8f, 2.7f, 1.0f, 0.9f, true},
        {&world, 32, 203, kFloatMapRed, true, 1.5833334f, 1.5833334f, 1.0f, 1.0f, true},  // 4 (R + 1) + 16 rows, R 3
        {&world, 31, 203, kFloatMapRed, true, 1.5833334f, 1.5833334f, 1.0f, 1.0f, false},  // one row short
        {&sparse, 181, 97, kFloatMapPremulLuminance, true, 20.0f, 20.0f, 1.0f, 1.0f, false},  // would round
        {&sparse, 181, 97, kFloatMapPremulLuminance, true, 15.833333f, 15.833333f, 1.0f, 1.0f, false},
    };
    for (int32_t processors : {1, 3, 8, 13}) {
        SetProcessorCountOverride(processors);
        for (const Case& c : cases)
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " channel " << c.channel << " radii "
                                                << c.rx << "/" << c.ry << " processors " << processors << " path "
                                                << path);
                AspectHost pool(c.aspect), alone(c.aspect);
                alone.allowMP = false;
                Float32Map single(nullptr, c.rows, c.columns, false);
                single.ReadChannelEveryValue(nullptr, *c.world, c.channel, c.unit);
                single.Blur(c.rx, c.ry, &alone, single, c.maximum, false);
                single.Blur(c.rx, c.ry, &alone, single, c.maximum, false);
                Float32Map banded(&pool, c.rows, c.columns, false);
                banded.Fill(std::nanf(""));
                const bool taken =
                    banded.ReadChannelEveryValueBlurredTwice(&pool, *c.world, c.channel, c.unit, c.rx, c.ry, c.maximum);
                EXPECT_EQ(taken, c.banded && processors > 1);  // one processor: no pool
                if (!taken) {
                    banded.ReadChannelEveryValueBlurred(&pool, *c.world, c.channel, c.unit, c.rx, c.ry, c.maximum);
                    banded.Blur(c.rx, c.ry, &pool, banded, c.maximum, false);
                }
                int32_t differ = 0;
                for (int32_t r = 0; r < c.rows; ++r)
                    for (int32_t col = 0; col < c.columns; ++col)
                        differ += std::memcmp(&banded.GetRow(r)[col], &single.GetRow(r)[col], sizeof(float)) != 0;
                EXPECT_EQ(differ, 0);
                // Handed over in place of written (on one processor, the
                // sweep without a pool): the same answer as writing, every
                // row handed once with the same values, the map untouched.
                const bool sweeps = processors == 1;
                Float32Map written(&pool, c.rows, c.columns, false), handedMap(&pool, c.rows, c.columns, false);
                handedMap.Fill(std::nanf(""));
                const bool writes = written.ReadChannelEveryValueBlurredTwice(&pool, *c.world, c.channel, c.unit, c.rx,
                                                                              c.ry, c.maximum, nullptr, nullptr, sweeps);
                std::vector<float> got(size_t(c.rows) * size_t(c.columns), std::nanf(""));
                std::vector<std::atomic<int32_t>> times(size_t(c.rows));
                const Float32Map::TakeRows take = [&](int32_t first, int32_t end, const float* rows, ptrdiff_t stride) {
                    for (int32_t r = first; r < end; ++r) {
                        times[size_t(r)].fetch_add(1);
                        const float* row = rows + ptrdiff_t(r - first) * stride;
                        std::copy(row, row + c.columns, got.begin() + ptrdiff_t(r) * c.columns);
                    }
                };
                const bool handed = handedMap.ReadChannelBlurredTwiceTaking(&pool, *c.world, c.channel, c.unit, c.rx,
                                                                            c.ry, c.maximum, take, sweeps);
                EXPECT_EQ(handed, writes);
                EXPECT_EQ(handed, sweeps ? c.rows >= 32 : taken);
                if (!handed) continue;
                int32_t handedDiffer = 0, notOnce = 0, mapWritten = 0;
                for (int32_t r = 0; r < c.rows; ++r) {
                    notOnce += times[size_t(r)].load() != 1;
                    for (int32_t col = 0; col < c.columns; ++col) {
                        handedDiffer += std::memcmp(&got[size_t(r) * size_t(c.columns) + size_t(col)],
                                                    &single.GetRow(r)[col], sizeof(float)) != 0;
                        mapWritten += !std::isnan(handedMap.GetRow(r)[col]);
                    }
                }
                EXPECT_EQ(handedDiffer, 0);
                EXPECT_EQ(notOnce, 0);
                EXPECT_EQ(mapWritten, 0);
            }
    }
    SetProcessorCountOverride(0);
}

// body(path) with each kernel path this machine has made the active one.
template <class Body>
void OnEveryKernelPath(Body&& body) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        body(path);
    }
}

// Columns in pairs about spacing apart across a map width wide, as a hair
// root's column and the one to its right.
std::vector<int32_t> ColumnPairs(int32_t width, float spacing) {
    std::vector<int32_t> columns;
    for (float x = 0; int32_t(x) < width; x += spacing) {
        const int32_t c = int32_t(x);
        if (columns.empty() || columns.back() < c) columns.push_back(c);
        if (c + 1 < width) columns.push_back(c + 1);
    }
    return columns;
}

// Both blurs of a byte map into another map in one cycle give, in that
// map, what two plain blurs in place give, and leave the source as it was:
// maps wider and narrower than their height, odd sizes, the fewest rows the
// form takes and one fewer, a radius too small to blur, the pixel aspect's
// radius; one processor, three and eight, no pool, every kernel path.  Each
// destination row is finished once, holding its final value by then.  A
// value so small that the banded sums would round makes the pool's form
// refuse; the sweep on one thread takes every value.
TEST(Float32Map, BothBlursIntoAnotherMapEqualBlurringTwiceInPlace) {
    struct Case {
        int32_t rows, columns;
        float rx, ry, aspect;
        bool tiny;      // one value of 1e-20 on black rows
        bool applies;   // whether the form applies at all
    };
    const Case cases[] = {
        {157, 203, 0.94f, 0.94f, 1.0f, false, true},   // about the grain of the effects' defaults
        {61, 37, 2.6f, 1.7f, 1.0f, false, true},
        {97, 213, 4.1f, 4.1f, 0.9f, false, true},
        {32, 77, 1.5833334f, 1.5833334f, 1.0f, false, true},   // 4 (R + 1) + 16 rows, R 3
        {31, 77, 1.5833334f, 1.5833334f, 1.0f, false, false},  // one row short
        {61, 37, 0.03f, 2.0f, 1.0f, false, false},
        {157, 203, 0.94f, 0.94f, 1.0f, true, true},
    };
    struct Processors {
        explicit Processors(int32_t n) { SetProcessorCountOverride(n); }
        ~Processors() { SetProcessorCountOverride(0); }
    };
    for (int32_t processors : {1, 3, 8}) {
        const Processors count(processors);
        for (const Case& c : cases)
            for (bool onPool : {true, false})
                for (bool withoutPool : {false, true})
                    OnEveryKernelPath([&](int32_t path) {
                        SCOPED_TRACE(testing::Message()
                                     << c.rows << "x" << c.columns << " radii " << c.rx << "/" << c.ry
                                     << (c.tiny ? " tiny" : "") << " processors " << processors
                                     << (onPool ? " pool" : " alone") << (withoutPool ? " sweep" : "") << " path "
                                     << path);
                        AspectHost host(c.aspect), plainHost(c.aspect);
                        host.allowMP = onPool;
                        plainHost.allowMP = false;
                        Float32Map source(nullptr, c.rows, c.columns, false), plain(nullptr, c.rows, c.columns, false);
                        for (int32_t r = 0; r < c.rows; ++r)
                            for (int32_t col = 0; col < c.columns; ++col) {
                                const uint32_t h = uint32_t(r * 7919 + col * 104729) * 2654435761u >> 16;
                                // Zeros, whole values and fractions of 0..255.
                                const float v = h % 5 == 0 ? 0.0f : float(h % 25600) * 0.01f;
                                source.GetRow(r)[col] = plain.GetRow(r)[col] = v;
                            }
                        if (c.tiny) {
                            // On black rows, so that the rows' pass keeps it small.
                            for (int32_t r = c.rows / 2 - 8; r <= c.rows / 2 + 8; ++r)
                                for (int32_t col = 0; col < c.columns; ++col) {
                                    const float v = r == c.rows / 2 && col == c.columns / 2 ? 1e-20f : 0.0f;
                                    source.GetRow(r)[col] = plain.GetRow(r)[col] = v;
                                }
                        }
                        plain.Blur(c.rx, c.ry, &plainHost, plain, 255.0f, false);
                        plain.Blur(c.rx, c.ry, &plainHost, plain, 255.0f, false);
                        Float32Map before(nullptr, c.rows, c.columns, false), into(nullptr, c.rows, c.columns, false);
                        source.CopyTo(before);
                        into.Fill(std::nanf(""));
                        std::vector<std::atomic<int32_t>> finished(size_t(c.rows));
                        std::atomic<int32_t> early{0};
                        const std::function<void(int32_t, int32_t)> finish = [&](int32_t first, int32_t end) {
                            for (int32_t r = first; r < end; ++r) {
                                ++finished[size_t(r)];
                                early += std::memcmp(into.GetRow(r), plain.GetRow(r), sizeof(float) * size_t(c.columns)) != 0;
                            }
                        };
                        const bool pool = onPool && processors > 1;
                        const bool taken = source.BlurTwiceInto(c.rx, c.ry, &host, into, 255.0f, &finish, withoutPool);
                        EXPECT_EQ(taken, c.applies && (pool ? !c.tiny : withoutPool));
                        int32_t changed = 0, differ = 0, once = 0;
                        for (int32_t r = 0; r < c.rows; ++r) {
                            changed += std::memcmp(source.GetRow(r), before.GetRow(r), sizeof(float) * size_t(c.columns)) != 0;
                            if (!taken) continue;
                            once += finished[size_t(r)] == 1;
                            for (int32_t col = 0; col < c.columns; ++col)
                                differ += std::memcmp(&into.GetRow(r)[col], &plain.GetRow(r)[col], sizeof(float)) != 0;
                        }
                        EXPECT_EQ(changed, 0);
                        if (!taken) return;
                        EXPECT_EQ(differ, 0);
                        EXPECT_EQ(once, c.rows);
                        EXPECT_EQ(early.load(), 0);
                    });
    }
    Float32Map a(10, 12), b(10, 13);
    EXPECT_ANY_THROW(a.BlurTwiceInto(1.0f, 1.0f, nullptr, b, 255.0f, nullptr, true));
    EXPECT_FALSE(a.BlurTwiceInto(1.0f, 1.0f, nullptr, a, 255.0f, nullptr, true));
}

// Keeping some columns of the blur gives, in each kept column, exactly what
// the whole blur leaves there: columns in pairs a few pixels apart (the
// columns' pass then runs only down them), most of the columns, one column
// near the start (the row sums stop early) and the last one, radii that
// leave the rows or the columns unblurred, no radius, a map one row high,
// the pixel aspect's radius and no column at all; rows in whole groups of
// eight and with rows left over; one, three and eight processors, no pool,
// every kernel path.
TEST(Float32Map, KeepingColumnsOfTheBlurEqualsBlurringThenPicking) {
    std::vector<int32_t> most;
    for (int32_t c = 0; c < 203; ++c)
        if (c % 5 != 2) most.push_back(c);
    struct Case {
        int32_t rows, columns;
        float rx, ry;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        {157, 203, 4.2f, 3.1f, ColumnPairs(203, 9.6f)},
        {157, 203, 4.2f, 3.1f, most},
        {157, 203, 4.2f, 3.1f, {5}},
        {64, 203, 4.2f, 3.1f, {202}},
        {157, 203, 0.03f, 3.0f, ColumnPairs(203, 7.3f)},
        {157, 203, 2.0f, 0.0f, ColumnPairs(203, 7.3f)},
        {157, 203, 0.0f, 0.0f, ColumnPairs(203, 9.6f)},
        {1, 203, 3.0f, 3.0f, ColumnPairs(203, 11.0f)},
        {60, 8, 6.0f, 6.0f, {0, 7}},
        {40, 50, 2.5f, 2.5f, {}},
    };
    MPTestHost pool;
    AspectHost aspect(2.0f);
    for (int32_t processors : {1, 3, 8}) {
        SetProcessorCountOverride(processors);
        for (const Case& c : cases)
            for (Host* host : std::initializer_list<Host*>{&pool, &aspect, nullptr})
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    const char* const hostName = host == &pool ? "pool" : host ? "aspect 2" : "none";
                    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " radii " << c.rx << "/" << c.ry
                                                    << " keeping " << c.kept.size() << " processors " << processors
                                                    << " path " << path << " host " << hostName);
                    Float32Map kept(c.rows, c.columns), whole(c.rows, c.columns);
                    for (int32_t r = 0; r < c.rows; ++r)
                        for (int32_t col = 0; col < c.columns; ++col)
                            kept.GetRow(r)[col] = whole.GetRow(r)[col] = float((r * 37 + col * 101) % 256);
                    kept.BlurKeepingColumns(c.rx, c.ry, host, 255.0f, c.kept);
                    whole.Blur(c.rx, c.ry, host, whole, 255.0f, false);
                    ASSERT_EQ(kept.GetColumns(), int32_t(c.kept.size()));
                    ASSERT_EQ(kept.GetRows(), c.rows);
                    int32_t differ = 0;
                    for (int32_t r = 0; r < c.rows; ++r)
                        for (size_t k = 0; k < c.kept.size(); ++k)
                            differ += !(kept.GetRow(r)[k] == whole.GetRow(r)[c.kept[k]]);
                    EXPECT_EQ(differ, 0);
                }
    }
    SetProcessorCountOverride(0);
    // Columns out of order or outside the map are refused.
    Float32Map map(10, 10);
    EXPECT_ANY_THROW(map.BlurKeepingColumns(1.0f, 1.0f, nullptr, 255.0f, {3, 2}));
    EXPECT_ANY_THROW(map.BlurKeepingColumns(1.0f, 1.0f, nullptr, 255.0f, {4, 4}));
    EXPECT_ANY_THROW(map.BlurKeepingColumns(1.0f, 1.0f, nullptr, 255.0f, {9, 10}));
    EXPECT_ANY_THROW(map.BlurKeepingColumns(1.0f, 1.0f, nullptr, 255.0f, {-1}));
    EXPECT_EQ(map.GetColumns(), 10);
}

// Reading the bytes into the blur and keeping some columns of a second blur
// gives what reading, blurring and keeping them one after the other gives on
// one thread, float for float: on 1, 3, 8 and 13 processors, every kernel
// path, the pixel aspect's radius, odd widths, pairs of columns and most of
// them, a plane too short for the bands, a radius that leaves the rows
// unblurred, and a dim pixel on black blurred wide (sums that would round:
// the bands refuse and the plain passes give the values).  Columns out of
// order are refused.
TEST(Float32Map, ReadingIntoBothBlursKeepingColumnsEqualsTheStepsApart) {
    XGWorld world(203, 157);
    Paint(world, [](int x, int y) { return Px((x * 7) % 256, (y * 5) % 256, (x + y * 3) % 256, (x * y) % 256); });
    XGWorld sparse(97, 181);
    Paint(sparse, [](int x, int y) { return x == 48 && y == 90 ? Px(1, 1, 1, 255) : Px(0, 0, 0, 255); });
    std::vector<int32_t> most;
    for (int32_t c = 0; c < 201; ++c)
        if (c % 5 != 2) most.push_back(c);
    struct Case {
        const XGWorld* world;
        int32_t rows, columns, channel;
        float rx, ry, aspect;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        {&world, 157, 203, kFloatMapLuma, 4.05f, 4.05f, 1.0f, ColumnPairs(203, 9.6f)},
        {&world, 157, 201, kFloatMapPremulLuma, 2.2f, 5.1f, 0.9f, most},
        {&world, 131, 77, kFloatMapRed, 1.3f, 2.0f, 1.0f, {0, 76}},
        {&world, 20, 203, kFloatMapAlpha, 3.0f, 3.0f, 1.0f, ColumnPairs(203, 7.3f)},
        {&world, 157, 203, kFloatMapLuma, 0.03f, 3.0f, 1.0f, ColumnPairs(203, 7.3f)},
        {&sparse, 181, 97, kFloatMapPremulLuma, 60.0f, 60.0f, 1.0f, ColumnPairs(97, 5.0f)},
    };
    for (int32_t processors : {1, 3, 8, 13}) {
        SetProcessorCountOverride(processors);
        for (const Case& c : cases)
            OnEveryKernelPath([&](int32_t path) {
                SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " channel " << c.channel << " radii "
                                                << c.rx << "/" << c.ry << " keeping " << c.kept.size()
                                                << " processors " << processors << " path " << path);
                AspectHost pool(c.aspect), alone(c.aspect);
                alone.allowMP = false;
                Float32Map apart(nullptr, c.rows, c.columns, false);
                apart.ReadChannelEveryValue(nullptr, *c.world, c.channel, false);
                apart.Blur(c.rx, c.ry, &alone, apart, 255.0f, false);
                apart.Blur(c.rx, c.ry, &alone, apart, 255.0f, false);
                Float32Map fused(&pool, c.rows, c.columns, false);
                fused.Fill(std::nanf(""));
                fused.ReadBytesBlurredKeepingColumns(&pool, *c.world, c.channel, c.rx, c.ry, 255.0f, c.kept);
                EXPECT_EQ(fused.GetColumns(), int32_t(c.kept.size()));
                EXPECT_EQ(fused.GetRows(), c.rows);
                if (fused.GetColumns() != int32_t(c.kept.size()) || fused.GetRows() != c.rows) return;
                int32_t differ = 0;
                for (int32_t r = 0; r < c.rows; ++r)
                    for (size_t k = 0; k < c.kept.size(); ++k)
                        differ += std::memcmp(&fused.GetRow(r)[k], &apart.GetRow(r)[c.kept[k]], sizeof(float)) != 0;
                EXPECT_EQ(differ, 0);
            });
    }
    SetProcessorCountOverride(0);
    MPTestHost pool;
    Float32Map map(&pool, 10, 10, true);
    EXPECT_ANY_THROW(map.ReadBytesBlurredKeepingColumns(&pool, world, kFloatMapLuma, 1.0f, 1.0f, 255.0f, {3, 2}));
    EXPECT_EQ(map.GetColumns(), 10);
}

}  // namespace Float32MapTests

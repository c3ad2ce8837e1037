// The threshold pass at both depths: ramp bounds, table entries and the
// nine modes, with 8-bit values widened at 16 bits; at 16 bits the step and
// its ramp lie on 16-bit levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "effects/color/ThresholdPass.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace ThresholdPassTests {
namespace {

using colortest::P8;
using colortest::Show;

ThresholdSettings Single(int32_t mode, float t, float s, bool clamp, bool invert = false) {
    ThresholdSettings st;
    st.mode = mode;
    st.threshold = st.redThreshold = st.greenThreshold = st.blueThreshold = t;
    st.softness = s;
    st.clampSoftness = clamp;
    st.invert = st.invertRed = st.invertGreen = st.invertBlue = invert;
    return st;
}

TEST(KIV_SUITE(ThresholdPass), DocumentedTableEntries) {
    struct Case {
        float t, s;
        bool clamp, invert;
        int in, out;
    };
    const Case cases[] = {
        {0, 0, true, false, 0, 255},      {0, 0, true, true, 0, 0},         {0, 0.2f, true, false, 0, 255},
        {0, 0.2f, false, false, 0, 0},    {0, 0.2f, false, false, 25, 250}, {0, 0.2f, false, false, 26, 255},
        {1, 0, false, false, 255, 0},     {0.5f, 0, false, false, 127, 0},  {0.5f, 0, false, false, 128, 255},
        {0.5f, 1, true, false, 77, 77},   {0.5f, 1, false, false, 200, 200}, {0.9f, 0.5f, true, false, 204, 0},
        {0.9f, 0.5f, true, false, 205, 5}, {0.9f, 0.5f, true, false, 254, 250}, {0.9f, 0.5f, false, false, 200, 98},
        {0.5f, 0.1f, false, false, 125, 103}, {0.5f, 0.1f, false, false, 128, 133},
    };
    if constexpr (!kIs16Bit) {
        for (const Case& c : cases) {
            const RampBounds b = ComputeRampBounds(c.t, c.s, c.clamp);
            EXPECT_EQ(ThresholdLevel(c.in, b, c.invert), c.out)
                << c.t << "/" << c.s << " clamp " << c.clamp << " at " << c.in;
            ThresholdTables tables;
            BuildThresholdTables(tables, Single(kThresholdRed, c.t, c.s, c.clamp, c.invert));
            EXPECT_EQ(tables.single[size_t(c.in)], c.out);
        }
        const RampBounds b = ComputeRampBounds(0.5f, 0.1f, false);
        EXPECT_FLOAT_EQ(b.low, 114.75f);
        EXPECT_FLOAT_EQ(b.high, 140.25f);
    }
}

// At 16 bits a hard step falls between two 16-bit levels and a soft one is
// a ramp of 16-bit levels, not of 8-bit steps widened.
TEST(KIV_SUITE(ThresholdPass), StepsAndRampsOnTheBuildsLevels) {
    ThresholdTables hard;
    BuildThresholdTables(hard, Single(kThresholdRed, 0.5f, 0, false));
    const int32_t half = int32_t(kWhite) / 2;  // 127 or 0x4000
    EXPECT_EQ(hard.single[size_t(half)], 0);
    EXPECT_EQ(hard.single[size_t(half + 1)], Channel(kWhite));
    ThresholdTables soft;
    BuildThresholdTables(soft, Single(kThresholdRed, 0.5f, 0.1f, false));
    const RampBounds b = ComputeRampBounds(0.5f, 0.1f, false);
    EXPECT_FLOAT_EQ(b.low, 0.45f * float(kWhite));
    EXPECT_FLOAT_EQ(b.high, 0.55f * float(kWhite));
    std::set<Channel> levels(soft.single.begin(), soft.single.end());
    if constexpr (kIs16Bit) {
        // 0x4000 is halfway up the ramp 14745.6 .. 18022.4.
        EXPECT_EQ(soft.single[0x4000], 16384);
        EXPECT_GT(levels.size(), 3000u);
    } else {
        EXPECT_EQ(levels.size(), 28u);
    }
    for (size_t v = 1; v < soft.single.size(); ++v) ASSERT_LE(soft.single[v - 1], soft.single[v]) << v;
}

TEST(KIV_SUITE(ThresholdPass), ModesMeasureTheirChannel) {
    // t 0.5, no softness: a measure up to 127 gives 0, from 128 on white.
    const Pixel bright = P8(200, 100, 30, 180);   // luminance 122, lightness 109
    const Pixel green = P8(10, 250, 10, 100);     // luminance 150
    struct Case {
        int32_t mode;
        Pixel in, out;
    };
    const Case cases[] = {
        {kThresholdLuminance, bright, P8(0, 0, 0, 180)},
        {kThresholdLuminance, green, P8(255, 255, 255, 100)},
        {kThresholdLightness, green, P8(0, 0, 0, 100)},  // lightness 90
        {kThresholdLightness, bright, P8(0, 0, 0, 180)},
        {kThresholdSaturation, bright, P8(255, 255, 255, 180)},
        {kThresholdSaturation, P8(90, 90, 90), P8(0, 0, 0)},
        {kThresholdRed, bright, P8(255, 255, 255, 180)},
        {kThresholdGreen, bright, P8(0, 0, 0, 180)},
        {kThresholdBlue, green, P8(0, 0, 0, 100)},
        {kThresholdRGBChannels, bright, P8(255, 0, 0, 180)},
        {kThresholdAlpha, bright, P8(255, 255, 255, 255)},
        {kThresholdAlpha, green, P8(255, 255, 255, 0)},
        {kThresholdAlphaChannel, bright, P8(200, 100, 30, 255)},
        {9, bright, bright},
        {-1, green, green},
    };
    for (const Case& c : cases) {
        ThresholdTables tables;
        BuildThresholdTables(tables, Single(c.mode, 0.5f, 0, false));
        const Pixel out = colortest::One([&](const Pixel* s, Pixel* o, int32_t n) { ThresholdRow(s, o, n, tables); }, c.in);
        EXPECT_EQ(Show(out), Show(c.out)) << "mode " << c.mode << " on " << Show(c.in);
    }
}

TEST(KIV_SUITE(ThresholdPass), ThreeChannelModeHasATableAndAnInvertFlagPerChannel) {
    ThresholdSettings st = Single(kThresholdRGBChannels, 0.5f, 0, false);
    st.redThreshold = 0.2f;
    st.greenThreshold = 0.5f;
    st.blueThreshold = 0.8f;
    st.invertGreen = true;
    st.invert = st.invertRed = st.invertBlue = false;
    ThresholdTables tables;
    BuildThresholdTables(tables, st);
    EXPECT_TRUE(tables.single.empty());
    const Pixel out = colortest::One([&](const Pixel* s, Pixel* o, int32_t n) { ThresholdRow(s, o, n, tables); },
                                     P8(100, 100, 100, 7));
    EXPECT_EQ(Show(out), Show(P8(255, 255, 0, 7)));
    colortest::ExpectTableIsCurve(tables.green, [](int i) { return i <= 127 ? 255 : 0; }, "inverted green");
}

// The rows of a frame on every kernel path give ThresholdRow's bytes: hard
// steps at every level that matters (none, the first, the middle, the last,
// inverted, a different one a channel), softness that leaves a ramp (the
// plain row, or the ramp on the lanes), odd widths and rows at any pixel
// offset.
TEST(KIV_SUITE(ThresholdPass), FrameRowsOnEveryPathGiveThePlainRowsBytes) {
    std::mt19937 rng(5);
    std::vector<Pixel> source(1931);
    const auto level = [&] { return Channel(rng() % (uint32_t(kWhite) + 1)); };
    for (Pixel& p : source) p = Pixel{level(), level(), level(), level()};
    // Pixels right at and around a step's level.
    for (size_t i = 0; i < 64; ++i) {
        const Channel c = FromChannel8(uint8_t(126 + i % 4));
        source[i * 7] = Pixel{c, c, c, Channel(i)};
    }
    std::vector<ThresholdSettings> settings;
    for (const int32_t mode : {kThresholdLuminance, kThresholdLightness, kThresholdSaturation, kThresholdRed,
                               kThresholdGreen, kThresholdBlue, kThresholdRGBChannels, kThresholdAlpha,
                               kThresholdAlphaChannel})
        for (const float t : {0.0f, 0.5f, 0.2f, 1.0f, 0.999f})
            for (const bool invert : {false, true}) {
                settings.push_back(Single(mode, t, 0.0f, false, invert));
                settings.push_back(Single(mode, t, 0.3f, t > 0.5f, invert));
            }
    ThresholdSettings mixed = Single(kThresholdRGBChannels, 0.5f, 0.0f, false);
    mixed.redThreshold = 0.1f;
    mixed.greenThreshold = 0.7f;
    mixed.invertBlue = true;
    settings.push_back(mixed);
    mixed.softness = 0.4f;
    mixed.invertGreen = true;
    settings.push_back(mixed);
    int32_t stepped = 0, ramped = 0, channelsRamped = 0;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const ThresholdSettings& st : settings) {
            ThresholdTables tables;
            BuildThresholdTables(tables, st);
            const ThresholdRows rows(tables, kivsimd::KernelPath(path));
            stepped += rows.Stepped() ? 1 : 0;
            ramped += rows.Ramped() ? 1 : 0;
            channelsRamped += rows.ChannelsRamped() ? 1 : 0;
            for (const int32_t width : {1, 5, 9, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    const size_t n = size_t(width);
                    std::vector<Pixel> want(n), got(n + 8, Pixel{1, 2, 3, 4});
                    ThresholdRow(source.data() + offset, want.data(), width, tables);
                    rows(source.data() + offset, got.data() + offset, width);
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(Show(got[size_t(offset + x)]), Show(want[size_t(x)]))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " mode " << st.mode << " t "
                            << st.threshold << " softness " << st.softness << " width " << width << " offset "
                            << offset << " x " << x;
                    for (int32_t x = 0; x < offset; ++x) ASSERT_EQ(Show(got[size_t(x)]), Show(Pixel{1, 2, 3, 4}));
                    for (size_t x = size_t(offset + width); x < got.size(); ++x)
                        ASSERT_EQ(Show(got[x]), Show(Pixel{1, 2, 3, 4}));
                }
        }
    }
    // The hard steps of the weighted and three-channel modes took the lanes,
    // and the ramps of the weighted modes.
    EXPECT_GE(stepped, 30);
    EXPECT_GE(ramped, 40);
    // The three-channel ramps have lanes on the 8-bit AVX2 path.
    if (!kIs16Bit && kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
        EXPECT_GE(channelsRamped, 10);
    }
}

// The ramp on the lanes gives the table's entry at every level of the
// build: the red measure takes each level in turn, through ramps narrow and
// wide, clamped or not, at the ends and inverted, on every path.
TEST(KIV_SUITE(ThresholdPass), RampLanesGiveEveryLevelsTableEntry) {
    std::vector<Pixel> source(size_t(kWhite) + 1);
    for (int32_t v = 0; v <= int32_t(kWhite); ++v)
        source[size_t(v)] = Pixel{Channel((v * 7) % (kWhite + 1)), Channel(kWhite - v), Channel(v), Channel(v % 251)};
    struct Case {
        float t, softness;
        bool clamp, invert;
    };
    const Case cases[] = {{0.5f, 0.2f, true, false},  {0.5f, 0.2f, true, true},   {0.1f, 0.6f, false, false},
                          {0.1f, 0.6f, true, false},  {0.97f, 0.3f, false, true}, {0.0f, 0.001f, false, false},
                          {1.0f, 0.05f, false, false}, {0.33f, 1.0f, false, false}, {0.5f, 0.00005f, false, false}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const Case& c : cases) {
            ThresholdTables tables;
            BuildThresholdTables(tables, Single(kThresholdRed, c.t, c.softness, c.clamp, c.invert));
            const ThresholdRows rows(tables, kivsimd::KernelPath(path));
            if (rows.Stepped()) continue;
            EXPECT_TRUE(rows.Ramped()) << c.t << " " << c.softness;
            std::vector<Pixel> got(source.size());
            rows(source.data(), got.data(), int32_t(source.size()));
            for (int32_t v = 0; v <= int32_t(kWhite); ++v) {
                const Channel e = tables.single[size_t(v)];
                ASSERT_EQ(Show(got[size_t(v)]), Show(Pixel{e, e, e, source[size_t(v)].a}))
                    << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " t " << c.t << " softness "
                    << c.softness << " level " << v;
            }
            // The three-channel mode: each channel through a ramp of its own
            // (the case's, and two others), every level in each.
            ThresholdSettings three = Single(kThresholdRGBChannels, 0.5f, c.softness, c.clamp, false);
            three.redThreshold = c.t;
            three.greenThreshold = 1.0f - c.t;
            three.blueThreshold = 0.4f;
            three.invertRed = c.invert;
            three.invertBlue = !c.invert;
            ThresholdTables threeTables;
            BuildThresholdTables(threeTables, three);
            const ThresholdRows threeRows(threeTables, kivsimd::KernelPath(path));
            if (threeRows.Stepped()) continue;
            threeRows(source.data(), got.data(), int32_t(source.size()));
            for (size_t v = 0; v < source.size(); ++v) {
                const Pixel& p = source[v];
                const Pixel want{threeTables.blue[p.b], threeTables.green[p.g], threeTables.red[p.r], p.a};
                ASSERT_EQ(Show(got[v]), Show(want))
                    << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " three channels, t " << c.t
                    << " softness " << c.softness << " level " << v;
            }
        }
    }
}


// The lane plans carry the ramp as whole numbers (8 bits) wherever that
// form gives the table's entry at every level: the dissolves' default
// ramp, inverted, wide and narrow ones, one at the top end; a ramp whose
// single-precision entries no line of whole numbers follows keeps only
// the single-precision form; at 16 bits there is none.
TEST(KIV_SUITE(ThresholdPass), LanePlansFitWholeNumberRampsThatHoldAtEveryLevel) {
    struct Case {
        float t, softness;
        bool clamp, invert, fits;
    };
    const Case cases[] = {{0.5f, 0.2f, true, false, true},   {0.5f, 0.2f, true, true, true},
                          {0.1f, 0.6f, false, false, true},  {0.97f, 0.3f, false, true, true},
                          {0.33f, 1.0f, false, false, true}, {0.5f, 0.01f, false, false, true},
                          {0.56f, 0.32f, true, false, false}};
    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) GTEST_SKIP() << "no lanes for the plans";
    for (const Case& c : cases) {
        ThresholdTables tables;
        BuildThresholdTables(tables, Single(kThresholdLuminance, c.t, c.softness, c.clamp, c.invert));
        const ThresholdRows rows(tables, kivsimd::KernelPath::kAVX2);
        ThresholdLanePlan plan;
        ASSERT_TRUE(rows.GetLanePlan(plan)) << c.t << " " << c.softness;
        const ThresholdRampPlan& ramp = plan.ramps[0];
        EXPECT_EQ(ramp.fixed, !kIs16Bit && c.fits) << c.t << " " << c.softness;
        if (!ramp.fixed) continue;
        for (int32_t v = 0; v <= int32_t(kWhite); ++v) {
            const int32_t x = v * ramp.fixedScale + ramp.fixedOffset;
            ASSERT_EQ(std::min(std::max(x >> 16, 0), int32_t(kWhite)), int32_t(tables.single[size_t(v)]))
                << "t " << c.t << " softness " << c.softness << " invert " << c.invert << " level " << v;
        }
    }
}

}  // namespace
}  // namespace ThresholdPassTests
KIV_END_DEPTH

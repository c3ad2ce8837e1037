// "KIV Burn Film": the smooth step, the burn map's holes and seed, the burnt
// pixels and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BackEnd/Maps/Float32Map.h"
#include "effects/stylize/BurnFilm.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace BurnFilmTests {
namespace {

using namespace BurnFilmFilterNS;

struct KIV_SUITE(BurnFilmRun) : ::testing::Test {
    BurnFilmFilter describes;
    FakeHost host;

    // The renderer's map for these values over a w x h frame.
    std::vector<float> MapOf(std::initializer_list<DistortValue> values, int32_t w = 64, int32_t h = 48) {
        KeyFrame keyFrame(kBurnFilmFilterId, &host);
        for (const DistortValue& v : values)
            keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
        PixWorld in = OpaqueRamp(w, h), out(w, h);
        BurnFilmRenderer r(&host, &keyFrame, &in, &out, nullptr);
        EXPECT_FALSE(r.CopiesOnly());
        r.BuildMap();
        std::vector<float> m;
        for (int32_t y = 0; y < h; ++y) m.insert(m.end(), r.Map()->GetRow(y), r.Map()->GetRow(y) + w);
        return m;
    }
};

TEST(KIV_SUITE(BurnFilm), SmoothStep) {
    const struct {
        double d, s;
    } cases[] = {{-1, 0}, {0, 0}, {0.25, 0.15625}, {0.5, 0.5}, {1, 1}, {7, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SmoothStep(c.d), c.s) << c.d;
    EXPECT_EQ(SmoothStep(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F(KIV_SUITE(BurnFilmRun), OneHoleIsTheCentreHoleAlone) {
    // "Burn Amount" 25: amount 0.5, no base; the centre hole's radius is the
    // burning diagonal, sqrt(64^2 + 48^2) x 0.5 = 40.
    const std::vector<float> m = MapOf({{kHoleCountId, 1}});
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const float d2 = float((x - 32) * (x - 32) + (y - 24) * (y - 24));
            const float q = d2 < 1600 ? 1 - d2 / 1600 : 0;
            ASSERT_NEAR(m[size_t(y * 64 + x)], q * q, 1e-6f) << x << ", " << y;
        }
    EXPECT_NE(MapOf({{kHoleCountId, 64}}), m);
}

TEST_F(KIV_SUITE(BurnFilmRun), TheSeedIsCutAfterAddingOne) {
    EXPECT_EQ(MapOf({{kSeedId, 0}}), MapOf({{kSeedId, 0.5f}}));
    EXPECT_NE(MapOf({{kSeedId, 0}}), MapOf({{kSeedId, 1}}));
}

TEST_F(KIV_SUITE(BurnFilmRun), BurntPixels) {
    PixWorld in = OpaqueRamp(64, 48);
    // No burn: the source.
    EXPECT_EQ(Differences(RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, {{kBurnAmountId, 0}}, in), in), 0);
    // The centre hole alone: the map is 1.0 at the centre, t = 0.5: alpha
    // x S(0.5 x 6) (kept), colour x S(0.5) (half); untouched where the map is 0.
    const PixWorld one = RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, {{kHoleCountId, 1}}, in);
    EXPECT_EQ(PixelAt(one, 32, 24).a, kWhite);
    EXPECT_EQ(PixelAt(one, 32, 24).r, Channel(double(PixelAt(in, 32, 24).r) * 0.5));
    EXPECT_EQ(PixelAt(one, 0, 0), PixelAt(in, 0, 0));
    // "Burn Amount" 100: the base lifts every pixel to 1 or more, so every
    // colour is at most half the source's, or the holes burnt through.
    const PixWorld all = RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, {{kBurnAmountId, 100}}, in);
    int32_t through = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            if (PixelAt(all, x, y).a == 0) {
                ++through;
                continue;
            }
            ASSERT_LE(PixelAt(all, x, y).r, PixelAt(in, x, y).r / 2) << x << ", " << y;
        }
    EXPECT_GT(through, 0);
    // A strong centre hole (map 1.5 and more) burns through.
    const PixWorld hole = RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, {{kBurnAmountId, 100}, {kHoleCountId, 1}}, in);
    EXPECT_EQ(PixelAt(hole, 32, 24).a, 0);
}

// One thread against the pool's threads taking slices of rows (each with
// its own row of the map, kept from render to render): small and odd frames,
// and a wider one after them so that the kept rows are reused at other widths.
TEST_F(KIV_SUITE(BurnFilmRun), OneBandEqualsManyBands) {
    const struct {
        int32_t w, h;
        float count;
    } cases[] = {{90, 70, 200}, {333, 257, 600}, {41, 33, 64}, {517, 301, 1500}};
    for (const auto& c : cases) {
        PixWorld in = OpaqueRamp(c.w, c.h);
        const std::initializer_list<DistortValue> v = {{kBurnAmountId, 60}, {kHoleCountId, c.count}, {kSeedId, 7}};
        EXPECT_EQ(Differences(RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, v, in, {true}),
                              RunStylize<BurnFilmRenderer>(kBurnFilmFilterId, v, in, {false})),
                  0)
            << c.w << " x " << c.h;
    }
}

// The rows that the bands build from the planned holes are the whole map
// that the holes build one after another (each sized by the map where it
// lands): burnt through or not, few or many overlapping holes, odd sizes,
// on every kernel path.
TEST_F(KIV_SUITE(BurnFilmRun), TheBandsBuildTheWholeMapsRows) {
    const struct {
        float amount, count, seed, strength;
        int32_t w, h;
    } cases[] = {{25, 64, 0, 100, 64, 48},  {60, 200, 7, 100, 90, 70},   {100, 500, 3, 400, 97, 61},
                 {150, 1000, 11, 2000, 41, 33}, {300, 64, 5, 100, 50, 50}, {25, 5000, 2, 50, 31, 17}};
    for (const auto& c : cases) {
        const std::initializer_list<DistortValue> v = {
            {kBurnAmountId, c.amount}, {kHoleCountId, c.count}, {kSeedId, c.seed}, {kHoleStrengthId, c.strength}};
        const std::vector<float> whole = MapOf(v, c.w, c.h);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            KeyFrame keyFrame(kBurnFilmFilterId, &host);
            for (const DistortValue& d : v) keyFrame.SetValue(d.id, ParamFloatBits(d.value));
            PixWorld in = OpaqueRamp(c.w, c.h), out(c.w, c.h);
            BurnFilmRenderer r(&host, &keyFrame, &in, &out, nullptr);
            r.PlanHoles();
            std::vector<float> row(size_t(c.w));
            int32_t differ = 0;
            for (int32_t y = 0; y < c.h; ++y) {
                r.MapRow(y, row.data());
                for (int32_t x = 0; x < c.w; ++x) differ += row[size_t(x)] != whole[size_t(y * c.w + x)];
            }
            EXPECT_EQ(differ, 0) << "amount " << c.amount << " holes " << c.count << " path " << path;
        }
    }
}

}  // namespace
}  // namespace BurnFilmTests
KIV_END_DEPTH

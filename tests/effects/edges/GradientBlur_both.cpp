// "KIV Gradient Blur": radii from the stops (scaled to a 648 x 486 frame),
// the radius along the ramp, the copy and alpha-only cases and renders
// through the shell.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/edges/GradientBlur.h"
#include "effects/edges/VariableRadiusBlur.h"
#include "effects/framework/EffectHarness.h"
#include "effects/edges/EdgeTestSupport.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace GradientBlurTests {
namespace {

using namespace GradientBlurFilterNS;
using PowerRampFilterNS::kCycleRepeat;

// Vertical stripes of 4 pixels, opaque.
PixWorld Stripes(int32_t width, int32_t height) {
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            w.GetRow(y).row[x] = (x / 4) % 2 ? PixelRGBA(kWhite, kWhite / 2, 0, kWhite) : PixelRGBA(0, 0, kWhite, kWhite);
    return w;
}

TEST(KIV_SUITE(GradientBlur), TableAndControls) {
    GradientBlurFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 99u);
    EXPECT_EQ(fx.GetEffectId(), 248);
    EXPECT_EQ(rows[8].id, kQualityId);
    EXPECT_EQ(rows[9].id, kBlurAlphaId);
    EXPECT_EQ(rows[9].count, 2);
    EXPECT_EQ(rows[19].id, kAmount1Id);
    EXPECT_EQ(rows[29].id, kivedges::kApplyChooserId);
    EXPECT_EQ(rows[29].count, 5);
    EXPECT_EQ(rows[30].id, kMixWithOriginalId);
    EXPECT_EQ(rows[31].id, kTrkHelpId);
    EXPECT_EQ(rows[98].id, 0x61001A);
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) ++n;
    EXPECT_EQ(n, 16);
    EXPECT_EQ(fx.GetOutFlags(), 0u);
}

TEST(KIV_SUITE(GradientBlur), RadiiFollowTheQualityAndTheFrameSize) {
    struct Case {
        int32_t quality;
        float radius1;  // of amount 20 on 648 x 486
    } cases[] = {{kQualityStandard, 10.0f}, {kQualityFast, 13.0f}, {kQualityBest, 8.69576f}};
    for (const Case& c : cases) {
        GradientBlurValues v;
        v.quality = c.quality;
        GradientBlurParams p;
        p.Derive(v, 648, 486);
        EXPECT_FLOAT_EQ(p.radii[0], c.radius1) << c.quality;
        EXPECT_FLOAT_EQ(p.radii[3], c.radius1 / 2.0f) << c.quality;
        EXPECT_FLOAT_EQ(p.maximumRadius, c.radius1) << c.quality;
    }
    // Four times the area doubles the radius; huge amounts stop at the
    // frame's smaller side.
    GradientBlurValues v;
    v.amounts[0] = 200.0f;
    v.blurScale = 1000.0f;
    GradientBlurParams p;
    p.Derive(v, 1296, 972);
    EXPECT_NEAR(p.radii[3], 10.0f * 1.0f * 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(p.radii[0], 972.0f);
    // Repeat: the fourth stop takes the first stop's radius.
    v.cycle = kCycleRepeat;
    p.Derive(v, 1296, 972);
    EXPECT_FLOAT_EQ(p.radii[3], 972.0f);
}

TEST(KIV_SUITE(GradientBlur), RadiusAlongTheRamp) {
    GradientBlurValues v;
    GradientBlurParams p;
    p.Derive(v, 648, 486);
    const EaseCubic ease = MakeEaseCubic(0.0f, 0.0f);
    // A pixel at a stop takes that stop's radius; before the first stop the
    // first stop's radius, past the last the last's.
    for (int32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p.RadiusAtPosition(ease, p.positions[k]), p.radii[k]) << k;
    EXPECT_FLOAT_EQ(p.RadiusAtPosition(ease, -50.0f), 10.0f);
    EXPECT_FLOAT_EQ(p.RadiusAtPosition(ease, 1000.0f), 5.0f);
    // Halfway between stops 1 and 2: the straight ease gives half.
    EXPECT_FLOAT_EQ(p.RadiusAtPosition(ease, (p.positions[0] + p.positions[1]) / 2.0f), 5.0f);
    // Radial: positions are squared distances.
    v.geometry = 1;
    p.Derive(v, 648, 486);
    const float d = 0.45f * 648.0f - 0.3f * 648.0f;
    EXPECT_NEAR(p.positions[1], d * d, 0.05f);
}

// The row form of the radius gives RadiusAt's bits on every kernel path:
// random ramps (linear, radial, every cycle, stretch, phase, ease, stops on
// top of each other, inverted), rows of every length from unaligned starts,
// coordinates far outside the frame.
TEST(KIV_SUITE(GradientBlur), RadiusRowOfEveryPathIsThePixelRadius) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-3.0f, 4.0f), percent(-100.0f, 100.0f);
    std::uniform_int_distribution<int32_t> pick(0, 5), amount(0, 200), row(-600, 1600), start(-40, 700), length(0, 41);
    int32_t compared = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        GradientBlurValues v;
        v.geometry = pick(rng) % 2;
        v.cycle = pick(rng) % 3;
        v.phaseDegrees = percent(rng) * 7.0f;
        v.stretchPercent = pick(rng) == 0 ? 0.0f : percent(rng);
        v.easePercent = pick(rng) == 0 ? 0.0f : percent(rng);
        const int32_t layout = pick(rng);
        const bool flat = layout == 0;  // every stop on one point: a span of 0
        // Stops on whole pixels along a row, no stretch: pixels fall on the
        // stops themselves.
        const bool grid = layout == 1;
        if (grid) v.stretchPercent = 0.0f;
        for (int32_t k = 0; k < 4; ++k) {
            if (grid) {
                v.points[k][0] = 0.125f * float(pick(rng) + k);
                v.points[k][1] = 0.5f;
            } else {
                v.points[k][0] = flat ? 0.5f : (pick(rng) == 0 ? v.points[0][0] : wide(rng));
                v.points[k][1] = flat ? 0.5f : (pick(rng) < 2 ? 0.5f : wide(rng));
            }
            v.amounts[k] = float(amount(rng));
        }
        v.compositing = pick(rng);
        GradientBlurParams p;
        p.Derive(v, 648, 486);
        // A fold count past the float range (the coordinate is then kept),
        // and a coordinate that is not a number (the first stop's radius).
        const int32_t extreme = pick(rng);
        if (extreme == 0 && layout > 1) {
            p.cycle.inverseSpan = 1e30f;
            p.originX = (trial % 2 ? 1e12f : -1e12f);
        } else if (extreme == 1 && trial % 5 == 0) {
            p.originX = std::numeric_limits<float>::quiet_NaN();
        }
        const EaseCubic ease = MakeEaseCubic(p.ease, p.ease);
        const float b = std::max(p.maximumRadius, 1.0f);
        const int32_t i = row(rng), left = start(rng), right = left + length(rng);
        std::vector<float> want(size_t(right - left));
        for (int32_t j = left; j < right; ++j) want[size_t(j - left)] = p.RadiusAt(ease, i, j, b);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            std::vector<float> got(want.size() + 1, -7.0f);
            FindGradientRadiusRow(kivsimd::KernelPath(path))(p, ease, i, left, right, b, got.data());
            for (int32_t j = left; j < right; ++j) {
                const float w = want[size_t(j - left)], g = got[size_t(j - left)];
                ASSERT_EQ(std::bit_cast<uint32_t>(w), std::bit_cast<uint32_t>(g))
                    << "path " << path << " trial " << trial << " pixel " << j << "," << i << ": " << w << " vs " << g;
                ++compared;
            }
            ASSERT_EQ(got.back(), -7.0f) << "written past the row, path " << path;
        }
    }
    EXPECT_GT(compared, 4000);
}

TEST(KIV_SUITE(GradientBlur), ZeroAmountsCopyOrMakeTheMatte) {
    GradientBlurFilter fx;
    EffectHarness h(fx);
    PixWorld source = RampWorld(40, 8), out(40, 8);
    for (int32_t k = 0; k < 4; ++k) h.Set(kAmount1Id + k, 0);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(source, x, y)) << x << ", " << y;
    // Matte Blur: no blur anywhere, so nothing is kept.
    h.Set(kCompositingId, kMatteBlur);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(out, x, 3).a, 0) << x;
    EXPECT_EQ(PixelAt(out, 30, 3).r, PixelAt(source, 30, 3).r);
    // Key Blur: the alpha stays.
    h.Set(kCompositingId, kKeyBlur);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(out, x, 3), PixelAt(source, x, 3)) << x;
}

TEST(KIV_SUITE(GradientBlur), DefaultsBlurTheSidesAndLeaveTheMiddle) {
    GradientBlurFilter fx;
    EffectHarness h(fx);
    PixWorld source = Stripes(200, 20), out(200, 20);
    ASSERT_EQ(h.Render(source, out), 0);
    // Between 45 % and 55 % there is no blur; at the left edge the stripes
    // are mixed.
    for (int32_t x = 92; x < 108; ++x) EXPECT_EQ(PixelAt(out, x, 10), PixelAt(source, x, 10)) << x;
    EXPECT_NE(PixelAt(out, 10, 10), PixelAt(source, 10, 10));
    EXPECT_NE(PixelAt(out, 190, 10), PixelAt(source, 190, 10));
    // The same frame on one band and on five.
    GradientBlurValues v;
    GradientBlurParams p;
    p.Derive(v, 200, 20);
    PixWorld one(200, 20), five(200, 20);
    GradientBlurRenderer(nullptr, nullptr, source, one, p, 1).Render();
    GradientBlurRenderer(nullptr, nullptr, source, five, p, 5).Render();
    for (int32_t y = 0; y < 20; y += 3)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(PixelAt(one, x, y), PixelAt(five, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(GradientBlur), InverseBlurPeaksBetweenTheMiddleStops) {
    GradientBlurValues v;
    v.compositing = kInverseBlur;
    GradientBlurParams p;
    p.Derive(v, 200, 20);
    PixWorld source = Stripes(200, 20), out(200, 20);
    GradientBlurRenderer(nullptr, nullptr, source, out, p, 1).Render();
    // Left of Position 1 the inverse radius is 0: untouched.
    for (int32_t x = 0; x < 50; ++x) EXPECT_EQ(PixelAt(out, x, 10), PixelAt(source, x, 10)) << x;
    EXPECT_NE(PixelAt(out, 100, 10), PixelAt(source, 100, 10));
}

TEST(KIV_SUITE(GradientBlur), WithoutBlurAlphaAHardEdgeKeepsItsShape) {
    GradientBlurValues v;
    v.blurAlpha = false;
    v.quality = kQualityFast;
    GradientBlurParams p;
    p.Derive(v, 100, 10);
    PixWorld source(100, 10), out(100, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 100; ++x)
            source.GetRow(y).row[x] = x % 10 < 5 ? PixelRGBA(kWhite, 0, 0, kWhite) : PixelRGBA(0, 0, 0, 0);
    GradientBlurRenderer(nullptr, nullptr, source, out, p, 1).Render();
    for (int32_t x = 0; x < 100; ++x) {
        EXPECT_EQ(PixelAt(out, x, 5).a, PixelAt(source, x, 5).a) << x;
        if (PixelAt(source, x, 5).a == 0) {
            EXPECT_EQ(PixelAt(out, x, 5), (Pixel{0, 0, 0, 0})) << x;
        }
    }
}

// The pixels a pass blurs, four at a time, are the plain loop's: the same
// columns in order and the same truncated radii, at the threshold, for
// radii not taken (NaN, negative, zero) and radii past the 16.16 range, on
// rows of every length up to a few vectors and a frame's width.
TEST(KIV_SUITE(GradientBlur), PixelsToBlurAreCollectedAsThePlainLoop) {
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, -0.0f, 0.001f,
                             std::nextafter(0.001f, 1.0f), 0.5f, 35.25f, 1e10f, std::numeric_limits<float>::infinity()};
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> pick(0, 2 * int(std::size(special)));
    std::uniform_real_distribution<float> any(0.0f, 40.0f);
    for (int32_t width : {0, 1, 3, 4, 5, 7, 8, 9, 13, 16, 1920}) {
        for (int round = 0; round < 20; ++round) {
            const size_t n = size_t(width);
            std::vector<float> radii(n);
            for (float& r : radii) {
                const int k = pick(rng);
                r = k < int(std::size(special)) ? special[k] : (k % 3 == 0 ? 0.0f : any(rng));
            }
            std::vector<int32_t> xs(n), rx(n), ry(n), xsPlain(n), rxPlain(n), ryPlain(n);
            const float sx = 1.15f * 65536.0f, sy = 0.85f * 65536.0f;
            const int32_t first = round % 3 == 0 ? 0 : round * 37;  // the first column of a strip
            const int32_t count =
                kivedges::CollectBlurred(radii.data(), width, sx, sy, xs.data(), rx.data(), ry.data(), first);
            const int32_t want = kivedges::CollectBlurredPlain(radii.data(), width, sx, sy, xsPlain.data(),
                                                               rxPlain.data(), ryPlain.data(), 0, 0, first);
            ASSERT_EQ(count, want) << "width " << width;
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(xs[size_t(k)], xsPlain[size_t(k)]) << "width " << width << " entry " << k;
                ASSERT_EQ(rx[size_t(k)], rxPlain[size_t(k)]) << "column " << xs[size_t(k)];
                ASSERT_EQ(ry[size_t(k)], ryPlain[size_t(k)]) << "column " << xs[size_t(k)];
            }
        }
    }
}

// The stretches of neighbouring columns a row writes straight into the
// frame end where a scan of neighbour after neighbour ends them, and rows
// of long stretches are told as the count of breaks tells them: rising
// columns with stretches of 1 .. 300 and gaps of 1 .. 40 columns, one
// stretch alone, and columns that are all apart.
TEST(KIV_SUITE(GradientBlur), StretchesOfNeighboursEndWhereTheScanEndsThem) {
    std::mt19937 rng(4343);
    for (const int32_t longest : {1, 3, 17, 300}) {
        std::uniform_int_distribution<int32_t> length(1, longest), gap(1, 40);
        for (int round = 0; round < 60; ++round) {
            std::vector<int32_t> xs;
            int32_t x = round % 5 == 0 ? 0 : gap(rng);
            const int32_t total = round % 7 == 0 ? 1 : 1 + round * 29;
            while (int32_t(xs.size()) < total) {
                for (int32_t j = length(rng); j > 0 && int32_t(xs.size()) < total; --j) xs.push_back(x++);
                x += round % 11 == 0 ? 0 : gap(rng);  // 0: one stretch on
            }
            const int32_t count = int32_t(xs.size());
            int32_t breaks = 1;
            for (int32_t k = 0; k < count; ++k) {
                int32_t e = k + 1;
                while (e < count && xs[size_t(e)] == xs[size_t(e) - 1] + 1) ++e;
                ASSERT_EQ(kivedges::StretchEnd(xs.data(), k, count), e) << "round " << round << " column " << xs[size_t(k)];
                if (k > 0 && xs[size_t(k)] != xs[size_t(k) - 1] + 1) ++breaks;
            }
            for (const int32_t want : {1, 2, 8, 64, 1000})
                ASSERT_EQ(kivedges::Stretches(xs.data(), count, want), int64_t(breaks) * want <= count)
                    << "round " << round << " longest " << want;
        }
    }
    EXPECT_FALSE(kivedges::Stretches(nullptr, 0, 64));
}

// A pass into a frame of its own (its tables' rows worked out as the bands
// go down, in column strips, the radii of rows with the same key used
// again, runs of pixels to blur sampled straight into the row) gives the
// bytes of the pass in place in bands of one row (whole tables, every
// row's radii its own): along the frame,
// aslant, radial, with a zero stop in the middle, without Blur Alpha, in the
// matte compositing, at every quality.
TEST(KIV_SUITE(GradientBlur), WindowedPassesGiveTheWholeTablesBytes) {
    const int32_t w = 1500, h = 90;
    const PixWorld source = LatticeAlphaWorld(w, h, 7, 7, 5, 3, 11);
    struct Case {
        const char* name;
        int32_t quality, geometry, compositing;
        bool blurAlpha;
        float y4;  // Position 4's height (0: along the frame)
    };
    const Case cases[] = {{"along", kQualityFast, 0, kBlur, true, 0.5f},
                          {"aslant", kQualityFast, 0, kBlur, true, 0.9f},
                          {"radial", kQualityFast, 1, kBlur, true, 0.5f},
                          {"no alpha", kQualityFast, 0, kBlur, false, 0.5f},
                          {"matte", kQualityFast, 0, kMatteBlur, true, 0.5f},
                          {"standard", kQualityStandard, 0, kBlur, true, 0.5f},
                          {"best", kQualityBest, 0, kInverseBlur, true, 0.7f}};
    for (const Case& c : cases) {
        GradientBlurValues v;
        v.quality = c.quality;
        v.geometry = c.geometry;
        v.compositing = c.compositing;
        v.blurAlpha = c.blurAlpha;
        v.blurScale = 400.0f;
        v.points[3][1] = c.y4;
        GradientBlurParams p;
        p.Derive(v, w, h);
        // The strips are there: the largest pass's window would not fit.
        const VariablePWBoxBlur largest(nullptr, source, int32_t(std::ceil(1.3f * p.maximumRadius)),
                                        int32_t(std::ceil(1.3f * p.maximumRadius)), false);
        ASSERT_GT(kivedges::WindowStrips(largest, w), 1) << c.name;
        ExpectWindowedPassesEqualOneRowBands<GradientBlurRenderer>(source, p, c.name);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Rows of the same radii (a ramp along the frame) go down four at a time in
// a window: on a frame of odd width and an odd number of rows, the bytes of
// the pass in place in bands of one row (which samples one row at a time
// from whole tables) on every kernel path, on one band and several, at
// defaults (radius 0 between the middle stops), with radii that reach the
// frame's edges, at every quality, with transparent edges, inverted.
TEST(KIV_SUITE(GradientBlur), RowsAtOnceGiveTheRowByRowBytes) {
    const int32_t w = 263, h = 41;
    const PixWorld source = LatticeAlphaWorld(w, h, 5, 3, 7, 2, 13);
    struct Case {
        const char* name;
        int32_t quality, compositing, layerEdge;
        float blurScale;
    };
    const Case cases[] = {{"defaults", kQualityStandard, kBlur, 0, 100.0f},
                          {"edges", kQualityStandard, kBlur, 0, 400.0f},
                          {"fast", kQualityFast, kBlur, 1, 250.0f},
                          {"best", kQualityBest, kInverseBlur, 0, 300.0f}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
        for (const Case& c : cases) {
            GradientBlurValues v;
            v.quality = c.quality;
            v.compositing = c.compositing;
            v.layerEdge = c.layerEdge;
            v.blurScale = c.blurScale;
            GradientBlurParams p;
            p.Derive(v, w, h);
            ASSERT_GT(p.maximumRadius, 1.0f);
            ExpectWindowedPassesEqualOneRowBands<GradientBlurRenderer>(
                source, p, std::string(c.name) + " path " + std::to_string(path));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace GradientBlurTests
KIV_END_DEPTH

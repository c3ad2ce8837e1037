// The area sampler with its summed table, and its walk of small boxes, give
// the same averages, to the bit, as the general pixel walk: boxes of every
// size up to the cap, at fractional positions, inside the picture and across
// its edges, over pixels of every alpha, in both modes and at both depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace AreaBoxSumsTests {
namespace {

// Pixels of every alpha: a quarter clear, a quarter opaque; with
// `opaqueShare` of 1000 every pixel is opaque, with 995 one in 200 is not.
PixWorld RandomWorld(std::mt19937& rng, int32_t width, int32_t height, uint32_t opaqueShare = 0) {
    PixWorld world(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t kind = rng() % 1000 < opaqueShare ? 1 : int32_t(rng() % 4);
            const Channel a = kind == 0 ? Channel(0) : kind == 1 ? Channel(kWhite) : Channel(rng() % (kWhite + 1));
            world.GetRow(y).row[x] = Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)),
                                           Channel(rng() % (kWhite + 1)), a};
        }
    return world;
}

// A sampler on world for every kernel path the machine has, each made while
// its path is the active one.
std::vector<std::pair<kivsimd::KernelPath, std::unique_ptr<AreaResample>>> SamplersOnEveryPath(const PixWorld& world,
                                                                                               bool plain) {
    std::vector<std::pair<kivsimd::KernelPath, std::unique_ptr<AreaResample>>> samplers;
    for (int32_t p = 0; p < kivsimd::kKernelPathCount; ++p) {
        const kivsimd::KernelPath path = kivsimd::KernelPath(p);
        if (!kivsimd::KernelPathAvailable(path)) continue;
        kivsimd::ScopedKernelPath scoped(path);
        samplers.emplace_back(path, std::make_unique<AreaResample>(nullptr, &world, plain));
    }
    return samplers;
}

// The row of n boxes through rows.SampleBoxes, against one.SampleBox box
// by box.
void ExpectEachBoxsAverage(const AreaResample& rows, const AreaResample& one, const float* x, const float* y,
                           const float* rx, const float* ry, int32_t n, const std::string& context) {
    std::vector<Pixel> got(size_t(std::max(n, 1)));
    rows.SampleBoxes(x, y, rx, ry, n, got.data());
    for (int32_t i = 0; i < n; ++i) {
        Pixel want{1, 2, 3, 4};
        one.SampleBox(x[i], y[i], rx[i], ry[i], want);
        ASSERT_TRUE(want.b == got[i].b && want.g == got[i].g && want.r == got[i].r && want.a == got[i].a)
            << context << " box " << i << " at " << x[i] << ", " << y[i] << " radii " << rx[i] << ", " << ry[i];
    }
}

TEST(KIV_SUITE(AreaBoxSums), SameAveragesAsPixelByPixel) {
    std::mt19937 rng(51);
    // Opaque pictures too: boxes whose inner pixels are all opaque are
    // summed by channel.
    for (const auto& [width, opaqueShare] : {std::pair<int32_t, uint32_t>{1, 0}, {5, 0}, {61, 0}, {61, 1000}, {61, 995}}) {
        const int32_t height = 37;
        PixWorld world = RandomWorld(rng, width, height, opaqueShare);
        for (const bool plain : {true, false}) {
            AreaResample pixelwise(nullptr, &world, plain);
            pixelwise.SetSmallBoxWalk(false);
            // The small-box walk of the portable path and of the vector path.
            std::unique_ptr<AreaResample> small, lanes;
            {
                kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                small = std::make_unique<AreaResample>(nullptr, &world, plain);
            }
            if (kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
                kivsimd::ScopedKernelPath vector(kivsimd::KernelPath::kAVX2);
                lanes = std::make_unique<AreaResample>(nullptr, &world, plain);
            }
            AreaResample summed(nullptr, &world, plain);
            summed.PrepareBoxSums();
            ASSERT_TRUE(summed.HasBoxSums());
            std::uniform_real_distribution<float> px(-3.0f, float(width) + 3.0f), py(-3.0f, float(height) + 3.0f),
                radius(0.0f, 9.5f);
            for (int32_t i = 0; i < 4000; ++i) {
                // Whole and half positions and radii too: boxes that start on
                // a pixel boundary.
                float x = px(rng), y = py(rng), rx = radius(rng), ry = radius(rng);
                if (i % 5 == 0) x = std::floor(x), rx = std::floor(rx);
                if (i % 7 == 0) y = std::floor(y) + 0.5f, ry = std::floor(ry) + 0.5f;
                // Small boxes more often: the renderers' usual radii.
                if (i % 3 == 0) rx *= 0.12f, ry *= 0.12f;
                Pixel a{1, 2, 3, 4}, b{5, 6, 7, 8}, c{9, 10, 11, 12};
                pixelwise.SampleBox(x, y, rx, ry, a);
                summed.SampleBox(x, y, rx, ry, b);
                small->SampleBox(x, y, rx, ry, c);
                Pixel d = c;
                if (lanes) lanes->SampleBox(x, y, rx, ry, d);
                ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a)
                    << "width " << width << " plain " << plain << " at " << x << ", " << y << " radii " << rx << ", "
                    << ry;
                ASSERT_TRUE(a.b == c.b && a.g == c.g && a.r == c.r && a.a == c.a)
                    << "small walk, width " << width << " plain " << plain << " at " << x << ", " << y << " radii "
                    << rx << ", " << ry;
                ASSERT_TRUE(a.b == d.b && a.g == d.g && a.r == d.r && a.a == d.a)
                    << "vector lanes, width " << width << " plain " << plain << " at " << x << ", " << y
                    << " radii " << rx << ", " << ry;
            }
        }
    }
}

// A row of boxes at once gives each box's SampleBox: small boxes of every
// fraction and size up to three pixels, medium ones (up to eight pixels a
// side, collected from the row and taken together), larger ones, boxes
// across the edges and outside, radii and positions that are not numbers or
// far away; opaque pictures too (their boxes' inner pixels are summed by
// channel one box at a time).
TEST(KIV_SUITE(AreaBoxSums), RowsOfBoxesGiveEachBoxsAverage) {
    std::mt19937 rng(77);
    int32_t outside = 0;
    for (const auto& [width, opaqueShare] : {std::pair<int32_t, uint32_t>{1, 0}, {5, 0}, {61, 0}, {61, 1000}, {61, 995}}) {
        const int32_t height = 29;
        PixWorld world = RandomWorld(rng, width, height, opaqueShare);
        for (const bool plain : {true, false})
            for (int32_t p = 0; p < kivsimd::kKernelPathCount; ++p) {
                const kivsimd::KernelPath path = kivsimd::KernelPath(p);
                if (!kivsimd::KernelPathAvailable(path)) continue;
                std::unique_ptr<AreaResample> rows;
                {
                    kivsimd::ScopedKernelPath scoped(path);
                    rows = std::make_unique<AreaResample>(nullptr, &world, plain);
                }
                AreaResample one(nullptr, &world, plain);
                one.SetSmallBoxWalk(false);
                std::uniform_real_distribution<float> px(-2.0f, float(width) + 2.0f), py(-2.0f, float(height) + 2.0f),
                    small(0.0f, 1.6f), medium(0.4f, 3.6f), large(0.0f, 9.0f);
                constexpr int32_t kCount = 203;
                float x[kCount], y[kCount], rx[kCount], ry[kCount];
                for (int32_t round = 0; round < 20; ++round) {
                    // Every other round a row of neighbouring boxes, as a
                    // renderer samples along a picture row.
                    const float rowX = px(rng) - 8.0f, rowY = py(rng), slope = float(round % 5) * 0.05f - 0.1f;
                    for (int32_t i = 0; i < kCount; ++i) {
                        x[i] = px(rng), y[i] = py(rng);
                        if (round % 2 == 1) x[i] = rowX + float(i % 40) * 0.45f, y[i] = rowY + float(i % 40) * slope;
                        rx[i] = i % 9 == 0 ? large(rng) : i % 3 == 1 || round % 4 == 3 ? medium(rng) : small(rng);
                        ry[i] = i % 11 == 0 ? large(rng) : i % 3 == 1 || round % 4 == 3 ? medium(rng) : small(rng);
                        if (i % 13 == 0) x[i] = std::floor(x[i]), rx[i] = 0.5f;
                        if (i % 17 == 0) ry[i] = -1.0f;
                        if (i % 19 == 0) rx[i] = std::nanf("");
                        if (i % 23 == 0) y[i] = 5.0e6f;
                        if (i % 29 == 0) x[i] = std::nanf("");
                    }
                    Pixel got[kCount];
                    rows->SampleBoxes(x, y, rx, ry, kCount, got);
                    for (int32_t i = 0; i < kCount; ++i) {
                        Pixel want{1, 2, 3, 4};
                        one.SampleBox(x[i], y[i], rx[i], ry[i], want);
                        ASSERT_TRUE(want.b == got[i].b && want.g == got[i].g && want.r == got[i].r &&
                                    want.a == got[i].a)
                            << "path " << int(path) << " width " << width << " plain " << plain << " at " << x[i]
                            << ", " << y[i] << " radii " << rx[i] << ", " << ry[i];
                        // A box answered as wholly outside samples clear.
                        if (one.BoxOutside(x[i], y[i], rx[i], ry[i])) {
                            ++outside;
                            ASSERT_TRUE(got[i].b == 0 && got[i].g == 0 && got[i].r == 0 && got[i].a == 0) << "outside at " << x[i] << ", " << y[i];
                        }
                    }
                }
            }
    }
    EXPECT_GT(outside, 0);
}

// Medium boxes of every shape from four to eight cells a side, taken a full
// step of them at a time, with their first column at every place up to the
// right edge and their rows down to the bottom one: the lanes that read a
// row of cells at once, and those near the edge that do not, on every path,
// over odd widths and pixels opaque, mixed and of every alpha.
TEST(KIV_SUITE(AreaBoxSums), MediumBoxesUpToTheEdgesGiveEachBoxsAverage) {
    std::mt19937 rng(48);
    for (const auto& [width, opaqueShare] :
         {std::pair<int32_t, uint32_t>{9, 1000}, {23, 0}, {37, 1000}, {37, 995}, {53, 0}}) {
        const int32_t height = 19;
        PixWorld world = RandomWorld(rng, width, height, opaqueShare);
        AreaResample one(nullptr, &world, true);
        one.SetSmallBoxWalk(false);
        for (const auto& [path, rows] : SamplersOnEveryPath(world, true)) {
            std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
            constexpr int32_t kCount = 160;
            float x[kCount], y[kCount], rx[kCount], ry[kCount];
            for (int32_t round = 0; round < 60; ++round) {
                // A shape a round (its spans 3 to 8 pixels), boxes ending at
                // or before the right edge and the bottom row.
                const float spanX = 3.0f + float(round % 6), spanY = 3.0f + float(round / 6 % 6);
                for (int32_t i = 0; i < kCount; ++i) {
                    rx[i] = (spanX + fraction(rng) * 0.9f) * 0.5f, ry[i] = (spanY + fraction(rng) * 0.9f) * 0.5f;
                    const float right = float(width) - float(i % 12) - fraction(rng);
                    const float bottom = i % 3 == 0 ? float(height) - fraction(rng) : fraction(rng) * float(height);
                    x[i] = std::min(right - rx[i], float(width) - rx[i] - 0.01f);
                    y[i] = std::min(std::max(bottom - ry[i], ry[i] + 0.01f), float(height) - ry[i] - 0.01f);
                }
                ExpectEachBoxsAverage(*rows, one, x, y, rx, ry, kCount,
                                      "path " + std::to_string(int(path)) + " width " + std::to_string(width));
                if (HasFatalFailure()) return;
            }
        }
    }
}

// A row longer than the sampler's runs of boxes (several runs and a tail),
// as a renderer samples along a wide picture: mostly boxes of up to two or
// three pixels a side, with medium ones scattered through every run (the
// later runs' lists of boxes left for the medium form), each box its
// SampleBox on every path, opaque pictures and pixels of every alpha.
TEST(KIV_SUITE(AreaBoxSums), LongRowsGiveEachBoxsAverage) {
    std::mt19937 rng(1311);
    for (const uint32_t opaqueShare : {1000u, 995u, 0u}) {
        const int32_t width = 317, height = 23;
        PixWorld world = RandomWorld(rng, width, height, opaqueShare);
        AreaResample one(nullptr, &world, true);
        one.SetSmallBoxWalk(false);
        for (const auto& [path, rows] : SamplersOnEveryPath(world, true)) {
            std::uniform_real_distribution<float> fraction(0.0f, 1.0f), move(-2.5f, 2.5f);
            constexpr int32_t kCount = 1301;
            std::vector<float> x(kCount), y(kCount), rx(kCount), ry(kCount);
            for (int32_t round = 0; round < 6; ++round) {
                const float rowY = 1.0f + float(round) * 3.7f;
                for (int32_t i = 0; i < kCount; ++i) {
                    x[i] = float(i % width) + 0.5f + move(rng), y[i] = rowY + 0.5f + move(rng) * 0.5f;
                    rx[i] = fraction(rng) * 0.45f, ry[i] = fraction(rng) * 0.45f;
                    // Boxes starting on a pixel boundary on both axes.
                    if (i % 37 == 5) x[i] = float(i % width) + 0.5f, y[i] = std::floor(rowY) + 0.5f, rx[i] = ry[i] = 0.5f;
                    if (i % 11 == 3) rx[i] = 0.6f + fraction(rng) * 0.6f;
                    if (i % 97 == 7) rx[i] = 1.6f + fraction(rng) * 1.5f, ry[i] = 1.6f + fraction(rng) * 1.5f;
                }
                ExpectEachBoxsAverage(*rows, one, x.data(), y.data(), rx.data(), ry.data(), kCount,
                                      "path " + std::to_string(int(path)) + " opaque share " +
                                          std::to_string(opaqueShare));
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The run of a row's boxes that are not outside the source, found by
// halving, against BoxOutside column by column: rows that move along the
// picture at steps of a pixel and less, start left of it, inside it or past
// it, lie above, across or below it, with radii capped, negative or not a
// number, and at positions far away, infinite or not a number.
TEST(KIV_SUITE(AreaBoxSums), InsideColumnsAreTheColumnsNotOutside) {
    std::mt19937 rng(7);
    const PixWorld world = RandomWorld(rng, 37, 23);
    const AreaResample area(nullptr, &world, true);
    std::uniform_real_distribution<float> start(-120.0f, 60.0f), row(-12.0f, 35.0f), radius(-1.0f, 10.0f);
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 3.9e6f, -3.9e6f, 4.0e6f, -4.1e6f};
    int32_t empty = 0, clipped = 0;
    for (int32_t round = 0; round < 4000; ++round) {
        const int32_t width = round % 7 == 0 ? 1 : 1 + int32_t(rng() % 200);
        float shift = start(rng), y = row(rng), rx = radius(rng), ry = radius(rng);
        const float step = round % 3 == 0 ? 1.0f : round % 3 == 1 ? 0.37f : 0.0f;
        if (round % 11 == 0) shift = specials[size_t(round / 11) % std::size(specials)];
        if (round % 13 == 0) y = specials[size_t(round / 13) % std::size(specials)];
        if (round % 17 == 0) rx = std::nanf("");
        if (round % 19 == 0) ry = -INFINITY;
        const auto x = [&](int32_t c) { return float(c) * step + shift; };
        int32_t first = -1, last = -1;
        area.InsideColumns(x, y, rx, ry, width, first, last);
        int32_t wantFirst = 0, wantLast = width;
        while (wantFirst < wantLast && area.BoxOutside(x(wantFirst), y, rx, ry)) ++wantFirst;
        while (wantLast > wantFirst && area.BoxOutside(x(wantLast - 1), y, rx, ry)) --wantLast;
        if (wantFirst == wantLast) wantFirst = wantLast = width;
        ASSERT_EQ(first, wantFirst) << "round " << round << " shift " << shift << " y " << y << " radii " << rx << ", " << ry;
        ASSERT_EQ(last, wantLast) << "round " << round;
        for (int32_t c = first; c < last; ++c) ASSERT_FALSE(area.BoxOutside(x(c), y, rx, ry)) << "round " << round << " at " << c;
        empty += first == last;
        clipped += first > 0 && first < last && last < width;
    }
    EXPECT_GT(empty, 100);
    EXPECT_GT(clipped, 100);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// The lanes' colour quotient (a float reciprocal put right by the
// remainder) against the integer division: sums around the points where a
// rounded quotient lands on the next whole number or just below one, at
// weights up to the largest box's.
TEST(KIV_SUITE(AreaBoxSums), LaneColourQuotientsMatchIntegerDivision) {
    std::mt19937 rng(5);
    constexpr int32_t kCount = 1 << 16;
    constexpr uint32_t kMaxWeight = (1u << 22) - 1;
    std::vector<uint32_t> sums(kCount), weights(kCount), want(kCount), got(kCount);
    for (int32_t round = 0; round < 8; ++round) {
        for (int32_t i = 0; i < kCount; ++i) {
            const uint32_t w = i < 16 ? (i < 8 ? 1u + uint32_t(i) : kMaxWeight - uint32_t(i))
                                      : 1u + rng() % (i % 3 == 0 ? 600000u : kMaxWeight);
            uint32_t s = rng() % w;
            if (i % 4 != 0) {
                // 255 s + w - 1 near q w (a whole quotient) or q w - 1.
                const uint64_t q = 1 + rng() % 255;
                const uint64_t t = i % 2 == 0 ? q * w : (q - 1) * w + 1;
                s = uint32_t(std::min<uint64_t>(w - 1, t / 255 - std::min<uint64_t>(t / 255, rng() % 3)));
            }
            if (i % 97 == 5) s = w - 1;
            sums[size_t(i)] = s, weights[size_t(i)] = w;
            want[size_t(i)] = uint32_t(std::min<uint64_t>((255 * uint64_t(s) + w - 1) / w, 255));
        }
        if (kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
            EightLaneColourQuotients(sums.data(), weights.data(), kCount, got.data());
            for (int32_t i = 0; i < kCount; ++i)
                ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "eight lanes: " << sums[size_t(i)] << " / " << weights[size_t(i)];
        }
        if (kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX512)) {
            SixteenLaneColourQuotients(sums.data(), weights.data(), kCount, got.data());
            for (int32_t i = 0; i < kCount; ++i)
                ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "sixteen lanes: " << sums[size_t(i)] << " / " << weights[size_t(i)];
        }
    }
}
#endif

// The double division of the averages against the integer one, around the
// edges where a rounded quotient could reach the next integer.
TEST(KIV_SUITE(AreaBoxSums), ExactQuotientMatchesIntegerDivision) {
    std::mt19937_64 rng(7);
    const uint64_t limit = uint64_t(1) << 53;
    for (int32_t i = 0; i < 200000; ++i) {
        const int32_t bits = 1 + int32_t(rng() % 56);
        const uint64_t d = 1 + (rng() >> (64 - std::min(bits, 40)));
        uint64_t n = rng() >> (64 - bits);
        if (i % 4 == 1) n = (n / d) * d;           // whole quotients
        if (i % 4 == 2) n = (n / d) * d + d - 1;   // just below the next one
        if (i % 16 == 3) n = limit - 1 - (rng() % 4096);
        ASSERT_EQ(ExactQuotient(n, d), n / d) << n << " / " << d;
    }
    EXPECT_EQ(ExactQuotient(limit + 1, 3), (limit + 1) / 3);
    EXPECT_EQ(ExactQuotient(~uint64_t(0), 1), ~uint64_t(0));
}

}  // namespace
}  // namespace AreaBoxSumsTests
KIV_END_DEPTH

// The bilinear sampler's row form gives each position's SampleBilinearF, to
// the bit, on every kernel path: positions inside the picture, across its
// edges, outside it, far away and not numbers, over pixels of every alpha
// and over opaque pictures (with a few pixels that are not, or none); and
// reads along lines, as a resampler's rows make them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace BilinearRowsTests {
namespace {

// The row form on every kernel path gives each position's SampleBilinearF.
void ExpectRowGivesEachRead(const WorldSampler& sampler, const std::vector<float>& xs, const std::vector<float>& ys,
                            const std::string& what) {
    const int32_t count = int32_t(xs.size());
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        std::vector<Pixel> got(xs.size());
        sampler.SampleBilinearRowF(xs.data(), ys.data(), count, got.data());
        for (int32_t i = 0; i < count; ++i) {
            const Pixel want = sampler.SampleBilinearF(xs[size_t(i)], ys[size_t(i)]);
            const Pixel g = got[size_t(i)];
            ASSERT_TRUE(g.b == want.b && g.g == want.g && g.r == want.r && g.a == want.a)
                << what << " path " << path << " at " << xs[size_t(i)] << ", " << ys[size_t(i)];
        }
    }
}

TEST(KIV_SUITE(BilinearRows), EachPositionGivesItsBilinearRead) {
    std::mt19937 rng(83);
    // Pictures of every alpha; opaque ones, whose groups of reads take the
    // opaque form; and opaque ones with a few pixels of alpha 254, 1 or 0,
    // where groups of both forms meet.
    enum { kAnyAlpha, kOpaque, kNearlyOpaque };
    for (const int alphas : {kAnyAlpha, kOpaque, kNearlyOpaque})
        for (const int32_t width : {1, 2, 9, 61})
            for (const int32_t height : {1, 3, 17}) {
                PixWorld world(width, height);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        // A quarter clear, a quarter opaque, the rest of any alpha.
                        const uint32_t kind = rng() % 4;
                        Channel a = kind == 0 ? Channel(0) : kind == 1 ? Channel(kWhite) : Channel(rng() % (kWhite + 1));
                        if (alphas == kOpaque) a = Channel(kWhite);
                        if (alphas == kNearlyOpaque) {
                            const uint32_t rare = rng() % 97;
                            a = rare == 0 ? Channel(kWhite - 1) : rare == 1 ? Channel(1) : rare == 2 ? Channel(0) : Channel(kWhite);
                        }
                        world.GetRow(y).row[x] = Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)),
                                                       Channel(rng() % (kWhite + 1)), a};
                    }
                const WorldSampler sampler(world, 0);
                constexpr int32_t kCount = 203;
                std::vector<float> xs(kCount), ys(kCount);
                std::uniform_real_distribution<float> px(-2.5f, float(width) + 2.5f), py(-2.5f, float(height) + 2.5f);
                // Later rounds keep every position's four neighbours inside (the
                // last column and row among them), where whole groups of reads
                // take the paired loads.
                std::uniform_real_distribution<float> inX(0.0f, float(width - 1)), inY(0.0f, float(height - 1));
                const bool roomInside = width > 1 && height > 1;
                for (int32_t round = 0; round < (roomInside ? 18 : 12); ++round) {
                    const bool inside = round >= 12;
                    for (int32_t i = 0; i < kCount; ++i) {
                        xs[size_t(i)] = inside ? inX(rng) : px(rng);
                        ys[size_t(i)] = inside ? inY(rng) : py(rng);
                        if (inside && i % 5 == 0) xs[size_t(i)] = std::nextafter(float(width - 1), 0.0f);
                        if (inside && i % 9 == 0) ys[size_t(i)] = std::nextafter(float(height - 1), 0.0f);
                        if (i % 7 == 0) xs[size_t(i)] = std::floor(xs[size_t(i)]);
                        if (i % 11 == 0) ys[size_t(i)] = std::floor(ys[size_t(i)]) + (inside ? 0.0f : 0.5f);
                        if (inside) continue;
                        if (i % 13 == 0) xs[size_t(i)] = std::nanf("");
                        if (i % 17 == 0) ys[size_t(i)] = 5.0e6f;
                        if (i % 19 == 0) xs[size_t(i)] = -3.9e6f;
                        if (i % 23 == 0) ys[size_t(i)] = -1.0f / 512.0f;
                    }
                    std::ostringstream what;
                    what << "alphas " << alphas << " size " << width << " x " << height;
                    ExpectRowGivesEachRead(sampler, xs, ys, what.str());
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
}

// Reads along straight lines, as a resampler's rows make them: groups whose
// rows lie within one or two of each other or further apart, or on one
// whole row (the last one among them), whose columns step forward, back or
// not at all and reach the last column, with a jump back into the picture
// here and there; rows of reads that end in a short group.
TEST(KIV_SUITE(BilinearRows), ReadsAlongLinesGiveTheirBilinearReads) {
    std::mt19937 rng(29);
    for (const bool opaque : {true, false})
        for (const int32_t width : {18, 33, 61}) {
            constexpr int32_t kHeight = 9;
            PixWorld world(width, kHeight);
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < width; ++x)
                    world.GetRow(y).row[x] =
                        Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)),
                              opaque ? Channel(kWhite) : Channel(rng() % (kWhite + 1))};
            const WorldSampler sampler(world, 0);
            constexpr int32_t kCount = 48;
            std::vector<float> xs, ys;
            const float lastX = std::nextafter(float(width - 1), 0.0f), lastY = std::nextafter(float(kHeight - 1), 0.0f);
            std::uniform_real_distribution<float> startX(0.0f, lastX), startY(0.0f, lastY);
            for (const float dx : {0.0f, 0.37f, 1.0f, 1.93f, -0.8f})
                for (const float dy : {0.0f, 0.04f, -0.07f, 0.3f})
                    for (int32_t start = 0; start < 6; ++start) {
                        // Along a row some lines lie on a whole row (the
                        // last one too, below which nothing lies), whose
                        // lower neighbours weigh nothing.
                        const bool wholeRow = dy == 0.0f && start >= 1 && start <= 3;
                        const float x0 = start == 0 ? lastX : startX(rng);
                        const float y0 = start == 3 ? float(kHeight - 1) : wholeRow ? std::floor(startY(rng)) : startY(rng);
                        // Some rows end in a group of fewer than eight or
                        // sixteen, and one has only a few reads.
                        const int32_t count = start == 5 ? 5 : kCount - (start % 2) * 3 - (start == 4 ? 8 : 0);
                        xs.resize(size_t(count));
                        ys.resize(size_t(count));
                        for (int32_t i = 0; i < count; ++i) {
                            float x = x0 + float(i) * dx, y = y0 + float(i) * dy;
                            // One line steps a whole row down and back every eight reads.
                            if (start == 2) y = std::min(y0, float(kHeight - 2)) + float((i / 8) % 2);
                            if (!(x >= 0.0f && x <= lastX)) x = std::fmod(std::fabs(x), lastX);
                            if (!wholeRow && !(y >= 0.0f && y <= lastY)) y = std::fmod(std::fabs(y), lastY);
                            xs[size_t(i)] = x;
                            ys[size_t(i)] = y;
                        }
                        std::ostringstream what;
                        what << "opaque " << opaque << " width " << width << " steps " << dx << ", " << dy;
                        ExpectRowGivesEachRead(sampler, xs, ys, what.str());
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        }
}

}  // namespace
}  // namespace BilinearRowsTests
KIV_END_DEPTH

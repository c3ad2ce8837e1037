// The bilinear sampler's row form gives each position's SampleBilinearF, to
// the bit, on every kernel path: positions inside the picture, across its
// edges, outside it, far away and not numbers, over pixels of every alpha
// and over opaque pictures (with a few pixels that are not, or none).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace BilinearRowsTests {
namespace {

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
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                        std::vector<Pixel> got(kCount);
                        sampler.SampleBilinearRowF(xs.data(), ys.data(), kCount, got.data());
                        for (int32_t i = 0; i < kCount; ++i) {
                            const Pixel want = sampler.SampleBilinearF(xs[size_t(i)], ys[size_t(i)]);
                            const Pixel g = got[size_t(i)];
                            ASSERT_TRUE(g.b == want.b && g.g == want.g && g.r == want.r && g.a == want.a)
                                << "alphas " << alphas << " path " << path << " size " << width << " x " << height
                                << " at " << xs[size_t(i)] << ", " << ys[size_t(i)];
                        }
                    }
                }
            }
}

}  // namespace
}  // namespace BilinearRowsTests
KIV_END_DEPTH

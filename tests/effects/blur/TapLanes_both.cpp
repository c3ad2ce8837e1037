// The line blurs' taps on vector lanes (TapLanes) give the bytes of the
// plain tap loops: each renderer on every kernel path this processor runs
// against the portable path (the loops of SampleTap and TapSums, pixel by
// pixel), on random pictures (clear, opaque and partly clear pixels, flat
// runs) and random settings, odd sizes (the lanes' tails, areas of one or two
// pixels), one band and many, premultiplied and straight sums, at both
// depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/DirectionalBlur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/TapLanes.h"
#include "effects/blur/ZoomBlur.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "platform/KernelPath.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"

namespace TapLanesTests {
namespace {

using kivsimd::KernelPath;

// Pixels of every kind: a quarter clear (with colour left in the channels),
// a quarter opaque, the rest any alpha; runs of one pixel repeated.  Or an
// opaque picture.
PixWorld RandomPicture(std::mt19937& rng, int32_t width, int32_t height, bool opaque) {
    PixWorld w(width, height);
    const auto level = [&] { return Channel(rng() % (uint32_t(kWhite) + 1)); };
    Pixel last{0, 0, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) {
            if (rng() % 5 != 0) {
                const uint32_t kind = rng() % 4;
                last = Pixel{level(), level(), level(), kind == 0 ? Channel(0) : kind == 1 ? Channel(kWhite) : level()};
                if (!kIs16Bit && kind > 1 && rng() % 2) {
                    // Colours no brighter than alpha, as premultiplied sources are.
                    last.b = Channel(last.b % (last.a + 1));
                    last.g = Channel(last.g % (last.a + 1));
                    last.r = Channel(last.r % (last.a + 1));
                }
            }
            row[x] = last;
            if (opaque) row[x].a = Channel(kWhite);
        }
    }
    return w;
}

// A second buffer of the source's size holding other pixels, for the
// renderers that copy the source into it themselves.
PixWorld StaleScratch(const PixWorld& like) {
    PixWorld scratch(like.GetWidth(), like.GetHeight());
    for (int32_t y = 0; y < scratch.GetHeight(); ++y)
        for (int32_t x = 0; x < scratch.GetWidth(); ++x)
            scratch.GetRow(y).row[x] = Pixel{Channel(x * 7 + y), Channel(kWhite - y), Channel(x), Channel((x + y) % 3 ? kWhite / 2 : 0)};
    return scratch;
}

bool SameWorlds(const PixWorld& a, const PixWorld& b, std::string& where) {
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const Pixel* p = a.GetRow(y).row;
        const Pixel* q = b.GetRow(y).row;
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (p[x].b != q[x].b || p[x].g != q[x].g || p[x].r != q[x].r || p[x].a != q[x].a) {
                where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                return false;
            }
    }
    return true;
}

const int32_t kSizes[][2] = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {3, 5}, {7, 4}, {8, 3}, {9, 9},
                             {16, 2}, {17, 13}, {23, 31}, {33, 8}, {61, 17}, {64, 40}};

// Renders `render` (source copy in, destination out) on the portable path
// and on every other available path, one band and many, and compares.
void ExpectEveryPathAlike(const std::function<void(Host*, PixWorld&, PixWorld&, std::mt19937&)>& render,
                          uint32_t seed, int32_t cases) {
    std::mt19937 rng(seed);
    for (int32_t c = 0; c < cases; ++c) {
        const int32_t* size = kSizes[size_t(c) % (sizeof(kSizes) / sizeof(kSizes[0]))];
        const int32_t width = size[0], height = size[1];
        const PixWorld picture = RandomPicture(rng, width, height, c % 3 == 2);
        const uint32_t settings = rng();
        const auto run = [&](KernelPath path, int32_t processors) {
            kivsimd::ScopedKernelPath scoped(path);
            SetProcessorCountOverride(processors);
            FixedTestHost host(processors > 1);
            PixWorld in(width, height), out(width, height);
            in.CopyFrom(picture);
            std::mt19937 settingsRng(settings);
            render(&host, in, out, settingsRng);
            SetProcessorCountOverride(0);
            return out;
        };
        const PixWorld want = run(KernelPath::kPortable, 1);
        for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
            {
                kivsimd::ScopedKernelPath scoped{KernelPath(path)};
                const WorldSampler sampler(picture, 0);
                // The lanes take every area of 2 x 2 pixels or more at 8 bits.
                EXPECT_EQ(kivblur::TapLanesFit(sampler, width, height), !kIs16Bit && width >= 2 && height >= 2);
            }
            for (const int32_t processors : {1, 5}) {
                const PixWorld got = run(KernelPath(path), processors);
                std::string where;
                ASSERT_TRUE(SameWorlds(got, want, where))
                    << kivsimd::KernelPathName(KernelPath(path)) << " case " << c << " " << width << "x" << height
                    << " processors " << processors << ": " << where;
            }
        }
    }
}

#if KIV_HAVE_AVX2_PATH
// Every colour against every alpha, eight at a time: the tap's round trip
// (divided back through the table, premultiplied again) and the finish's
// division give the table's values.
KIV_TARGET_AVX2 void CheckLaneDivisions() {
    using namespace kivblur::tap_lanes_detail;
    for (int32_t d = 0; d <= 255; ++d) {
        const __m256 df = _mm256_set1_ps(float(d));
        const __m256 k = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_max_ps(df, _mm256_set1_ps(1.0f)));
        const __m256i di = _mm256_set1_epi32(std::max(d, 1));
        for (int32_t c0 = 0; c0 <= 300; c0 += 8) {
            alignas(32) float back[8];
            alignas(32) int32_t divided[8];
            const __m256i c = _mm256_add_epi32(_mm256_set1_epi32(c0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_store_ps(back, DividedAndPremultiplied(_mm256_cvtepi32_ps(c), k, _mm256_mul_ps(k, _mm256_set1_ps(0.5f))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(divided), DivideLevel(_mm256_min_epi32(c, _mm256_set1_epi32(255)), di, k));
            for (int32_t i = 0; i < 8; ++i) {
                const int32_t v = c0 + i;
                if (v <= d) {
                    const int32_t want = pixel_detail::MulWhiteRounded(gDivisionTable[size_t((v << 8) | d)], d);
                    ASSERT_EQ(back[i], float(want)) << "colour " << v << " alpha " << d;
                }
                if (d > 0) {
                    ASSERT_EQ(divided[i], gDivisionTable[size_t((std::min(v, 255) << 8) | d)]) << "colour " << v << " alpha " << d;
                }
            }
        }
    }
}

KIV_BEGIN_AVX512_CODE
// The same round trip on AVX-512 masks, with the factor the taps raise.
void CheckMaskedRoundTrip() {
    using namespace kivblur::tap_lanes_detail;
    for (int32_t d = 0; d <= 255; ++d) {
        const __m256 k = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_set1_ps(float(std::max(d, 1))));
        for (int32_t c0 = 0; c0 <= d; c0 += 8) {
            alignas(32) float back[8];
            const __m256i c = _mm256_add_epi32(_mm256_set1_epi32(c0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_store_ps(back, DividedAndPremultipliedMasked(_mm256_cvtepi32_ps(c), RaisedFactor(k),
                                                                _mm256_mul_ps(k, _mm256_set1_ps(0.5f))));
            for (int32_t i = 0; i < 8 && c0 + i <= d; ++i) {
                const int32_t v = c0 + i;
                const int32_t want = pixel_detail::MulWhiteRounded(gDivisionTable[size_t((v << 8) | d)], d);
                ASSERT_EQ(back[i], float(want)) << "colour " << v << " alpha " << d;
            }
        }
    }
}
KIV_END_TARGET_CODE
#endif

TEST(KIV_SUITE(TapLanes), RoundTripAndDivisionMatchTheTableForEveryColourAndAlpha) {
#if KIV_HAVE_AVX2_PATH
    if (kIs16Bit || !kivsimd::KernelPathAvailable(KernelPath::kAVX2)) GTEST_SKIP() << "no 8-bit AVX2 lanes here";
    CheckLaneDivisions();
    if (kivsimd::KernelPathAvailable(KernelPath::kAVX512)) CheckMaskedRoundTrip();
#else
    GTEST_SKIP() << "no AVX2 lanes on this processor";
#endif
}

float Uniform(std::mt19937& rng, float low, float high) {
    return low + (high - low) * float(rng() % 100001) / 100000.0f;
}

TEST(KIV_SUITE(TapLanes), ZoomBlurGivesThePlainTapsBytes) {
    using namespace ZoomBlurFilterNS;
    ExpectEveryPathAlike(
        [](Host* host, PixWorld& in, PixWorld& out, std::mt19937& rng) {
            ZoomBlurInputs inputs;
            inputs.kind = rng() % 2 ? kKindSmear : kKindBlur;
            inputs.zoom = rng() % 4 == 0 ? Uniform(rng, -5.0f, 5.0f) : Uniform(rng, -300.0f, 300.0f);
            inputs.falloff = rng() % 5 == 0 ? float(rng() % 2) * 100.0f : Uniform(rng, 0.0f, 100.0f);
            inputs.centerX = Uniform(rng, -0.5f, 1.5f);
            inputs.centerY = Uniform(rng, -0.5f, 1.5f);
            // Light mode: straight sums, a strength and the colorize weights.
            const bool light = rng() % 3 == 0;
            inputs.strength = light ? Uniform(rng, 0.3f, 2.0f) : 1.0f;
            inputs.strengthX4 = light && rng() % 2;
            inputs.colorize = light ? int32_t(rng() % 2) : 0;
            ZoomBlurParams params;
            ZoomBlurRenderer renderer(host, inputs, params);
            if (rng() % 3 == 0) {  // a downsampled buffer
                params.xScaleInverse = Uniform(rng, 0.5f, 3.0f);
                params.yScaleInverse = Uniform(rng, 0.5f, 3.0f);
            }
            const float limit = Uniform(rng, 0.5f, 4.0f);
            // Half the cases copy the source into a second buffer of their own.
            if (rng() % 2) {
                PixWorld scratch = StaleScratch(in);
                renderer.Render(in, scratch, out, !light, light, limit);
            } else {
                renderer.Render(in, out, !light, light, limit);
            }
        },
        401, 70);
}

// Frames of one size one after another, as a render's frames come, each
// with the plain taps' bytes: the columns a frame cuts for the lanes are its
// own, whatever the frame before left (the same passes at another centre,
// other passes, a frame of another size, a frame that cuts none).
TEST(KIV_SUITE(TapLanes), ZoomBlurFramesInTurnGiveThePlainTapsBytes) {
    using namespace ZoomBlurFilterNS;
    struct Frame {
        float zoom, centerX, centerY;
        int32_t width, height;
    };
    const Frame frames[] = {{120.0f, 0.3f, 0.6f, 61, 47},  {120.0f, 0.8f, 0.2f, 61, 47}, {35.0f, 0.5f, 0.5f, 61, 47},
                            {120.0f, -0.2f, 0.9f, 61, 47}, {120.0f, 0.3f, 0.6f, 40, 47}, {0.0f, 0.5f, 0.5f, 61, 47},
                            {-90.0f, 0.6f, 0.4f, 61, 47},  {-90.0f, 0.1f, 0.7f, 61, 47}};
    std::mt19937 rng(403);
    const PixWorld picture = RandomPicture(rng, 61, 47, false);
    const auto render = [&](const Frame& f, KernelPath path, int32_t processors) {
        kivsimd::ScopedKernelPath scoped(path);
        SetProcessorCountOverride(processors);
        FixedTestHost host(processors > 1);
        PixWorld in(f.width, f.height), scratch(f.width, f.height), out(f.width, f.height);
        for (int32_t y = 0; y < f.height; ++y)
            std::copy(picture.GetRow(y).row, picture.GetRow(y).row + f.width, in.GetRow(y).row);
        ZoomBlurInputs inputs;
        inputs.zoom = f.zoom;
        inputs.centerX = f.centerX;
        inputs.centerY = f.centerY;
        ZoomBlurParams params;
        ZoomBlurRenderer(&host, inputs, params).Render(in, scratch, out, true, false, 1.0f);
        SetProcessorCountOverride(0);
        return out;
    };
    std::vector<PixWorld> want;
    for (const Frame& f : frames) want.push_back(render(f, KernelPath::kPortable, 1));
    for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        for (const int32_t processors : {1, 5})
            for (size_t i = 0; i < std::size(frames); ++i) {
                std::string where;
                ASSERT_TRUE(SameWorlds(render(frames[i], KernelPath(path), processors), want[i], where))
                    << kivsimd::KernelPathName(KernelPath(path)) << " frame " << i << " processors " << processors
                    << ": " << where;
            }
    }
}

TEST(KIV_SUITE(TapLanes), DirectionalBlurGivesThePlainTapsBytes) {
    using namespace DirectionalBlurFilterNS;
    ExpectEveryPathAlike(
        [](Host* host, PixWorld& in, PixWorld& out, std::mt19937& rng) {
            DirectionalBlurInputs inputs;
            inputs.kind = rng() % 2 ? kKindSmear : kKindBlur;
            inputs.directionDegrees = rng() % 4 == 0 ? float(rng() % 8) * 45.0f : Uniform(rng, -360.0f, 360.0f);
            inputs.length = rng() % 4 == 0 ? Uniform(rng, 0.0f, 3.0f) : Uniform(rng, 0.0f, 120.0f);
            inputs.falloff = Uniform(rng, 0.0f, 100.0f);
            DirectionalBlurParams params;
            DirectionalBlurRenderer renderer(host, inputs, params);
            if (rng() % 3 == 0) {  // a downsampled buffer
                params.scaleX = Uniform(rng, 0.3f, 2.0f);
                params.scaleY = Uniform(rng, 0.3f, 2.0f);
            }
            if (rng() % 2) {
                PixWorld scratch = StaleScratch(in);
                renderer.Render(in, scratch, out);
            } else {
                renderer.Render(in, out);
            }
        },
        402, 70);
}

TEST(KIV_SUITE(TapLanes), SpiralBlursGiveThePlainTapsBytes) {
    using namespace kivblur;
    ExpectEveryPathAlike(
        [](Host* host, PixWorld& in, PixWorld& out, std::mt19937& rng) {
            SpiralBlurInputs inputs;
            inputs.kind = int32_t(rng() % 2);
            inputs.spinDegrees = rng() % 4 == 0 ? 0.0f : Uniform(rng, -200.0f, 200.0f);
            inputs.zoom = rng() % 4 == 0 ? 0.0f : Uniform(rng, -150.0f, 150.0f);
            inputs.centerX = Uniform(rng, -0.5f, 1.5f);
            inputs.centerY = Uniform(rng, -0.5f, 1.5f);
            inputs.falloff = Uniform(rng, 0.0f, 100.0f);
            // Spin, Spiral, Whirl and Tornado: premultiplied and straight sums.
            const int32_t variant = int32_t(rng() % 4);
            inputs.strength = variant >= kSpiralWhirl ? Uniform(rng, 0.3f, 2.0f) : 1.0f;
            inputs.strengthX4 = variant >= kSpiralWhirl && rng() % 2;
            SpiralBlurParams params;
            SpiralBlurRenderer renderer(host, inputs, params);
            if (rng() % 3 == 0) {  // a downsampled buffer
                params.xScaleInverse = Uniform(rng, 0.5f, 3.0f);
                params.yScaleInverse = Uniform(rng, 0.5f, 3.0f);
            }
            renderer.Render(in, out, variant, Uniform(rng, 0.5f, 4.0f));
        },
        403, 90);
}

}  // namespace
}  // namespace TapLanesTests

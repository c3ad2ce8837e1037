// Pixel-world box and triangle blurs at this build's depth: kernel values,
// premultiplied averaging, the opaque path, edges, banding and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "platform/KernelPath.h"

namespace PixWorldBlurTests {
namespace {

using blurtest::Progress;
using blurtest::TestHost;
using worldtest::At;
using worldtest::Px8;

// Parameterised suites are named by KIV_SUITE, a macro: this expands it
// before the instantiation pastes it into its own names.
#define KIV_BLUR_INSTANTIATE(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)

// A level of this depth from an 8-bit one.
Channel L8(int v) { return FromChannel8(uint8_t(v)); }

using blurtest::WithAndWithoutPoolOnEveryPath;

// One opaque black row with red = white at x = at; blurred horizontally.
template <class Blur>
std::vector<int> RedImpulse(int width, int at, float radius) {
    PixWorld src(width, 1), dst(width, 1);
    worldtest::Paint(src, [&](int x, int) { return Pixel{0, 0, Channel(x == at ? kWhite : 0), Channel(kWhite)}; });
    Blur blur(nullptr, &dst, &src, nullptr, kBlurAlphaAuto, true);
    blur.Blur(radius, 0.0f, true, false);
    std::vector<int> red;
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(At(dst, x, 0).a, kWhite);
        red.push_back(At(dst, x, 0).r);
    }
    return red;
}

TEST(KIV_SUITE(PixWorldBlur), KernelValues) {
    if constexpr (!kIs16Bit) {
        // Box 1.5: 0.5, 1, 1, 1, 0.5 over 4; triangle 2: 1, 2, 3, 2, 1 over 9;
        // triangle 0.5: the source plus half the difference to 1, 2, 1.
        EXPECT_EQ(RedImpulse<PixWorldBoxBlur>(9, 4, 1.5f), (std::vector<int>{0, 0, 32, 64, 64, 64, 32, 0, 0}));
        EXPECT_EQ(RedImpulse<PixWorldTriangleBlur>(9, 4, 2.0f), (std::vector<int>{0, 0, 28, 57, 85, 57, 28, 0, 0}));
        EXPECT_EQ(RedImpulse<PixWorldTriangleBlur>(7, 3, 0.5f), (std::vector<int>{0, 0, 32, 191, 32, 0, 0}));
    } else {
        // The same weights at 16 bits: 0x8000 / 4 = 8192, 0x8000 / 9 = 3641.
        EXPECT_EQ(RedImpulse<PixWorldBoxBlur>(9, 4, 1.5f),
                  (std::vector<int>{0, 0, 4096, 8192, 8192, 8192, 4096, 0, 0}));
        EXPECT_EQ(RedImpulse<PixWorldTriangleBlur>(9, 4, 2.0f),
                  (std::vector<int>{0, 0, 3641, 7282, 10923, 7282, 3641, 0, 0}));
    }
}

// Box r = 2 is a plain 5-tap mean per pass (rounded after each pass), and a
// fully opaque source stays opaque.
TEST(KIV_SUITE(PixWorldBlur), WholeRadiusBoxIsTheMeanOfFive) {
    const int w = 11, h = 9;
    PixWorld src(w, h), dst(w, h);
    blurtest::PaintRandom(src, 21, true);
    for (const bool mirror : {false, true}) {
        PixWorldBoxBlur blur(nullptr, &dst, &src, nullptr, kBlurAlphaAuto, mirror);
        EXPECT_EQ(blur.GetAlphaMode(), kBlurAlphaOpaque);
        blur.Blur(2.0f, 2.0f, true, false);
        auto map = [&](int i, int n) {
            if (!mirror) return std::clamp(i, 0, n - 1);
            const int p = n - 1, m = ((i % (2 * p)) + 2 * p) % (2 * p);
            return m > p ? 2 * p - m : m;
        };
        auto channel = [](const Pixel& p, int c) { return c == 0 ? p.b : c == 1 ? p.g : p.r; };
        for (int c = 0; c < 3; ++c) {
            std::vector<int> pass(size_t(w * h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int s = 0;
                    for (int k = -2; k <= 2; ++k) s += channel(At(src, map(x + k, w), y), c);
                    pass[size_t(y * w + x)] = int(std::floor(s / 5.0 + 0.5));
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int s = 0;
                    for (int k = -2; k <= 2; ++k) s += pass[size_t(map(y + k, h) * w + x)];
                    ASSERT_EQ(channel(At(dst, x, y), c), int(std::floor(s / 5.0 + 0.5)))
                        << "x " << x << " y " << y << " mirror " << mirror;
                    ASSERT_EQ(At(dst, x, y).a, kWhite);
                }
        }
    }
}

TEST(KIV_SUITE(PixWorldBlur), OpaqueSourceStaysOpaqueOnEveryPath) {
    PixWorld src(40, 25), dst(40, 25);
    blurtest::PaintRandom(src, 4, true);
    struct Case {
        bool triangle;
        float radius;
        bool forceFloat;
    };
    for (const Case& c : {Case{false, 0.3f, false}, Case{false, 1000.3f, false}, Case{false, 7.7f, true},
                          Case{true, 180.7f, false}, Case{true, 0.4f, false}, Case{true, 3.3f, true}}) {
        std::unique_ptr<PixWorldBlur> blur;
        if (c.triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &dst, &src, nullptr, 0, true);
        else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &dst, &src, nullptr, 0, true);
        blur->Blur(c.radius, c.radius, true, c.forceFloat);
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(At(dst, x, y).a, kWhite) << "radius " << c.radius;
    }
}

TEST(KIV_SUITE(PixWorldBlur), ColourIsAveragedPremultiplied) {
    // An opaque red pixel between transparent green ones: the green never
    // shows, alpha spreads, and pixels whose alpha averages to 0 are clear.
    PixWorld src(7, 1), dst(7, 1);
    worldtest::Paint(src, [](int x, int) { return x == 3 ? Px8(0, 0, 255, 255) : Px8(0, 255, 0, 0); });
    for (const bool forceFloat : {false, true}) {
        PixWorldBoxBlur blur(nullptr, &dst, &src, nullptr, kBlurAlphaAuto, true);
        EXPECT_EQ(blur.GetAlphaMode(), kBlurAlphaPremultiplied);
        blur.Blur(1.0f, 0.0f, true, forceFloat);
        for (int x : {2, 3, 4}) {
            EXPECT_EQ(At(dst, x, 0).r, kWhite) << x;
            EXPECT_EQ(At(dst, x, 0).g, 0) << x;
            EXPECT_NEAR(At(dst, x, 0).a, kWhite / 3.0, 1.0) << x;
        }
        if constexpr (!kIs16Bit) {
            EXPECT_EQ(At(dst, 2, 0).a, 85);
        }
        for (int x : {0, 1, 5, 6}) EXPECT_TRUE(worldtest::Same(At(dst, x, 0), Pixel{0, 0, 0, 0})) << x;
    }
}

TEST(KIV_SUITE(PixWorldBlur), SmallRadiiCopyAndAlphaCanBeKept) {
    PixWorld src(6, 5), dst(6, 5), blurred(6, 5);
    blurtest::PaintRandom(src, 8, false);
    PixWorldTriangleBlur(nullptr, &dst, &src, nullptr, 0, true).Blur(0.04f, 0.0f, true, false);
    EXPECT_TRUE(blurtest::SameWorlds(dst, src));
    PixWorldTriangleBlur(nullptr, &blurred, &src, nullptr, 0, true).Blur(2.0f, 1.0f, false, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(At(blurred, x, y).a, At(src, x, y).a);
}

TEST(KIV_SUITE(PixWorldBlur), EdgeModes) {
    // Row 0..9: a window reaching index -2 reads pixel 2 when mirrored and
    // pixel 0 when replicated; index 11 reads pixel 7 or pixel 9.
    PixWorld src(10, 1), dst(10, 1);
    const int levels[10] = {0, 10, 200, 30, 40, 50, 60, 240, 80, 90};
    worldtest::Paint(src, [&](int x, int) { return Px8(levels[x], 0, 0, 255); });
    auto mean = [](int a, int b, int c, int d, int e) { return int(std::floor((a + b + c + d + e) / 5.0 + 0.5)); };
    for (const bool mirror : {true, false}) {
        PixWorldBoxBlur(nullptr, &dst, &src, nullptr, 0, mirror).Blur(2.0f, 0.0f, true, false);
        if constexpr (!kIs16Bit) {
            EXPECT_EQ(At(dst, 0, 0).b, mirror ? mean(200, 10, 0, 10, 200) : mean(0, 0, 0, 10, 200));
            EXPECT_EQ(At(dst, 9, 0).b, mirror ? mean(240, 80, 90, 80, 240) : mean(240, 80, 90, 90, 90));
        } else {
            EXPECT_GT(At(dst, 0, 0).b, mirror ? L8(80) : L8(40));
        }
    }
}

TEST(KIV_SUITE(PixWorldBlur), VariantByRadius) {
    PixWorld src(4, 4), dst(4, 4);
    blurtest::PaintRandom(src, 2, false);
    PixWorldBoxBlur box(nullptr, &dst, &src, nullptr, 0, true);
    PixWorldTriangleBlur tri(nullptr, &dst, &src, nullptr, 0, true);
    using V = PixWorldBlur::Variant;
    EXPECT_EQ(box.ChooseVariant(1000.0f), V::kPremultiplied);
    EXPECT_EQ(box.ChooseVariant(1000.5f), V::kFloat);
    EXPECT_EQ(tri.ChooseVariant(180.0f), V::kPremultiplied);
    EXPECT_EQ(tri.ChooseVariant(180.5f), V::kFloat);
    PixWorld opaque(4, 4);
    blurtest::PaintRandom(opaque, 2, true);
    EXPECT_EQ(PixWorldBoxBlur(nullptr, &dst, &opaque, nullptr, 0, true).ChooseVariant(3.0f), V::kOpaque);
}

// Bands on the pool give exactly the single-threaded picture: odd sizes, a
// bottom-up destination, every routine and both edge modes.
TEST(KIV_SUITE(PixWorldBlur), BandsGiveTheSameResultAsOneThread) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    SetProcessorCountOverride(7);
    TestHost pooled(true);
    const int w = 37, h = 29;
    for (const bool opaque : {false, true})
        for (const bool mirror : {false, true})
            for (const bool triangle : {false, true})
                for (const bool forceFloat : {false, true})
                    for (const float r : {0.7f, 4.0f, 9.6f}) {
                        PixWorld src(w, h), one(w, h), banded(w, h);
                        banded.SetBottomUp(true);
                        blurtest::PaintRandom(src, uint32_t(r * 10) + 3, opaque);
                        auto run = [&](XGWorld& out, Host* host) {
                            std::unique_ptr<PixWorldBlur> blur;
                            if (triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &out, &src, host, 0, mirror);
                            else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &out, &src, host, 0, mirror);
                            EXPECT_EQ(blur->IsMultiProcess(), host != nullptr);
                            blur->Blur(r, r * 1.3f, true, forceFloat);
                        };
                        run(one, nullptr);
                        run(banded, &pooled);
                        ASSERT_TRUE(blurtest::SameWorlds(one, banded))
                            << "opaque " << opaque << " mirror " << mirror << " triangle " << triangle << " float "
                            << forceFloat << " r " << r;
                    }
    SetProcessorCountOverride(0);
}

TEST(KIV_SUITE(PixWorldBlur), InPlaceEqualsSeparateDestination) {
    for (const bool blurAlpha : {true, false}) {
        PixWorld src(23, 21), same(23, 21), out(23, 21);
        blurtest::PaintRandom(src, 9, false);
        same.CopyFrom(src);
        PixWorldTriangleBlur(nullptr, &out, &src, nullptr, 0, true).Blur(3.5f, 2.0f, blurAlpha, false);
        PixWorldTriangleBlur(nullptr, &same, &same, nullptr, 0, true).Blur(3.5f, 2.0f, blurAlpha, false);
        EXPECT_TRUE(blurtest::SameWorlds(out, same)) << "blurAlpha " << blurAlpha;
    }
}

// The automatic alpha mode tests the source in bands on the pool: one pixel
// short of white anywhere (first row, a band boundary, the last pixel) makes
// the blur premultiplied, on one thread and on several.
TEST(KIV_SUITE(PixWorldBlur), AutoModeFindsOnePixelShortOfWhiteInAnyBand) {
    TestHost pooled(true);
    const int w = 97, h = 301;
    const struct {
        int x, y;
    } spots[] = {{-1, -1}, {0, 0}, {50, 150}, {96, 299}, {96, 300}};
    for (const int32_t processors : {1, 3, 8})
        for (const auto spot : spots) {
            SetProcessorCountOverride(processors);
            PixWorld src(w, h), dst(w, h);
            blurtest::PaintRandom(src, 21, true);
            if (spot.x >= 0) src.GetRow(spot.y).row[spot.x].a = Channel(kWhite - 1);
            PixWorldBoxBlur blur(nullptr, &dst, &src, processors == 1 ? nullptr : &pooled, 0, true);
            SetProcessorCountOverride(0);
            EXPECT_EQ(blur.GetAlphaMode(), spot.x < 0 ? kBlurAlphaOpaque : kBlurAlphaPremultiplied)
                << "processors " << processors << " at " << spot.x << "," << spot.y;
        }
}

// Alpha tested as the passes read the source: the same bytes, mode and
// LeftOpaque as the automatic mode's test beforehand, wherever the first
// pixel short of white lies (first row, a band boundary, the last pixel, or
// none), whether the passes run at once (the test rides on them and starts
// again premultiplied) or not (one direction copied, floating point, in
// place: the whole source tested first), on one thread and in bands, for
// alpha last and first.
TEST(KIV_SUITE(PixWorldBlur), AlphaTestedInThePassesEqualsTheAutomaticMode) {
    TestHost pooled(true);
    const int w = 97, h = 301;
    const struct {
        int x, y;
    } spots[] = {{-1, -1}, {3, 0}, {50, 150}, {40, 76}, {96, 299}, {96, 300}};
    struct Radii {
        float rx, ry;
        bool forceFloat;
    };
    const Radii radii[] = {{3.5f, 2.0f, false}, {2.6f, 2.6f, false}, {0.0f, 3.0f, false}, {3.0f, 3.0f, true}};
    for (const int32_t processors : {1, 3, 8})
        for (const auto spot : spots)
            for (const Radii& r : radii)
                for (const bool triangle : {true, false})
                    for (const bool inPlace : {false, true})
                        for (const bool alphaFirst : {false, true}) {
                            XIImageNative images[4] = {{kWorldBitDepth, w, h}, {kWorldBitDepth, w, h},
                                                       {kWorldBitDepth, w, h}, {kWorldBitDepth, w, h}};
                            if (alphaFirst)
                                for (XIImageNative& image : images) image.SetColorSpace(kColorSpaceARGB);
                            XGWorld src(static_cast<XIImage*>(&images[0])), reference(static_cast<XIImage*>(&images[1])),
                                out(static_cast<XIImage*>(&images[2])), copy(static_cast<XIImage*>(&images[3]));
                            blurtest::PaintRandom(src, 23, true);
                            if (alphaFirst)
                                for (int y = 0; y < h; ++y)
                                    for (int x = 0; x < w; ++x) src.GetRow(y).row[x].b = Channel(kWhite);
                            if (spot.x >= 0) {
                                Pixel& p = src.GetRow(spot.y).row[spot.x];
                                (alphaFirst ? p.b : p.a) = Channel(kWhite - 1);
                            }
                            const auto make = [&](XGWorld& dst, XGWorld& from, int32_t mode) -> std::unique_ptr<PixWorldBlur> {
                                Host* host = processors == 1 ? nullptr : &pooled;
                                if (triangle) return std::make_unique<PixWorldTriangleBlur>(nullptr, &dst, &from, host, mode, true);
                                return std::make_unique<PixWorldBoxBlur>(nullptr, &dst, &from, host, mode, true);
                            };
                            SetProcessorCountOverride(processors);
                            copy.CopyFrom(src);
                            auto expected = make(reference, src, kBlurAlphaAuto);
                            expected->Blur(r.rx, r.ry, true, r.forceFloat);
                            XGWorld& dst = inPlace ? static_cast<XGWorld&>(copy) : out;
                            auto tested = make(dst, copy, kBlurAlphaAutoInPasses);
                            tested->Blur(r.rx, r.ry, true, r.forceFloat);
                            SetProcessorCountOverride(0);
                            const std::string where = "processors " + std::to_string(processors) + " spot " +
                                                      std::to_string(spot.x) + "," + std::to_string(spot.y) +
                                                      " radii " + std::to_string(r.rx) + "/" + std::to_string(r.ry) +
                                                      (r.forceFloat ? " float" : "") + (triangle ? " triangle" : " box") +
                                                      (inPlace ? " in place" : "") + (alphaFirst ? " ARGB" : "");
                            ASSERT_TRUE(blurtest::SameWorlds(dst, reference)) << where;
                            EXPECT_EQ(tested->GetAlphaMode(), expected->GetAlphaMode()) << where;
                            EXPECT_EQ(tested->GetAlphaMode(), spot.x < 0 ? kBlurAlphaOpaque : kBlurAlphaPremultiplied)
                                << where;
                            EXPECT_EQ(tested->LeftOpaque(), expected->LeftOpaque()) << where;
                        }
}

// A blur that found its source opaque leaves every destination alpha white,
// whatever its routine (fixed or floating point, radii below 1 and copied
// directions, alpha kept), and says so; a blur that did not find it, or does
// not cover the whole destination, does not.
TEST(KIV_SUITE(PixWorldBlur), LeftOpaqueOnlyWhereTheDestinationIsOpaque) {
    struct Case {
        float rx, ry;
        bool forceFloat, blurAlpha;
    };
    const Case cases[] = {{3.5f, 2.0f, false, true}, {0.4f, 0.7f, false, true}, {0.0f, 6.0f, false, true},
                          {0.0f, 0.0f, false, true}, {4.0f, 4.0f, true, true},  {2.5f, 1.5f, false, false}};
    for (const Case& c : cases)
        for (const bool triangle : {true, false})
            for (const bool inPlace : {false, true}) {
                PixWorld src(31, 27), out(31, 27);
                blurtest::PaintRandom(src, 5, true);
                XGWorld& dst = inPlace ? static_cast<XGWorld&>(src) : out;
                std::unique_ptr<PixWorldBlur> blur;
                if (triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &dst, &src, nullptr, 0, true);
                else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &dst, &src, nullptr, 0, true);
                EXPECT_FALSE(blur->LeftOpaque()) << "before any blur";
                blur->Blur(c.rx, c.ry, c.blurAlpha, c.forceFloat);
                EXPECT_TRUE(blur->LeftOpaque()) << c.rx << "/" << c.ry << " triangle " << triangle;
                EXPECT_TRUE(dst.IsOpaque()) << c.rx << "/" << c.ry << " triangle " << triangle;
            }
    PixWorld clear(31, 27), out(31, 27), wide(40, 27);
    blurtest::PaintRandom(clear, 6, false);
    PixWorldTriangleBlur found(nullptr, &out, &clear, nullptr, 0, true);
    found.Blur(3.0f, 3.0f, true, false);
    EXPECT_FALSE(found.LeftOpaque()) << "a source with transparency";
    PixWorldTriangleBlur told(nullptr, &out, &clear, nullptr, kBlurAlphaOpaque, true);
    told.Blur(0.0f, 0.0f, false, false);
    EXPECT_FALSE(told.LeftOpaque()) << "the opaque mode asked for, alpha kept";
    EXPECT_FALSE(out.IsOpaque());
    PixWorld opaque(31, 27);
    blurtest::PaintRandom(opaque, 7, true);
    blurtest::PaintRandom(wide, 8, false);
    PixWorldTriangleBlur part(nullptr, &wide, &opaque, nullptr, 0, true);
    part.Blur(3.0f, 3.0f, true, false);
    EXPECT_FALSE(part.LeftOpaque()) << "a destination wider than the source";
    EXPECT_FALSE(wide.IsOpaque());
}

// In place, the bands filter the frame's own rows, reading only the rows
// they share with a neighbour (and the mirrored rows above the last) from
// copies: the same bytes as into another world, for both kinds, both alpha
// kinds and edge modes, on one thread and in bands of about 4 R rows.
TEST(KIV_SUITE(PixWorldBlur), InPlaceBandsGiveTheBytesOfAnotherDestination) {
    TestHost pooled(true);
    struct Case {
        int w, h;
        float r;
    };
    const Case cases[] = {{45, 41, 5.0f}, {37, 64, 3.6f}, {301, 203, 2.5f}, {64, 1081, 10.0f}, {19, 9, 1.0f}};
    for (const Case& c : cases)
        for (const bool triangle : {true, false})
            for (const bool opaque : {true, false})
                for (const bool mirror : {true, false}) {
                    PixWorld src(c.w, c.h);
                    blurtest::PaintRandom(src, uint32_t(c.w + 3 * c.h), opaque);
                    const auto run = [&](XGWorld& d, XGWorld& s, Host* host) {
                        std::unique_ptr<PixWorldBlur> blur;
                        if (triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &d, &s, host, 0, mirror);
                        else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &d, &s, host, 0, mirror);
                        blur->Blur(c.r, c.r, true, false);
                    };
                    PixWorld want(c.w, c.h);
                    run(want, src, nullptr);
                    for (const int32_t processors : {1, 3, 8}) {
                        SetProcessorCountOverride(processors);
                        PixWorld same(c.w, c.h);
                        same.CopyFrom(src);
                        run(same, same, processors == 1 ? nullptr : &pooled);
                        SetProcessorCountOverride(0);
                        ASSERT_TRUE(blurtest::SameWorlds(same, want))
                            << c.w << "x" << c.h << " r " << c.r << " triangle " << triangle << " opaque " << opaque
                            << " mirror " << mirror << " processors " << processors;
                    }
                }
}

// Both passes band by band through a ring of filtered rows give the bytes of
// two whole passes through the internal world, on every kernel path, for
// every routine, into another world and in place, with and without the
// pool, around the radii where the 16-bit sums and the ring stop being used.
// One test an alpha kind and kind of blur (opaque, triangle), so the slow
// instrumented runs go side by side.
class KIV_SUITE(PixWorldRowByRow) : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(KIV_SUITE(PixWorldRowByRow), PassesEqualWholePasses) {
    TestHost pooled(true);
    SetProcessorCountOverride(3);
    const int w = 611, h = 300;
    const bool opaque = std::get<0>(GetParam()), triangle = std::get<1>(GetParam());
    PixWorld src(w, h);
    blurtest::PaintRandom(src, opaque ? 21 : 22, opaque);
    for (const bool mirror : {true, false})
        for (const float r : {1.0f, 2.5f, 10.0f, 21.3f, 63.0f, 64.0f, 90.0f})
            for (const bool pool : {false, true}) {
                if (pool && !GetSharedMPPool()) continue;
                Host* host = pool ? &pooled : nullptr;
                std::unique_ptr<PixWorld> first;
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    auto out = std::make_unique<PixWorld>(w, h);
                    PixWorld inPlace(w, h), whole(w, h);
                    inPlace.CopyFrom(src);
                    const float ry = r < 20.0f ? r * 0.7f : r;
                    auto run = [&](XGWorld& d, XGWorld& s, bool rowByRow) {
                        std::unique_ptr<PixWorldBlur> blur;
                        if (triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &d, &s, host, 0, mirror);
                        else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &d, &s, host, 0, mirror);
                        blur->SetRowByRow(rowByRow);
                        blur->Blur(r, ry, true, false);
                    };
                    run(*out, src, true);
                    run(inPlace, inPlace, true);
                    run(whole, src, false);
                    const std::string what = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) +
                                             " opaque " + std::to_string(opaque) + " triangle " +
                                             std::to_string(triangle) + " mirror " + std::to_string(mirror) +
                                             " r " + std::to_string(r) + " pool " + std::to_string(pool);
                    ASSERT_TRUE(blurtest::SameWorlds(*out, whole)) << what;
                    ASSERT_TRUE(blurtest::SameWorlds(inPlace, whole)) << what << " in place";
                    if (first) ASSERT_TRUE(blurtest::SameWorlds(*out, *first)) << what << " against portable";
                    else first = std::move(out);
                }
            }
    SetProcessorCountOverride(0);
}

std::string RowByRowCaseName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
    return std::string(std::get<0>(info.param) ? "Opaque" : "Soft") + (std::get<1>(info.param) ? "Triangle" : "Box");
}
KIV_BLUR_INSTANTIATE(AlphaAndKind, KIV_SUITE(PixWorldRowByRow), ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                     RowByRowCaseName);

// full: both edge modes, two processor counts, in place and as two whole
// passes; otherwise mirrored edges, 8 processors, into another world.
struct TileCase {
    int w, h;
    float rx, ry;
    bool triangle, full;
};
const TileCase kTileCases[] = {
    {1921, 1081, 10.0f, 10.0f, false, true}, {1921, 1081, 63.0f, 63.0f, false, false},
    {1921, 1081, 10.0f, 3.0f, false, false}, {1921, 1081, 3.0f, 20.0f, false, false},
    {1921, 1081, 21.3f, 10.0f, false, false}, {1921, 1081, 6.0f, 6.0f, true, false},
    {1921, 23, 10.0f, 2.0f, false, true},    {1921, 7, 10.0f, 10.0f, false, true},
    {1921, 1, 10.0f, 10.0f, false, true},    {7, 1081, 10.0f, 10.0f, false, true},
    {1, 1081, 10.0f, 10.0f, false, true},    {7, 23, 2.0f, 2.0f, false, true},
    {1, 1, 10.0f, 10.0f, false, true},       {37, 1081, 10.0f, 10.0f, false, true},
    {700, 300, 30.0f, 2.0f, false, true},    {1100, 300, 41.7f, 12.0f, true, true},
};

// One test a case, so the slow instrumented runs go side by side.
class KIV_SUITE(PixWorldPooledTiles) : public ::testing::TestWithParam<int32_t> {};

// Pooled blurs split the frame into tiles (bands of rows, spans of columns)
// that whichever worker is free takes; the bytes are
// the single-threaded ones on awkward sizes, for several processor counts,
// both alpha kinds and edge modes, different radii across and down (the
// spans read R columns beyond their ends, the bands 2 R rows), in place and
// as two whole passes, on every kernel path.
TEST_P(KIV_SUITE(PixWorldPooledTiles), EqualOneThreadOnAwkwardSizes) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    TestHost pooled(true);
    const TileCase& c = kTileCases[GetParam()];
    for (const bool opaque : {true, false}) {
        PixWorld src(c.w, c.h);
        blurtest::PaintRandom(src, uint32_t(c.w * 7 + c.h), opaque);
        for (const bool mirror : {true, false}) {
            if (!mirror && !c.full) continue;
            std::unique_ptr<PixWorld> first;
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                auto run = [&](XGWorld& d, XGWorld& s, Host* host, bool rowByRow) {
                    std::unique_ptr<PixWorldBlur> blur;
                    if (c.triangle) blur = std::make_unique<PixWorldTriangleBlur>(nullptr, &d, &s, host, 0, mirror);
                    else blur = std::make_unique<PixWorldBoxBlur>(nullptr, &d, &s, host, 0, mirror);
                    blur->SetRowByRow(rowByRow);
                    blur->Blur(c.rx, c.ry, true, false);
                };
                auto one = std::make_unique<PixWorld>(c.w, c.h);
                run(*one, src, nullptr, true);
                for (const int32_t processors : {8, 3}) {
                    if (processors != 8 && !c.full) continue;
                    SetProcessorCountOverride(processors);
                    PixWorld tiled(c.w, c.h), inPlace(c.w, c.h), whole(c.w, c.h);
                    run(tiled, src, &pooled, true);
                    if (c.full) {
                        inPlace.CopyFrom(src);
                        run(inPlace, inPlace, &pooled, true);
                        run(whole, src, &pooled, false);
                    }
                    SetProcessorCountOverride(0);
                    const std::string what = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) +
                                             " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " r " +
                                             std::to_string(c.rx) + "/" + std::to_string(c.ry) + " opaque " +
                                             std::to_string(opaque) + " mirror " + std::to_string(mirror) +
                                             " processors " + std::to_string(processors);
                    ASSERT_TRUE(blurtest::SameWorlds(tiled, *one)) << what;
                    if (c.full) {
                        ASSERT_TRUE(blurtest::SameWorlds(inPlace, *one)) << what << " in place";
                        ASSERT_TRUE(blurtest::SameWorlds(whole, *one)) << what << " whole passes";
                    }
                }
                if (first) ASSERT_TRUE(blurtest::SameWorlds(*one, *first)) << "against portable";
                else first = std::move(one);
            }
        }
    }
}

KIV_BLUR_INSTANTIATE(Cases, KIV_SUITE(PixWorldPooledTiles), ::testing::Range(0, int32_t(std::size(kTileCases))));

// Sizes and radii of the blurs through maps, and whether the fused route
// takes them.
struct MapsCase {
    int w, h;
    float rx, ry;
    bool fuses;
};
const MapsCase kMapsCases[] = {
    {1201, 240, 5.5f, 4.0f, true}, {1201, 240, 12.25f, 7.0f, true}, {97, 250, 3.0f, 3.0f, true},
    {301, 130, 0.5f, 2.0f, true},  {301, 40, 2.0f, 90.0f, false},   {301, 9, 3.0f, 3.0f, false},
    {1201, 340, 20.5f, 20.0f, true},
};

// The colour maps of the blurs through maps: in, a window that sends a
// third of the values to 0 and some to white; out, a scale that clips.
struct ChannelMaps {
    std::vector<Channel> in, out;
};
ChannelMaps TestChannelMaps() {
    ChannelMaps maps{std::vector<Channel>(size_t(std::numeric_limits<Channel>::max()) + 1), {}};
    maps.out.resize(maps.in.size());
    for (size_t v = 0; v < maps.in.size(); ++v) {
        const int64_t t = (int64_t(v) - int64_t(kWhite) / 3) * 3;
        maps.in[v] = Channel(std::clamp<int64_t>(t, 0, kWhite));
        maps.out[v] = Channel(std::min<int64_t>(int64_t(v) * 7 / 4, kWhite));
    }
    return maps;
}

// One test a case, so the slow instrumented runs go side by side.
class KIV_SUITE(PixWorldBlurThroughMaps) : public ::testing::TestWithParam<int32_t> {};

// A blur through colour maps gives the bytes of mapping a copy of the
// source, blurring the copy and mapping the result: whole rows and spans of
// columns (the spans read mapped pixels 2 R beyond their ends, edge-mapped
// ones included), bands on one thread and tiles on the pool (eight
// processors), both alpha kinds and edge modes, fractional and small
// triangle radii, on every kernel path.  Where only another route takes the
// radius (beyond the fused limit, or a frame too short for its bands), or
// the source is the destination, it answers false and leaves the
// destination as it was.
TEST_P(KIV_SUITE(PixWorldBlurThroughMaps), EqualsMappingAroundTheBlur) {
    TestHost pooled(true);
    const MapsCase& c = kMapsCases[GetParam()];
    const ChannelMaps maps = TestChannelMaps();
    const std::vector<Channel>&in = maps.in, &out = maps.out;
    const auto map = [](const std::vector<Channel>& m, PixWorld& w) {
        for (int32_t y = 0; y < w.GetHeight(); ++y) {
            Pixel* row = w.GetRow(y).row;
            for (int32_t x = 0; x < w.GetWidth(); ++x) row[x] = Pixel{m[row[x].b], m[row[x].g], m[row[x].r], row[x].a};
        }
    };
    // Opaque, soft alpha, and (alpha tested as the passes read it) opaque
    // with one clear pixel near the end, where the passes start over
    // premultiplied and map every row again.
    struct Source {
        bool opaque, clearLate;
        int32_t mode;
    };
    const Source sources[] = {{true, false, kBlurAlphaAuto},
                              {false, false, kBlurAlphaAuto},
                              {true, false, kBlurAlphaAutoInPasses},
                              {true, true, kBlurAlphaAutoInPasses}};
    for (const Source& source : sources) {
        const bool opaque = source.opaque;
        PixWorld src(c.w, c.h);
        blurtest::PaintRandom(src, uint32_t(c.w + 3 * c.h), opaque);
        if (source.clearLate) src.GetRow(c.h - 3).row[c.w / 2].a = 0;
        for (const bool triangle : {false, true})
            for (const bool mirror : {true, false})
                WithAndWithoutPoolOnEveryPath(pooled, [&](Host* host, bool pool, const std::string& path) {
                    const auto make = [&](XGWorld& d, XGWorld& s, int32_t mode) -> std::unique_ptr<PixWorldBlur> {
                        if (triangle) return std::make_unique<PixWorldTriangleBlur>(nullptr, &d, &s, host, mode, mirror);
                        return std::make_unique<PixWorldBoxBlur>(nullptr, &d, &s, host, mode, mirror);
                    };
                    PixWorld mapped(c.w, c.h), want(c.w, c.h), got(c.w, c.h);
                    mapped.CopyFrom(src);
                    map(in, mapped);
                    make(want, mapped, kBlurAlphaAuto)->Blur(c.rx, c.ry, true, false);
                    map(out, want);
                    worldtest::Paint(got, [](int, int) { return Pixel{1, 2, 3, 4}; });
                    const std::string what = path + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " r " +
                                             std::to_string(c.rx) + "/" + std::to_string(c.ry) + " opaque " +
                                             std::to_string(opaque) + " clear late " + std::to_string(source.clearLate) +
                                             " mode " + std::to_string(source.mode) + " triangle " + std::to_string(triangle) +
                                             " mirror " + std::to_string(mirror) + " pool " + std::to_string(pool);
                    const bool took = make(got, src, source.mode)->BlurThroughMaps(c.rx, c.ry, in.data(), out.data());
                    ASSERT_EQ(took, c.fuses) << what;
                    if (took) {
                        ASSERT_TRUE(blurtest::SameWorlds(got, want)) << what;
                    } else {
                        PixWorld untouched(c.w, c.h);
                        worldtest::Paint(untouched, [](int, int) { return Pixel{1, 2, 3, 4}; });
                        ASSERT_TRUE(blurtest::SameWorlds(got, untouched)) << what;
                    }
                });
    }
}

KIV_BLUR_INSTANTIATE(Cases, KIV_SUITE(PixWorldBlurThroughMaps), ::testing::Range(0, int32_t(std::size(kMapsCases))));

// In place the source would be overwritten while it is read: refused, the
// world left as it was.
TEST(KIV_SUITE(PixWorldBlur), BlurThroughMapsRefusesToBlurInPlace) {
    const ChannelMaps maps = TestChannelMaps();
    PixWorld self(97, 61);
    blurtest::PaintRandom(self, 5, true);
    PixWorld before(97, 61);
    before.CopyFrom(self);
    PixWorldBoxBlur blur(nullptr, &self, &self, nullptr, 0, true);
    EXPECT_FALSE(blur.BlurThroughMaps(3.0f, 3.0f, maps.in.data(), maps.out.data()));
    EXPECT_TRUE(blurtest::SameWorlds(self, before));
}

// A function finishing the rows as the blur writes them gives the bytes of
// the blur followed by the function on every row, each pixel once: with
// both passes band by band (spans of columns into another world, bands in
// place, where a finished row read again by a neighbouring band would show),
// and after the blur where it takes whole passes (a radius beyond the
// banded one, a frame too short for bands, a radius that copies), with and
// without the pool, on every kernel path.
TEST(KIV_SUITE(PixWorldBlur), FinishedRowsEqualTheBlurThenTheFunction) {
    TestHost pooled(true);
    struct Case {
        int w, h;
        float rx, ry;
    };
    const Case cases[] = {{1201, 240, 5.5f, 4.0f}, {301, 203, 2.66f, 2.66f}, {301, 40, 2.0f, 90.0f},
                          {301, 9, 3.0f, 3.0f},   {97, 61, 0.0f, 0.0f}};
    // Colours inverted and the pixel counted.
    const auto invert = [](Pixel& p) { p = Pixel{Channel(kWhite - p.b), Channel(kWhite - p.g), Channel(kWhite - p.r), p.a}; };
    for (const Case& c : cases)
        for (const bool opaque : {true, false}) {
            PixWorld src(c.w, c.h);
            blurtest::PaintRandom(src, uint32_t(c.w + 5 * c.h), opaque);
            for (const bool inPlace : {false, true})
                WithAndWithoutPoolOnEveryPath(pooled, [&](Host* host, bool pool, const std::string& path) {
                    PixWorld want(c.w, c.h), got(c.w, c.h);
                    PixWorldTriangleBlur(nullptr, &want, &src, host, 0, true).Blur(c.rx, c.ry, true, false);
                    for (int32_t y = 0; y < c.h; ++y)
                        for (int32_t x = 0; x < c.w; ++x) invert(want.GetRow(y).row[x]);
                    std::vector<uint8_t> calls(size_t(c.w) * size_t(c.h), 0);
                    got.CopyFrom(src);
                    XGWorld& from = inPlace ? static_cast<XGWorld&>(got) : src;
                    PixWorldTriangleBlur blur(nullptr, &got, &from, host, 0, true);
                    blur.BlurThenFinishRows(c.rx, c.ry, [&](int32_t y, int32_t x0, int32_t x1) {
                        ASSERT_TRUE(y >= 0 && y < c.h && 0 <= x0 && x0 <= x1 && x1 <= c.w);
                        for (int32_t x = x0; x < x1; ++x) {
                            invert(got.GetRow(y).row[x]);
                            ++calls[size_t(y) * size_t(c.w) + size_t(x)];
                        }
                    });
                    const std::string what = path + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " r " +
                                             std::to_string(c.rx) + "/" + std::to_string(c.ry) + " opaque " +
                                             std::to_string(opaque) + " in place " + std::to_string(inPlace) +
                                             " pool " + std::to_string(pool);
                    ASSERT_TRUE(std::all_of(calls.begin(), calls.end(), [](uint8_t n) { return n == 1; })) << what;
                    ASSERT_TRUE(blurtest::SameWorlds(got, want)) << what;
                });
        }
}

// Frames in turn at one size on the pool: the memory where the pieces keep
// their first filtered rows for the piece above serves the next frame, and
// no frame reads what the one before left there.  Two pictures in turn,
// each against one thread, a wide frame at a large radius among them.
TEST(KIV_SUITE(PixWorldBlur), FramesInTurnReadNoRowsOfTheFrameBefore) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    TestHost pooled(true);
    const struct {
        int32_t w, h, processors;
        float r;
    } cases[] = {{1283, 240, 3, 6.0f}, {1283, 240, 8, 6.0f}, {1283, 240, 3, 17.0f}, {1283, 240, 8, 17.0f},
                 {4100, 520, 8, 60.0f}};
    for (const auto& c : cases) {
        const int32_t kW = c.w, kH = c.h, processors = c.processors;
        const float r = c.r;
        PixWorld pictures[2] = {PixWorld(kW, kH), PixWorld(kW, kH)};
        blurtest::PaintRandom(pictures[0], 31u, true);
        blurtest::PaintRandom(pictures[1], 32u, true);
        for (int32_t frame = 0; frame < (kW > 2000 ? 3 : 5); ++frame) {
            PixWorld& src = pictures[frame % 2];
            PixWorld want(kW, kH), got(kW, kH);
            PixWorldTriangleBlur(nullptr, &want, &src, nullptr, 0, true).Blur(r, r, true, false);
            SetProcessorCountOverride(processors);
            PixWorldTriangleBlur(nullptr, &got, &src, &pooled, 0, true).Blur(r, r, true, false);
            SetProcessorCountOverride(0);
            ASSERT_TRUE(blurtest::SameWorlds(want, got))
                << kW << " x " << kH << ", processors " << processors << " radius " << r << " frame " << frame;
        }
    }
}

// Both passes at once on the pool, where the thread of one tile holds back
// (its finishing function waits on each row until another thread has
// finished a row of that tile's columns, for at most five seconds): the
// other jobs, out of tiles, take the rows it has not come to yet, and every
// row is still written and finished once, with the bytes of one thread.
// One band of four spans on four processors, so that without taking rows
// one thread would finish every row of the first column.
TEST(KIV_SUITE(PixWorldBlur), RowsOfASlowTileAreTakenByIdleJobs) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    TestHost pooled(true);
    constexpr int32_t kW = 1920;
    const auto invert = [](Pixel& p) { p = Pixel{Channel(kWhite - p.b), Channel(kWhite - p.g), Channel(kWhite - p.r), p.a}; };
    // 90 rows: fewer than twice the window's rows are left to cut, so the
    // rows taken are fewer than the slow job keeps.
    for (const int32_t kH : {150, 90})
    for (const bool opaque : {true, false})
        for (const bool triangle : {false, true}) {
            PixWorld src(kW, kH);
            blurtest::PaintRandom(src, opaque ? 11u : 12u, opaque);
            const auto make = [&](XGWorld& d, Host* host) -> std::unique_ptr<PixWorldBlur> {
                if (triangle) return std::make_unique<PixWorldTriangleBlur>(nullptr, &d, &src, host, 0, true);
                return std::make_unique<PixWorldBoxBlur>(nullptr, &d, &src, host, 0, true);
            };
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                PixWorld want(kW, kH), got(kW, kH);
                make(want, nullptr)->Blur(20.0f, 20.0f, true, false);
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x) invert(want.GetRow(y).row[x]);
                std::vector<uint8_t> calls(size_t(kW) * size_t(kH), 0);
                std::vector<std::thread::id> firstColumn(static_cast<size_t>(kH));
                std::mutex lock;
                std::thread::id slow;
                std::atomic<bool> taken{false};
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                SetProcessorCountOverride(4);
                make(got, &pooled)->BlurThenFinishRows(20.0f, 20.0f, [&](int32_t y, int32_t x0, int32_t x1) {
                    ASSERT_TRUE(y >= 0 && y < kH && 0 <= x0 && x0 <= x1 && x1 <= kW);
                    for (int32_t x = x0; x < x1; ++x) {
                        invert(got.GetRow(y).row[x]);
                        ++calls[size_t(y) * size_t(kW) + size_t(x)];
                    }
                    if (x0 != 0) return;
                    bool waits = false;
                    {
                        const std::lock_guard<std::mutex> hold(lock);
                        if (y == 0) slow = std::this_thread::get_id();
                        firstColumn[size_t(y)] = std::this_thread::get_id();
                        waits = std::this_thread::get_id() == slow;
                    }
                    if (!waits) taken = true;
                    while (waits && !taken && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                });
                SetProcessorCountOverride(0);
                const std::string what = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) +
                                         " opaque " + std::to_string(opaque) + " triangle " + std::to_string(triangle) +
                                         " height " + std::to_string(kH);
                ASSERT_TRUE(std::all_of(calls.begin(), calls.end(), [](uint8_t n) { return n == 1; })) << what;
                ASSERT_TRUE(blurtest::SameWorlds(got, want)) << what;
                EXPECT_GT(std::count(firstColumn.begin(), firstColumn.end(), slow), 0) << what;
                EXPECT_LT(std::count(firstColumn.begin(), firstColumn.end(), slow), kH) << what << ": no row taken";
            }
        }
}

// Kinds of source of the table below: soft alpha; opaque; opaque but one
// clear pixel far down (the passes start over premultiplied); opaque but one
// pixel a level short of white (the first result rounds to opaque).
enum TwoBlursSource { kSoft, kOpaque, kClearLate, kShortOfWhite };

// One case a kernel path and kind of source, so that the table's slow cases
// (instrumented builds run it many times slower) run side by side.
class KIV_SUITE(PixWorldTwoBlurs) : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

std::vector<int32_t> AvailableKernelPaths() {
    std::vector<int32_t> paths;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        if (kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) paths.push_back(path);
    return paths;
}

// Two blurs at once: the bytes of one blur object, then of a second on its
// result in place (opaque where the first left it opaque, else automatic)
// and that one's finishing function, where both blurs run band by band;
// nothing written where they cannot, and the destination left to the
// caller where the first result proves opaque from a source that is not.
// The second blur is of the first's kind and radii, or (after a box) a
// triangle of twice the radii, the "Fast" blur's pair.
TEST_P(KIV_SUITE(PixWorldTwoBlurs), AtOnceEqualTwoBlurObjects) {
    TestHost pooled(true);
    struct Size {
        int w, h;
        float rx, ry;
    };
    // Spans and whole rows, fractional and whole radii, unequal radii, rows
    // through the floating-point routine (whole rows only); the last frame
    // is too short for bands of both reaches on the pool.
    const Size sizes[] = {{1201, 240, 5.1f, 5.1f}, {997, 203, 2.66f, 2.66f}, {1301, 130, 3.5f, 2.0f}, {1921, 240, 6.0f, 4.0f},
                          {700, 300, 190.0f, 3.0f}, {301, 40, 4.0f, 4.0f}};
    const int32_t modes[] = {kBlurAlphaAutoInPasses, kBlurAlphaAuto, kBlurAlphaPremultiplied, kBlurAlphaOpaque};
    const Pixel sentinel{Channel(1), Channel(2), Channel(3), Channel(4)};
    const auto invert = [](Pixel& p) { p = Pixel{Channel(kWhite - p.b), Channel(kWhite - p.g), Channel(kWhite - p.r), p.a}; };
    const int32_t path = std::get<0>(GetParam()), kind = std::get<1>(GetParam());
    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
    for (const Size& c : sizes) {
        PixWorld src(c.w, c.h);
        blurtest::PaintRandom(src, uint32_t(c.w + 3 * c.h + kind), kind != kSoft);
        if (kind == kClearLate) src.GetRow(c.h - 7).row[c.w / 3].a = 0;
        if (kind == kShortOfWhite) src.GetRow(c.h / 2).row[c.w / 2].a = Channel(kWhite - 1);
        for (const int32_t mode : modes)
            for (const int32_t form : {0, 1, 2})  // triangle twice, box twice, box then triangle
                for (const int32_t processors : {1, 3, 8}) {
                    // Refusals run no kernel: on the first path only.
                    if (path > 0 && mode == kBlurAlphaOpaque) continue;
                    const bool triangle = form == 0, thenTriangle = form == 2;
                    const float rx2 = thenTriangle ? 2.0f * c.rx : c.rx, ry2 = thenTriangle ? 2.0f * c.ry : c.ry;
                    SetProcessorCountOverride(processors);
                    Host* host = processors == 1 ? nullptr : &pooled;
                    const auto make = [&](XGWorld& dst, XGWorld& from, int32_t m, bool tri) -> std::unique_ptr<PixWorldBlur> {
                        if (tri) return std::make_unique<PixWorldTriangleBlur>(nullptr, &dst, &from, host, m, true);
                        return std::make_unique<PixWorldBoxBlur>(nullptr, &dst, &from, host, m, true);
                    };
                    PixWorld want(c.w, c.h), got(c.w, c.h);
                    bool leftOpaque;
                    {
                        auto first = make(want, src, mode, triangle);
                        first->Blur(c.rx, c.ry, true, false);
                        leftOpaque = first->LeftOpaque();
                    }
                    bool secondOpaque;
                    {
                        auto second = make(want, want, leftOpaque ? kBlurAlphaOpaque : kBlurAlphaAuto, triangle || thenTriangle);
                        secondOpaque = second->GetAlphaMode() == kBlurAlphaOpaque;
                        second->Blur(rx2, ry2, true, false);
                    }
                    PixWorld blurred(c.w, c.h);  // both blurs with nothing to finish
                    blurred.CopyFrom(want);
                    for (int32_t y = 0; y < c.h; ++y)
                        for (int32_t x = 0; x < c.w; ++x) invert(want.GetRow(y).row[x]);
                    worldtest::Paint(got, [&](int, int) { return sentinel; });
                    std::vector<uint8_t> calls(size_t(c.w) * size_t(c.h), 0);
                    bool ran;
                    {
                        auto blur = make(got, src, mode, triangle);
                        const auto finish = [&](int32_t y, int32_t x0, int32_t x1) {
                            ASSERT_TRUE(y >= 0 && y < c.h && 0 <= x0 && x0 <= x1 && x1 <= c.w);
                            for (int32_t x = x0; x < x1; ++x) {
                                invert(got.GetRow(y).row[x]);
                                ++calls[size_t(y) * size_t(c.w) + size_t(x)];
                            }
                        };
                        ran = thenTriangle ? blur->BlurThenTriangleThenFinishRows(c.rx, c.ry, rx2, ry2, finish)
                                           : blur->BlurTwiceThenFinishRows(c.rx, c.ry, finish);
                        EXPECT_FALSE(blur->LeftOpaque());
                    }
                    // The same without a finishing function (the final rows
                    // then go around the cache).
                    PixWorld unfinished(c.w, c.h);
                    worldtest::Paint(unfinished, [&](int, int) { return sentinel; });
                    bool ranUnfinished;
                    {
                        auto blur = make(unfinished, src, mode, triangle);
                        ranUnfinished = thenTriangle ? blur->BlurThenTriangle(c.rx, c.ry, rx2, ry2)
                                                     : blur->BlurTwice(c.rx, c.ry);
                    }
                    SetProcessorCountOverride(0);
                    const std::string what = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) + " " +
                                             std::to_string(c.w) + "x" + std::to_string(c.h) + " source " +
                                             std::to_string(kind) + " mode " + std::to_string(mode) + " form " +
                                             std::to_string(form) + " processors " +
                                             std::to_string(processors);
                    // On one processor a single band of the whole frame serves both.
                    const bool fits = (c.h >= 130 || processors == 1) && mode != kBlurAlphaOpaque;
                    // The first result proves opaque from a source that is not
                    // (or that the blur was not asked to test).
                    const bool provenOpaque = secondOpaque && !leftOpaque && mode != kBlurAlphaOpaque;
                    if (kind == kShortOfWhite && mode != kBlurAlphaOpaque) {
                        EXPECT_TRUE(provenOpaque) << what;
                    }
                    // One processor: only where the first result goes over
                    // premultiplied (8 bits, word sums in both blurs, a source
                    // whose first row is soft), as for the soft frames here
                    // blurred by a triangle of the smaller radii.
                    if (processors == 1 && !kIs16Bit && kind == kSoft && mode == kBlurAlphaPremultiplied &&
                        form == 0 && c.rx < 10.0f) {
                        EXPECT_TRUE(ran) << what;
                    }
                    if (processors == 1 && !ran) {
                        EXPECT_FALSE(ranUnfinished) << what;
                    } else {
                        ASSERT_EQ(ran, fits && !provenOpaque) << what;
                    }
                    ASSERT_EQ(ranUnfinished, ran) << what;
                    if (ran) {
                        ASSERT_TRUE(blurtest::SameWorlds(got, want)) << what;
                        ASSERT_TRUE(blurtest::SameWorlds(unfinished, blurred)) << what << ", nothing to finish";
                        // Rows are finished once, or again after the passes start over.
                        const bool again = kind == kClearLate && mode == kBlurAlphaAutoInPasses;
                        ASSERT_TRUE(std::all_of(calls.begin(), calls.end(),
                                                [&](uint8_t n) { return again ? n >= 1 : n == 1; }))
                            << what;
                    } else if (!fits || !provenOpaque) {
                        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](uint8_t n) { return n == 0; })) << what;
                        {
                            bool untouched = true;
                            for (int32_t y = 0; y < c.h; ++y)
                                for (int32_t x = 0; x < c.w; ++x)
                                    untouched = untouched && worldtest::Same(got.GetRow(y).row[x], sentinel);
                            EXPECT_TRUE(untouched) << what;
                        }
                    }
                }
    }
}

std::string TwoBlursCaseName(const ::testing::TestParamInfo<std::tuple<int32_t, int32_t>>& info) {
    static const char* const kSources[] = {"Soft", "Opaque", "ClearLate", "ShortOfWhite"};
    return std::string(kivsimd::KernelPathName(kivsimd::KernelPath(std::get<0>(info.param)))) + "_" +
           kSources[std::get<1>(info.param)];
}

KIV_BLUR_INSTANTIATE(PathsAndSources, KIV_SUITE(PixWorldTwoBlurs),
                          ::testing::Combine(::testing::ValuesIn(AvailableKernelPaths()),
                                             ::testing::Values(kSoft, kOpaque, kClearLate, kShortOfWhite)),
                          TwoBlursCaseName);

TEST(KIV_SUITE(PixWorldBlur), SingleThreadedPassesStepProgressAndCancel) {
    PixWorld src(9, 30), dst(9, 30);
    blurtest::PaintRandom(src, 1, false);
    TestHost host(false);  // no pool: one band on this thread
    Progress progress(&host);
    PixWorldBoxBlur blur(&progress.counter, &dst, &src, &host, 0, true);
    EXPECT_FALSE(blur.IsMultiProcess());
    blur.Blur(2.0f, 2.0f, true, false);
    // Both passes run together, row by row: one step per output row.
    EXPECT_EQ(host.polls.load(), 30);
    // Two whole passes: a step per row of the first and per column of the
    // second.
    host.polls = 0;
    blur.SetRowByRow(false);
    blur.Blur(2.0f, 2.0f, true, false);
    EXPECT_EQ(host.polls.load(), 30 + 9);
    host.cancel = true;
    try {
        PixWorldTriangleBlur(&progress.counter, &dst, &src, &host, 0, true).Blur(2.0f, 2.0f, true, false);
        ADD_FAILURE() << "a cancel must stop the blur";
    } catch (int32_t code) {
        EXPECT_EQ(code, 517);
    }
    // Fewer than 20 rows never use the pool.
    TestHost pooled(true);
    PixWorld small(9, 19);
    EXPECT_FALSE(PixWorldBoxBlur(nullptr, &small, &small, &pooled, 0, true).IsMultiProcess());
}

TEST(KIV_SUITE(PixWorldBlur), OnePixelRowsAndEmptyWorlds) {
    PixWorld column(1, 12), out(1, 12);
    blurtest::PaintRandom(column, 6, true);
    PixWorldBoxBlur(nullptr, &out, &column, nullptr, 0, true).Blur(5.0f, 0.0f, true, false);
    EXPECT_TRUE(blurtest::SameWorlds(out, column));
    PixWorld empty;
    EXPECT_NO_THROW(PixWorldBoxBlur(nullptr, &empty, &empty, nullptr, 0, true).Blur(3.0f, 3.0f, false, false));
}

#undef KIV_BLUR_INSTANTIATE

}  // namespace
}  // namespace PixWorldBlurTests

// The alpha-only triangle blur against the alpha the whole picture's
// triangle blur writes: every radius form (below 1, whole, fractional, the
// direct and the moving sums, beyond the fused limit), both edge modes, odd
// sizes, on the calling thread and the pool, on every kernel path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "BackEnd/Blur/AlphaTriangleBlur.h"
#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "platform/KernelPath.h"

namespace AlphaTriangleBlurTests {
namespace {

using worldtest::At;

// Alpha 0, white or any level (a third each); colour at random.
void PaintEdgy(XGWorld& w, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite);
    worldtest::Paint(w, [&](int, int) {
        const uint32_t pick = rng() % 3;
        const Channel a = pick == 0 ? Channel(0) : pick == 1 ? Channel(kWhite) : Channel(level(rng));
        return Pixel{Channel(level(rng)), Channel(level(rng)), Channel(level(rng)), a};
    });
}

// The picture's own colour with the alpha of its whole triangle blur.
PixWorld Expected(const PixWorld& in, float rx, float ry, bool mirror, Host* host) {
    PixWorld blurred(in.GetWidth(), in.GetHeight());
    {
        PixWorldTriangleBlur blur(nullptr, &blurred, const_cast<PixWorld*>(&in), host, kBlurAlphaAuto, mirror);
        blur.Blur(rx, ry, true, false);
    }
    PixWorld want(in.GetWidth(), in.GetHeight());
    worldtest::Paint(want, [&](int x, int y) {
        Pixel p = At(in, x, y);
        p.a = At(blurred, x, y).a;
        return p;
    });
    return want;
}

TEST(KIV_SUITE(AlphaTriangleBlur), GivesTheWholeBlursAlphaAndKeepsTheColour) {
    blurtest::TestHost pooled(true);
    // Radii below 1 (the mix with the source), whole and fractional, the
    // direct sums (up to 6) and the moving ones, one direction only, past
    // the fused passes' radius, and the fixed-point limit itself.
    const std::pair<float, float> radii[] = {{0.95f, 0.95f}, {0.3f, 0.7f},  {1.0f, 1.0f},   {1.3f, 2.0f},
                                             {2.7f, 0.0f},   {0.0f, 3.4f},  {6.0f, 5.5f},   {7.25f, 6.5f},
                                             {13.4f, 9.0f},  {40.6f, 2.2f}, {0.04f, 1.6f},  {180.0f, 3.0f}};
    const std::pair<int, int> sizes[] = {{97, 21}, {1, 9}, {13, 1}, {33, 40}};
    blurtest::WithAndWithoutPoolOnEveryPath(pooled, [&](Host* host, bool pool, const std::string& path) {
        const std::string label = (pool ? "pool " : "alone ") + path;
        uint32_t seed = 7;
        for (const auto& [w, h] : sizes)
            for (const auto& [rx, ry] : radii)
                for (const bool mirror : {true, false}) {
                    PixWorld in(w, h);
                    PaintEdgy(in, ++seed);
                    const PixWorld want = Expected(in, rx, ry, mirror, host);
                    PixWorld got(w, h);
                    worldtest::Paint(got, [&](int x, int y) { return At(in, x, y); });
                    ASSERT_TRUE(TriangleBlurAlphaInPlace(got, rx, ry, mirror, host));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            ASSERT_TRUE(worldtest::Same(At(got, x, y), At(want, x, y)))
                                << label << " " << w << "x" << h << " r " << rx << ", " << ry << " mirror " << mirror
                                << " at " << x << ", " << y << ": alpha " << int(At(got, x, y).a) << " against "
                                << int(At(want, x, y).a);
                }
    });
}

// An opaque picture keeps white alpha (the opaque passes write it); one
// pixel short of white makes the whole picture blur as premultiplied.
TEST(KIV_SUITE(AlphaTriangleBlur), OpaqueStaysWhiteAndOneClearPixelBlurs) {
    for (const bool clear : {false, true}) {
        PixWorld in(31, 17);
        blurtest::PaintRandom(in, 3, true);
        if (clear) worldtest::Paint(in, [&](int x, int y) {
            Pixel p = At(in, x, y);
            if (x == 15 && y == 8) p.a = 0;
            return p;
        });
        const PixWorld want = Expected(in, 2.5f, 2.5f, true, nullptr);
        PixWorld got(31, 17);
        worldtest::Paint(got, [&](int x, int y) { return At(in, x, y); });
        ASSERT_TRUE(TriangleBlurAlphaInPlace(got, 2.5f, 2.5f, true, nullptr));
        int changed = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x) {
                ASSERT_TRUE(worldtest::Same(At(got, x, y), At(want, x, y))) << clear << " " << x << ", " << y;
                changed += At(got, x, y).a != At(in, x, y).a;
            }
        EXPECT_EQ(changed > 0, clear);
    }
}

// Radii the blur takes in floating point are left to it: nothing changes.
TEST(KIV_SUITE(AlphaTriangleBlur), FloatingPointRadiiAreNotTaken) {
    PixWorld in(9, 9), got(9, 9);
    PaintEdgy(in, 11);
    worldtest::Paint(got, [&](int x, int y) { return At(in, x, y); });
    EXPECT_FALSE(TriangleBlurAlphaInPlace(got, 180.5f, 1.0f, true, nullptr));
    EXPECT_FALSE(TriangleBlurAlphaInPlace(got, 1.0f, 400.0f, true, nullptr));
    EXPECT_TRUE(blurtest::SameWorlds(got, in));
}

}  // namespace
}  // namespace AlphaTriangleBlurTests

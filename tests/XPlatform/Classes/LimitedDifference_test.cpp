// Limited-difference mixing at 8 bits.
#include <gtest/gtest.h>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/LimitedDifference.h"

#include <algorithm>
#include <vector>

namespace LimitedDifferenceTests {
using namespace comptest;

namespace {

TEST(LimitedDifference, LimitsFromToleranceAndSoftness) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld d = Solid(1, 1, Px(0, 0, 0, 255));
    struct Case {
        float tolerance, softness;
        bool sum;
        int tol, limit;
    } cases[] = {{10.0f, 1.0f, false, 10, 11}, {10.0f, 0.5f, false, 10, 20}, {10.4f, 2.0f, false, 10, 11},
                 {10.5f, 0.5f, false, 11, 21}, {10.0f, 0.5f, true, 30, 60},   {10.0f, 0.001f, false, 10, 6376}};
    for (const Case& c : cases) {
        MixPixMapsTDSRenderer r(w, d, c.tolerance, c.softness, c.sum, nullptr);
        EXPECT_EQ(r.GetTolerance(), c.tol) << c.tolerance << " " << c.softness;
        EXPECT_EQ(r.GetLimit(), c.limit) << c.tolerance << " " << c.softness;
    }
}

TEST(LimitedDifference, ChannelAndSumRules) {
    EXPECT_EQ(LimitChannel(105, 100, 10, 20), 105);
    EXPECT_EQ(LimitChannel(110, 100, 10, 20), 110);
    EXPECT_EQ(LimitChannel(115, 100, 10, 20), 105);
    EXPECT_EQ(LimitChannel(85, 100, 10, 20), 95);
    EXPECT_EQ(LimitChannel(120, 100, 10, 20), 100);
    EXPECT_EQ(LimitChannel(0, 100, 10, 20), 100);
    // Sum 30 between 10 and 60: h = floor((30 / 50) x (10 / 30) x 256 + 0.5) = 51.
    Pixel d = Px(110, 110, 110, 7);
    LimitPixelSum(d, Px(100, 100, 100, 200), 10, 60);
    EXPECT_EQ(Str(d), Str(Px(101, 101, 101, 7)));
    // Beyond the limit the source replaces the whole pixel, alpha included.
    d = Px(200, 110, 110, 7);
    LimitPixelSum(d, Px(100, 100, 100, 200), 10, 60);
    EXPECT_EQ(Str(d), Str(Px(100, 100, 100, 200)));
}

TEST(LimitedDifference, MixPixMaps) {
    const XGWorld source = MakeWorld(4, 1, [](int32_t x, int32_t) { return Px(100, 100, 100, 50 + x); });
    XGWorld dst = MakeWorld(4, 1, [](int32_t x, int32_t) {
        const Pixel p[4] = {Px(9, 9, 9, 0), Px(105, 130, 100, 255), Px(130, 130, 130, 128), Px(100, 100, 100, 255)};
        return p[x];
    });
    MixPixMaps(source, dst, 10.0f, 1.0f, false, nullptr);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(At(source, 0, 0)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(105, 100, 100, 51)));
    // Snapped to the source, then half alpha pulls nothing further.
    EXPECT_EQ(Str(At(dst, 2, 0)), Str(Px(100, 100, 100, 52)));
    // Tolerance 0: a copy of the source.
    XGWorld copy = Solid(4, 1, Px(1, 2, 3, 4));
    MixPixMaps(source, copy, 0.0f, 1.0f, false, nullptr);
    EXPECT_EQ(Bytes(copy), Bytes(source));
}

TEST(LimitedDifference, BandedMatchesOneBand) {
    auto run = [](int32_t processors, bool sum) {
        SetProcessorCountOverride(processors);
        const XGWorld source = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 11); });
        XGWorld dst = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 12); }, true);
        MixPixMaps(source, dst, 40.0f, 0.3f, sum, nullptr);
        SetProcessorCountOverride(0);
        return Bytes(dst);
    };
    EXPECT_EQ(run(7, false), run(1, false));
    EXPECT_EQ(run(7, true), run(1, true));
}


// Limiting a base world into the destination in one pass gives the bytes of
// copying the base in first and limiting the copy, over the area all three
// share (the destination's pixels beyond it untouched), and a tolerance of 0
// still gives a copy of the source.
TEST(LimitedDifference, FromABaseEqualsCopyThenLimit) {
    const XGWorld source = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 11); });
    const XGWorld base = MakeWorld(31, 157, [](int32_t x, int32_t y) { return Pattern(x, y, 12); }, true);
    for (const bool sum : {false, true}) {
        XGWorld want = Solid(35, 160, Px(1, 2, 3, 4)), got = Solid(35, 160, Px(1, 2, 3, 4));
        for (int32_t y = 0; y < 157; ++y)
            for (int32_t x = 0; x < 31; ++x) want.GetRow(y).row[x] = At(base, x, y);
        MixPixMaps(source, want, 40.0f, 0.3f, sum, nullptr);
        MixPixMaps(source, base, got, 40.0f, 0.3f, sum, nullptr);
        EXPECT_EQ(Bytes(want), Bytes(got)) << "sum " << sum;
    }
    XGWorld copy = Solid(31, 157, Px(1, 2, 3, 4));
    MixPixMaps(source, base, copy, 0.0f, 0.3f, true, nullptr);
    EXPECT_EQ(Bytes(copy), Bytes(source));
}

// Every kernel path gives the plain row's bytes: destination pixels near
// their source (inside the tolerance, in the soft zone, past the limit) and
// at random, with clear, partial and opaque alphas, for tolerance and limit
// pairs of both rules (the narrowest zone, a transition's at 50 %, a limit
// at the end of the range), odd widths and any offset.
TEST(LimitedDifference, EveryPathGivesThePlainRowBytes) {
    uint32_t seed = 77u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const size_t n = 1940;
    std::vector<Pixel> src(n), dst(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t alphas[4] = {0, 255, int32_t(next() % 255), 255};
        src[i] = Px(int32_t(next() % 256), int32_t(next() % 256), int32_t(next() % 256), int32_t(next() % 256));
        const int32_t spread = int32_t(1u << (next() % 9));  // 1..256
        const auto near = [&](int32_t c) {
            return std::clamp(c + int32_t(next() % uint32_t(2 * spread)) - spread, 0, 255);
        };
        dst[i] = Px(near(src[i].r), near(src[i].g), near(src[i].b), alphas[next() % 4]);
    }
    struct Limits {
        int32_t tolerance, limit;
        bool sum;
    } const cases[] = {{0, 1, false}, {10, 20, false}, {128, 255, false}, {255, 2147483647, false},
                       {0, 1, true},  {30, 60, true},  {384, 765, true},  {40, 6376, true}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const Limits& c : cases)
            for (const int32_t width : {1, 7, 8, 9, 1921})
                for (const int32_t offset : {0, 3}) {
                    std::vector<Pixel> want(dst), got(dst);
                    LimitRowOn(kivsimd::KernelPath::kPortable, src.data() + offset, want.data() + offset,
                               want.data() + offset, width, c.tolerance, c.limit, c.sum);
                    // In place, and read from the destination row and written apart.
                    LimitRowOn(kivsimd::KernelPath(path), src.data() + offset, got.data() + offset,
                               got.data() + offset, width, c.tolerance, c.limit, c.sum);
                    std::vector<Pixel> apart(dst);
                    LimitRowOn(kivsimd::KernelPath(path), src.data() + offset, dst.data() + offset,
                               apart.data() + offset, width, c.tolerance, c.limit, c.sum);
                    for (size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(Str(want[i]), Str(got[i]))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << c.tolerance << " "
                            << c.limit << " sum " << c.sum << " width " << width << " offset " << offset << " x " << i;
                        ASSERT_EQ(Str(want[i]), Str(apart[i])) << "apart, x " << i;
                    }
                }
    }
}

}  // namespace
}  // namespace LimitedDifferenceTests

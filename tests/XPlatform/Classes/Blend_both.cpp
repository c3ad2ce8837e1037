// Blends and alpha operations at the scale of each build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BackEnd/Blend/BlendOps.h"
#include "platform/KernelPath.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"

namespace BlendTests {
using namespace comptest;

namespace {

TEST(KIV_SUITE(BlendDepth), BlendIntoEnds) {
    const XGWorld self = MakeWorld(4, 3, [](int32_t x, int32_t y) { return Pattern(x, y, 1); });
    const XGWorld other = MakeWorld(4, 3, [](int32_t x, int32_t y) { return Pattern(x, y, 2); }, true);
    XGWorld dst(4, 3);
    other.CopyTo(dst);
    BlendInto(self, dst, 0.0f);
    EXPECT_EQ(Bytes(dst), Bytes(other));
    BlendInto(self, dst, 256.0f);
    EXPECT_EQ(Bytes(dst), Bytes(self));

    // Half way between black and white, all four channels.
    XGWorld half = Solid(1, 1, Px(0, 0, 0, 0));
    BlendInto(Solid(1, 1, Px(kWhite, kWhite, kWhite, kWhite)), half, 128.0f);
    EXPECT_EQ(Str(At(half, 0, 0)), Str(Px(kWhite / 2, kWhite / 2, kWhite / 2, kWhite / 2)));
    // Extrapolation clamps to 0..white.
    XGWorld far = Solid(1, 1, Px(kWhite, 0, kWhite, kWhite));
    BlendInto(Solid(1, 1, Px(0, kWhite, kWhite / 2, kWhite)), far, -256.0f);
    EXPECT_EQ(Str(At(far, 0, 0)), Str(Px(kWhite, 0, kWhite, kWhite)));
}

TEST(KIV_SUITE(BlendDepth), PremultipliedBlendKeepsOpaqueColours) {
    // Between two opaque pixels the premultiplied blend is the straight one
    // up to rounding.
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, kWhite));
    BlendIntoPremultiplied(Solid(1, 1, Px(kWhite, kWhite, 0, kWhite)), dst, 128.0f);
    const Pixel p = At(dst, 0, 0);
    EXPECT_EQ(p.a, kWhite);
    EXPECT_NEAR(p.b, kWhite / 2, 1);
    EXPECT_EQ(p.b, p.g);
    EXPECT_EQ(p.r, 0);
    // Nothing for amounts outside the range.
    BlendIntoPremultiplied(Solid(1, 1, Px(1, 1, 1, 1)), dst, 300.0f);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(p));
}

TEST(KIV_SUITE(BlendDepth), AlphaOperationsAtThisScale) {
    XGWorld w = Solid(1, 1, Px8(1, 2, 3, 255));
    ScaleAlpha(w, 50.0f);
    EXPECT_EQ(At(w, 0, 0).a, kWhite / 2);  // (white x 128) >> 8

    XGWorld dst = Solid(1, 1, Px(5, 6, 7, kWhite / 2));
    MultiplyAlpha(Solid(1, 1, Px(0, 0, 0, kWhite)), dst);
    EXPECT_EQ(At(dst, 0, 0).a, kWhite / 2);  // white is the unit
    ScreenAlpha(Solid(1, 1, Px(0, 0, 0, kWhite)), dst, 100.0f);
    EXPECT_EQ(At(dst, 0, 0).a, kWhite);

    XGWorld flat = Solid(1, 1, Px(kWhite, 0, 0, 0));
    FlattenOnColor(flat, 0xFF00FF00u);  // transparent: the colour itself
    EXPECT_EQ(Str(At(flat, 0, 0)), Str(Px(0, kWhite, 0, kWhite)));

    XGWorld faint = MakeWorld(2, 1, [](int32_t x, int32_t) { return Px8(9, 9, 9, x == 0 ? 7 : 8); });
    ClearNearTransparent(faint);
    EXPECT_EQ(Str(At(faint, 0, 0)), Str(Px(0, 0, 0, 0)));
    EXPECT_EQ(At(faint, 1, 0).a, FromChannel8(8));

    const int32_t lo = FromChannel8(40);
    const int32_t hi = FromChannel8(200);
    XGWorld stretched = MakeWorld(2, 1, [&](int32_t x, int32_t) { return Px(0, 0, 0, x == 0 ? lo : hi); });
    StretchAlpha(stretched, hi, lo);
    EXPECT_EQ(At(stretched, 0, 0).a, 0);
    EXPECT_EQ(At(stretched, 1, 0).a, kWhite);
}

TEST(KIV_SUITE(BlendDepth), BlendWithColorWeights) {
    // A transparent pixel towards opaque white takes alpha white x w >> 10:
    // amounts within 0.001 of one half use weight 512, others trunc(amount x
    // 1024), so 0.4995 gives 512 (not 511) and 0.502 gives 514.  Only the
    // 16-bit scale shows every step of the weight.
    struct Case {
        float amount;
        int32_t weight;
    } cases[] = {{0.4995f, 512}, {0.5005f, 512}, {0.502f, 514}, {0.25f, 256}, {0.0f, 0}, {1.0f, 1024}};
    for (const Case& c : cases) {
        XGWorld w = Solid(1, 1, Px(0, 0, 0, 0));
        BlendWithColor(w, 0xFFFFFFFFu, c.amount);
        EXPECT_EQ(At(w, 0, 0).a, (kWhite * c.weight) >> 10) << c.amount;
    }
}

TEST(KIV_SUITE(BlendDepth), LumaToAlphaOfWhiteAndBlack) {
    XGWorld src = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(0, 0, 0, 0) : Px(kWhite, kWhite, kWhite, 0); });
    XGWorld dst = Solid(2, 1, Px(1, 2, 3, 4));
    LumaToAlpha(src, dst, false, false, 0);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(1, 2, 3, 0)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(1, 2, 3, kWhite)));
    LumaToAlpha(src, dst, true, false, 0);
    EXPECT_EQ(At(dst, 0, 0).a, kWhite);
    EXPECT_EQ(At(dst, 1, 0).a, 0);
}

TEST(KIV_SUITE(BlendDepth), PreMultiplyOnBandsMatchesEveryPixel) {
    // Large enough for several bands, odd sized, bottom-up into top-down.
    constexpr int32_t kWidth = 53;
    constexpr int32_t kHeight = 211;
    const XGWorld src = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 7); });
    XGWorld dst = Solid(kWidth, kHeight, Px(1, 1, 1, 1));
    dst.SetBottomUp(false);
    PreMultiplyWorld(src, dst);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const Pixel s = At(src, x, y);
            Pixel e;
            if (s.a == 0) e = Px(0, 0, 0, 0);
            else if (s.a >= kWhite) e = s;
            else e = Px((s.b * s.a) >> kProductShift, (s.g * s.a) >> kProductShift, (s.r * s.a) >> kProductShift, s.a);
            ASSERT_EQ(Str(At(dst, x, y)), Str(e)) << x << "," << y;
        }
}

TEST(KIV_SUITE(BlendDepth), CopyOffsetMovesWholePixels) {
    const XGWorld src = MakeWorld(6, 4, [](int32_t x, int32_t y) { return Pattern(x, y, 8); });
    XGWorld dst = Solid(6, 4, Px(1, 1, 1, 1));
    CopyOffset(src, dst, 2, -1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool has = x >= 2 && y + 1 < 4;
            EXPECT_EQ(Str(At(dst, x, y)), Str(has ? At(src, x - 2, y + 1) : Px(0, 0, 0, 0))) << x << "," << y;
        }
}

// The matte of a row over a background on every kernel path gives
// MattePixel's bytes: every alpha (and at 16 bits values past white) beside
// random colours and backgrounds, runs of opaque pixels long enough to fill
// whole steps and steps with one pixel that is not opaque, odd widths and
// unaligned rows; nothing outside the row is written.
TEST(KIV_SUITE(BlendDepth), MatteRowGivesEachPixelsMatteOnEveryPath) {
    std::mt19937 rng(11);
    const int32_t n = 1921 + 16;
    std::vector<Pixel> row(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    for (int32_t x = 0; x < n; ++x) {
        // Channels over their whole range (at 16 bits past white too).
        const auto c = [&] { return Channel(rng() % (kIs16Bit ? 65536u : 256u)); };
        int32_t a = x % (kWhite + 2);  // every alpha (8 bits), and past white at 16
        if (kWhite > 255) a = int32_t(rng() % uint32_t(kWhite + 2));
        if ((x / 24) % 3 == 1) a = kWhite;               // opaque runs
        if ((x / 24) % 3 == 2 && x % 8 != 5) a = kWhite;  // one clear pixel a step
        row[size_t(x)] = Pixel{c(), c(), c(), Channel(a)};
        back[size_t(x)] = Pixel{c(), c(), c(), Channel(rng())};
    }
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const int32_t width : {1, 7, 8, 9, 1921})
            for (const int32_t offset : {0, 1, 3}) {
                std::vector<Pixel> got(row.begin(), row.end());
                MatteRowOnBackground(kivsimd::KernelPath(path), got.data() + offset, back.data() + offset, width);
                for (int32_t x = 0; x < n; ++x) {
                    Pixel want = row[size_t(x)];
                    if (x >= offset && x < offset + width) MattePixel(want, back[size_t(x)]);
                    const Pixel& p = got[size_t(x)];
                    ASSERT_TRUE(p.b == want.b && p.g == want.g && p.r == want.r && p.a == want.a)
                        << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " width " << width << " offset "
                        << offset << " x " << x << " alpha " << int32_t(row[size_t(x)].a);
                }
            }
    }
}

// The banded matte of a world onto a colour word gives MattePixel over that
// colour at every pixel, top-down and bottom-up, at odd sizes, on every
// kernel path.
TEST(KIV_SUITE(BlendDepth), FlattenOnColorWordMattesEveryPixelOnEveryPath) {
    const uint32_t word = 0x8040C020u;
    const Pixel colour = Px(FromChannel8(0x20), FromChannel8(0xC0), FromChannel8(0x40), FromChannel8(0x80));
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const bool topDown : {false, true})
            for (const int32_t height : {1, 9, 157}) {
                const auto pattern = [](int32_t x, int32_t y) { return Pattern(x, y, 13); };
                XGWorld got = MakeWorld(43, height, pattern, topDown);
                FlattenOnColor(got, word);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < 43; ++x) {
                        Pixel want = Pattern(x, y, 13);
                        MattePixel(want, colour);
                        ASSERT_EQ(Str(At(got, x, y)), Str(want))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << x << "," << y
                            << (topDown ? " top-down" : " bottom-up");
                    }
            }
    }
}

// The flatten of a row over a colour on every kernel path gives
// FlattenPixelOnColor's bytes: every alpha at 8 bits, at 16 bits random
// alphas beside white, 0 and every value just past white, with channels over
// their whole range; opaque runs and steps with one pixel that is not
// opaque, clear runs and steps of clear and opaque pixels only; dark, light and mixed colours, alpha kept or cleared; odd widths
// and unaligned rows; nothing outside the row is written.
TEST(KIV_SUITE(BlendDepth), FlattenRowOnColorGivesEachPixelsFlattenOnEveryPath) {
    std::mt19937 rng(12);
    const int32_t n = 1921 + 16;
    const uint32_t channelRange = kIs16Bit ? 65536u : 256u;
    std::vector<Pixel> row(static_cast<size_t>(n));
    for (int32_t x = 0; x < n; ++x) {
        const auto c = [&] { return Channel(rng() % channelRange); };
        int32_t a = x % (kWhite + 1);
        if constexpr (kIs16Bit) {
            const int32_t pick = int32_t(rng() % 8u);
            a = pick == 0 ? 0 : pick == 1 ? kWhite : pick == 2 ? kWhite + 1 + int32_t(rng() % 3u)
                                                               : int32_t(rng() % uint32_t(kWhite));
            if ((x / 64) % 2 == 0 && a > kWhite) a = kWhite - 1;  // runs of steps with no alpha past white
        }
        if ((x / 24) % 3 == 1) a = kWhite;
        if ((x / 24) % 3 == 2 && x % 8 != 5) a = kWhite;
        // Runs of clear pixels, clear and opaque ones mixed, one partly
        // clear pixel among them.
        if ((x / 96) % 4 == 1) a = (x / 8) % 3 == 0 ? 0 : (x % 5 == 0 ? 0 : kWhite);
        if ((x / 96) % 4 == 1 && x % 61 == 7) a = kWhite / 3;
        if ((x / 96) % 4 == 3) a = 0;
        row[size_t(x)] = Pixel{c(), c(), c(), Channel(a)};
    }
    const Pixel colours[] = {Px(0, 0, 0, kWhite), Px(kWhite, kWhite, kWhite, 0), Px(kWhite / 3, kWhite, 1, 77)};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const Pixel& colour : colours)
            for (const bool keepAlpha : {false, true})
                for (const int32_t width : {1, 3, 4, 5, 7, 8, 9, 1921})
                    for (const int32_t offset : {0, 1, 3}) {
                        std::vector<Pixel> got(row.begin(), row.end());
                        FlattenRowOnColor(kivsimd::KernelPath(path), got.data() + offset, width, colour, keepAlpha);
                        for (int32_t x = 0; x < n; ++x) {
                            Pixel want = row[size_t(x)];
                            if (x >= offset && x < offset + width) FlattenPixelOnColor(want, colour, keepAlpha);
                            const Pixel& p = got[size_t(x)];
                            ASSERT_TRUE(p.b == want.b && p.g == want.g && p.r == want.r && p.a == want.a)
                                << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " colour " << Str(colour)
                                << " keep " << keepAlpha << " width " << width << " offset " << offset << " x " << x
                                << " pixel " << Str(row[size_t(x)]) << " got " << Str(p) << " want " << Str(want);
                        }
                    }
    }
}

}  // namespace
}  // namespace BlendTests

// The channel blur engine on 16-bit planes (white 0x8000): the fixed-point
// box normaliser, the 15-bit mix weight of triangle radii below 1, copies
// below radius 0.05, and bands equal to one thread.
#include <gtest/gtest.h>

#include <random>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"

KIV_BEGIN_DEPTH
namespace ChannelBlur16Tests {
namespace {

using Plane16 = ChannelBuffer<unsigned short>;

// Levels run from 0 to white inclusive. Planes of equal size filled with the same seed get equal
// samples, which the tests use in place of copying a plane.
void Fill(Plane16& p, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, 0x8000);
    for (int y = 0; y < p.GetHeight(); ++y)
        for (int x = 0; x < p.GetWidth(); ++x) p.GetRow(y)[x] = (unsigned short)level(rng);
}

// Compares samples only, not the row padding. The loops take their limits from `a`, so `b` must be
// at least as large.
bool Same(const Plane16& a, const Plane16& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRow(y)[x] != b.GetRow(y)[x]) return false;
    return true;
}

TEST(ChannelBlur16, PlanesHoldWhite0x8000InRowsPaddedToFourBytes) {
    // A sample takes 2 bytes, so one sample is padded from 2 to 4 bytes and three from 6 to 8,
    // while four fill 8 exactly.
    EXPECT_EQ(Plane16(1, 2).GetRowBytes(), 4);
    EXPECT_EQ(Plane16(3, 2).GetRowBytes(), 8);
    EXPECT_EQ(Plane16(4, 2).GetRowBytes(), 8);
    EXPECT_EQ(Plane16(1, 1).GetMaxValue(), 0x8000);
}

TEST(ChannelBlur16, WhiteStaysWhiteAndSmallRadiiCopy) {
    for (int mode : {kChannelBlurClamp, kChannelBlurMirror}) {
        Plane16 white(13, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) white.GetRow(y)[x] = 0x8000;
        // Source and destination are the same plane. The vertical radius 17.9 exceeds the height
        // of 9, so windows reach past both edges, where either edge mode can supply only white; a
        // normaliser that lost one level would show here.
        ChannelBoxBlur<unsigned short>(&white, &white, nullptr, nullptr, mode).Blur(3.3f, 17.9f);
        ChannelTriangleBlur<unsigned short>(&white, &white, nullptr, nullptr, mode).Blur(2.6f, 0.4f);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(white.GetRow(y)[x], 0x8000) << x << "," << y;
        Plane16 p(11, 7), q(11, 7);
        Fill(p, 3);
        Fill(q, 3);
        // All four radii are below 0.05, the negative one included, so both blurs must leave the
        // plane as it was; `q` holds the untouched reference.
        ChannelTriangleBlur<unsigned short>(&p, &p, nullptr, nullptr, mode).Blur(0.04f, 0.0f);
        ChannelBoxBlur<unsigned short>(&p, &p, nullptr, nullptr, mode).Blur(-1.0f, 0.049f);
        EXPECT_TRUE(Same(p, q));
    }
}

TEST(ChannelBlur16, TriangleBelowRadiusOneMixesWithAFifteenBitWeight) {
    Plane16 src(17, 1), tent(17, 1), half(17, 1);
    Fill(src, 5);
    // The first radius is the horizontal one. With one row and a vertical radius of 0, only the
    // horizontal pass changes samples.
    ChannelTriangleBlur<unsigned short>(&src, &tent, nullptr, nullptr, kChannelBlurMirror).Blur(1.0f, 0.0f);
    ChannelTriangleBlur<unsigned short>(&src, &half, nullptr, nullptr, kChannelBlurMirror).Blur(0.5f, 0.0f);
    for (int x = 0; x < 17; ++x) {
        const int o = src.GetRow(0)[x], b = tent.GetRow(0)[x];
        // w = trunc(65536 x 0.5 + 0.5) = 32768, halved to 16384 on 15 bits;
        // the shift floors (toward minus infinity).
        EXPECT_EQ(half.GetRow(0)[x], o + ((16384 * (b - o)) >> 15)) << x;
    }
    // The radius-1 tent is (1, 2, 1) / 4 with the fixed-point rounding.
    for (int x = 1; x < 16; ++x) {
        const int l = src.GetRow(0)[x - 1], c = src.GetRow(0)[x], r = src.GetRow(0)[x + 1];
        EXPECT_NEAR(tent.GetRow(0)[x], (l + 2 * c + r) / 4.0, 1.0) << x;
    }
}

TEST(ChannelBlur16, BoxNormaliserGivesTheMeanOfTheWindow) {
    Plane16 src(9, 1), out(9, 1);
    const unsigned short v[9] = {0, 1000, 2000, 32768, 4000, 5000, 6000, 7000, 8000};
    for (int x = 0; x < 9; ++x) src.GetRow(0)[x] = v[x];
    ChannelBoxBlur<unsigned short>(&src, &out, nullptr, nullptr, kChannelBlurClamp).Blur(1.0f, 0.0f);
    // At x = 2 the mean is 35768 / 3 = 11922.67, so only 11923 passes. A sum of integers over 3
    // never ends in a half, so the tolerance accepts just the nearest integer.
    for (int x = 1; x < 8; ++x) EXPECT_NEAR(out.GetRow(0)[x], (v[x - 1] + v[x] + v[x + 1]) / 3.0, 0.5) << x;
}

TEST(ChannelBlur16, BandsGiveTheSameResultAsOneThread) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    // Seven divides neither the 41 columns nor the 23 rows, so the work cannot split evenly.
    SetProcessorCountOverride(7);
    blurtest::TestHost pooled(true);
    for (int mode : {kChannelBlurClamp, kChannelBlurMirror})
        for (float r : {0.6f, 3.0f, 12.7f, 200.0f}) {
            Plane16 a(41, 23), b(41, 23);
            Fill(a, 8);
            Fill(b, 8);
            ChannelTriangleBlur<unsigned short>(&a, &a, nullptr, &pooled, mode).Blur(r, r * 0.5f);
            ChannelTriangleBlur<unsigned short>(&b, &b, nullptr, nullptr, mode).Blur(r, r * 0.5f);
            EXPECT_TRUE(Same(a, b)) << "triangle " << mode << " " << r;
            // The triangle blur ran in place, so both planes are refilled before the box blur.
            Fill(a, 9);
            Fill(b, 9);
            ChannelBoxBlur<unsigned short>(&a, &a, nullptr, &pooled, mode).Blur(r, r * 0.5f);
            ChannelBoxBlur<unsigned short>(&b, &b, nullptr, nullptr, mode).Blur(r, r * 0.5f);
            EXPECT_TRUE(Same(a, b)) << "box " << mode << " " << r;
        }
    // Ends the override for later tests. The loops use EXPECT, not ASSERT, so a mismatch does not
    // return before this line.
    SetProcessorCountOverride(0);
}

}  // namespace
}  // namespace ChannelBlur16Tests
KIV_END_DEPTH

// Variable-radius box and triangle blurs read from summed-area tables.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/VariableBlur.h"

namespace VariableBlurTests {
namespace {

using worldtest::At;
using worldtest::Px8;
using worldtest::Same;

TEST(KIV_SUITE(VariableBlur), RadiusZeroIsThePremultipliedPixel) {
    PixWorld src(6, 5);
    blurtest::PaintRandom(src, 5, false);
    VariablePWBoxBlur box(nullptr, src, 4, 4, false);
    VariablePWTriangleBlur tri(nullptr, src, 4, 4, false);
    box.Build();
    tri.Build();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const Pixel s = At(src, x, y);
            Pixel expected = s;
            if constexpr (!kIs16Bit) {
                auto pm = [&](int c) { const int t = c * s.a + 128; return Channel((t + (t >> 8)) >> 8); };
                expected = Pixel{pm(s.b), pm(s.g), pm(s.r), s.a};
            } else {
                auto pm = [&](int c) { return Channel((int64_t(c) * s.a + 0x4000) >> 15); };
                expected = Pixel{pm(s.b), pm(s.g), pm(s.r), s.a};
            }
            Pixel a, b;
            box.Query(a, x, y, 0, 0);
            tri.Query(b, x, y, 0, 0);
            ASSERT_TRUE(Same(a, expected));
            ASSERT_TRUE(Same(b, expected));
        }
}

TEST(KIV_SUITE(VariableBlur), UniformOpaqueImageSamplesToItself) {
    PixWorld src(7, 6);
    src.Fill(0xFF4080C0u);
    VariablePWBoxBlur box(nullptr, src, 5, 3, false);
    VariablePWTriangleBlur tri(nullptr, src, 5, 3, false);
    box.Build();
    tri.Build();
    for (int r16 : {0, 65536, 98304, 5 * 65536, 40 * 65536})
        for (int y : {0, 3, 5})
            for (int x : {0, 2, 6}) {
                Pixel a, b;
                box.Sample(a, x, y, r16, r16 / 2);
                tri.Sample(b, x, y, r16, r16);
                ASSERT_TRUE(Same(a, At(src, 0, 0))) << x << " " << y << " " << r16;
                ASSERT_TRUE(Same(b, At(src, 0, 0))) << x << " " << y << " " << r16;
            }
}

TEST(KIV_SUITE(VariableBlur), TransparentOutsideAndRadiusLimits) {
    PixWorld src(8, 8);
    src.Fill(0xFFFFFFFFu);
    VariablePWBoxBlur box(nullptr, src, 3, 3, true);
    box.Build();
    Pixel corner;
    box.Query(corner, 0, 0, 1, 1);  // four source pixels and five clear ones
    EXPECT_EQ(corner.a, kIs16Bit ? 14564 : 113);
    Pixel big, capped;
    box.Query(big, 1, 1, 1000, 1000);
    box.Query(capped, 1, 1, box.GetPadX() - 1, box.GetPadY() - 1);
    EXPECT_TRUE(Same(big, capped));
}

TEST(KIV_SUITE(VariableBlur), TriangleIsTheWholeRadiusTent) {
    PixWorld src(9, 9);
    blurtest::PaintRandom(src, 2, true);
    VariablePWTriangleBlur tri(nullptr, src, 3, 3, false);
    tri.Build();
    Pixel out;
    tri.Query(out, 4, 4, 2, 2);
    double sum = 0;
    for (int v = -2; v <= 2; ++v)
        for (int u = -2; u <= 2; ++u) sum += (3 - std::abs(u)) * (3 - std::abs(v)) * At(src, 4 + u, 4 + v).r;
    EXPECT_EQ(out.r, int(sum / 81.0 + 0.5));
    EXPECT_EQ(out.a, kWhite);
}

TEST(KIV_SUITE(VariableBlur), FractionalRadiiInterpolate) {
    PixWorld src(9, 9);
    blurtest::PaintRandom(src, 8, false);
    VariablePWBoxBlur box(nullptr, src, 4, 4, false);
    box.Build();
    Pixel a, b, whole, half;
    box.Query(a, 4, 4, 1, 1);
    box.Query(b, 4, 4, 2, 2);
    box.Sample(whole, 4, 4, 65536, 65536);
    ASSERT_GT(a.a, 0);
    EXPECT_EQ(whole.a, a.a);
    EXPECT_EQ(whole.r, blur::DivideBack(a.r, a.a));
    // 0.5 in x and 0 in y: a quarter of the way to the next radius.
    box.Sample(half, 4, 4, 65536 + 32768, 65536);
    EXPECT_EQ(half.a, a.a + ((16384 * (b.a - a.a)) >> 16));
}

}  // namespace
}  // namespace VariableBlurTests

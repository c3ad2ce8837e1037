// The Gaussian, unsharp-mask and spread blurs and the two-dimensional
// convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/convolution/Blurs.h"
#include "imaging/convolution/TwoDConvolution.h"

using namespace worldtest;

namespace {

void FillRandom(XGWorld& w, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    Paint(w, [&](int, int) {
        const int a = opaque ? 255 : int(rng() % 4 == 0 ? 0 : rng() % 256);
        return Px8(int(rng() % 256), int(rng() % 256), int(rng() % 256), a);
    });
}

int MaxDifference(const XGWorld& a, const XGWorld& b) {
    int worst = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const Pixel& p = At(a, x, y);
            const Pixel& q = At(b, x, y);
            worst = std::max({worst, std::abs(p.b - q.b), std::abs(p.g - q.g), std::abs(p.r - q.r),
                              std::abs(p.a - q.a)});
        }
    return worst;
}

// Opaque blur of one channel by plain floor division with the taps inside
// the image, rows then columns.
std::vector<int> ReferenceBlur(const std::vector<int>& in, int w, int h, const std::vector<int32_t>& k) {
    const int half = (int(k.size()) + 1) / 2;
    auto pass = [&](const std::vector<int>& src, bool columns) {
        std::vector<int> out(src.size());
        const int n = columns ? h : w;
        for (int line = 0; line < (columns ? w : h); ++line)
            for (int p = 0; p < n; ++p) {
                long long v = 0, s = 0;
                for (int t = 0; t < int(k.size()); ++t) {
                    const int q = p - (half - 1) + t;
                    if (q < 0 || q >= n) continue;
                    v += (long long)k[size_t(t)] * src[size_t(columns ? q * w + line : line * w + q)];
                    s += k[size_t(t)];
                }
                out[size_t(columns ? p * w + line : line * w + p)] = int(v / s);
            }
        return out;
    };
    return pass(pass(in, false), true);
}

}  // namespace

TEST(GaussianBlur, MarginsAndDirections) {
    FixedTestHost host(false);
    PixWorld source(64, 48), out(64, 48);
    FillRandom(source, 7, false);
    GaussianBlur one(&host, &source, &out, 1.0f, 1.0f, 1, false, *source.GetBounds(), true);
    int32_t mx = 0, my = 0;
    one.GetMargins(mx, my);
    EXPECT_EQ(mx, 4);
    EXPECT_EQ(my, 4);

    // Sigma X 0: no row pass; the result is the column pass of the source.
    GaussianBlur columnsOnly(&host, &source, &out, 0.0f, 3.0f, 1, false, *source.GetBounds(), true);
    EXPECT_EQ(columnsOnly.GetSteppedX(), nullptr);
    ASSERT_NE(columnsOnly.GetSteppedY(), nullptr);
    ASSERT_FALSE(columnsOnly.Run());
    ConvolutionKernel k;
    BuildGaussianKernel(k, 3.0f, 0.0f, GaussianKernelSettings{}, &source);
    SteppedConvolution reference(&host, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    PixWorld expected(64, 48);
    reference.ConvolveColumns(source, expected, nullptr);
    EXPECT_EQ(MaxDifference(out, expected), 0);

    // Field rendering halves sigma Y.
    GaussianBlur fields(&host, &source, &out, 2.0f, 2.0f, 1, true, *source.GetBounds(), true);
    GaussianBlur sigmaOne(&host, &source, &out, 2.0f, 1.0f, 1, false, *source.GetBounds(), true);
    int32_t fx, fy, sx, sy;
    fields.GetMargins(fx, fy);
    sigmaOne.GetMargins(sx, sy);
    EXPECT_EQ(fy, sy);
}

TEST(GaussianBlur, MatchesAPlainReferenceWithAndWithoutTheBoxLimit) {
    FixedTestHost host(true);
    const int w = 200, h = 170;
    PixWorld source(w, h), out(w, h);
    FillRandom(source, 9, true);
    for (float sigma : {4.0f, 25.0f}) {
        GaussianBlur blur(&host, &source, &out, sigma, sigma, 1, false, *source.GetBounds(), true);
        ASSERT_NE(blur.GetSteppedX(), nullptr);
        // Sigma 25 needs more than 50 boxes: the box form refuses it, and the
        // blur still delivers its pixels.
        EXPECT_EQ(blur.GetSteppedX()->IsRunnable(), sigma < 20.0f);
        out.Fill(0x00000000u);
        ASSERT_FALSE(blur.Run());
        ConvolutionKernel k;
        BuildGaussianKernel(k, sigma, 0.0f, GaussianKernelSettings{}, &source);
        const std::vector<int32_t> weights(k.weights, k.weights + k.count);
        std::vector<int> green(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) green[size_t(y * w + x)] = At(source, x, y).g;
        const std::vector<int> expected = ReferenceBlur(green, w, h, weights);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                worst = std::max(worst, std::abs(At(out, x, y).g - expected[size_t(y * w + x)]));
                ASSERT_EQ(At(out, x, y).a, 255);
            }
        // The interior's multiplication rounds up by at most one per pass.
        EXPECT_LE(worst, 2) << sigma;
    }
}

TEST(GaussianBlur, BandedFullHdEqualsOneBand) {
    PixWorld source(1920, 1080);
    FillRandom(source, 21, false);
    for (float sigma : {2.0f, 10.0f}) {
        FixedTestHost pool(true), inline_(false);
        PixWorld banded(1920, 1080), single(1920, 1080);
        GaussianBlur a(&pool, &source, &banded, sigma, sigma, 1, false, *source.GetBounds(), true);
        GaussianBlur b(&inline_, &source, &single, sigma, sigma, 1, false, *source.GetBounds(), true);
        ASSERT_FALSE(a.Run());
        ASSERT_FALSE(b.Run());
        EXPECT_EQ(MaxDifference(banded, single), 0) << sigma;
    }
}

TEST(GaussianBlur, AreaLimitsWhatIsWritten) {
    FixedTestHost host(true);
    PixWorld source(80, 60), out(80, 60), whole(80, 60);
    FillRandom(source, 4, false);
    out.Fill(0x01020304u);
    const Rect area = MakeRect(10, 20, 30, 50);
    GaussianBlur part(&host, &source, &out, 2.0f, 2.0f, 1, false, area, true);
    GaussianBlur all(&host, &source, &whole, 2.0f, 2.0f, 1, false, *source.GetBounds(), true);
    ASSERT_FALSE(part.Run());
    ASSERT_FALSE(all.Run());
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool inside = y >= 10 && y < 30 && x >= 20 && x < 50;
            if (inside)
                ASSERT_TRUE(Same(At(out, x, y), At(whole, x, y))) << x << "," << y;
            else
                ASSERT_EQ(At(out, x, y).b, 4) << x << "," << y;
        }
}

TEST(UnSharpMask, StrengthZeroGivesTheSourceAndFullAmountExtrapolates) {
    FixedTestHost host(true);
    PixWorld source(50, 40), out(50, 40);
    FillRandom(source, 12, true);
    const Rect all = *source.GetBounds();
    UnSharpMask none(&host, &source, &out, 2.0f, 2.0f, false, all, 255, 0, 0, nullptr, 0);
    ASSERT_FALSE(none.Run());
    EXPECT_EQ(MaxDifference(out, source), 0);
    int32_t mx, my;
    none.GetMargins(mx, my);
    EXPECT_EQ(mx, 3);  // a 5-tap box

    // Strength 128, threshold 0: (640 source - 384 box) >> 8, clamped.
    UnSharpMask sharp(&host, &source, &out, 2.0f, 2.0f, false, all, 255, 128, 0, nullptr, 0);
    ASSERT_FALSE(sharp.Run());
    PixWorld box(50, 40);
    GaussianBlur blur(&host, &source, &box, 2.0f, 2.0f, 100, false, all, true);
    ASSERT_FALSE(blur.Run());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const int s = At(source, x, y).r, b = At(box, x, y).r;
            ASSERT_EQ(At(out, x, y).r, std::clamp((640 * s - 384 * b) >> 8, 0, 255)) << x << "," << y;
        }
}

TEST(ConvolutionLab, TapPassesAgreeWithTheSteppedBlur) {
    FixedTestHost host(true);
    PixWorld source(90, 70), plain(90, 70), stepped(90, 70);
    FillRandom(source, 17, false);
    GaussianBlur lab(&host, &source, &plain, 3.0f, 3.0f, 1, false, *source.GetBounds(), false);
    GaussianBlur fast(&host, &source, &stepped, 3.0f, 3.0f, 1, false, *source.GetBounds(), true);
    ASSERT_FALSE(lab.Run());
    ASSERT_FALSE(fast.Run());
    // The plain passes divide by the full sum one position later.
    EXPECT_LE(MaxDifference(plain, stepped), 1);
}

TEST(SpreadBlur, QualityTableAndLimitedMaps) {
    EXPECT_EQ(SpreadQualitySteps(0), 50);
    EXPECT_EQ(SpreadQualityScale(0), 20.0f);
    EXPECT_EQ(100 / SpreadQualitySteps(4), 25);
    EXPECT_EQ(SpreadQualityScale(4), 100.0f);
    const float scales[] = {20, 30, 50, 50, 100, 100};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(SpreadQualityScale(i), scales[i]) << i;

    FixedTestHost host(false);
    const int h = 40, w = 60;
    ProcessMap map(h, w, false, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) map.GetRow(y)[x] = x < 30 ? 1024 : 0;
    SpreadBlurSettings settings;
    settings.sigmaX = settings.sigmaY = 6.0f;
    settings.area = MakeRect(0, 0, int16_t(h), int16_t(w));
    settings.qualityIndex = 4;

    // Limit 0 blurs in place: the same as blurring into another map.
    ProcessMap inPlace(h, w, false, true), blurred(h, w, false, true);
    map.CopyTo(inPlace);
    SpreadBlur a(&host, nullptr, nullptr, settings, nullptr, &map, 1);
    ASSERT_FALSE(a.RunOnMaps(map, blurred, 10));
    ASSERT_FALSE(a.RunOnMapLimited(inPlace, 10));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(inPlace.GetRow(y)[x], blurred.GetRow(y)[x]);
    EXPECT_LT(blurred.GetRow(20)[29], 1024);
    EXPECT_GT(blurred.GetRow(20)[30], 0);

    // Limit 100: each value stays within 100 of its blurred value.
    settings.limit = 100.0f;
    SpreadBlur limited(&host, nullptr, nullptr, settings, nullptr, &map, 1);
    ProcessMap target(h, w, false, true);
    map.CopyTo(target);
    ASSERT_FALSE(limited.RunOnMapLimited(target, 10));
    int clamped = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int o = map.GetRow(y)[x], b = blurred.GetRow(y)[x];
            ASSERT_EQ(target.GetRow(y)[x], std::clamp(o, b - 100, b + 100));
            if (o == 1024 && b == 600) {
                EXPECT_EQ(target.GetRow(y)[x], 700);
            }
            clamped += target.GetRow(y)[x] != o;
        }
    EXPECT_GT(clamped, 0);

    // The direct form: margins from its kernels; sigma 0 leaves a direction
    // empty.
    PixWorld world(60, 40);
    SpreadBlur direct(&host, &world, &world, 3.0f, 0.0f, *world.GetBounds(), 4, 0.0f, 0, 0, nullptr, 1);
    int32_t mx, my;
    direct.GetMargins(mx, my);
    EXPECT_GT(mx, 1);
    EXPECT_EQ(my, 0);
}

TEST(TwoDConvolution, SingleTapCopiesAndBordersAreExact) {
    FixedTestHost host(true);
    PixWorld source(40, 30), out(40, 30);
    FillRandom(source, 8, false);
    const int32_t one[] = {1};
    for (int32_t kind : {kTwoDAlphaWeighted, kTwoDOpaque}) {
        TwoDKernel k(one, 1, 1, 0, 0, 40, 30, *source.GetBounds(), kind);
        ASSERT_FALSE(k.Run(&host, source, out));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                Pixel e = At(source, x, y);
                if (kind == kTwoDOpaque) e.a = 255;
                if (kind == kTwoDAlphaWeighted && e.a == 0) e = Px8(0, 0, 0, 0);
                // Alpha-weighted colours come back through the alpha.
                if (kind == kTwoDAlphaWeighted && e.a != 0 && e.a != 255) {
                    ASSERT_EQ(At(out, x, y).a, e.a);
                    continue;
                }
                ASSERT_TRUE(Same(At(out, x, y), e)) << x << "," << y << " " << At(out, x, y) << " " << e;
            }
    }

    // A 3 x 3 kernel against plain division by the taps inside the image.
    const int32_t grid[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    PixWorld opaque(40, 30);
    FillRandom(opaque, 13, true);
    TwoDKernel k3(grid, 3, 3, 1, 1, 40, 30, *opaque.GetBounds(), kTwoDOpaque);
    ASSERT_FALSE(k3.Run(&host, opaque, out));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            long long v = 0, s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (y + dy < 0 || y + dy >= 30 || x + dx < 0 || x + dx >= 40) continue;
                    const int wgt = grid[(dy + 1) * 3 + dx + 1];
                    v += wgt * At(opaque, x + dx, y + dy).b;
                    s += wgt;
                }
            ASSERT_LE(std::abs(At(out, x, y).b - int(v / s)), 1) << x << "," << y;
        }

    // Transparent surroundings give transparent black; outside the area the
    // columns keep the source and the rows are not written.
    PixWorld clear(40, 30);
    clear.Fill(0);
    At(clear, 20, 15) = Px8(200, 100, 50, 255);
    out.Fill(0x0A0B0C0Du);
    TwoDKernel k4(grid, 3, 3, 1, 1, 40, 30, MakeRect(5, 10, 25, 30), kTwoDAlphaWeighted);
    ASSERT_FALSE(k4.Run(&host, clear, out));
    EXPECT_TRUE(Same(At(out, 12, 10), Px8(0, 0, 0, 0)));
    EXPECT_EQ(At(out, 20, 15).a, 255 * 4 / 16);
    EXPECT_EQ(At(out, 20, 15).b, 200);
    EXPECT_TRUE(Same(At(out, 5, 10), Px8(0, 0, 0, 0)));   // column outside the area: the source's
    EXPECT_EQ(At(out, 20, 2).b, 0x0D);                     // row outside the area: untouched

    // In a lab's two-dimensional run mode.
    ConvolutionLab lab(&host, &opaque, &out, kLabTwoD, 0, 0, 256);
    lab.SetTwoDKernel(std::make_unique<TwoDKernel>(grid, 3, 3, 1, 1, 40, 30, *opaque.GetBounds(), kTwoDOpaque));
    lab.SetMixTiming(3);
    ASSERT_FALSE(lab.Run());
    PixWorld direct(40, 30);
    ASSERT_FALSE(k3.Run(&host, opaque, direct));
    EXPECT_EQ(MaxDifference(out, direct), 0);
}

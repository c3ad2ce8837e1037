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
#include "platform/KernelPath.h"

namespace BlursTests {
using namespace worldtest;

namespace {

// Paints repeatable noise from a fixed seed. Unless opaque is set, at least a quarter of the
// pixels are expected to have alpha 0 with random colours left beneath, so a blur that lets hidden
// colours leak shows up. The order in which the three colour arguments are drawn is up to the
// compiler, so tests compare pictures made in the same run and not stored values.
void FillRandom(XGWorld& w, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    Paint(w, [&](int, int) {
        const int a = opaque ? 255 : int(rng() % 4 == 0 ? 0 : rng() % 256);
        return Px8(int(rng() % 256), int(rng() % 256), int(rng() % 256), a);
    });
}

// Returns the worst difference over all four channels, alpha included, so 0 means identical
// pictures. The loops follow the size of a, so b must be at least as large.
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
    // The index of the centre tap is half - 1: 5 taps give half 3, and the window runs from p - 2
    // to p + 2.
    const int half = (int(k.size()) + 1) / 2;
    // One pass serves both directions: line counts the rows or columns, p the position along them,
    // and only the index formula changes.
    auto pass = [&](const std::vector<int>& src, bool columns) {
        std::vector<int> out(src.size());
        const int n = columns ? h : w;
        for (int line = 0; line < (columns ? w : h); ++line)
            for (int p = 0; p < n; ++p) {
                long long v = 0, s = 0;
                for (int t = 0; t < int(k.size()); ++t) {
                    const int q = p - (half - 1) + t;
                    // Taps beyond the ends are dropped and their weights are left out of s, so
                    // borders keep their brightness instead of darkening.
                    if (q < 0 || q >= n) continue;
                    v += (long long)k[size_t(t)] * src[size_t(columns ? q * w + line : line * w + q)];
                    s += k[size_t(t)];
                }
                out[size_t(columns ? p * w + line : line * w + p)] = int(v / s);
            }
        return out;
    };
    // Each pass truncates to whole values before the next one reads them, so rows must come first
    // to match the blur's own order.
    return pass(pass(in, false), true);
}

}  // namespace

TEST(GaussianBlur, MarginsAndDirections) {
    FixedTestHost host(false);
    PixWorld source(64, 48), out(64, 48);
    FillRandom(source, 7, false);
    // A source row or column this far outside the area can still affect the result, which is what
    // the margins report for sigma 1.
    GaussianBlur one(&host, &source, &out, 1.0f, 1.0f, 1, false, *source.GetBounds(), true);
    int32_t mx = 0, my = 0;
    one.GetMargins(mx, my);
    EXPECT_EQ(mx, 4);
    EXPECT_EQ(my, 4);

    // Sigma X 0: no row pass; the result is the column pass of the source.
    GaussianBlur columnsOnly(&host, &source, &out, 0.0f, 3.0f, 1, false, *source.GetBounds(), true);
    // A direction without blur has no stepped convolution at all, so callers have to expect null
    // here.
    EXPECT_EQ(columnsOnly.GetSteppedX(), nullptr);
    ASSERT_NE(columnsOnly.GetSteppedY(), nullptr);
    ASSERT_FALSE(columnsOnly.Run());
    ConvolutionKernel k;
    BuildGaussianKernel(k, 3.0f, 0.0f, GaussianKernelSettings{}, &source);
    SteppedConvolution reference(&host, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    PixWorld expected(64, 48);
    // The column pass reads the source directly. A row pass that ran anyway, even with a single
    // tap, could change the colours of transparent pixels and break the exact match.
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
    // One sigma on each side of the box limit, so both the box sums and the fallback are held to
    // the same reference.
    for (float sigma : {4.0f, 25.0f}) {
        GaussianBlur blur(&host, &source, &out, sigma, sigma, 1, false, *source.GetBounds(), true);
        ASSERT_NE(blur.GetSteppedX(), nullptr);
        // Sigma 25 needs more than 50 boxes: the box form refuses it, and the
        // blur still delivers its pixels.
        EXPECT_EQ(blur.GetSteppedX()->IsRunnable(), sigma < 20.0f);
        // The picture is reused for both sigmas. Clearing it keeps the pixels of the first round
        // from passing as the result of the second.
        out.Fill(0x00000000u);
        ASSERT_FALSE(blur.Run());
        ConvolutionKernel k;
        BuildGaussianKernel(k, sigma, 0.0f, GaussianKernelSettings{}, &source);
        const std::vector<int32_t> weights(k.weights, k.weights + k.count);
        // One channel is enough for the colours here, since the source is opaque. Alpha is checked
        // separately and has to stay exactly 255.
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

// Runs the same blur through the pool and inline on a large picture and demands identical pixels.
// Any band that treated its own edge as the picture's edge, or read rows another band had not
// finished, would show as a difference.
TEST(GaussianBlur, BandedFullHdEqualsOneBand) {
    PixWorld source(1920, 1080);
    FillRandom(source, 21, false);
    for (float sigma : {2.0f, 10.0f}) {
        // The host's flag chooses the pool when true and running inline when false.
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
    // The fill leaves 4 in every blue byte, the marker that the loop looks for outside the area.
    out.Fill(0x01020304u);
    // Top, left, bottom, right: rows 10 to 29 and columns 20 to 49.
    const Rect area = MakeRect(10, 20, 30, 50);
    GaussianBlur part(&host, &source, &out, 2.0f, 2.0f, 1, false, area, true);
    GaussianBlur all(&host, &source, &whole, 2.0f, 2.0f, 1, false, *source.GetBounds(), true);
    ASSERT_FALSE(part.Run());
    ASSERT_FALSE(all.Run());
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            // Inside, the pixels must equal those of the whole-picture blur, so the passes have to
            // read source pixels beyond the area and not treat its edge as the end of the picture.
            const bool inside = y >= 10 && y < 30 && x >= 20 && x < 50;
            if (inside)
                ASSERT_TRUE(Same(At(out, x, y), At(whole, x, y))) << x << "," << y;
            else
                ASSERT_EQ(At(out, x, y).b, 4) << x << "," << y;
        }
}

namespace {

// An 8-bit picture over its own bytes, starting one byte into them, with
// rows 5 bytes longer than their pixels: rows that no vector load finds
// aligned.
class OffsetImage final : public XIImage {
public:
    // Every byte starts as 0x77, so writes beside the pixels can be found later. At width 7 a row
    // takes 33 bytes: 28 of pixels, then 5 of padding; the extra byte at the front makes the base
    // address odd.
    OffsetImage(int32_t width, int32_t height)
        : fWidth(width), fHeight(height), fBytes(size_t(4 * width + 5) * size_t(height) + 1, 0x77) {}
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    // The row length is always odd, so the alignment of the first pixel changes from one row to
    // the next.
    int32_t GetRowBytes() const override { return 4 * fWidth + 5; }
    void* GetBaseAddress() const override { return const_cast<uint8_t*>(fBytes.data()) + 1; }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return 32; }
    int32_t GetWhiteLevel() const override { return 255; }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }
    const std::vector<uint8_t>& Bytes() const { return fBytes; }

private:
    int32_t fWidth, fHeight;
    std::vector<uint8_t> fBytes;
};

// One alpha-weighted pass of the stepped Gaussian along the lines of a
// picture, from its definition: each pixel adds its alpha and its colours
// weighted by that alpha, floor(c a / 255) as (c a 32897) >> 23; positions
// within `half` of either end divide their sums by the weights inside the
// line, the others multiply by 2^23 / S with the rounding term of the
// remainder (shift 23); the alpha is that, at most 255; colours are scaled
// the same way at alpha 255 and otherwise un-premultiplied, floor(255 c / a)
// (c and a shifted right by 8 from a = 2^24 on); alpha 0 gives the zero
// pixel.
std::vector<Pixel> ReferenceAlphaPass(const std::vector<Pixel>& in, int w, int h, const ConvolutionKernel& k,
                                      bool columns) {
    std::vector<Pixel> out(in.size());
    const int count = k.count, half = k.half;
    // m is 2^23 / S rounded down, and rounding makes up for the lost remainder. With S = 1000, m
    // is 8388 and the remainder 608; a flat sum of 255000 would scale to 254 without the term 608
    // x 256 and gives 255 with it.
    const uint32_t S = uint32_t(k.sum), m = (1u << 23) / S, rounding = ((1u << 23) - m * S) << 8;
    const int n = columns ? h : w;
    for (int line = 0; line < (columns ? w : h); ++line)
        for (int p = 0; p < n; ++p) {
            uint32_t v[4] = {0, 0, 0, 0}, inside = 0;
            for (int t = 0; t < count; ++t) {
                const int q = p - (half - 1) + t;
                if (q < 0 || q >= n) continue;
                const Pixel& x = in[size_t(columns ? q * w + line : line * w + q)];
                const uint32_t weight = uint32_t(k.weights[t]);
                // The product is at most 255 x 255 x 32897, which still fits 32 bits. A colour of
                // 200 at alpha 128 contributes 100.
                const uint32_t c[4] = {(x.b * x.a * 32897u) >> 23, (x.g * x.a * 32897u) >> 23,
                                       (x.r * x.a * 32897u) >> 23, x.a};
                for (int j = 0; j < 4; ++j) v[j] += weight * c[j];
                // Never zero where the centre weight is positive, because the centre tap always
                // falls on p itself.
                inside += weight;
            }
            // One position wider than the window needs: with half 3, position 2 already has all
            // its taps but still divides exactly. In a line of one pixel everything is border.
            const bool border = p < half || p >= n - half;
            const auto norm = [&](uint32_t x) {
                const uint64_t y = border ? x / inside : (uint64_t(x) * m + rounding) >> 23;
                return uint32_t(std::min<uint64_t>(y, 255));
            };
            Pixel& o = out[size_t(columns ? p * w + line : line * w + p)];
            o = Pixel{0, 0, 0, 0};
            // Alpha is settled first, since it decides how the colours are scaled. A zero result
            // leaves the zero pixel, and a nonzero one guarantees that the divisor d below is not
            // zero.
            const uint32_t alpha = v[3] == 0 ? 0 : norm(v[3]);
            if (alpha == 0) continue;
            // Numerator and divisor are shifted together, so the ratio is nearly kept, but the
            // dropped bits can change the rounded result. The reference has to shift at the same
            // threshold to match exactly.
            const bool shifted = v[3] >= (1u << 24);
            const uint64_t d = shifted ? v[3] >> 8 : v[3];
            uint32_t straight[3];
            // Below full alpha the colour sum is divided by the alpha sum and not by the weights.
            // A flat 200 at alpha 128 carries 100 per weight and comes back as floor(25500 / 128)
            // = 199.
            for (int j = 0; j < 3; ++j)
                straight[j] = alpha == 255 ? norm(v[j])
                                           : uint32_t(std::min<uint64_t>((shifted ? v[j] >> 8 : v[j]) * 255ull / d, 255));
            o = Pixel{uint8_t(straight[0]), uint8_t(straight[1]), uint8_t(straight[2]), uint8_t(alpha)};
        }
    return out;
}

}  // namespace

// The stepped Gaussian of transparent pictures, rows then columns, on every
// kernel path, on one thread and the pool, from and to rows that start and
// end at odd addresses, against its exact definition: widths 1, 7 and 1921,
// sigma 2 and 4 (box sums) and 25 (more than 50 boxes: tap by tap), alphas
// 0, 255 and between.
TEST(GaussianBlur, AlphaWeightedPassesMatchTheirDefinitionOnEveryPath) {
    struct Case {
        int w, h;
        float sigma;
    };
    // Widths 1 and 7 are shorter than the wide windows or nearly so, which leaves little or no
    // interior. The height of 170 gives sigma 25 room for interior rows as well.
    const Case cases[] = {{1, 23, 2.0f}, {7, 23, 2.0f}, {23, 7, 4.0f}, {1921, 23, 2.0f},
                          {1921, 31, 4.0f}, {1921, 170, 25.0f}};
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        // The image is declared before the world built on its address, so it is destroyed after
        // it.
        OffsetImage sourceImage(c.w, c.h);
        XGWorld source(&sourceImage);
        std::vector<Pixel> pixels(size_t(c.w) * size_t(c.h));
        for (Pixel& p : pixels) {
            // One pixel in eight is forced to alpha 0, one to 255 and one to 1 to 3. The very
            // small alphas strain the division back to straight colours the most.
            const uint32_t kind = rng() % 8;
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 1 + int(rng() % 3) : int(rng() % 256);
            p = Px8(int(rng() % 256), int(rng() % 256), int(rng() % 256), a);
        }
        // Copied pixel by pixel, because the rows of the image are padded and the vector's are
        // not.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) At(source, x, y) = pixels[size_t(y * c.w + x)];
        ConvolutionKernel k;
        BuildGaussianKernel(k, c.sigma, 0.0f, GaussianKernelSettings{}, &source);
        // Computed once per case: the expected pixels depend neither on the kernel path nor on the
        // number of threads.
        const std::vector<Pixel> expected =
            ReferenceAlphaPass(ReferenceAlphaPass(pixels, c.w, c.h, k, false), c.w, c.h, k, true);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            // Paths that this machine does not offer are skipped, so a run proves only those
            // available on it.
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            // A named object, so it lives to the end of this step and covers both building and
            // running the blur. An unnamed temporary would be gone before either.
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            for (const bool pool : {false, true}) {
                FixedTestHost host(pool);
                // A new image for each run brings back the 0x77 padding and leaves no pixels of an
                // earlier path behind.
                OffsetImage outImage(c.w, c.h);
                XGWorld out(&outImage);
                GaussianBlur blur(&host, &source, &out, c.sigma, c.sigma, 1, false, source.GetBounds(), true);
                ASSERT_NE(blur.GetSteppedX(), nullptr);
                EXPECT_EQ(blur.GetSteppedX()->IsRunnable(), c.sigma < 20.0f);
                ASSERT_FALSE(blur.Run());
                const char* name = kivsimd::KernelPathName(kivsimd::KernelPath(path));
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        const Pixel& got = At(out, x, y);
                        const Pixel& want = expected[size_t(y * c.w + x)];
                        ASSERT_TRUE(Same(got, want))
                            << name << (pool ? " pool" : " one thread") << " " << c.w << "x" << c.h << " sigma "
                            << c.sigma << " at " << x << "," << y << ": " << int(got.b) << " " << int(got.g) << " "
                            << int(got.r) << " " << int(got.a) << " want " << int(want.b) << " " << int(want.g)
                            << " " << int(want.r) << " " << int(want.a);
                    }
                // Nothing written beside the rows.
                const std::vector<uint8_t>& bytes = outImage.Bytes();
                // Byte 0 lies before the first row. After it, each row's pixels are followed by
                // five padding bytes: at width 7 the first row fills bytes 1 to 28 and its padding
                // is 29 to 33.
                ASSERT_EQ(bytes[0], 0x77);
                for (int y = 0; y < c.h; ++y)
                    for (int b = 0; b < 5; ++b) ASSERT_EQ(bytes[size_t(1 + y * (4 * c.w + 5) + 4 * c.w + b)], 0x77);
            }
        }
    }
}

TEST(UnSharpMask, StrengthZeroGivesTheSourceAndFullAmountExtrapolates) {
    FixedTestHost host(true);
    PixWorld source(50, 40), out(50, 40);
    FillRandom(source, 12, true);
    const Rect all = *source.GetBounds();
    // The third argument from the end but one is the strength; at 0 the blurred picture must drop
    // out completely, without even a rounding error.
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
    // The 100 in place of the usual 1 makes this blur build the same short box as the mask does,
    // so its output can stand in for the mask's blurred input.
    GaussianBlur blur(&host, &source, &box, 2.0f, 2.0f, 100, false, all, true);
    ASSERT_FALSE(blur.Run());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const int s = At(source, x, y).r, b = At(box, x, y).r;
            // The same as s + 1.5 (s - b): s = 100 over b = 120 gives 70, while 200 over 100 gives
            // 350 and is clamped to 255. Negative sums such as -150 are clamped to 0.
            ASSERT_EQ(At(out, x, y).r, std::clamp((640 * s - 384 * b) >> 8, 0, 255)) << x << "," << y;
        }
}

TEST(ConvolutionLab, TapPassesAgreeWithTheSteppedBlur) {
    FixedTestHost host(true);
    PixWorld source(90, 70), plain(90, 70), stepped(90, 70);
    FillRandom(source, 17, false);
    // The last argument chooses the form: false runs the plain tap passes, true the stepped ones.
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
    // ProcessMap takes the height first, unlike PixWorld, which takes the width first.
    ProcessMap map(h, w, false, true);
    // A hard step between columns 29 and 30, equal in every row, so only the horizontal blur
    // changes values.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) map.GetRow(y)[x] = x < 30 ? 1024 : 0;
    SpreadBlurSettings settings;
    settings.sigmaX = settings.sigmaY = 6.0f;
    settings.area = MakeRect(0, 0, int16_t(h), int16_t(w));
    settings.qualityIndex = 4;

    // Limit 0 blurs in place: the same as blurring into another map.
    ProcessMap inPlace(h, w, false, true), blurred(h, w, false, true);
    map.CopyTo(inPlace);
    // No worlds are given, so this object serves only the calls that bring their own maps.
    SpreadBlur a(&host, nullptr, nullptr, settings, nullptr, &map, 1);
    ASSERT_FALSE(a.RunOnMaps(map, blurred, 10));
    ASSERT_FALSE(a.RunOnMapLimited(inPlace, 10));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(inPlace.GetRow(y)[x], blurred.GetRow(y)[x]);
    // Beside the step the high side must drop and the low side rise. Without this, a blur that
    // merely copied would pass the comparison above.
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
            // The original value is kept where it is near enough to the blurred one and is
            // otherwise pulled to the nearer bound: 0 against a blurred 300 becomes 200. The
            // blurred map of the unlimited run is the reference.
            ASSERT_EQ(target.GetRow(y)[x], std::clamp(o, b - 100, b + 100));
            if (o == 1024 && b == 600) {
                EXPECT_EQ(target.GetRow(y)[x], 700);
            }
            // Counts the values that moved, so that a limiter which leaves the map untouched
            // cannot pass on flat areas alone.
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
        // The arguments after the weights are the kernel's size, the position of its centre tap,
        // the picture's size and the area.
        TwoDKernel k(one, 1, 1, 0, 0, 40, 30, *source.GetBounds(), kind);
        ASSERT_FALSE(k.Run(&host, source, out));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                Pixel e = At(source, x, y);
                // The opaque kind ignores the source alpha and writes 255.
                if (kind == kTwoDOpaque) e.a = 255;
                // Colours hidden under alpha 0 carry no weight, so they are lost and the pixel
                // becomes all zero.
                if (kind == kTwoDAlphaWeighted && e.a == 0) e = Px8(0, 0, 0, 0);
                // Alpha-weighted colours come back through the alpha.
                if (kind == kTwoDAlphaWeighted && e.a != 0 && e.a != 255) {
                    // Only alpha is exact here. A colour of 200 at alpha 3 weighs 600 / 255, cut
                    // to 2, and 2 x 255 / 3 returns 170.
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
                    // A corner pixel keeps the taps 4, 2, 2 and 1 and so divides by 9, an inner
                    // one by 16.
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
    // The area is rows 5 to 24 and columns 10 to 29.
    TwoDKernel k4(grid, 3, 3, 1, 1, 40, 30, MakeRect(5, 10, 25, 30), kTwoDAlphaWeighted);
    ASSERT_FALSE(k4.Run(&host, clear, out));
    EXPECT_TRUE(Same(At(out, 12, 10), Px8(0, 0, 0, 0)));
    // Only the centre tap, 4 of 16, meets the opaque pixel, so alpha is 63.
    EXPECT_EQ(At(out, 20, 15).a, 255 * 4 / 16);
    // The colour is divided by the alpha gathered with it, so the clear neighbours thin the pixel
    // without darkening it.
    EXPECT_EQ(At(out, 20, 15).b, 200);
    EXPECT_TRUE(Same(At(out, 5, 10), Px8(0, 0, 0, 0)));   // column outside the area: the source's
    EXPECT_EQ(At(out, 20, 2).b, 0x0D);                     // row outside the area: untouched

    // In a lab's two-dimensional run mode.
    ConvolutionLab lab(&host, &opaque, &out, kLabTwoD, 0, 0, 256);
    // The lab receives a kernel of its own through the unique_ptr; k3 stays with the test and is
    // run again below for comparison.
    lab.SetTwoDKernel(std::make_unique<TwoDKernel>(grid, 3, 3, 1, 1, 40, 30, *opaque.GetBounds(), kTwoDOpaque));
    lab.SetMixTiming(3);
    ASSERT_FALSE(lab.Run());
    PixWorld direct(40, 30);
    ASSERT_FALSE(k3.Run(&host, opaque, direct));
    // The picture last held the result of k4, so a match shows that the lab rewrote it.
    EXPECT_EQ(MaxDifference(out, direct), 0);
}
}  // namespace BlursTests

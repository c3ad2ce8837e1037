// "KIV Median": the window set-up, the alpha-weighted median on small
// fixtures (documented isolated pixel, transparent neighbourhoods, channel
// choice), the 16-bit bins and renders through the shell.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "effects/image/Median.h"
#include "effects/image/MedianRenderer.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace MedianTests {
namespace {

using namespace kivmedian;
using namespace MedianFilterNS;

TEST(KIV_SUITE(MedianWindow), SizesScaleAndStayOdd) {
    const struct {
        float h, v;
        bool lock;
        float sx, sy;
        int32_t width, height, ww, wh;
    } cases[] = {
        {0, 0, true, 1, 1, 100, 100, 1, 1},   {1, 5, true, 1, 1, 100, 100, 3, 3},
        {1, 2, false, 1, 1, 100, 100, 3, 5},  {1.4f, 2.6f, false, 1, 1, 100, 100, 3, 7},
        {2, 2, true, 0.5f, 0.5f, 100, 100, 3, 3},  // 2.5 rounds to 3
        {10, 10, true, 1, 1, 8, 9, 9, 9},     // an even frame width gives a window one wider
        {3, 3, true, 1, 0.5f, 100, 100, 7, 5},  // 3.5 rounds up, then odd
    };
    for (const auto& c : cases) {
        const MedianSettings s = MedianWindow(c.h, c.v, c.lock, c.sx, c.sy, c.width, c.height);
        EXPECT_EQ(s.windowWidth, c.ww) << c.h << " " << c.v;
        EXPECT_EQ(s.windowHeight, c.wh) << c.h << " " << c.v;
        EXPECT_EQ(s.copyOnly, c.ww == 1 && c.wh == 1);
        EXPECT_EQ(s.area, c.ww * c.wh);
    }
}

TEST(KIV_SUITE(MedianBins), SixteenBitValuesUseEightBitBins) {
    if constexpr (kIs16Bit) {
        EXPECT_EQ(MedianBin(0x8000), 255);
        EXPECT_EQ(MedianValue(MedianBin(0x8000)), 0x8000);
        EXPECT_EQ(MedianBin(0x4000), 127);
        EXPECT_EQ(MedianValue(MedianBin(0x4000)), 16320);
        EXPECT_EQ(MedianValue(128), 16448);
    } else {
        for (int32_t c : {0, 1, 128, 255}) EXPECT_EQ(MedianValue(MedianBin(c)), c);
    }
}

PixWorld Median(const PixWorld& src, MedianSettings s, int32_t bands = 0) {
    PixWorld out(src.GetWidth(), src.GetHeight());
    MedianRenderer(nullptr, src, out, s, nullptr, bands).Render();
    return out;
}

TEST(KIV_SUITE(MedianRenderer), WeightsFollowAlpha) {
    const int32_t W = kWhite;
    MedianSettings s = MedianWindow(1, 1, true, 1, 1, 3, 3);
    // A 3 x 3 frame: five dark opaque pixels and four bright ones, the
    // bright ones opaque: the median is dark.
    PixWorld p(3, 3);
    const Pixel dark = PixelRGBA(MedianValue(10), MedianValue(20), MedianValue(30), W);
    const Pixel bright = PixelRGBA(MedianValue(200), MedianValue(210), MedianValue(220), W);
    FillWorld(p, dark);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 2; ++y) p.GetRow(y).row[x] = bright;
    // Pixel (2, 2) sees columns 1..2 and rows 1..2 plus repeated edges:
    // (1,1) bright, the rest dark.
    EXPECT_EQ(PixelAt(Median(p, s), 2, 2), dark);
    // Make the dark pixels half transparent: at the centre (1, 1) the window
    // holds 4 bright (weight W each) and 5 dark (W / 2 each): bright wins
    // the colours while the alpha median stays the plain one (5 of 9 at W/2).
    PixWorld q(3, 3);
    const Pixel dim = PixelRGBA(dark.r, dark.g, dark.b, MedianValue(128));
    FillWorld(q, dim);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 2; ++y) q.GetRow(y).row[x] = bright;
    EXPECT_EQ(PixelAt(Median(q, s), 1, 1), PixelRGBA(bright.r, bright.g, bright.b, MedianValue(128)));
    // A fully transparent window: the source colours, alpha 0.
    PixWorld t(3, 3);
    FillWorld(t, PixelRGBA(MedianValue(7), MedianValue(8), MedianValue(9), 0));
    t.GetRow(1).row[1] = PixelRGBA(MedianValue(70), MedianValue(80), MedianValue(90), 0);
    EXPECT_EQ(PixelAt(Median(t, s), 1, 1), PixelRGBA(MedianValue(70), MedianValue(80), MedianValue(90), 0));
}

TEST(KIV_SUITE(MedianRenderer), ChannelsAndBandsDoNotMix) {
    const PixWorld src = RampWorld(31, 27);
    MedianSettings s = MedianWindow(2, 1, false, 1, 1, 31, 27);
    const PixWorld all = Median(src, s, 1);
    const PixWorld many = Median(src, s, 5);
    s.channels = kChannelsAlpha;
    const PixWorld alpha = Median(src, s);
    s.channels = kChannelsGreen;
    const PixWorld green = Median(src, s);
    for (int32_t y = 0; y < 27; ++y)
        for (int32_t x = 0; x < 31; ++x) {
            const Pixel a = PixelAt(all, x, y), o = PixelAt(src, x, y);
            ASSERT_EQ(PixelAt(many, x, y), a);
            ASSERT_EQ(PixelAt(alpha, x, y), PixelRGBA(o.r, o.g, o.b, a.a));
            ASSERT_EQ(PixelAt(green, x, y), PixelRGBA(o.r, a.g, o.b, o.a));
        }
}

TEST(KIV_SUITE(MedianRenderer), NetworksMatchTheHistogram) {
    // Random frames, opaque or with translucent patches (which the
    // histogram takes up between the networks' blocks), narrower than a
    // block, wider than a chunk of blocks and between, every window the
    // networks serve and one they do not, on each kernel path: the same
    // bytes as the histogram alone.
    const auto frames = [](int32_t W, int32_t H) {
        uint32_t v = 99 + uint32_t(W);
        std::vector<PixWorld> f;
        f.emplace_back(W, H);
        f.emplace_back(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                v = v * 1664525u + 1013904223u;
                const Pixel p = PixelRGBA(MedianValue(int32_t(v >> 8) & 255), MedianValue(int32_t(v >> 16) & 255),
                                          MedianValue(int32_t(v >> 24)), kWhite);
                f[0].GetRow(y).row[x] = p;
                Pixel q = p;
                if ((x / 7 + y / 5) % 4 == 1) q.a = MedianValue(int32_t(v >> 4) & 255);
                f[1].GetRow(y).row[x] = q;
            }
        return f;
    };
    const struct {
        float h, v;
    } windows[] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {3, 1}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const auto& [W, H] : {std::pair<int32_t, int32_t>{61, 23}, {6, 9}, {300, 7}})
        for (const PixWorld& frame : frames(W, H))
            for (const auto& w : windows)
                for (int32_t channels : {int32_t(kChannelsRGBA), int32_t(kChannelsGreen)}) {
                    MedianSettings s = MedianWindow(w.h, w.v, false, 1, 1, W, H);
                    s.channels = channels;
                    const PixWorld fast = Median(frame, s);
                    s.networks = false;
                    const PixWorld plain = Median(frame, s);
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x)
                            ASSERT_EQ(PixelAt(fast, x, y), PixelAt(plain, x, y))
                                << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << w.h << "x" << w.v
                                << " at " << x << ", " << y;
                }
    }
}

TEST(KIV_SUITE(MedianEffect), HorizontalOneRemovesAnIsolatedWhitePixel) {
    const Pixel black = PixelRGBA(0, 0, 0, kWhite), white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    MedianFilter fx;
    EffectHarness h{fx};
    PixWorld in(9, 7), out(9, 7);
    FillWorld(in, black);
    in.GetRow(3).row[4] = white;
    h.Set(kHorizontalId, 1.0);  // "Lock Vertical" is on by default
    ASSERT_EQ(h.Render(in, out), 0);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(PixelAt(out, x, y), black) << x << "," << y;
    // Blend with Original at 100: the source itself.
    h.Set(kMixWithOriginalId, 100.0);
    ASSERT_EQ(h.Render(in, out), 0);
    EXPECT_EQ(PixelAt(out, 4, 3), white);
    EXPECT_FALSE(fx.Supports16Bit());
    EXPECT_EQ(fx.GetParamCount(), 84);
}

}  // namespace
}  // namespace MedianTests
KIV_END_DEPTH

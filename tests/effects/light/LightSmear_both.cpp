// The light smears: the extracted light (threshold, focus, halo), and Light
// Blast, Tornado and Whirl through the effect: colour style, threshold and
// the light of a flat frame.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "effects/light/LightSmear.h"
#include "effects/light/LightTestSupport.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace LightSmearTests {
namespace {

using namespace kivlight;
using kivlighttest::P8;

PixWorld Extract(const LightSmearSetupParams& p, const PixWorld& src) {
    PixWorld out(src.GetWidth(), src.GetHeight());
    LightSmearSetupRenderer(nullptr, p, 1).Render(src, out);
    return out;
}

LightSmearSetupParams Centred(int32_t width, int32_t height) {
    LightSmearSetupParams p;
    p.centreX = float(width) * 0.5f;
    p.centreY = float(height) * 0.5f;
    return p;
}

TEST(KIV_SUITE(LightSmearSetup), OpenLightIsThePremultipliedSource) {
    PixWorld src(40, 20);
    FillWorld(src, P8(200, 100, 50, 128));
    src.GetRow(3).row[5] = P8(255, 255, 255, 255);
    const PixWorld out = Extract(Centred(40, 20), src);
    // 200 x 128 / 255 rounded by (t + t >> 8) >> 8 with t = c a + 128.
    EXPECT_EQ(PixelAt(out, 0, 0), kIs16Bit ? PixelRGBA(12900, 6450, 3225, FromChannel8(128)) : P8(100, 50, 25, 128));
    EXPECT_EQ(PixelAt(out, 5, 3), P8(255, 255, 255, 255));
}

TEST(KIV_SUITE(LightSmearSetup), ThresholdKeepsOnlyBrightEnoughPixels) {
    PixWorld src(8, 4);
    FillWorld(src, P8(128, 128, 128, 255));
    src.GetRow(1).row[2] = P8(255, 255, 255, 255);
    src.GetRow(1).row[3] = P8(255, 255, 255, 254);  // premultiplied below full
    LightSmearSetupParams p = Centred(8, 4);
    p.threshold = 255.0f * 0.003921569f * 255.0f;
    PixWorld out = Extract(p, src);
    EXPECT_EQ(PixelAt(out, 2, 1), P8(255, 255, 255, 255));
    EXPECT_EQ(PixelAt(out, 3, 1), Pixel{});
    EXPECT_EQ(PixelAt(out, 0, 0), Pixel{});
    // At 16 bits a white one level short of full (as a host's 16-bit
    // white may arrive) is full on the threshold's 8-bit scale.
    if constexpr (kIs16Bit) {
        src.GetRow(2).row[2] = PixelRGBA(kWhite - 1, kWhite - 1, kWhite - 1, kWhite);
        EXPECT_EQ(PixelAt(Extract(p, src), 2, 2), PixelRGBA(kWhite - 1, kWhite - 1, kWhite - 1, kWhite));
    }
    // A luminance equal to the threshold passes.
    p.threshold = 128.0f * 0.003921569f * 255.0f;
    if constexpr (!kIs16Bit) {
        out = Extract(p, src);
        EXPECT_EQ(PixelAt(out, 0, 0), P8(128, 128, 128, 255));
    }
}

TEST(KIV_SUITE(LightSmearSetup), FocusFadesAlphaFromTheLight) {
    EXPECT_EQ(LightExtent(0.0, 720, 480, 1.0f), 1e9);
    EXPECT_EQ(LightExtent(50.0, 720, 480, 1.0f), 240.0);
    EXPECT_EQ(LightExtent(50.0, 720, 240, 0.5f), 240.0);  // a field counts at full height
    EXPECT_EQ(LightExtent(100.0, 720, 480, 1.0f), 1e-10);
    PixWorld src(41, 21);
    FillWorld(src, P8(255, 255, 255, 255));
    LightSmearSetupParams p = Centred(40, 20);
    p.extent = 1e-10;  // "Light Focus" 100: only the light's own pixel
    PixWorld out = Extract(p, src);
    EXPECT_EQ(PixelAt(out, 20, 10).a, kWhite);
    EXPECT_EQ(PixelAt(out, 21, 10).a, 0);
    // Twice the extent away the alpha reaches 0; halfway it is halved.
    p.extent = 5.0;
    out = Extract(p, src);
    EXPECT_EQ(PixelAt(out, 30, 10).a, 0);
    EXPECT_EQ(PixelAt(out, 25, 10).a, kIs16Bit ? 16384 : 128);
}

TEST(KIV_SUITE(LightSmearSetup), HaloLightsOnlyHalfOpaqueEdges) {
    PixWorld src(30, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 30; ++x) src.GetRow(y).row[x] = x < 15 ? P8(255, 255, 255, 255) : Pixel{};
    LightSmearSetupParams p = Centred(30, 10);
    p.halo = true;
    p.haloWeight = 0.15625f;
    const PixWorld out = Extract(p, src);
    EXPECT_EQ(PixelAt(out, 5, 5).a, 0);   // opaque inside: no light
    EXPECT_EQ(PixelAt(out, 25, 5).a, 0);  // clear outside: no light
    EXPECT_GT(PixelAt(out, 14, 5).a, 0);  // the softened edge lights
    EXPECT_GT(PixelAt(out, 15, 5).a, 0);
}

struct SmearCase {
    const char* name;
    std::unique_ptr<KIVEffectFilter> (*make)();
};
const SmearCase kSmears[] = {
    {"Light Blast", [] { return std::unique_ptr<KIVEffectFilter>(new LightBlastFilterNS::LightBlastFilter); }},
    {"Light Tornado", [] { return std::unique_ptr<KIVEffectFilter>(new LightTornadoFilterNS::LightTornadoFilter); }},
    {"Light Whirl", [] { return std::unique_ptr<KIVEffectFilter>(new LightWhirlFilterNS::LightWhirlFilter); }},
};

TEST(KIV_SUITE(LightSmearSetup), LanesMatchThePlainRow) {
    // Random pixels (any alpha; 16-bit channels above white too) in rows
    // narrower than, as wide as and wider than a step of eight; with and
    // without halo, thresholds on and between the levels, a fade that ends
    // inside the frame and none, a light off the frame and non-square
    // scales: the AVX2 rows give the portable row's bytes.
    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto& [W, H] : {std::pair<int32_t, int32_t>{37, 23}, {8, 3}, {5, 4}, {1, 2}}) {
        PixWorld src(W, H);
        uint32_t v = 11 + uint32_t(W);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                Channel* c = reinterpret_cast<Channel*>(src.GetRow(y).row + x);
                for (int32_t i = 0; i < 4; ++i) {
                    v = v * 1664525u + 1013904223u;
                    c[i] = (v >> 28) == 0 ? Channel(kWhite) : Channel(v >> 12);
                }
            }
        for (const bool halo : {false, true})
            for (const float threshold : {0.0f, 37.5f, 128.0f, 254.9f, 255.0f})
                for (const double extent : {6.0, 1e9}) {
                    LightSmearSetupParams p = Centred(W, H);
                    p.halo = halo;
                    p.haloWeight = halo ? 0.15625f : 0.0f;
                    p.threshold = threshold;
                    p.extent = extent;
                    p.sx = 0.9f;
                    p.sy = 1.2f;
                    if (extent > 10.0) p.centreX = -3.25f;
                    PixWorld plain, lanes;
                    {
                        kivsimd::ScopedKernelPath path{kivsimd::KernelPath::kPortable};
                        plain = Extract(p, src);
                    }
                    {
                        kivsimd::ScopedKernelPath path{kivsimd::KernelPath::kAVX2};
                        lanes = Extract(p, src);
                    }
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x)
                            ASSERT_EQ(PixelAt(lanes, x, y), PixelAt(plain, x, y))
                                << W << "x" << H << " halo " << halo << " threshold " << threshold << " extent "
                                << extent << " at " << x << "," << y;
                }
    }
}

TEST(KIV_SUITE(LightSmear), FlatFrameSmearsIntoItselfAndColorizeKeepsTheAlpha) {
    PixWorld src(60, 40);
    FillWorld(src, P8(90, 160, 30, 255));
    for (const SmearCase& s : kSmears) {
        SCOPED_TRACE(s.name);
        const auto fx = s.make();
        EffectHarness h(*fx);
        const PixWorld out = kivlighttest::RenderCopy(h, src);
        const Pixel o = PixelAt(out, 30, 20);
        EXPECT_NEAR(ToChannel8(o.r), 90, 1);
        EXPECT_NEAR(ToChannel8(o.g), 160, 1);
        EXPECT_NEAR(ToChannel8(o.b), 30, 1);
        EXPECT_NEAR(ToChannel8(o.a), 255, 1);
        h.Set(kColorStyleId, kColorize);
        const PixWorld coloured = kivlighttest::RenderCopy(h, src);
        for (int32_t y = 0; y < 40; y += 3)
            for (int32_t x = 0; x < 60; x += 5) {
                const Pixel c = PixelAt(coloured, x, y);
                ASSERT_EQ(c.r, kWhite);
                ASSERT_EQ(c.g, kWhite);
                ASSERT_EQ(c.b, 0);
            }
    }
}

TEST(KIV_SUITE(LightSmear), FullThresholdLightsOnlyWhitePixels) {
    // A dark frame with a white square in the middle: the light (and so
    // every coloured pixel) comes from the square alone; far corners stay
    // clear.
    PixWorld src(80, 60);
    FillWorld(src, P8(40, 40, 40, 255));
    for (int32_t y = 26; y < 34; ++y)
        for (int32_t x = 36; x < 44; ++x) src.GetRow(y).row[x] = P8(255, 255, 255, 255);
    for (const SmearCase& s : kSmears) {
        SCOPED_TRACE(s.name);
        const auto fx = s.make();
        EffectHarness h(*fx);
        h.Set(kThresholdId, 255.0);
        const PixWorld out = kivlighttest::RenderCopy(h, src);
        EXPECT_EQ(PixelAt(out, 0, 0).a, 0);
        EXPECT_EQ(PixelAt(out, 79, 59).a, 0);
        const Pixel centre = PixelAt(out, 40, 30);
        EXPECT_GT(centre.a, 0);
        EXPECT_EQ(centre.r, kWhite);
    }
}

// A picture of w x h: a dim noise with bright specks (the light comes
// from the specks and the threshold does not cut everything).
PixWorld Specks(int32_t w, int32_t h, uint32_t seed) {
    PixWorld world(w, h);
    uint32_t v = seed;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            v = v * 1664525u + 1013904223u;
            const int c = (v >> 27) == 0 ? 255 : int((v >> 8) & 0x7F);
            world.GetRow(y).row[x] = P8(c, (c * 3) & 0xFF, 255 - c, 128 + int((v >> 20) & 0x7F));
        }
    return world;
}

TEST(KIV_SUITE(LightSmear), AKeptLightWorldGivesTheFrameOfANewOne) {
    // The effect keeps its light world between frames: a second frame
    // after another picture equals the frame of a new effect.
    const PixWorld first = Specks(70, 44, 3), second = Specks(70, 44, 91);
    for (const SmearCase& s : kSmears) {
        SCOPED_TRACE(s.name);
        const auto fresh = s.make();
        EffectHarness newOne(*fresh);
        newOne.Set(kHaloAlphaId, 1);
        const PixWorld expected = kivlighttest::RenderCopy(newOne, second);
        const auto kept = s.make();
        EffectHarness again(*kept);
        again.Set(kHaloAlphaId, 1);
        kivlighttest::RenderCopy(again, first);
        EXPECT_TRUE(kivlighttest::SameWorlds(kivlighttest::RenderCopy(again, second), expected));
    }
}

TEST(KIV_SUITE(LightSmear), AKeptLightWorldIsClearedWhereASmallerSourceDoesNotReach) {
    // The light of a source smaller than the output reaches only the
    // source's rows and columns; the rest of a kept world (bright from an
    // earlier frame of the output's size) must smear as the zeros of a new
    // world do.
    const struct {
        int32_t filterId;
        Smear kind;
    } kinds[] = {{LightBlastFilterNS::kLightBlastFilterId, Smear::kBlast},
                 {LightTornadoFilterNS::kLightTornadoFilterId, Smear::kTornado},
                 {LightWhirlFilterNS::kLightWhirlFilterId, Smear::kWhirl}};
    const PixWorld full = Specks(64, 40, 5);
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kSmears[i].name);
        const auto describes = kSmears[i].make();
        KeyFrame k(kinds[i].filterId, nullptr);
        for (const auto& size : {std::pair{64, 31}, std::pair{45, 40}, std::pair{50, 33}}) {
            const PixWorld small = Specks(size.first, size.second, 17);
            PixWorld expected(64, 40), out(64, 40), bright(64, 40);
            ASSERT_TRUE(RenderLightSmear(nullptr, k, kinds[i].kind, small, expected, 3));
            KeptEffectWorld keep;
            ASSERT_TRUE(RenderLightSmear(nullptr, k, kinds[i].kind, full, bright, 3, &keep));
            ASSERT_TRUE(RenderLightSmear(nullptr, k, kinds[i].kind, small, out, 3, &keep));
            EXPECT_TRUE(kivlighttest::SameWorlds(out, expected)) << size.first << "x" << size.second;
        }
    }
}

TEST(KIV_SUITE(KeptEffectWorld), OneLeaseAtATimeHoldsTheKeptWorld) {
    KeptEffectWorld keep;
    const Pixel* keptPixels = nullptr;
    {
        KeptEffectWorld::Lease a = keep.Take(8, 5);
        ASSERT_TRUE(a.World().HasPixels());
        EXPECT_TRUE(a.Fresh());
        keptPixels = a.World().GetRow(0).row;
        a.World().GetRow(0).row[0] = P8(1, 2, 3, 4);
        // Taken: a second render at the same time gets a world of its own.
        KeptEffectWorld::Lease b = keep.Take(8, 5);
        ASSERT_TRUE(b.World().HasPixels());
        EXPECT_TRUE(b.Fresh());
        EXPECT_NE(b.World().GetRow(0).row, keptPixels);
        EXPECT_EQ(PixelAt(b.World(), 0, 0), Pixel{});
    }
    {
        // Back: the same world with what the last render left.
        KeptEffectWorld::Lease a = keep.Take(8, 5);
        EXPECT_FALSE(a.Fresh());
        EXPECT_EQ(a.World().GetRow(0).row, keptPixels);
        EXPECT_EQ(PixelAt(a.World(), 0, 0), P8(1, 2, 3, 4));
    }
    // Another size: a new world, all zero.
    KeptEffectWorld::Lease c = keep.Take(9, 5);
    EXPECT_TRUE(c.Fresh());
    EXPECT_EQ(c.World().GetWidth(), 9);
    EXPECT_EQ(PixelAt(c.World(), 0, 0), Pixel{});
}

}  // namespace
}  // namespace LightSmearTests
KIV_END_DEPTH

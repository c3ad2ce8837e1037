// The rain and snow renderers at both depths: the streak and the flake as
// documented pixel by pixel, the drop and flake counts, the wipe's drops-only
// mode, front and back drops, and that any cut into bands gives one picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/particle/Rain.h"
#include "effects/particle/RainRenderer.h"
#include "effects/particle/Snow.h"
#include "effects/particle/SnowRenderer.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace RainSnowTests {
namespace {

using namespace particletest;

using RainFilterNS::RainDrop;
using RainFilterNS::RainParams;
using SnowFilterNS::SnowFlake;
using SnowFilterNS::SnowParams;

RainParams DefaultRain() {
    RainParams p;
    p.dropCount = 300 * 5;
    p.slope = 1, p.slopeSpread = 1;
    p.dropWidth = 2;
    p.frontDepth = 50;
    p.color = PixelRGBA(FromChannel8(200), FromChannel8(220), FromChannel8(255), kWhite);
    p.fallDistance = 37.5f;
    p.streakLength = 80.0f / 24;
    const float q = 0.1f + 1.0180339813f;
    p.perspective = q * q - 0.25f;
    return p;
}

TEST(KIV_SUITE(RainRenderer), AStreakCoversTheLineAndFadesAtItsEnds) {
    // A vertical streak one pixel wide from (10, 10) up to (10, 20): column
    // 10 fully covered on rows 10..20, nothing beside it or past its ends.
    PixWorld world(24, 32);
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    RainDrop drop{10, 20, 10, 10, 1, true};
    const Rect band{0, 0, 32, 24};
    RainFilterNS::DrawRainStreak(world, band, drop, PixelRGBA(0, 0, 0, kWhite), true);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 24; ++x)
            EXPECT_EQ(PixelAt(world, x, y).a, x == 10 && y >= 10 && y <= 20 ? kWhite : 0) << x << "," << y;
    // Half a pixel to the right: columns 10 and 11 at half coverage, rounded.
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    drop = RainDrop{10.5f, 20, 10.5f, 10, 1, true};
    RainFilterNS::DrawRainStreak(world, band, drop, PixelRGBA(0, 0, 0, kWhite), true);
    EXPECT_EQ(PixelAt(world, 10, 15).a, int32_t(0.5f * kWhite + 0.5f));
    EXPECT_EQ(PixelAt(world, 11, 15).a, int32_t(0.5f * kWhite + 0.5f));
    EXPECT_EQ(PixelAt(world, 12, 15).a, 0);
    // Drops-only screens coverage into the alpha there is: 1 - (1 - v)(1 - a).
    FillWorld(world, PixelRGBA(9, 9, 9, kWhite / 2));
    drop = RainDrop{10, 20, 10, 10, 1, true};
    RainFilterNS::DrawRainStreak(world, band, drop, PixelRGBA(0, 0, 0, kWhite), true);
    EXPECT_EQ(PixelAt(world, 10, 15), PixelRGBA(9, 9, 9, kWhite));
    // In colour: the drop over the pixel in front, under it behind.
    const Pixel grey = PixelRGBA(kWhite / 2, kWhite / 2, kWhite / 2, kWhite);
    FillWorld(world, grey);
    RainFilterNS::DrawRainStreak(world, band, drop, PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2), false);
    Pixel over = grey;
    CompositeOverFast(over, PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2));
    EXPECT_EQ(PixelAt(world, 10, 15), over);
    FillWorld(world, grey);
    drop.front = false;
    RainFilterNS::DrawRainStreak(world, band, drop, PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2), false);
    EXPECT_EQ(PixelAt(world, 10, 15), grey);
    // Coinciding ends draw nothing; the band's rows bound what is written.
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    RainFilterNS::DrawRainStreak(world, band, RainDrop{5, 5, 5, 5, 3, true}, PixelRGBA(0, 0, 0, kWhite), true);
    RainFilterNS::DrawRainStreak(world, Rect{12, 0, 14, 24}, RainDrop{10, 20, 10, 10, 1, true},
                                 PixelRGBA(0, 0, 0, kWhite), true);
    for (int32_t y = 0; y < 32; ++y) EXPECT_EQ(PixelAt(world, 10, y).a, y == 12 || y == 13 ? kWhite : 0) << y;
}

TEST(KIV_SUITE(RainRenderer), EveryFiveUnitsOfCountAreADrop) {
    std::vector<RainDrop> drops;
    RainParams p = DefaultRain();
    const struct {
        float count;
        size_t drops;
    } cases[] = {{5, 5}, {4.99f, 4}, {0.99f, 0}, {1, 1}, {1500, 1500}};
    for (const auto& c : cases) {
        p.dropCount = c.count;
        ASSERT_TRUE(RainFilterNS::ProjectRainDrops(p, 320, 180, nullptr, drops));
        EXPECT_EQ(drops.size(), c.drops) << c.count;
    }
    // Streaks reaching behind the eye plane are left out, the rest drawn.
    p.dropCount = 200;
    p.slope = 0, p.slopeSpread = 10;
    p.streakLength = 1000;
    ASSERT_TRUE(RainFilterNS::ProjectRainDrops(p, 320, 180, nullptr, drops));
    EXPECT_LT(drops.size(), 200u);
    EXPECT_GT(drops.size(), 0u);
    for (const RainDrop& d : drops) EXPECT_TRUE(std::isfinite(d.x2) && std::isfinite(d.y2));
}

TEST(KIV_SUITE(RainRenderer), TheWipeModeDrawsCoverageIntoTheSourceAlpha) {
    PixWorld source = OpaqueRamp(160, 90);
    for (int32_t y = 45; y < 90; ++y)  // the lower half half transparent
        for (int32_t x = 0; x < 160; ++x) source.GetRow(y).row[x].a = Channel(kWhite / 2);
    RainParams p = DefaultRain();
    p.dropCount = 400;
    p.color.a = Channel(kWhite);
    PixWorld normal(160, 90), wipe(160, 90);
    RainFilterNS::RainRenderer(nullptr, source, normal, p).Render();
    p.dropsOnly = true;
    RainFilterNS::RainRenderer(nullptr, source, wipe, p).Render();
    int32_t drawn = 0;
    for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 160; ++x) {
            const Pixel s = PixelAt(source, x, y), w = PixelAt(wipe, x, y);
            // The source's colours, alpha only where a drop fell, never above
            // the source's alpha.
            EXPECT_EQ(w.r, s.r);
            EXPECT_EQ(w.g, s.g);
            EXPECT_EQ(w.b, s.b);
            EXPECT_LE(w.a, s.a);
            if (y < 45 && !(PixelAt(normal, x, y) == s)) {
                EXPECT_NE(w.a, 0) << x << "," << y;
            }
            drawn += w.a != 0;
        }
    EXPECT_GT(drawn, 300);
    // Fewer than one drop, or an opacity that rounds to 0: alpha 0 everywhere.
    for (int which = 0; which < 2; ++which) {
        RainParams q = p;
        if (which == 0) q.dropCount = 0.99f;
        else q.color.a = 0;
        FillWorld(wipe, PixelRGBA(1, 2, 3, 4));
        RainFilterNS::RainRenderer(nullptr, source, wipe, q).Render();
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 160; ++x) {
                Pixel s = PixelAt(source, x, y);
                s.a = 0;
                ASSERT_EQ(PixelAt(wipe, x, y), s) << which;
            }
        q.dropsOnly = false;
        RainFilterNS::RainRenderer(nullptr, source, wipe, q).Render();
        EXPECT_TRUE(SamePixels(wipe, source)) << which;
    }
}

TEST(KIV_SUITE(RainRenderer), DropsBehindTheSourceShowOnlyThroughItsTransparency) {
    PixWorld source = OpaqueRamp(120, 80), out(120, 80);
    RainParams p = DefaultRain();
    p.dropCount = 500;
    p.frontDepth = 0;  // every drop behind
    RainFilterNS::RainRenderer(nullptr, source, out, p).Render();
    EXPECT_TRUE(SamePixels(out, source));
    FillWorld(source, PixelRGBA(0, 0, 0, 0));
    RainFilterNS::RainRenderer(nullptr, source, out, p).Render();
    EXPECT_GT(Changed(out, source), 200);
}

TEST(KIV_SUITE(RainRenderer), OneBandGivesThePictureOfMany) {
    PixWorld source = RampWorld(150, 97);
    for (bool dropsOnly : {false, true}) {
        RainParams p = DefaultRain();
        p.dropCount = 600;
        p.dropWidth = 3;
        p.frontDepth = 25;
        p.dropsOnly = dropsOnly;
        PixWorld one(150, 97), many(150, 97), seven(150, 97);
        RainFilterNS::RainRenderer(nullptr, source, one, p, 1).Render();
        RainFilterNS::RainRenderer(nullptr, source, many, p, 16).Render();
        RainFilterNS::RainRenderer(nullptr, source, seven, p, 7).Render();
        EXPECT_TRUE(SamePixels(one, many)) << dropsOnly;
        EXPECT_TRUE(SamePixels(one, seven)) << dropsOnly;
        EXPECT_GT(Changed(one, source), 500) << dropsOnly;
        p.seed = 9;
        RainFilterNS::RainRenderer(nullptr, source, many, p, 3).Render();
        EXPECT_FALSE(SamePixels(one, many)) << dropsOnly;
    }
}

TEST(KIV_SUITE(RainRenderer), EveryKernelPathDrawsTheSameStreaks) {
    // Streaks of every slant (upright, level, steep, head above the tail),
    // width and colour alpha, in front and behind, through whole and partial
    // bands, over a picture whose upper half is opaque (the lanes' mixed
    // form) and whose lower half holds transparent, opaque and partly covered
    // pixels.
    std::mt19937 rng(45);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    PixWorld start(61, 47);
    for (int32_t y = 0; y < 47; ++y)
        for (int32_t x = 0; x < 61; ++x) {
            const uint32_t r = uint32_t(rng());
            const int32_t kind = y < 24 ? 1 : int32_t(r % 3);
            const Channel alpha = kind == 0 ? 0 : kind == 1 ? Channel(kWhite) : Channel(1 + (r >> 8) % (kWhite - 1));
            start.GetRow(y).row[x] =
                PixelRGBA(Channel((r >> 3) % kWhite), Channel((r >> 11) % kWhite), Channel((r >> 19) % kWhite), alpha);
        }
    std::vector<RainDrop> drops = {{20, 40, 20, 5, 1, true},      {30.5f, 30, 30.5f, 2, 2, true},
                                   {5, 12, 55, 12, 1.5f, true},   {3, 44, 58, 3, 3, false},
                                   {50, 2, 10, 45, 0.4f, true},   {12.25f, 46, 14.75f, -20, 4.5f, false}};
    for (int32_t i = 0; i < 300; ++i)
        drops.push_back(RainDrop{uniform(-12, 72), uniform(-12, 58), uniform(-12, 72), uniform(-12, 58),
                                 uniform(0.2f, 5), (rng() & 1) != 0});
    const Pixel colors[] = {PixelRGBA(FromChannel8(200), FromChannel8(220), FromChannel8(255), kWhite),
                            PixelRGBA(FromChannel8(255), FromChannel8(220), FromChannel8(200), FromChannel8(51)),
                            PixelRGBA(FromChannel8(9), FromChannel8(0), FromChannel8(77), 0)};
    const Rect bands[] = {{0, 0, 47, 61}, {3, 0, 11, 61}, {24, 0, 25, 61}, {30, 0, 47, 61}};
    PixWorld plain(61, 47), lanes(61, 47);
    int32_t changed = 0;
    for (const Pixel& color : colors)
        for (const Rect& band : bands) {
            start.CopyTo(plain);
            {
                kivsimd::ScopedKernelPath path(kivsimd::KernelPath::kPortable);
                for (const RainDrop& drop : drops) RainFilterNS::DrawRainStreak(plain, band, drop, color, false);
            }
            changed += Changed(plain, start);
            for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                start.CopyTo(lanes);
                for (const RainDrop& drop : drops) RainFilterNS::DrawRainStreak(lanes, band, drop, color, false);
                for (int32_t y = 0; y < 47; ++y)
                    for (int32_t x = 0; x < 61; ++x)
                        ASSERT_EQ(PixelAt(lanes, x, y), PixelAt(plain, x, y))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " at " << x << "," << y
                            << " colour alpha " << int32_t(color.a) << " band from row " << band.top;
            }
        }
    EXPECT_GT(changed, 5000);
}

TEST(KIV_SUITE(RainRenderer), AStreakWithItsHeadAboveItsTailIsTheSameLine) {
    // The projection can put a streak's head above its tail (a short streak
    // above the centre, slanting away); its ends then fade as given the other way
    // round, and no coverage passes the colour's alpha.
    const RainDrop drops[] = {{10, 5, 10, 30, 1, true}, {4, 3, 17, 33, 2, false}, {15, 8.5f, 3, 27.25f, 0.6f, true}};
    const Pixel colors[] = {PixelRGBA(0, 0, 0, kWhite), PixelRGBA(kWhite, FromChannel8(128), 0, FromChannel8(200))};
    for (const RainDrop& drop : drops)
        for (const Pixel& color : colors)
            for (const bool dropsOnly : {true, false})
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    PixWorld given(20, 40), turned(20, 40);
                    FillWorld(given, PixelRGBA(0, 0, 0, 0));
                    FillWorld(turned, PixelRGBA(0, 0, 0, 0));
                    const Rect band{0, 0, 40, 20};
                    RainFilterNS::DrawRainStreak(given, band, drop, color, dropsOnly);
                    const RainDrop other{drop.x2, drop.y2, drop.x1, drop.y1, drop.width, drop.front};
                    RainFilterNS::DrawRainStreak(turned, band, other, color, dropsOnly);
                    int32_t drawn = 0;
                    for (int32_t y = 0; y < 40; ++y)
                        for (int32_t x = 0; x < 20; ++x) {
                            // The line's constants come from the first end:
                            // one unit apart at most where they round apart.
                            const Pixel g = PixelAt(given, x, y), t = PixelAt(turned, x, y);
                            ASSERT_LE(std::abs(int32_t(g.a) - int32_t(t.a)), 1)
                                << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " at " << x << "," << y;
                            ASSERT_LE(std::abs(int32_t(g.r) - int32_t(t.r)), 1) << x << "," << y;
                            ASSERT_LE(std::abs(int32_t(g.g) - int32_t(t.g)), 1) << x << "," << y;
                            ASSERT_LE(PixelAt(given, x, y).a, dropsOnly ? kWhite : color.a) << x << "," << y;
                            drawn += PixelAt(given, x, y).a != 0;
                        }
                    EXPECT_GT(drawn, 20);
                }
    // The whole width of an upright streak's middle row is the colour's alpha.
    PixWorld world(20, 40);
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    RainFilterNS::DrawRainStreak(world, Rect{0, 0, 40, 20}, drops[0], PixelRGBA(0, 0, 0, kWhite), true);
    EXPECT_EQ(PixelAt(world, 10, 17).a, kWhite);
    EXPECT_EQ(PixelAt(world, 12, 17).a, 0);
}

SnowParams DefaultSnow(int32_t width) {
    SnowParams p;
    p.flakeCount = 750;
    p.swayAmplitude = 2;
    p.flakeSize = 4;
    p.frontDepth = float(width);
    p.color.a = Channel(0.5f * kWhite + 0.5f);
    p.fallDistance = 100;
    p.phase = 1;
    p.perspective = ((0.333f) * 0.75f + 0.25f) * 2;
    p.direction = float((90 - 180) * 3.14159265358979323846 / 180);
    return p;
}

TEST(KIV_SUITE(SnowRenderer), AFlakeIsASoftDisc) {
    PixWorld world(20, 20);
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    const Pixel white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    SnowFilterNS::DrawSnowFlake(world, Rect{0, 0, 20, 20}, 2, 10, 10, true, white);
    // alpha (1 - d^2/R^2)^2: 1 at the centre, 9/16 one pixel off, 1/4 at
    // (1, 1), nothing at the radius.
    EXPECT_EQ(PixelAt(world, 10, 10).a, kWhite);
    EXPECT_EQ(PixelAt(world, 11, 10).a, int32_t(0.5625 * kWhite + 0.5));
    EXPECT_EQ(PixelAt(world, 9, 9).a, int32_t(0.25 * kWhite + 0.5));
    EXPECT_EQ(PixelAt(world, 12, 10).a, 0);
    EXPECT_EQ(PixelAt(world, 10, 8).a, 0);
}

TEST(KIV_SUITE(SnowRenderer), CountsRadiiAndStamps) {
    std::vector<SnowFlake> flakes;
    SnowParams p = DefaultSnow(200);
    p.flakeCount = 2.5f;  // two flakes
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    EXPECT_EQ(flakes.size(), 2u);
    p.flakeCount = 0.99f;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    EXPECT_TRUE(flakes.empty());
    // Radii of 0.5 or less are skipped, radii above 320 drawn at 320.
    p.flakeCount = 400;
    p.flakeSize = 0.2f;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    EXPECT_TRUE(flakes.empty());
    p.flakeSize = 5000;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    ASSERT_FALSE(flakes.empty());
    for (const SnowFlake& f : flakes) EXPECT_EQ(f.radius, 320.0f);
    // A path shorter than the radius: one stamp at full opacity; a very long
    // one: 32 stamps, each with a 32nd of the opacity.
    p.flakeSize = 4;
    p.motionBlur = true;
    p.streakLength = 0.5f;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    for (const SnowFlake& f : flakes) {
        EXPECT_EQ(f.stamps, 1.0f);
        EXPECT_EQ(f.alpha, p.color.a);
    }
    p.streakLength = 100000;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    for (const SnowFlake& f : flakes) {
        EXPECT_EQ(f.stamps, 32.0f);
        EXPECT_EQ(f.alpha, std::max<int32_t>(1, p.color.a / 32));
    }
    // Perspective 0 and a depth of exactly -W give an infinite scale: skipped,
    // never drawn as a point at infinity.
    p.perspective = 0;
    p.motionBlur = false;
    ASSERT_TRUE(SnowFilterNS::PlaceSnowFlakes(p, 200, 100, nullptr, flakes));
    for (const SnowFlake& f : flakes) EXPECT_TRUE(std::isfinite(f.hx) && std::isfinite(f.hy));
}

TEST(KIV_SUITE(SnowRenderer), OneBandGivesThePictureOfMany) {
    PixWorld source = RampWorld(150, 97);
    for (bool blur : {false, true}) {
        SnowParams p = DefaultSnow(150);
        p.frontDepth = 0;
        p.motionBlur = blur;
        p.streakLength = 30;
        p.phaseStep = 0.5f;
        p.highQuality = true;
        PixWorld one(150, 97), many(150, 97);
        FillWorld(source, PixelRGBA(0, 0, 0, 0));
        SnowFilterNS::SnowRenderer(nullptr, source, one, p, 1).Render();
        SnowFilterNS::SnowRenderer(nullptr, source, many, p, 13).Render();
        EXPECT_TRUE(SamePixels(one, many)) << blur;
        EXPECT_GT(Changed(one, source), 500) << blur;
    }
    // Below one flake, or at opacity 0: the source.
    source = RampWorld(150, 97);
    SnowParams p = DefaultSnow(150);
    p.flakeCount = 0.99f;
    PixWorld out(150, 97);
    SnowFilterNS::SnowRenderer(nullptr, source, out, p).Render();
    EXPECT_TRUE(SamePixels(out, source));
    p = DefaultSnow(150);
    p.color.a = 0;
    SnowFilterNS::SnowRenderer(nullptr, source, out, p).Render();
    EXPECT_TRUE(SamePixels(out, source));
}

// A world whose rows lie top row first in memory against the usual
// bottom-up one: the band copies walk the rows in memory order, and the two
// row orders give one picture for every cut into bands.
TEST(KIV_SUITE(RainSnowRenderers), TopDownAndBottomUpWorldsGiveOnePicture) {
    const PixWorld ramp = OpaqueRamp(150, 97);
    auto topDown = [](const PixWorld& from) {
        PixWorld w(from.GetWidth(), from.GetHeight());
        w.SetBottomUp(false);
        from.CopyTo(w);
        return w;
    };
    ASSERT_LT(PixWorld(4, 4).GetRow(0).step, 0);
    ASSERT_GT(topDown(ramp).GetRow(0).step, 0);
    RainParams rain = DefaultRain();
    rain.dropCount = 600, rain.dropWidth = 3, rain.frontDepth = 25;
    SnowParams snow = DefaultSnow(150);
    snow.frontDepth = 0;
    const struct {
        const char* name;
        int32_t effect;  // 0 rain, 1 rain's drops-only mode, 2 snow
    } cases[] = {{"rain", 0}, {"drops only", 1}, {"snow", 2}};
    for (const auto& c : cases) {
        rain.dropsOnly = c.effect == 1;
        auto render = [&](const PixWorld& source, PixWorld& output, int32_t bands) {
            if (c.effect == 2) SnowFilterNS::SnowRenderer(nullptr, source, output, snow, bands).Render();
            else RainFilterNS::RainRenderer(nullptr, source, output, rain, bands).Render();
        };
        PixWorld reference(150, 97);
        render(ramp, reference, 1);
        EXPECT_GT(Changed(reference, ramp), 300) << c.name;
        const PixWorld source = topDown(ramp);
        for (int32_t bands : {1, 5, 16}) {
            PixWorld output = topDown(PixWorld(150, 97));
            render(source, output, bands);
            EXPECT_TRUE(SamePixels(output, reference)) << c.name << ", " << bands << " bands";
        }
    }
}

// The tables as stored projects know them: 82 rows, the rows' own flags and
// counts, "Motion Blur" carrying "On|Off" in the table.
TEST(KIV_SUITE(RainSnowEffects), TablesKeepTheirRowsFlagsAndCounts) {
    RainFilterNS::RainFilter rain;
    SnowFilterNS::SnowFilter snow;
    const struct {
        KIVEffectFilter* effect;
        int32_t row, id;
        uint32_t flags;
        int32_t count;
    } cases[] = {
        {&rain, 2, 0x7B0017, 0x20, 1}, {&rain, 3, 0x7B0018, 0x20, 3}, {&rain, 11, 0x7B001E, 0x20, 2},
        {&rain, 13, 0x84001B, 0x20, 0}, {&snow, 4, 0x7B0020, 0x2, 2},  {&snow, 11, 0x7B001E, 0x20, 2},
        {&snow, 13, 0x84001B, 0x20, 1},
    };
    for (const auto& c : cases) {
        const std::vector<ParamTableRow>& rows = c.effect->GetParamTable();
        ASSERT_EQ(rows.size(), 82u);
        const ParamTableRow& r = rows[size_t(c.row)];
        EXPECT_EQ(r.id, c.id) << c.row;
        EXPECT_EQ(r.flags, c.flags) << c.row;
        EXPECT_EQ(r.count, c.count) << c.row;
    }
    EXPECT_STREQ(rain.GetParamTable()[11].items, "On|Off");
}

}  // namespace
}  // namespace RainSnowTests
KIV_END_DEPTH

// "KIV Sparkle Edges": its table, the grid and flash rules, sparkles that do
// not depend on the bands but move with time, and the map view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "effects/edges/EdgeEffect.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "effects/edges/EdgeTestSupport.h"
#include "effects/edges/SparkleEdges.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace SparkleEdgesTests {
namespace {

using namespace SparkleEdgesFilterNS;

// An opaque disc of grey on a transparent frame.
PixWorld DiscWorld(int32_t w, int32_t h, int32_t radius) {
    PixWorld world(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = x - w / 2, dy = y - h / 2;
            world.GetRow(y).row[x] =
                dx * dx + dy * dy < radius * radius ? PixelRGBA(kWhite / 2, kWhite / 4, kWhite / 8, kWhite)
                                                    : PixelRGBA(0, 0, 0, 0);
        }
    return world;
}

bool Same(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

PixWorld Render(const SparkleEdgesParams& p, const PixWorld& in, int32_t bands) {
    PixWorld out(in.GetWidth(), in.GetHeight());
    SparkleEdgesRenderer r(nullptr, nullptr, in, out, p, bands);
    EXPECT_TRUE(r.Render());
    return out;
}

TEST(KIV_SUITE(SparkleEdges), TableAndAnswers) {
    SparkleEdgesFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 95u);
    EXPECT_EQ(rows[2].id, kDensityId);
    EXPECT_EQ(rows[4].id, kLinkSizeId);
    EXPECT_STREQ(rows[10].name, "Link Vertical");
    EXPECT_STREQ(rows[21].items, "Matte Sparkles on Top|Matte Sparkles Behind|Key Sparkles|Key Inverse Sparkles");
    EXPECT_EQ(rows[24].id, kivedges::kRandomSeedId);
    EXPECT_EQ(rows[25].id, kMixWithOriginalId);
    EXPECT_EQ(rows[26].id, kivedges::kApplyChooserId);
    EXPECT_STREQ(rows[26].items, "Post Mask|Scale Strength");
    EXPECT_EQ(rows[27].id, kTrkHelpId);
    EXPECT_EQ(rows[63].id, kPCHelpId);
    EXPECT_EQ(fx.GetOutFlags(), 4u);  // changes with time
    int32_t n = 0;
    for (const int32_t* id = fx.GetCompactViewParamIds(); *id != -1; ++id) {
        EXPECT_NE(*id, kFadeFlashId);
        EXPECT_NE(*id, kSourceOpacityId);
        ++n;
    }
    EXPECT_EQ(n, 23);
}

TEST(KIV_SUITE(SparkleEdges), GridFlashAndDefaults) {
    FixedTestHost host(false);
    // 648 x 486 square pixels: g = 1.
    const SparkleEdgesParams d = SparkleEdgesParams::Defaults(host, 648, 486);
    EXPECT_EQ(d.density, 2500);
    EXPECT_FLOAT_EQ(d.horizontalSize, 5.0f);
    EXPECT_FLOAT_EQ(d.verticalSize, 5.0f);
    EXPECT_FLOAT_EQ(d.edgeLevel, 0.5f);
    EXPECT_FLOAT_EQ(d.horizontalRange, 40.0f * 1.6199999f);
    EXPECT_FLOAT_EQ(d.strength, 2.0f);
    EXPECT_FLOAT_EQ(d.viewable, 0.5f);
    PixWorld in(648, 486), out(648, 486);
    SparkleEdgesRenderer grid(nullptr, nullptr, in, out, d);
    // About density² cells shaped like the frame: 57.7 x 43.3 give the
    // indices -28..28 and -21..21.
    EXPECT_NEAR(grid.Columns(), 2500.0f * std::sqrt(648.0f / 486.0f) * 0.02f, 0.01f);
    EXPECT_EQ(grid.Records().size(), size_t(57 * 43));
    // "Sparkle Density" 0: one cell, at the frame centre.
    SparkleEdgesParams none = d;
    none.density = 0;
    SparkleEdgesRenderer single(nullptr, nullptr, in, out, none);
    EXPECT_EQ(single.Records().size(), 1u);

    // The flash: dark, fading in, lit, fading out; "Fade Flash" off
    // switches.  viewable 0.5 and fade 1: f = 0.5, so the flash fades in
    // and out without a dark stretch.
    SparkleEdgesParams p = d;
    struct Case { float time, fade, expected; };
    const Case cases[] = {{0.0f, 1.0f, 0.5f},  {0.125f, 1.0f, 0.25f}, {0.3f, 1.0f, 0.1f},
                          {0.5f, 1.0f, 0.5f},  {0.75f, 1.0f, 1.0f},   {0.95f, 1.0f, 0.6f},
                          {0.3f, 0.0f, 0.0f},  {0.75f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        p.time = c.time;
        p.fadeFlash = c.fade;
        EXPECT_NEAR(SparkleFlash(p, 0.0f), c.expected, 1e-4f) << c.time << " " << c.fade;
    }
    // "Flash Frequency" 0 freezes the phase.
    p.flashFrequency = 0.0f;
    p.fadeFlash = 1.0f;
    p.time = 0.3f;
    const float frozen = SparkleFlash(p, 0.75f);
    p.time = 7.9f;
    EXPECT_EQ(SparkleFlash(p, 0.75f), frozen);
}

TEST(KIV_SUITE(SparkleEdges), SparklesIgnoreTheBandsAndMoveWithTime) {
    FixedTestHost host(false);
    const PixWorld in = DiscWorld(160, 120, 40);
    SparkleEdgesParams p = SparkleEdgesParams::Defaults(host, 160, 120);
    p.time = 0.4f;
    const PixWorld one = Render(p, in, 1);
    EXPECT_TRUE(Same(one, Render(p, in, 3)));
    EXPECT_TRUE(Same(one, Render(p, in, 16)));
    // Some sparkle shows on the rim (the star brightens a transparent pixel).
    int32_t lit = 0;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x) lit += PixelAt(in, x, y).a == 0 && PixelAt(one, x, y).a > 0;
    EXPECT_GT(lit, 0);
    p.time = 0.9f;
    EXPECT_FALSE(Same(one, Render(p, in, 1)));
    // Sites that orbit far from their cells, and a chooser map that scales
    // the strength, on many bands: each band places only the sites that can
    // land in it, and takes their strength from the blurred map.
    SparkleEdgesParams wide = p;
    wide.orbitSize = 25.0f;
    wide.orbitSpeed = 3.0f;
    wide.density = 400;
    const PixWorld orbiting = Render(wide, in, 1);
    EXPECT_FALSE(Same(one, orbiting));
    EXPECT_TRUE(Same(orbiting, Render(wide, in, 16)));
    ChannelProcessMap chooser(100, 150, false, true);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 150; ++x) chooser.GetRow(y)[x] = (x * 37 + y * 11) % 1025;
    wide.chooserMap = &chooser;
    const PixWorld weighted = Render(wide, in, 1);
    EXPECT_FALSE(Same(orbiting, weighted));
    EXPECT_TRUE(Same(weighted, Render(wide, in, 7)));
    // Another seed places other sparkles.
    p.time = 0.4f;
    p.seed = 5;
    EXPECT_FALSE(Same(one, Render(p, in, 1)));
    // "Edge Sensitivity" below 1: no sparkle; the layer stays as it is.
    p.sensitivity = 0.005f;
    EXPECT_TRUE(Same(in, Render(p, in, 1)));
}

// Each site's brightness is the edge value of the whole blurred map at its
// pixel (the blur keeps only the columns that hold sites): the defaults,
// sites that orbit far from their cells, each border option, unequal and
// zero ranges, alone and on the pool.
TEST(KIV_SUITE(SparkleEdges), SiteBrightnessIsTheWholeBlurredMapsEdgeValue) {
    FixedTestHost host(false);
    MPTestHost pool;
    const PixWorld in = DiscWorld(161, 117, 38);
    for (int32_t trial = 0; trial < 6; ++trial) {
        SparkleEdgesParams p = SparkleEdgesParams::Defaults(host, 161, 117);
        p.time = 0.4f + 0.3f * float(trial);
        if (trial == 1 || trial == 4) {
            p.orbitSize = 25.0f;
            p.orbitSpeed = 3.0f;
            p.density = 400;
        }
        p.borderOption = trial % 4;
        if (trial == 3) p.verticalRange = p.horizontalRange * 0.3f;
        if (trial == 5) p.horizontalRange = p.verticalRange = 0.0f;
        for (Host* h : {static_cast<Host*>(nullptr), static_cast<Host*>(&pool)}) {
            PixWorld out(161, 117);
            SparkleEdgesRenderer r(h, nullptr, in, out, p, 0);
            ASSERT_TRUE(r.Render());
            Float32Map map(h, 117, 161, false);
            kivedges::ReadBlurredMap(map, h, in, kFloatMapAlpha, p, p.borderOption, p.horizontalRange * 0.673f,
                                     p.verticalRange * 0.673f);
            const float s = 1.0f / p.sensitivity;
            int32_t visible = 0, lit = 0;
            for (const SparkleRecord& rec : r.Records()) {
                if (!rec.visible) continue;
                ++visible;
                const float v = map.GetRow(int32_t(std::floor(rec.y)))[int32_t(std::floor(rec.x))];
                const float c = std::clamp(1.0f - std::fabs(v * 0.003921569f - p.edgeLevel) * s, 0.0f, 1.0f);
                ASSERT_EQ(rec.brightness, c * p.strength) << "trial " << trial << (h ? " pool" : " alone")
                                                          << " site " << rec.x << ", " << rec.y;
                lit += rec.brightness > 0.0f && rec.brightness < p.strength;
            }
            EXPECT_GT(visible, 20) << trial;
            if (trial != 5) {
                EXPECT_GT(lit, 0) << trial;
            }
        }
    }
}

// The stars drawn in slices of rows that the jobs share out give the bytes
// of one band over the whole frame: every composite option and border
// option, no map blur, large stars that cross many slices, sites that orbit
// far from their cells, a chooser map that scales the strength, on 1, 2, 3,
// 8 and the pool's job count, over a frame first filled with other pixels,
// on every kernel path.
TEST(KIV_SUITE(SparkleEdges), StarsInSlicesGiveOneBandsBytes) {
    FixedTestHost host(false);
    const PixWorld in = LatticeAlphaWorld(151, 97, 3, 11, 9, 3, 7);
    ChannelProcessMap chooser(97, 151, false, true);
    for (int32_t y = 0; y < 97; ++y)
        for (int32_t x = 0; x < 151; ++x) chooser.GetRow(y)[x] = (x * 29 + y * 13) % 1025;
    const auto render = [&](const SparkleEdgesParams& p, int32_t bands, bool slices) {
        PixWorld out(in.GetWidth(), in.GetHeight());
        FillWorld(out, PixelRGBA(kWhite, 3, kWhite / 5, 9));
        SparkleEdgesRenderer r(nullptr, nullptr, in, out, p, bands);
        r.SetDrawInSlices(slices);
        EXPECT_TRUE(r.Render());
        return out;
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (int32_t k = 0; k < 8; ++k) {
            SparkleEdgesParams p = SparkleEdgesParams::Defaults(host, 151, 97);
            p.time = 0.3f + 0.17f * float(k);
            p.compositeOption = k % 4;
            p.density = k < 4 ? 2500 : 900;
            p.horizontalSize *= 1.0f + float(k % 3) * 2.0f;
            p.verticalSize *= 1.0f + float(k % 2) * 6.0f;
            p.strength = 4.0f;
            if (k % 4 == 1) {
                p.orbitSize = 30.0f;
                p.orbitSpeed = 2.0f;
            }
            if (k == 6) p.chooserMap = &chooser;
            // Each border option; no blur at all once.
            p.borderOption = (k + path) / 2 % 4;
            if (k == 7) p.horizontalRange = p.verticalRange = 0.0f;
            const PixWorld one = render(p, 1, false);
            for (const int32_t bands : {1, 2, 3, 8, 0}) {
                const PixWorld sliced = render(p, bands, true);
                for (int32_t y = 0; y < in.GetHeight(); ++y)
                    for (int32_t x = 0; x < in.GetWidth(); ++x)
                        ASSERT_EQ(PixelAt(sliced, x, y), PixelAt(one, x, y))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " case " << k << " bands "
                            << bands << " at " << x << ", " << y;
            }
        }
    }
}

// The row the stars are drawn over, on every kernel path, against the
// pixel form: every alpha, opacities inside and outside 0 .. 1 (products
// that round at a half, that pass white, that go below 0), the clearing
// option, rows of every length up to 40 from unaligned starts, in place and
// not, and nothing written past the row.
TEST(KIV_SUITE(SparkleEdges), SourceRowOfEveryPathIsThePixelForm) {
    uint32_t state = 777u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const float opacities[] = {0.0f, 1.0f, 0.5f, 0.37f, 0.999f, 1.0f / 255.0f, 1.5f, 250.0f, -0.25f, 0.01f * 73.0f};
    constexpr int32_t kRoom = 48;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const SourceRowFunction row = FindSourceRow(kivsimd::KernelPath(path));
        const char* name = kivsimd::KernelPathName(kivsimd::KernelPath(path));
        int32_t trial = 0;
        for (const float opacity : opacities)
            for (const bool clear : {false, true})
                for (int32_t count = 0; count <= 40; ++count, ++trial) {
                    Pixel in[kRoom], out[kRoom], expected[kRoom];
                    for (int32_t i = 0; i < kRoom; ++i) {
                        // Every alpha comes round: the first rows step through them.
                        const uint32_t a = trial < 48 ? uint32_t(trial * kRoom + i) % uint32_t(kWhite + 1)
                                                      : (next() % 4 == 0 ? uint32_t(kWhite) : next() % (kWhite + 1));
                        in[i] = PixelRGBA(Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                          Channel(next() % (kWhite + 1)), Channel(a));
                        out[i] = expected[i] = PixelRGBA(1, 2, 3, 4);
                    }
                    const int32_t start = trial % 5;
                    for (int32_t i = 0; i < count; ++i) {
                        const Pixel p = in[start + i];
                        expected[start + i] = p;
                        expected[start + i].a =
                            clear ? Channel(0) : ClampChannel(int32_t(float(p.a) * opacity + 0.5f));
                    }
                    row(in + start, out + start, count, opacity, clear);
                    for (int32_t i = 0; i < kRoom; ++i)
                        ASSERT_EQ(out[i], expected[i]) << name << " opacity " << opacity << " clear " << clear
                                                       << " count " << count << " at " << i;
                    // In place: the same row.
                    Pixel same[kRoom];
                    std::memcpy(same, in, sizeof same);
                    row(same + start, same + start, count, opacity, clear);
                    for (int32_t i = start; i < start + count; ++i)
                        ASSERT_EQ(same[i], expected[i]) << name << " in place, count " << count << " at " << i;
                }
    }
}

// A row of star values composited on every kernel path against the pixel
// form: each option, values of 0, 1, NaN, so small that the alpha rounds to
// 0 over a clear pixel, and between; outputs of every alpha; rows up to 40
// from unaligned starts, nothing written past the row.
TEST(KIV_SUITE(SparkleEdges), StarRowOfEveryPathIsThePixelForm) {
    uint32_t state = 31337u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const auto unit = [&] { return float(next() & 0xFFFF) / 65535.0f; };
    constexpr int32_t kRoom = 48;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const StarRowFunction row = FindStarRow(kivsimd::KernelPath(path));
        const char* name = kivsimd::KernelPathName(kivsimd::KernelPath(path));
        for (int32_t trial = 0; trial < 400; ++trial) {
            StarInk ink;
            ink.option = trial % 4;
            ink.b = float(next() % (kWhite + 1));
            ink.g = float(next() % (kWhite + 1));
            ink.r = float(next() % (kWhite + 1));
            ink.sourceOpacity = trial % 5 == 0 ? 1.0f : unit() * 1.2f;
            const int32_t count = trial % 41, start = trial % 7;
            Pixel in[kRoom], out[kRoom], expected[kRoom];
            float e[kRoom];
            for (int32_t i = 0; i < kRoom; ++i) {
                const uint32_t pick = next() % 8;
                const uint32_t a = pick == 0 ? 0 : pick == 1 ? uint32_t(kWhite) : next() % (kWhite + 1);
                out[i] = expected[i] = PixelRGBA(Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                                 Channel(next() % (kWhite + 1)), Channel(a));
                in[i] = PixelRGBA(Channel(next() % (kWhite + 1)), 0, 0, Channel(next() % (kWhite + 1)));
                const uint32_t kind = next() % 8;
                e[i] = kind == 0   ? 0.0f
                       : kind == 1 ? 1.0f
                       : kind == 2 ? std::numeric_limits<float>::quiet_NaN()
                       : kind == 3 ? unit() * 0.004f
                                   : unit();
            }
            for (int32_t i = start; i < start + count; ++i)
                if (e[i] > 0.0f) CompositeStar(expected[i], in[i], e[i], ink);
            row(out + start, in + start, e + start, count, ink);
            for (int32_t i = 0; i < kRoom; ++i)
                ASSERT_EQ(out[i], expected[i]) << name << " option " << ink.option << " trial " << trial << " at " << i
                                               << " value " << e[i];
        }
    }
}

TEST(KIV_SUITE(SparkleEdges), MapViewMixesTheColours) {
    FixedTestHost host(false);
    PixWorld in(8, 8);
    FillWorld(in, PixelRGBA(0, 0, 0, kWhite));
    SparkleEdgesParams p = SparkleEdgesParams::Defaults(host, 8, 8);
    p.showMap = 1;
    p.colourA = Pixel32{0, 0, 255, 255};  // red
    p.colourB = Pixel32{0, 0, 255, 255};
    p.horizontalRange = p.verticalRange = 0.0f;
    // An opaque layer: the map value is 255, |1 - 0.5| x (1 / 0.45) > 1,
    // so the coverage is its floor 0.0001: the layer almost unchanged.
    const PixWorld a = Render(p, in, 1);
    EXPECT_EQ(PixelAt(a, 4, 4), PixelRGBA(int32_t(float(kWhite) * 0.0001f + 0.5f), 0, 0, kWhite));
    // The edge level at 1 ("Edge Offset" -1) meets the opaque alpha: full
    // coverage (strength 2, limited to 1) shows the map colour: red mixed
    // with red, whose saturation the mix's 0.00001 guard keeps just below 1
    // (red 254).
    p.edgeLevel = 1.0f;
    const PixWorld b = Render(p, in, 1);
    EXPECT_EQ(PixelAt(b, 4, 4), PixelRGBA(FromChannel8(254), 0, 0, kWhite));
}

TEST(KIV_SUITE(SparkleEdges), ControlsFollowTheSwitches) {
    SparkleEdgesFilter fx;
    EffectHarness h(fx);
    h.host.Prepare(fx, kCmdUserChangedParam);
    fx.HandleUserChangedSupervisorParameter();
    EXPECT_EQ(QueuedState(fx, kVRangeId), 0);
    EXPECT_EQ(QueuedState(fx, kVSizeId), 0);
    EXPECT_EQ(QueuedState(fx, kDensityId), 1);
    EXPECT_EQ(QueuedState(fx, kivedges::kApplyChooserId), 0);  // chooser off
    h.Set(kShowMapId, 1);
    h.Set(kLinkRangeId, 0);
    h.Set(kPCModeId, 1);
    fx.HandleUserChangedSupervisorParameter();
    EXPECT_EQ(QueuedState(fx, kVRangeId), 1);
    EXPECT_EQ(QueuedState(fx, kDensityId), 0);
    EXPECT_EQ(QueuedState(fx, kFadeFlashId), 0);
    EXPECT_EQ(QueuedState(fx, kivedges::kRandomSeedId), 0);
    EXPECT_EQ(QueuedState(fx, kivedges::kApplyChooserId), 1);
}

}  // namespace
}  // namespace SparkleEdgesTests
KIV_END_DEPTH

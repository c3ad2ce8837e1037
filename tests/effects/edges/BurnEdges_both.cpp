// "KIV Burn Edges": the family's table layout, the colour step's documented
// values, and renders of an opaque square on a transparent frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "effects/edges/BurnEdges.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Utilities/KIVRandom.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace BurnEdgesTests {
namespace {

using namespace BurnEdgesFilterNS;

// Default parameters, as the renderer reads them.
BurnEdgesParams Defaults() {
    BurnEdgesParams p;
    p.burnWidth = 40.0f;
    p.conformAlpha = false;
    p.disappearingEdge = 1;
    p.ramp[0] = p.ramp[1] = Pixel32{0, 0, 0, 255};
    p.ramp[2] = Pixel32{0, 32, 96, 255};
    p.ramp[3] = Pixel32{0, 64, 160, 255};
    p.ramp[4] = Pixel32{0, 128, 255, 255};
    p.colourBlend = 1.0f;
    p.progression = -0.3f;
    p.textureAmount = 1.0f;
    p.grain = 0.15f;
    p.intensity = 1.0f;
    p.inputWeight = 1.0f;
    p.fadeWidth = 0.0001f;
    p.fadeScale = 10000.0f;
    return p;
}

// An opaque square of colour (r 101, g 60, b 30) in the middle of a
// transparent frame.
PixWorld SquareWorld(int32_t size, int32_t inset) {
    PixWorld w(size, size);
    FillWorld(w, PixelRGBA(0, 0, 0, 0));
    const Pixel inside = PixelRGBA(FromChannel8(101), FromChannel8(60), FromChannel8(30), kWhite);
    for (int32_t y = inset; y < size - inset; ++y)
        for (int32_t x = inset; x < size - inset; ++x) w.GetRow(y).row[x] = inside;
    return w;
}

TEST(KIV_SUITE(BurnEdges), TableFollowsTheFamilyLayout) {
    BurnEdgesFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 86u);
    EXPECT_EQ(fx.GetEffectId(), 247);
    EXPECT_STREQ(fx.GetCategory(), "KIV Edges");
    for (size_t i : {size_t(0), size_t(1)}) {
        EXPECT_EQ(rows[i].flags, 0x20u) << i;
        EXPECT_EQ(rows[i].count, 2) << i;
    }
    EXPECT_STREQ(rows[1].name, "KIV Burn Edges");
    // Own rows 2..17, the tracker block from 18, the chooser block from 54.
    struct Case { size_t index; int32_t id; const char* name; int32_t count; const char* items; };
    const Case cases[] = {
        {2, kBurnWidthId, "Burn Width", 1, nullptr},
        {3, kConformAlphaId, "Conform Alpha", 2, ""},
        {6, kColor1Id, "Color 1", 1, nullptr},
        {15, kBorderOptionsId, "Layer Border Options", 4, "Repeat|Mirror|Transparent|Opaque"},
        {17, kMixWithOriginalId, "Mix with Original", 1, nullptr},
        {18, kTrkHelpId, "Motion Tracker Help", 2, ""},
        {53, 0x400829, "", 2, nullptr},
        {54, kPCHelpId, "PixelChooser Help", 2, ""},
        {71, kPCReverseId, "Reverse Range", 2, ""},
        {75, kPCChannelId, "Channel", 16, nullptr},
        {84, kPCInvertId, "Invert Matte", 2, ""},
        {85, 0x61001A, "", 2, nullptr},
    };
    for (const Case& c : cases) {
        const ParamTableRow& r = rows[c.index];
        EXPECT_EQ(r.id, c.id) << c.index;
        EXPECT_STREQ(r.name, c.name) << c.index;
        EXPECT_EQ(r.count, c.count) << c.index;
        if (c.items) {
            ASSERT_NE(r.items, nullptr) << c.index;
            EXPECT_STREQ(r.items, c.items) << c.index;
        }
    }
    // Popup items keep their trailing blanks.
    EXPECT_NE(std::string(rows[75].items).find("|Green |Blue|Alpha |Saturation|Hue |"), std::string::npos);
    // The reduced view lists every own parameter but "Conform Alpha" and "Add Original".
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) {
        EXPECT_NE(ids[n], kConformAlphaId);
        EXPECT_NE(ids[n], kAddOriginalId);
        ++n;
    }
    EXPECT_EQ(n, 14);
    EXPECT_EQ(fx.GetFieldOptions(), 2);
    EXPECT_EQ(fx.GetDefaultFieldMode(), 1);
}

TEST(KIV_SUITE(BurnEdges), ColourStepGivesTheDocumentedValues) {
    const BurnEdgesParams p = Defaults();
    const Pixel inside = PixelRGBA(FromChannel8(101), FromChannel8(60), FromChannel8(30), kWhite);
    // Deep inside: the layer with a 2.5 % tint of (nearly) Color 4,
    // t = (1 - 1.3 x 0.75) x 1.
    const Pixel deep = BurnPixel(p, 1.0f, inside, 255.0f);
    if constexpr (kIs16Bit) {
        EXPECT_EQ(deep, PixelRGBA(13470, 7926, 3759, 0x8000));
    } else {
        EXPECT_EQ(deep, PixelRGBA(105, 62, 29, 255));
    }
    // Well outside: transparent (t = 1 gives Color 1, black; fade 0).
    EXPECT_EQ(BurnPixel(p, 1.0f, inside, 0.0f), PixelRGBA(0, 0, 0, 0));
    EXPECT_EQ(BurnPixel(p, 1.0f, PixelRGBA(0, 0, 0, 0), 40.0f), PixelRGBA(0, 0, 0, 0));
    // A burn opacity above 0.99 gives the pure ramp colour scaled by t: at
    // v = 89.5, e = (s + 0.3) x 4 = 0.0078, k = 0, so Color 1 (red here).
    BurnEdgesParams red = p;
    red.ramp[0] = red.ramp[1] = Pixel32{0, 0, 200, 255};
    const Pixel rim = BurnPixel(red, 1.0f, inside, 89.5f);
    EXPECT_EQ(rim.g, 0);
    EXPECT_EQ(rim.b, 0);
    EXPECT_EQ(rim.r, Channel(int32_t(float(FromChannel8(200)) * 0.99853f + 0.5f)));
    // "Color Blend" 0 (sharpness 1000): hard steps.  e = 2.2 (v = 159.375)
    // takes Color 2 whole, e = 2.6 (v = 172.125) Color 3 whole; a high
    // intensity makes t 1, which shows the ramp colour alone.
    const Pixel opaqueBlack = PixelRGBA(0, 0, 0, kWhite);
    BurnEdgesParams hard = p;
    hard.intensity = 1000.0f;
    const Pixel at22 = BurnPixel(hard, 1000.0f, opaqueBlack, 159.375f);
    const Pixel at26 = BurnPixel(hard, 1000.0f, opaqueBlack, 172.125f);
    EXPECT_EQ(at22, PixelRGBA(FromChannel8(96), FromChannel8(32), 0, kWhite));
    EXPECT_EQ(at26, PixelRGBA(FromChannel8(160), FromChannel8(64), 0, kWhite));
}

// The texture step of a row on every kernel path against the value form:
// map values inside and outside 0..255 (and NaN), progressions across the
// burn, weights at their bends, random words of every kind, rows of every
// length up to 40 from unaligned starts, nothing written past the row.
TEST(KIV_SUITE(BurnEdges), TextureRowOfEveryPathIsTheValueStep) {
    uint32_t state = 4242u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    const auto unit = [&] { return float(next() >> 16) / 65535.0f; };
    const auto expected = [](float v, uint32_t bits, float progression, float amplitude) {
        float f = (v * 0.007843138f - 1.0f - progression) * 4.0f;
        float w = 1.0f;
        if (f >= 0.0f) {
            if (f > 3.99f) f = 3.99f;
            if (f > 0.5f) w = (1.0f - f * 0.25f) * 1.5f;
        }
        const uint32_t b = (bits & 0x7FFFFFu) | 0x3F800000u;
        float u;
        std::memcpy(&u, &b, sizeof u);
        v += (u - 1.0f - 0.5f) * w * amplitude * 510.0f;
        return std::clamp(v, 0.0f, 255.0f);
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const TextureRowFunction texture = FindTextureRow(kivsimd::KernelPath(path));
        for (int trial = 0; trial < 400; ++trial) {
            const float progression = trial % 9 == 0 ? 0.0f : unit() * 2.4f - 1.2f;
            const float amplitude = trial % 13 == 0 ? 0.0f : unit() * 12.0f;
            const int32_t count = trial % 41, start = trial % 7;
            float row[48], want[48];
            uint32_t bits[48];
            for (int32_t i = 0; i < 48; ++i) {
                const uint32_t pick = next() % 10;
                // The value whose f is exactly 0, 0.5 or 3.99 at this progression sits on a bend.
                const float bend = (float(pick % 3 == 0 ? 0.0f : pick % 3 == 1 ? 0.5f : 3.99f) / 4.0f + 1.0f +
                                    progression) / 0.007843138f;
                row[i] = pick == 0   ? 0.0f
                         : pick == 1 ? 255.0f
                         : pick == 2 ? unit() * 900.0f - 300.0f
                         : pick == 3 ? std::numeric_limits<float>::quiet_NaN()
                         : pick == 4 ? bend
                                     : unit() * 255.0f;
                bits[i] = next();
            }
            for (int32_t i = 0; i < 48; ++i)
                want[i] = i >= start && i < start + count ? expected(row[i], bits[i], progression, amplitude) : row[i];
            texture(row + start, bits + start, count, progression, amplitude);
            for (int32_t i = 0; i < 48; ++i) {
                if (std::isnan(want[i])) {
                    ASSERT_TRUE(std::isnan(row[i])) << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << i;
                    continue;
                }
                uint32_t a, b;
                std::memcpy(&a, &row[i], sizeof a);
                std::memcpy(&b, &want[i], sizeof b);
                ASSERT_EQ(a, b) << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " trial " << trial << " at "
                                << i << ": " << row[i] << " against " << want[i];
            }
        }
    }
}

// Every kernel path's colour row gives BurnPixel's bytes: random pixels
// (clear, partial and opaque alphas) and map values (0, 255, between, and
// outside 0..255), random settings, rows of every length up to 40 from
// unaligned starts.
TEST(KIV_SUITE(BurnEdges), ColourRowOfEveryPathIsThePixelStep) {
    uint32_t state = 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const auto unit = [&] { return float(next() & 0xFFFF) / 65535.0f; };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const BurnRowFunction row = FindBurnRow(kivsimd::KernelPath(path));
        for (int trial = 0; trial < 300; ++trial) {
            BurnEdgesParams p = Defaults();
            p.progression = unit() * 2.4f - 1.2f;
            p.intensity = trial % 7 == 0 ? 1000.0f : unit() * 3.0f;
            p.inputWeight = unit();
            p.conformAlpha = trial % 3 == 0;
            p.disappearingEdge = trial % 5 == 0 ? 0 : 1;
            p.fadeWidth = std::max(unit() * 4.0f, 0.0001f);
            p.fadeScale = 1.0f / p.fadeWidth;
            for (Pixel32& c : p.ramp) c = Pixel32{uint8_t(next()), uint8_t(next()), uint8_t(next()), 255};
            const float blend = trial % 11 == 0 ? 0.0f : unit();
            const float sharpness = double(blend) >= 0.001 ? 1.0f / blend : 1000.0f;
            const int32_t count = trial % 41;
            Pixel in[48], out[48], expected[48];
            float map[48];
            for (int32_t i = 0; i < 48; ++i) {
                const uint32_t a = next() % 3 == 0 ? 0 : (next() % 2 ? kWhite : next() % (kWhite + 1));
                in[i] = PixelRGBA(Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                  Channel(next() % (kWhite + 1)), Channel(a));
                const uint32_t pick = next() % 8;
                map[i] = pick == 0 ? 0.0f : pick == 1 ? 255.0f : pick == 2 ? unit() * 600.0f - 300.0f : unit() * 255.0f;
            }
            const int32_t start = trial % 5;
            for (int32_t i = 0; i < count; ++i) expected[i] = BurnPixel(p, sharpness, in[start + i], map[start + i]);
            row(p, sharpness, in + start, map + start, out, count);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], expected[i]) << "path " << path << " trial " << trial << " pixel " << i;
        }
    }
}

// At high quality the burnt edge fades softly: the frame of the other steps
// with the alpha of its own triangle blur at every pixel (the last column
// and row of an odd frame included), alone and on the pool.
TEST(KIV_SUITE(BurnEdges), HighQualityTakesTheAlphaOfTheBlurredFrame) {
    const PixWorld in = SquareWorld(97, 21);
    MPTestHost pool;
    for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pool)}) {
        BurnEdgesParams p = Defaults();
        p.highQuality = 0;
        PixWorld plain(97, 97), soft(97, 97), blurred(97, 97);
        ASSERT_TRUE(BurnEdgesRenderer(host, nullptr, in, plain, p, 1).Render());
        p.highQuality = 1;
        ASSERT_TRUE(BurnEdgesRenderer(host, nullptr, in, soft, p, 1).Render());
        const float d = std::sqrt(p.fInvScaleX * p.fInvScaleX + p.fInvScaleY * p.fInvScaleY);
        {
            PixWorldTriangleBlur blur(nullptr, &blurred, &plain, nullptr, kBlurAlphaAuto, true);
            blur.Blur(d * p.fDownsampleX * 0.673f, d * p.fDownsampleY * 0.673f, true, false);
        }
        int32_t softened = 0;
        for (int32_t y = 0; y < 97; ++y)
            for (int32_t x = 0; x < 97; ++x) {
                Pixel want = PixelAt(plain, x, y);
                want.a = PixelAt(blurred, x, y).a;
                softened += want.a != PixelAt(plain, x, y).a;
                ASSERT_EQ(PixelAt(soft, x, y), want) << (host ? "pool " : "alone ") << x << ", " << y;
            }
        EXPECT_GT(softened, 0);
    }
}

TEST(KIV_SUITE(BurnEdges), DefaultsReadAsDocumented) {
    FixedTestHost host(false);
    const BurnEdgesParams d = BurnEdgesParams::Defaults(host, true);
    const BurnEdgesParams e = Defaults();
    EXPECT_EQ(d.burnWidth, e.burnWidth);
    EXPECT_EQ(d.disappearingEdge, 1);  // forced on: "Conform Alpha" is off
    EXPECT_FLOAT_EQ(d.progression, -0.3f);
    EXPECT_FLOAT_EQ(d.textureAmount, 1.0f);
    EXPECT_FLOAT_EQ(d.grain, 0.15f);
    EXPECT_FLOAT_EQ(d.inputWeight, 1.0f);
    EXPECT_EQ(d.fadeWidth, 0.0001f);
    EXPECT_EQ(d.highQuality, 1);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(d.ramp[i], e.ramp[i]) << i;
}

TEST(KIV_SUITE(BurnEdges), DefaultsBurnASquareFromOutsideIn) {
    BurnEdgesFilter fx;
    EffectHarness h(fx);
    PixWorld in = SquareWorld(200, 40), out(200, 200);
    ASSERT_EQ(h.Render(in, out), 0);
    // The rim runs dark at the edge to orange further in.
    const Pixel edge = PixelAt(out, 100, 42), further = PixelAt(out, 100, 60);
    EXPECT_GT(edge.a, 0);
    EXPECT_LT(int32_t(edge.r), int32_t(further.r));
    // Without texture the map is 255 deep inside: the layer with the
    // documented tint; and well outside (30 pixels and more from the square)
    // it is fully transparent.  With the texture the burnt rim reaches out
    // almost as far as the square's distance from the frame's edge, its
    // ragged outline following the texture's bands (and so the processor
    // count), so the points outside are checked without it.
    h.Set(kTextureAmountId, 0);
    ASSERT_EQ(h.Render(in, out), 0);
    for (int32_t y = 0; y < 200; y += 3)
        for (int32_t x : {0, 5, 10, 195}) EXPECT_EQ(PixelAt(out, x, y).a, 0) << x << ", " << y;
    if constexpr (kIs16Bit) {
        EXPECT_EQ(PixelAt(out, 100, 100), PixelRGBA(13470, 7926, 3759, 0x8000));
    } else {
        EXPECT_EQ(PixelAt(out, 100, 100), PixelRGBA(105, 62, 29, 255));
    }
}

TEST(KIV_SUITE(BurnEdges), TextureFollowsTheBandsAndBordersChangeTheFrameEdge) {
    BurnEdgesFilter fx;
    EffectHarness h(fx);
    PixWorld in = SquareWorld(96, 20);
    BurnEdgesParams p = Defaults();
    auto render = [&](const BurnEdgesParams& params, int32_t bands) {
        PixWorld out(96, 96);
        BurnEdgesRenderer r(nullptr, nullptr, in, out, params, bands);
        EXPECT_TRUE(r.Render());
        return out;
    };
    auto same = [](const PixWorld& a, const PixWorld& b) {
        for (int32_t y = 0; y < a.GetHeight(); ++y)
            if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0)
                return false;
        return true;
    };
    // The texture is seeded by band: the same bands give the same frame,
    // other bands another texture.
    EXPECT_TRUE(same(render(p, 3), render(p, 3)));
    EXPECT_FALSE(same(render(p, 1), render(p, 3)));
    // Without texture the map is the blurred alpha alone, on any bands.
    BurnEdgesParams flat = p;
    flat.textureAmount = 0.0f;
    flat.grain = 0.0f;
    const PixWorld a = render(flat, 1);
    EXPECT_TRUE(same(a, render(flat, 5)));
    EXPECT_FALSE(same(a, render(p, 1)));
    // A layer that fills the frame: "Transparent" burns in from the frame
    // edges, "Opaque" keeps them inside, "Repeat" and "Mirror" alike.
    PixWorld full = SquareWorld(96, 0);
    flat.burnWidth = 5.0f;
    auto fullRender = [&](int32_t border) {
        BurnEdgesParams q = flat;
        q.borderOption = border;
        PixWorld out(96, 96);
        BurnEdgesRenderer r(nullptr, nullptr, full, out, q, 1);
        r.Render();
        return out;
    };
    const PixWorld transparent = fullRender(kBorderTransparent), opaque = fullRender(kBorderOpaque);
    const PixWorld repeat = fullRender(kBorderRepeat), mirror = fullRender(kBorderMirror);
    EXPECT_NE(PixelAt(transparent, 0, 48), PixelAt(opaque, 0, 48));
    EXPECT_EQ(PixelAt(opaque, 0, 48), PixelAt(opaque, 48, 48));
    EXPECT_EQ(PixelAt(transparent, 48, 48), PixelAt(opaque, 48, 48));
    EXPECT_TRUE(same(repeat, mirror));
}

// The steps one after the other on one band: the alpha read and blurred,
// the texture of band 0 over every row, the grain's two blurs in place,
// then the colour step of each row.
PixWorld StepsApart(const PixWorld& in, const BurnEdgesParams& p, Host* host) {
    const int32_t width = in.GetWidth(), height = in.GetHeight();
    Float32Map map(nullptr, height, width, false);
    kivedges::ReadBlurredMap(map, host, in, kFloatMapAlpha, p, p.borderOption, p.burnWidth * 0.673f,
                             p.burnWidth * 0.673f);
    if (p.textureAmount > 0.001f) {
        const float o = p.grain * 1.5f + 0.5f;
        KIVRandomAdvanced random;
        random.Seed(0, 0);
        std::vector<uint32_t> bits(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            random.Next(bits.data(), width);
            FindTextureRow(kivsimd::ActiveKernelPath())(map.GetRow(y), bits.data(), width, p.progression,
                                                       p.textureAmount * o * o);
        }
    }
    if (p.grain > 0.005f) {
        const float g = p.grain * 8.91725f;
        kivedges::BlurAlphaMap(map, p, p.borderOption, g, g, true, host);
    }
    PixWorld out(width, height);
    const float sharpness = double(p.colourBlend) >= 0.001 ? 1.0f / p.colourBlend : 1000.0f;
    for (int32_t y = 0; y < height; ++y) FindBurnRow()(p, sharpness, in.GetRow(y).row, map.GetRow(y), out.GetRow(y).row, width);
    if (p.highQuality && p.disappearingEdge == 1) {
        // The soft edge: the alpha of the whole frame's blur.
        const float d = std::sqrt(p.fInvScaleX * p.fInvScaleX + p.fInvScaleY * p.fInvScaleY);
        PixWorld blurred(width, height);
        {
            PixWorldTriangleBlur blur(nullptr, &blurred, &out, nullptr, kBlurAlphaAuto, true);
            blur.Blur(d * p.fDownsampleX * 0.673f, d * p.fDownsampleY * 0.673f, true, false);
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) out.GetRow(y).row[x].a = blurred.GetRow(y).row[x].a;
    }
    return out;
}

// The grain map's blurs, the colour step and the soft edge's row pass taken
// in one cycle give the frame of the steps apart: odd sizes, the defaults, a
// coarser grain and a stronger texture, each border option, no texture or
// no grain, with and without the soft edge (on a frame left opaque too);
// alone and on three and eight processors, every kernel path.
TEST(KIV_SUITE(BurnEdges), GrainAndColourInOneCycleEqualTheStepsApart) {
    struct Processors {
        explicit Processors(int32_t n) { SetProcessorCountOverride(n); }
        ~Processors() { SetProcessorCountOverride(0); }
    };
    struct Case {
        int32_t width, height, inset;
        float grain, texture, burnWidth;
        int32_t border;
        bool soft;
    };
    const Case cases[] = {
        {97, 61, 17, 0.15f, 1.0f, 40.0f, kBorderRepeat, false},
        {97, 61, 17, 0.15f, 1.0f, 40.0f, kBorderRepeat, true},   // the defaults
        {203, 157, 30, 0.15f, 1.0f, 40.0f, kBorderRepeat, true},
        {203, 157, 30, 0.6f, 2.5f, 25.0f, kBorderMirror, false},
        {203, 157, 30, 0.6f, 2.5f, 25.0f, kBorderMirror, true},
        {97, 61, 0, 0.3f, 1.0f, 10.0f, kBorderTransparent, true},
        {97, 61, 0, 0.3f, 1.0f, 10.0f, kBorderOpaque, false},
        {97, 61, 0, 0.3f, 1.0f, 10.0f, kBorderOpaque, true},     // opaque throughout
        {97, 61, 17, 0.15f, 0.0f, 40.0f, kBorderRepeat, true},   // no texture (and so no grain)
        {97, 61, 17, 0.0f, 1.0f, 40.0f, kBorderRepeat, true},    // texture without grain
    };
    for (int32_t processors : {1, 3, 8}) {
        const Processors count(processors);
        for (const Case& c : cases)
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                MPTestHost pool;
                for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pool)}) {
                    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " grain " << c.grain << " texture "
                                                    << c.texture << " border " << c.border << (c.soft ? " soft" : "")
                                                    << " processors "
                                                    << processors << " path " << path << (host ? " pool" : " alone"));
                    PixWorld in(c.width, c.height);
                    FillWorld(in, PixelRGBA(0, 0, 0, 0));
                    for (int32_t y = c.inset; y < c.height - c.inset; ++y)
                        for (int32_t x = c.inset; x < c.width - c.inset; ++x)
                            in.GetRow(y).row[x] =
                                PixelRGBA(FromChannel8(uint8_t(x * 5)), FromChannel8(uint8_t(y * 3)), FromChannel8(77),
                                          FromChannel8(uint8_t(128 + (x * y) % 128)));
                    BurnEdgesParams p = Defaults();
                    p.highQuality = c.soft ? 1 : 0;
                    p.grain = c.grain;
                    p.textureAmount = c.texture;
                    p.burnWidth = c.burnWidth;
                    p.borderOption = c.border;
                    PixWorld out(c.width, c.height);
                    ASSERT_TRUE(BurnEdgesRenderer(host, nullptr, in, out, p, 1).Render());
                    const PixWorld want = StepsApart(in, p, host);
                    int32_t differ = 0;
                    for (int32_t y = 0; y < c.height; ++y)
                        for (int32_t x = 0; x < c.width; ++x) differ += PixelAt(out, x, y) != PixelAt(want, x, y);
                    EXPECT_EQ(differ, 0);
                }
            }
    }
}

TEST(KIV_SUITE(BurnEdges), ConformAlphaMultipliesByTheInputAlpha) {
    BurnEdgesFilter fx;
    EffectHarness h(fx);
    PixWorld in(8, 8), out(8, 8);
    FillWorld(in, PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2));
    h.Set(kConformAlphaId, 1);
    h.Set(kDisappearingEdgeId, 0);
    h.Set(kTextureAmountId, 0);
    h.Set(kBurnWidthId, 0);
    ASSERT_EQ(h.Render(in, out), 0);
    // With "Conform Alpha" the weight ignores the input's alpha, so D = 1
    // and the edge does not fade: alpha white, then times the input's alpha
    // (255 x 127 / 255 rounded, or 0x8000 x 0x4000 >> 15).
    const Pixel p = PixelAt(out, 4, 4);
    if constexpr (kIs16Bit) {
        EXPECT_EQ(p.a, 0x4000);
    } else {
        EXPECT_EQ(p.a, 127);
    }
}

TEST(KIV_SUITE(BurnEdges), ControlsFollowConformAlphaAndTheEdge) {
    BurnEdgesFilter fx;
    EffectHarness h(fx);
    h.host.Prepare(fx, kCmdUserChangedParam);
    fx.HandleUserChangedSupervisorParameter();
    EXPECT_EQ(QueuedState(fx, kDisappearingEdgeId), 0);
    EXPECT_EQ(QueuedState(fx, kFadeWidthId), 1);
    h.Set(kConformAlphaId, 1);
    h.Set(kDisappearingEdgeId, 0);
    fx.HandleUserChangedSupervisorParameter();
    EXPECT_EQ(QueuedState(fx, kDisappearingEdgeId), 1);
    EXPECT_EQ(QueuedState(fx, kFadeWidthId), 0);
}

}  // namespace
}  // namespace BurnEdgesTests
KIV_END_DEPTH

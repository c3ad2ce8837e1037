// The 16-bit library's forms of the blend dispatcher and of the partial-
// opacity operators: the documented 16-bit values (subtract wraps modulo
// 0x8000, scale multiply clamps at 0x4000 x 0x4000, soft light in two
// steps) and the partial-opacity modes whose alpha never wraps.
#include <gtest/gtest.h>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Blend/TransferModes.h"

KIV_BEGIN_DEPTH
namespace Operations16Tests {
namespace {

#if KIV_DEPTH == 16

Pixel Grey(int32_t v, int32_t a = 0x8000) { return Pixel{Channel(v), Channel(v), Channel(v), Channel(a)}; }

Pixel Blend(int32_t mode, const Pixel& top, const Pixel& bottom, int32_t opacity = 256, bool skipMix = false) {
    Pixel out{};
    BlendPixelByMode(nullptr, out, top, bottom, mode, skipMix, opacity);
    return out;
}

TEST(Operations16, BlendModesOfTheDispatcher) {
    // Multiply by white gives the other channel exactly.
    for (int32_t v : {0, 1, 0x1234, 0x4000, 0x7FFF, 0x8000}) {
        EXPECT_EQ(Blend(3, Grey(v), Grey(0x8000)).r, v) << v;
        EXPECT_EQ(Blend(3, Grey(0x8000), Grey(v)).r, v) << v;
    }
    const struct {
        int32_t mode, top, bottom, result;
    } cases[] = {
        {13, 0x80, 0x100, 0x7F80},      // subtract wraps modulo 0x8000
        {13, 100, 200, 0x8000 - 100},
        {13, 0x300, 0x100, 0x200},
        {8, 0x4000, 0x4000, 0x8000},    // scale multiply: the product reaches 0x10000000 and clamps
        {8, 0x2000, 0x4000, 0x4000},    // s x d >> 13
        {8, 0x3FFF, 0x4000, 0x7FFE},
        {9, 0x4000, 0x4000, 0x4000},    // scale screen: 0x8000 - min((0x4000 x 0x4000) >> 14, 0x8000)
        {9, 0, 0, 0},                   // the product 0x40000000 clamps
        {4, 0x4000, 0x4000, 0x6000},    // screen: 0x8000 - (0x4000 x 0x4000 >> 15)
        {15, 0x1000, 0x3000, 6528},     // soft light: d + ((((s - 0x4000)(0x8000 - d)) >> 15) d >> 14)
        {15, 0x7000, 0x2000, 12800},
        {15, 0x4000, 0x2345, 0x2345},
        {14, 0x2000, 0x2000, 0x1000},   // overlay below half: d s >> 14
        {14, 0x6000, 0x6000, 0x7000},   // above: 0x8000 - (0x8000 - d)(0x8000 - s) / 0x4000
        {10, 0x1000, 0x6000, 0x8000},   // difference x 2 clamps
        {11, 0x1000, 0x1800, 0x2000},
        {12, 0x6000, 0x6000, 0x8000},   // add clamps
        {34, 0x1001, 0x2000, 0x1800},   // 50 50 mix: (s + d) >> 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(Blend(c.mode, Grey(c.top), Grey(c.bottom)).r, c.result)
            << "mode " << c.mode << ": " << c.top << " on " << c.bottom;

    // The dispatcher's opacity keeps its 8-bit weight: 256 leaves the mode
    // result, 0 the top pixel, 128 half way (alpha included).
    EXPECT_EQ(Blend(13, Grey(0x80), Grey(0x100), 256).r, 0x7F80);
    EXPECT_EQ(Blend(13, Grey(0x80), Grey(0x100), 0).r, 0x80);
    EXPECT_EQ(Blend(13, Grey(0x80), Grey(0x100), 128).r, 0x80 + ((0x7F80 - 0x80) >> 1));
}

// A mode result over a destination whose alpha is below the source's: the
// plain composite takes the share |da - sa| / sa on the 32768 scale (here a
// half, 16384), so the result lies exactly half way between the mode result
// and the source.
TEST(Operations16, ModeResultCompositedWithTheRatioOnTheWhiteScale) {
    Pixel out{};
    CompositeModeResult(out, Grey(0x2000), Grey(0x6000, 0x8000), Grey(0, 0x4000));
    EXPECT_EQ(out.r, 0x4000);
    EXPECT_EQ(out.a, 0x8000);
}

Pixel ApplyWithOpacity(int32_t mode, Pixel front, const Pixel& back, int32_t opacity) {
    uint32_t state = 12345;
    ApplyModeRowWithOpacity(&back, &front, 1, opacity, mode, &state);
    return front;
}

TEST(Operations16, PartialOpacityOperators) {
    // Subtract with wrap: x = 100, y = 200 becomes 0x8000 - 100, then moves
    // from y toward it by the opacity.
    EXPECT_EQ(ApplyWithOpacity(13, Grey(100), Grey(200), 256).r, 0x8000 - 100);
    EXPECT_EQ(ApplyWithOpacity(13, Grey(100), Grey(200), 128).r, 200 + ((0x8000 - 100 - 200) >> 1));
    EXPECT_EQ(ApplyWithOpacity(13, Grey(100), Grey(200), 0).r, 200);

    // The modes that scale the front's alpha by the opacity before their
    // operation (dissolves, masks, the alpha-summing add): alpha stays within
    // 0..white at every opacity, white fronts included.
    for (int32_t mode : {35, 36, 37, 39, 41, 48}) {
        for (int32_t opacity : {0, 1, 128, 255}) {
            const Pixel out = ApplyWithOpacity(mode, Grey(0x6000, 0x8000), Grey(0x2000, 0x8000), opacity);
            EXPECT_LE(out.a, 0x8000) << "mode " << mode << " opacity " << opacity;
            EXPECT_LE(out.r, 0x8000) << "mode " << mode << " opacity " << opacity;
        }
    }
    // Alpha mask at opacity 255: the front's alpha becomes 255/256 of white
    // (32640) and masks the white back alpha; the inverse mask keeps the rest.
    EXPECT_EQ(ApplyWithOpacity(37, Grey(0x6000, 0x8000), Grey(0x2000, 0x8000), 255).a, 32640);
    EXPECT_EQ(ApplyWithOpacity(39, Grey(0x6000, 0x8000), Grey(0x2000, 0x8000), 255).a, 128);
    // The alpha-summing add of two opaque pixels stays opaque.
    EXPECT_EQ(ApplyWithOpacity(41, Grey(0x6000, 0x8000), Grey(0x2000, 0x8000), 255).a, 0x8000);
    // The alpha-summing add (mode 41): below a full alpha sum the summed
    // premultiplied colour 0x1000 + 0x2000 is divided by the sum 0x4000; at or
    // above it the back fills what the front leaves.
    const Pixel added = ApplyWithOpacity(41, Grey(0x4000, 0x2000), Grey(0x8000, 0x2000), 256);
    EXPECT_EQ(added.r, 0x6000);
    EXPECT_EQ(added.a, 0x4000);
    const Pixel full = ApplyWithOpacity(41, Grey(0x4000, 0x6000), Grey(0x8000, 0x4000), 256);
    EXPECT_EQ(full.r, 0x3000 + 0x2000);
    EXPECT_EQ(full.a, 0x8000);
    const Pixel none = ApplyWithOpacity(41, Grey(0x4000, 0), Grey(0x8000, 0), 256);
    EXPECT_EQ(none.r, 0);
    EXPECT_EQ(none.a, 0);
    // A dissolve at opacity 0 keeps nothing of the front.
    const Pixel gone = ApplyWithOpacity(35, Grey(0x6000, 0x8000), Grey(0x2000, 0x4000), 0);
    EXPECT_EQ(gone.r, 0x2000);
    EXPECT_EQ(gone.a, 0x4000);
}

// The world blurs at 16 bits: a white world stays white through the box
// blur; a triangle radius of 0.5 moves each channel half way to the radius-1
// tent, o + (((32768 >> 1) x (b - o)) >> 15); radii below 0.05 only copy.
TEST(Operations16, WorldBlurValues) {
    PixWorld white(9, 7), out(9, 7);
    worldtest::Paint(white, [](int, int) { return Grey(0x8000); });
    for (float r : {0.7f, 1.5f, 3.0f}) {
        PixWorldBoxBlur(nullptr, &out, &white, nullptr, kBlurAlphaAuto, true).Blur(r, r, true, false);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_TRUE(worldtest::Same(worldtest::At(out, x, y), Grey(0x8000))) << r;
    }
    // One red impulse of white in an opaque black row.
    PixWorld row(7, 1), blurred(7, 1);
    worldtest::Paint(row, [](int x, int) { return Pixel{0, 0, Channel(x == 3 ? 0x8000 : 0), Channel(0x8000)}; });
    PixWorldTriangleBlur(nullptr, &blurred, &row, nullptr, kBlurAlphaAuto, true).Blur(0.5f, 0.0f, true, false);
    const int tent[7] = {0, 0, 8192, 16384, 8192, 0, 0};  // 1, 2, 1 over 4
    for (int x = 0; x < 7; ++x) {
        const int o = x == 3 ? 0x8000 : 0;
        EXPECT_EQ(worldtest::At(blurred, x, 0).r, o + (((32768 >> 1) * (tent[x] - o)) >> 15)) << x;
    }
    blurtest::PaintRandom(row, 5, false);
    PixWorldTriangleBlur(nullptr, &blurred, &row, nullptr, kBlurAlphaAuto, true).Blur(0.04f, 0.04f, true, false);
    EXPECT_TRUE(blurtest::SameWorlds(blurred, row));
}

#endif

}  // namespace
}  // namespace Operations16Tests
KIV_END_DEPTH

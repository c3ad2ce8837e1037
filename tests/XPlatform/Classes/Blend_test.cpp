// Exact 8-bit values of the pixel-map blends and alpha operations.
#include <gtest/gtest.h>

#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/Rect.h"

namespace BlendTests {
using namespace comptest;

namespace {

XGWorld One(Pixel p) { return Solid(1, 1, p); }

TEST(BlendPixel, AlphaWeightedLerp) {
    Pixel out = Px(9, 9, 9, 9);
    // Premultiplied blend at w = 512, divided back by the mixed alpha 177.
    LerpPixelAlphaWeighted(out, Px(200, 100, 50, 255), Px(10, 20, 30, 100), 512);
    EXPECT_EQ(Str(out), Str(Px(146, 77, 44, 177)));
    // A transparent target only pulls the alpha down: 100 - 25 = 75.
    LerpPixelAlphaWeighted(out, Px(200, 100, 50, 0), Px(10, 20, 30, 100), 256);
    EXPECT_EQ(Str(out), Str(Px(10, 20, 30, 75)));
    // Both alphas 0: the colour of out is left as it was, whatever the weight.
    for (int32_t w : {0, 300, 1024}) {
        Pixel kept = Px(1, 2, 3, 4);
        LerpPixelAlphaWeighted(kept, Px(200, 100, 50, 0), Px(10, 20, 30, 0), w);
        EXPECT_EQ(Str(kept), Str(Px(1, 2, 3, 0))) << w;
    }
}

TEST(BlendPixel, ClampedAndRowLerps) {
    Pixel out{};
    // 320/256 of the way from base to target, clamped.
    LerpPixelClamped256(out, Px(50, 0, 101, 100), Px(10, 200, 100, 255), 320);
    EXPECT_EQ(Str(out), Str(Px(60, 0, 101, 61)));

    const Pixel base[2] = {Px(10, 200, 100, 255), Px(0, 0, 0, 0)};
    Pixel target[2] = {Px(50, 0, 101, 100), Px(255, 255, 255, 255)};
    LerpPixelRow256(base, target, 2, 128);
    EXPECT_EQ(Str(target[0]), Str(Px(30, 100, 100, 177)));
    EXPECT_EQ(Str(target[1]), Str(Px(127, 127, 127, 127)));
    // A weight outside 0..256 takes the clamped form.
    Pixel far[1] = {Px(50, 0, 101, 100)};
    LerpPixelRow256(base, far, 1, 320);
    EXPECT_EQ(Str(far[0]), Str(Px(60, 0, 101, 61)));
}

TEST(BlendPixel, PremultipliedLerp) {
    Pixel out{};
    LerpPixelPremultiplied(out, Px(10, 20, 30, 100), Px(200, 100, 50, 255), 128);
    EXPECT_EQ(Str(out), Str(Px(146, 77, 44, 177)));
    // The colour of a transparent base does not leak into the result.
    LerpPixelPremultiplied(out, Px(10, 20, 30, 100), Px(99, 99, 99, 0), 128);
    EXPECT_EQ(Str(out), Str(Px(10, 20, 30, 50)));
    // A blended alpha of 0 writes only the alpha.
    Pixel kept = Px(1, 2, 3, 4);
    LerpPixelPremultiplied(kept, Px(10, 20, 30, 0), Px(99, 99, 99, 0), 128);
    EXPECT_EQ(Str(kept), Str(Px(1, 2, 3, 0)));
}

TEST(BlendWorld, BlendIntoAmounts) {
    const Pixel self = Px(10, 200, 100, 255);
    const Pixel other = Px(50, 0, 101, 100);
    struct Case {
        float amount;
        Pixel expected;
    } cases[] = {
        {0.0f, other},                   // nothing
        {256.0f, self},                  // a copy of this world
        {128.0f, Px(30, 100, 100, 177)}, // floor((this + dst) / 2)
        {-64.0f, Px(60, 0, 101, 61)},    // extrapolated away from this world, clamped
    };
    for (const Case& c : cases) {
        XGWorld dst = One(other);
        BlendInto(One(self), dst, c.amount);
        EXPECT_EQ(Str(At(dst, 0, 0)), Str(c.expected)) << c.amount;
    }
    XGWorld dst = One(other);
    BlendIntoByCount(One(self), dst, 128);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(30, 100, 100, 177)));
}

TEST(BlendWorld, BlendIntoPremultiplied) {
    const Pixel self = Px(200, 100, 50, 255);
    const Pixel other = Px(10, 20, 30, 100);
    struct Case {
        float amount;
        Pixel expected;
    } cases[] = {
        {0.0f, other},
        {300.0f, other},  // rounds outside 0..256: nothing is written
        {-1.0f, other},
        {128.0f, Px(146, 77, 44, 177)},
        {192.0f, Px(178, 90, 47, 216)},
    };
    for (const Case& c : cases) {
        XGWorld dst = One(other);
        BlendIntoPremultiplied(One(self), dst, c.amount);
        EXPECT_EQ(Str(At(dst, 0, 0)), Str(c.expected)) << c.amount;
    }
}

TEST(BlendWorld, BlendWithColorWord) {
    // The colour word is 0xAARRGGBB; amount 1 takes it whole.
    XGWorld w = One(Px(0, 0, 0, 255));
    BlendWithColor(w, 0xFF402010u, 1.0f);
    EXPECT_EQ(Str(At(w, 0, 0)), Str(Px(0x10, 0x20, 0x40, 255)));
    // Amount 0 keeps an opaque pixel; a faint one goes through the
    // premultiplied round trip (P(5, 8) = 0).
    w = One(Px(5, 6, 7, 255));
    BlendWithColor(w, 0xFF402010u, 0.0f);
    EXPECT_EQ(Str(At(w, 0, 0)), Str(Px(5, 6, 7, 255)));
    w = One(Px(5, 6, 7, 8));
    BlendWithColor(w, 0xFF402010u, 0.0f);
    EXPECT_EQ(Str(At(w, 0, 0)), Str(Px(0, 0, 0, 8)));
}

TEST(BlendWorld, FlattenOnColor) {
    XGWorld w = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(100, 50, 200, 128) : Px(1, 2, 3, 255); });
    FlattenOnColor(w, 0xFF000080u);
    EXPECT_EQ(Str(At(w, 0, 0)), Str(Px(114, 25, 100, 255)));
    EXPECT_EQ(Str(At(w, 1, 0)), Str(Px(1, 2, 3, 255)));  // opaque pixels untouched
}

TEST(BlendAlpha, ScaleAndCopyScaled) {
    struct Case {
        float percent;
        int32_t alpha;
    } cases[] = {{50.0f, 127}, {100.0f, 255}, {0.0f, 0}, {25.0f, 63}};
    for (const Case& c : cases) {
        XGWorld w = One(Px(1, 2, 3, 255));
        ScaleAlpha(w, c.percent);
        EXPECT_EQ(Str(At(w, 0, 0)), Str(Px(1, 2, 3, c.alpha))) << c.percent;
    }
    // The copy scales at 100 too, where f = trunc(256.5) = 256 keeps alpha.
    XGWorld dst = One(Px(0, 0, 0, 0));
    CopyScaledAlpha(One(Px(1, 2, 3, 200)), dst, 100.0f);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(1, 2, 3, 200)));
    CopyScaledAlpha(One(Px(1, 2, 3, 200)), dst, 50.0f);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(1, 2, 3, 100)));
}

TEST(BlendAlpha, MultiplyScreenAndCopy) {
    struct Case {
        int32_t self;
        int32_t dst;
        int32_t multiplied;
    } multiplies[] = {{255, 255, 255}, {128, 128, 64}, {255, 100, 100}, {0, 200, 0}, {254, 254, 253}};
    for (const Case& c : multiplies) {
        XGWorld dst = One(Px(5, 6, 7, c.dst));
        MultiplyAlpha(One(Px(1, 2, 3, c.self)), dst);
        EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, c.multiplied))) << c.self << " x " << c.dst;
    }
    struct Screen {
        int32_t self;
        float percent;
        int32_t dst;
        int32_t expected;
    } screens[] = {
        {255, 100.0f, 10, 255},  // full alpha covers everything
        {0, 100.0f, 77, 77},     // no alpha leaves dst
        {128, 50.0f, 100, 139},  // s = 128 x 128 >> 8 = 64; 255 - floor(191 x 155 / 255)
    };
    for (const Screen& c : screens) {
        XGWorld dst = One(Px(5, 6, 7, c.dst));
        ScreenAlpha(One(Px(1, 2, 3, c.self)), dst, c.percent);
        EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, c.expected))) << c.self << " " << c.percent;
    }
    XGWorld dst = One(Px(5, 6, 7, 8));
    CopyAlphaTo(One(Px(1, 2, 3, 99)), dst);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, 99)));
    CopyColorClearAlpha(One(Px(1, 2, 3, 99)), dst);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(1, 2, 3, 0)));
}

TEST(BlendAlpha, EdgeAlpha) {
    auto alphas = [](const XGWorld& w) {
        std::string s;
        for (int32_t y = 0; y < w.GetHeight(); ++y) {
            for (int32_t x = 0; x < w.GetWidth(); ++x) s += std::to_string(At(w, x, y).a) + " ";
            s += "| ";
        }
        return s;
    };
    XGWorld w = Solid(3, 3, Px(0, 0, 0, 255));
    SetEdgeAlpha(w, 0.5f, 1.0f);  // columns 127, rows full (skipped), corners trunc(127.5)
    EXPECT_EQ(alphas(w), "127 255 127 | 127 255 127 | 127 255 127 | ");
    w = Solid(3, 3, Px(0, 0, 0, 255));
    SetEdgeAlpha(w, 0.5f, 0.5f);  // corners trunc(0.25 x 255) = 63
    EXPECT_EQ(alphas(w), "63 127 63 | 127 255 127 | 63 127 63 | ");
    w = Solid(3, 3, Px(0, 0, 0, 200));
    SetEdgeAlpha(w, 1.0f, 1.0f);  // only the corners, always
    EXPECT_EQ(alphas(w), "255 200 255 | 200 200 200 | 255 200 255 | ");
}

TEST(BlendAlpha, StretchAndClearNearTransparent) {
    XGWorld w = MakeWorld(3, 1, [](int32_t x, int32_t) { return Px(9, 9, 9, x == 0 ? 50 : x == 1 ? 125 : 200); });
    StretchAlpha(w, 200, 50);  // c = 0xFF0000 / 150 = 111411
    EXPECT_EQ(At(w, 0, 0).a, 0);
    EXPECT_EQ(At(w, 1, 0).a, 127);
    EXPECT_EQ(At(w, 2, 0).a, 255);
    StretchAlpha(w, 100, 100);  // an empty range changes nothing
    EXPECT_EQ(At(w, 1, 0).a, 127);

    XGWorld c = MakeWorld(2, 1, [](int32_t x, int32_t) { return Px(9, 9, 9, x == 0 ? 7 : 8); });
    ClearNearTransparent(c);
    EXPECT_EQ(Str(At(c, 0, 0)), Str(Px(0, 0, 0, 0)));
    EXPECT_EQ(Str(At(c, 1, 0)), Str(Px(9, 9, 9, 8)));
}

TEST(BlendAlpha, LumaToAlpha) {
    // Black, stretch, no invert: alphas 0, min 0, max stays 127; neither
    // stretch condition holds, so every pixel is cleared to the zero pixel.
    XGWorld black = Solid(2, 2, Px(0, 0, 0, 255));
    XGWorld dst = Solid(2, 2, Px(5, 6, 7, 255));
    LumaToAlpha(black, dst, false, true, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(Str(At(dst, x, y)), Str(Px(0, 0, 0, 0)));

    // Greys 240 and 100: 255 - 240 = 15 < 25, so 100..240 is stretched.
    XGWorld greys = MakeWorld(2, 1, [](int32_t x, int32_t) {
        const int32_t v = x == 0 ? 240 : 100;
        return Px(v, v, v, 255);
    });
    dst = Solid(2, 1, Px(5, 6, 7, 255));
    LumaToAlpha(greys, dst, false, true, 0);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, 255)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(5, 6, 7, 0)));

    // Inverted luminance without stretch; colour untouched.  L of (10, 20,
    // 30) is (290 + 3000 + 2310) >> 8 = 21.
    dst = Solid(1, 1, Px(5, 6, 7, 255));
    LumaToAlpha(One(Px(10, 20, 30, 0)), dst, true, false, 0);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, 234)));
    // Kind 1 then divides the colour by the new alpha: 100 x 255 / 128.
    dst = Solid(1, 1, Px(100, 100, 100, 255));
    LumaToAlpha(One(Px(128, 128, 128, 0)), dst, false, false, 1);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(199, 199, 199, 128)));
}

TEST(BlendGeometry, CopyOffset) {
    auto src = MakeWorld(5, 3, [](int32_t x, int32_t y) { return Px(x + 1, y + 1, 9, 255); });
    XGWorld dst = Solid(5, 3, Px(7, 7, 7, 7));
    CopyOffset(src, dst, 3, 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Str(At(dst, x, y)), Str(Px(0, 0, 0, 0)));
        EXPECT_EQ(Str(At(dst, 3, y)), Str(Px(1, y + 1, 9, 255)));
        EXPECT_EQ(Str(At(dst, 4, y)), Str(Px(2, y + 1, 9, 255)));
    }
    CopyOffset(src, dst, -2, 1);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(0, 0, 0, 0)));  // row 0 has no source row
    EXPECT_EQ(Str(At(dst, 0, 1)), Str(Px(3, 1, 9, 255)));
    EXPECT_EQ(Str(At(dst, 2, 2)), Str(Px(5, 2, 9, 255)));
    EXPECT_EQ(Str(At(dst, 3, 2)), Str(Px(0, 0, 0, 0)));
    dst = Solid(5, 3, Px(7, 7, 7, 7));
    CopyOffset(src, dst, 0, 4);  // beyond the height: every row zero
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Str(At(dst, x, y)), Str(Px(0, 0, 0, 0)));
    dst = Solid(5, 3, Px(7, 7, 7, 7));
    CopyOffset(src, dst, 9, 0);  // beyond the width too
    EXPECT_EQ(Str(At(dst, 4, 1)), Str(Px(0, 0, 0, 0)));
}

TEST(BlendGeometry, MultiplyAlphaOffset) {
    auto src = MakeWorld(3, 2, [](int32_t x, int32_t) { return Px(0, 0, 0, x == 0 ? 255 : 128); });
    XGWorld dst = Solid(3, 2, Px(5, 6, 7, 128));
    MultiplyAlphaOffset(src, dst, 1, 1);
    // Row 0 and column 0 have no source pixel: alpha 0, colour kept.
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(5, 6, 7, 0)));
    EXPECT_EQ(Str(At(dst, 2, 0)), Str(Px(5, 6, 7, 0)));
    EXPECT_EQ(Str(At(dst, 0, 1)), Str(Px(5, 6, 7, 0)));
    EXPECT_EQ(Str(At(dst, 1, 1)), Str(Px(5, 6, 7, 128)));  // 255 x 128 / 255
    EXPECT_EQ(Str(At(dst, 2, 1)), Str(Px(5, 6, 7, 64)));   // 128 x 128 / 255 = 64.25
}

TEST(BlendGeometry, ClearOutsideRect) {
    XGWorld w = Solid(4, 4, Px(1, 2, 3, 4));
    ClearOutsideRect(w, MakeRect(1, 1, 3, 2));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const bool inside = y >= 1 && y < 3 && x == 1;
            EXPECT_EQ(Str(At(w, x, y)), Str(inside ? Px(1, 2, 3, 4) : Px(0, 0, 0, 0))) << x << "," << y;
        }
}

TEST(BlendAlpha, PercentTransparent) {
    EXPECT_EQ(PercentTransparent(Solid(7, 5, Px(1, 2, 3, 255)), 200), 0.0f);
    EXPECT_EQ(PercentTransparent(Solid(7, 5, Px(1, 2, 3, 0)), 200), 100.0f);
    // Half the columns transparent: the estimate lands near 50.
    auto half = MakeWorld(64, 8, [](int32_t x, int32_t) { return Px(0, 0, 0, x < 32 ? 0 : 255); });
    const float p = PercentTransparent(half, 4000);
    EXPECT_GT(p, 40.0f);
    EXPECT_LT(p, 60.0f);
    EXPECT_EQ(PercentTransparent(half, 0), 0.0f);
}

TEST(BlendGeometry, DrawContrastBox) {
    const Pixel black = Px(0, 0, 0, 255);
    const uint32_t centre = (10u << 16) | 10u;  // column 10, row 10
    XGWorld w = Solid(20, 20, black);
    DrawContrastBox(w, centre, 3, 0xFFFFFFFFu, 0xFFFF0000u, 100, false, 1.0f);
    // Rows and columns 6..14, two pixels thick: 6, 7, 13, 14 are outline.
    auto outline = [](int32_t v) { return v == 6 || v == 7 || v == 13 || v == 14; };
    for (int32_t y = 4; y < 17; ++y)
        for (int32_t x = 4; x < 17; ++x) {
            const bool inBox = y >= 6 && y <= 14 && x >= 6 && x <= 14;
            const bool drawn = inBox && (outline(x) || outline(y));
            EXPECT_EQ(Str(At(w, x, y)), Str(drawn ? Px(255, 255, 255, 255) : black)) << x << "," << y;
        }
    // On white the box contrasts in colour B.
    XGWorld white = Solid(20, 20, Px(255, 255, 255, 255));
    DrawContrastBox(white, centre, 3, 0xFFFFFFFFu, 0xFFFF0000u, 100, false, 1.0f);
    EXPECT_EQ(Str(At(white, 6, 6)), Str(Px(0, 0, 255, 255)));
    // Fields halve the height: rows 8..12.
    XGWorld field = Solid(20, 20, black);
    DrawContrastBox(field, centre, 3, 0xFFFFFFFFu, 0xFFFF0000u, 100, true, 1.0f);
    EXPECT_EQ(Str(At(field, 10, 7)), Str(black));
    EXPECT_EQ(Str(At(field, 10, 8)), Str(Px(255, 255, 255, 255)));
    EXPECT_EQ(Str(At(field, 10, 9)), Str(Px(255, 255, 255, 255)));
    EXPECT_EQ(Str(At(field, 10, 10)), Str(black));
    // A box that reaches past the world's corner is clipped.
    XGWorld corner = Solid(4, 4, black);
    DrawContrastBox(corner, 0u, 3, 0xFFFFFFFFu, 0xFFFF0000u, 100, false, 1.0f);
    EXPECT_EQ(Str(At(corner, 3, 3)), Str(Px(255, 255, 255, 255)));
    EXPECT_EQ(Str(At(corner, 1, 1)), Str(black));
}

TEST(BlendPremultiply, ExactValues) {
    auto src = MakeWorld(3, 1, [](int32_t x, int32_t) {
        return x == 0 ? Px(200, 101, 3, 128) : x == 1 ? Px(9, 8, 7, 0) : Px(9, 8, 7, 255);
    });
    XGWorld dst = Solid(3, 1, Px(1, 1, 1, 1));
    PreMultiplyWorld(src, dst);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(100, 50, 1, 128)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(0, 0, 0, 0)));
    EXPECT_EQ(Str(At(dst, 2, 0)), Str(Px(9, 8, 7, 255)));
}

}  // namespace
}  // namespace BlendTests

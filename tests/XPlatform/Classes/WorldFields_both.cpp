/*
 * Checks the removal of premultiplied alpha and the row-based operations of XGWorld: field
 * expansion, interleaving, half-line shifts, line interpolation, vertical filtering and the
 * opacity scan. The field tests build worlds with Rows, in which a row is one grey level, run an
 * operation and read pixels back through At, so an expected table needs one number per row.
 * kIs16Bit picks the expected values where the depth matters, since white is 255 at one depth and
 * 0x8000 at the other.
 */
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "XPlatform/Classes/WorldTestUtil.h"

namespace WorldFieldsTests {
using namespace worldtest;

namespace {

TEST(KIV_SUITE(Premultiply), UnpremultiplyPixelValues) {
    struct Case {
        int colour, alpha, straight, fromWhite;
    };
    // 8 bits: 100 at alpha 128 gives 199, 200 clamps to 255; matted on white
    // 100 goes negative and clamps to 0.
    const Case cases8[] = {{100, 128, 199, 0}, {200, 128, 255, 145}, {100, 0, 100, 100}, {100, 255, 100, 100}};
    // Full scale here is 0x8000, so alpha 0x4000 doubles a colour: 0x1000 gives 0x2000 and 0x5000
    // clamps to 0x8000. The white matte first takes off white minus alpha: (0x5000 - 0x4000) * 2 =
    // 0x2000. At alpha 0 there is nothing to divide by and the colour stays as it was.
    const Case cases16[] = {{0x1000, 0x4000, 0x2000, 0}, {0x5000, 0x4000, 0x8000, 0x2000},
                            {0x6000, 0x4000, 0x8000, 0x4000}, {0x1000, 0, 0x1000, 0x1000}};
    const Case* cases = kIs16Bit ? cases16 : cases8;
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const Pixel src = Px(c.colour, c.colour, c.colour, c.alpha);
        Pixel dst;
        UnpremultiplyPixel(dst, src);
        EXPECT_TRUE(Same(dst, Px(c.straight, c.straight, c.straight, c.alpha))) << i << ": " << dst;
        UnpremultiplyWhitePixel(dst, src);
        EXPECT_TRUE(Same(dst, Px(c.fromWhite, c.fromWhite, c.fromWhite, c.alpha))) << i << ": " << dst;
    }
    // Whole-world forms, in place, on bottom-up and top-down worlds alike.
    XGWorld w(2, 2);
    Paint(w, [&](int, int) { return Px(cases[0].colour, 0, 0, cases[0].alpha); });
    w.Unpremultiply();
    EXPECT_EQ(At(w, 1, 1).b, cases[0].straight);
    // A negative height gives a top-down image. The world borrows it, so the image is declared
    // first and outlives the world.
    XIImageNative down(kWorldBitDepth, 2, -2);
    XGWorld d(static_cast<XIImage*>(&down));
    Paint(d, [&](int, int) { return Px(cases[1].colour, 0, 0, cases[1].alpha); });
    d.UnpremultiplyWhite();
    EXPECT_EQ(At(d, 0, 1).b, cases[1].fromWhite);
}

// A world whose rows are grey levels from the table, opaque.
XGWorld Rows(std::initializer_list<int> levels, int width = 2) {
    XGWorld w(width, int32_t(levels.size()));
    int y = 0;
    for (int level : levels) {
        for (int x = 0; x < width; ++x) At(w, x, y) = Px(level, level, level, kWhite);
        ++y;
    }
    return w;
}

TEST(KIV_SUITE(Fields), ExpandFieldRebuildsAFrame) {
    XGWorld field = Rows({10, 20, 40});
    XGWorld frame(2, 6);
    // With true, field rows land on frame rows 1, 3 and 5; row 2 is (10 + 20) / 2 = 15, and row 0,
    // with no field row above it, repeats row 1. With false they land on rows 0, 2 and 4, and the
    // last row repeats.
    frame.ExpandField(field, true, false);
    const int parityEven[] = {10, 10, 15, 20, 30, 40};
    for (int y = 0; y < 6; ++y) EXPECT_EQ(At(frame, 1, y).g, parityEven[y]) << y;
    frame.ExpandField(field, false, false);
    const int parityOdd[] = {10, 15, 20, 30, 40, 40};
    for (int y = 0; y < 6; ++y) EXPECT_EQ(At(frame, 1, y).g, parityOdd[y]) << y;

    // With unpremultiply, copied and averaged lines come out straight.
    XGWorld premul(1, 2);
    const int32_t half = kIs16Bit ? 0x4000 : 128;
    At(premul, 0, 0) = Px(half / 2, 0, 0, half);
    At(premul, 0, 1) = Px(half / 2, 0, 0, half);
    XGWorld out(1, 3);
    out.ExpandField(premul, false, true);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(At(out, 0, y).b, kIs16Bit ? 0x4000 : 127) << y;
}

TEST(KIV_SUITE(Fields), InterleaveFieldsChecksSizes) {
    XGWorld a = Rows({1, 2});
    XGWorld b = Rows({5, 6});
    XGWorld frame(2, 4);
    EXPECT_TRUE(a.InterleaveFields(b, frame));
    const int want[] = {1, 5, 2, 6};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(At(frame, 0, y).r, want[y]);

    XGWorld f1(3, 243), f2(3, 243), odd(3, 487);
    // 243 + 243 rows cannot fill 487, so the call returns false and paints the destination opaque
    // red, seen here at its first and last pixel.
    EXPECT_FALSE(f1.InterleaveFields(f2, odd));
    const Pixel red = Px(0, 0, kWhite, kWhite);
    EXPECT_TRUE(Same(At(odd, 0, 0), red));
    EXPECT_TRUE(Same(At(odd, 2, 486), red));
}

TEST(KIV_SUITE(Fields), ShiftHalfLineBothWays) {
    XGWorld src = Rows({10, 20, 40});
    for (int y = 0; y < 3; ++y) At(src, 0, y).a = 7;  // copied lines keep their alpha
    XGWorld dst(2, 3);
    // An averaged line gets full alpha even though column 0 of its sources holds 7: row 1 is (10 +
    // 20) / 2 = 15. The line at the end without a neighbour is copied whole.
    src.ShiftHalfLine(dst, true);
    EXPECT_TRUE(Same(At(dst, 0, 0), Px(10, 10, 10, 7)));
    EXPECT_TRUE(Same(At(dst, 0, 1), Px(15, 15, 15, kWhite)));
    EXPECT_TRUE(Same(At(dst, 0, 2), Px(30, 30, 30, kWhite)));
    src.ShiftHalfLine(dst, false);
    EXPECT_TRUE(Same(At(dst, 0, 0), Px(15, 15, 15, kWhite)));
    EXPECT_TRUE(Same(At(dst, 0, 1), Px(30, 30, 30, kWhite)));
    EXPECT_TRUE(Same(At(dst, 0, 2), Px(40, 40, 40, 7)));
}

TEST(KIV_SUITE(Fields), InterpolateFieldLinesInPlace) {
    XGWorld w = Rows({10, 20, 30, 40, 50});
    w.InterpolateFieldLines(true);  // even lines: 0 from 1, 2 from 1 and 3, 4 (last) from 3
    const int even[] = {20, 20, 30, 40, 40};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(At(w, 1, y).b, even[y]) << y;

    XGWorld v = Rows({10, 99, 30, 99, 50});
    // The rectangle is zero wide and column 1 still changes, so just its top and bottom count. Row
    // 1 also reads row 2, which lies outside the range.
    const Rect range = MakeRect(0, 0, 2, 0);  // only rows 0 and 1 count
    v.InterpolateFieldLines(false, &range);
    const int odd[] = {10, 20, 30, 99, 50};  // line 1 = (10 + 30) >> 1; line 3 is outside
    for (int y = 0; y < 5; ++y) EXPECT_EQ(At(v, 1, y).b, odd[y]) << y;
}

TEST(KIV_SUITE(Fields), FilterLinesKinds) {
    struct Case {
        int kind;
        int top, middle, bottom;
    };
    // Rows 0, 100, 200: row 0 sees (0, 0, 100), row 2 sees (100, 200, 200).
    const Case cases[] = {
        {0, 0, 100, 200},
        {1, 25, 100, 175},   // (A + 2C + B) >> 2
        {2, 28, 100, 171},   // (28C + 18A + 18B) >> 6
        {3, 32, 100, 167},   // (21(A + B) + 22C) >> 6
    };
    for (const Case& c : cases) {
        XGWorld w = Rows({0, 100, 200}, 37);
        // The filter works in place but must weigh unfiltered rows: if row 1 saw row 0 already
        // turned into 25, kind 1 would give (25 + 200 + 200) >> 2 = 106, not 100.
        w.FilterLines(c.kind);
        EXPECT_EQ(At(w, 36, 0).r, c.top) << c.kind;
        EXPECT_EQ(At(w, 0, 1).r, c.middle) << c.kind;
        EXPECT_EQ(At(w, 5, 2).r, c.bottom) << c.kind;
        EXPECT_EQ(At(w, 5, 2).a, kWhite) << c.kind;
    }
    XGWorld single = Rows({77});
    single.FilterLines(1);
    EXPECT_EQ(At(single, 1, 0).g, 77);
}

TEST(KIV_SUITE(Fields), OpacityTest) {
    XGWorld w(37, 3);
    w.Fill(0xFF000000u);
    EXPECT_TRUE(w.IsOpaque());
    EXPECT_FALSE(w.HasTransparency());
    // A single transparent alpha anywhere: head, middle group or tail of a row.
    for (int x : {0, 1, 5, 17, 35, 36}) {
        XGWorld v(37, 3);
        v.Fill(0xFF000000u);
        At(v, x, 1).a = Channel(kWhite - 1);
        EXPECT_FALSE(v.IsOpaque()) << x;
        EXPECT_TRUE(v.HasTransparency()) << x;
        EXPECT_TRUE(v.IsOpaqueRows(0, 0, 1, 37)) << x;
        EXPECT_TRUE(v.IsOpaqueRows(2, 0, 3, 37)) << x;
        EXPECT_FALSE(v.IsOpaqueRows(1, 0, 2, 37)) << x;
    }
    // Alpha-first colour spaces test the first channel.
    XIImageNative image(kWorldBitDepth, 9, 2);
    XGWorld a(static_cast<XIImage*>(&image));
    a.Fill(0xFF000000u);
    // Read as ARGB, the first stored channel is the alpha, and the fill left it at 0. FillRGB then
    // puts white into that channel (its third argument, blue), and SetAlpha clears the last one,
    // which no longer counts for opacity.
    image.SetColorSpace(kColorSpaceARGB);
    EXPECT_FALSE(a.IsOpaque());
    a.FillRGB(0, 0, Channel(kWhite));
    a.SetAlpha(0);
    EXPECT_TRUE(a.IsOpaque());
}

}  // namespace
}  // namespace WorldFieldsTests

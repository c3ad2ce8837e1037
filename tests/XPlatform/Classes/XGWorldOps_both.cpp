/*
 * Checks the pixel operations of XGWorld: rectangle and cross-depth copies, fills, channel moves,
 * alpha masks, flips, field copies and blending. Numbered gives the pixels of a world different
 * blue values, so an expected number names the source pixel that must have arrived; the channel
 * tests paint constant worlds instead. The CompositeOver functions are tested on single pixels,
 * and the half-coverage result of StampColorCentered follows from the same arithmetic. Images
 * wrapped by a world are declared before it, because the world borrows them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XIImageAE.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "XPlatform/Classes/WorldTestUtil.h"

namespace XGWorldOpsTests {
using namespace worldtest;

namespace {

// A world whose blue channel numbers the pixels: y * width + x.
XGWorld Numbered(int32_t width, int32_t height) {
    XGWorld w(width, height);
    Paint(w, [&](int x, int y) { return Px(y * width + x, 0, 0, kWhite); });
    return w;
}

TEST(KIV_SUITE(WorldCopy), CopyToTakesARectangleToTheTopLeftCorner) {
    XGWorld src = Numbered(4, 4);
    XGWorld dst(2, 2);
    // MakeRect takes top, left, bottom, right, with the last two exclusive. This is the lower
    // right quarter, whose first pixel is 2 * 4 + 2 = 10.
    const Rect quarter = MakeRect(2, 2, 4, 4);
    src.CopyTo(dst, &quarter);
    EXPECT_EQ(At(dst, 0, 0).b, 10);
    EXPECT_EQ(At(dst, 1, 0).b, 11);
    EXPECT_EQ(At(dst, 0, 1).b, 14);
    EXPECT_EQ(At(dst, 1, 1).b, 15);

    // Entirely outside: nothing copied.
    XGWorld untouched(2, 2);
    const Rect outside = MakeRect(10, 10, 20, 20);
    src.CopyTo(untouched, &outside);
    EXPECT_EQ(At(untouched, 1, 1).a, 0);

    // A middle rectangle into a wider destination stops at its right edge.
    XGWorld wide(4, 1);
    wide.Fill(0);
    const Rect middle = MakeRect(1, 1, 2, 2);
    src.CopyTo(wide, &middle);
    EXPECT_EQ(At(wide, 0, 0).b, 5);
    EXPECT_EQ(At(wide, 1, 0).a, 0);

    // Whole world onto itself is harmless.
    src.CopyTo(src);
    EXPECT_EQ(At(src, 3, 3).b, 15);
}

TEST(KIV_SUITE(WorldCopy), CopyFromConvertsBetweenDepths) {
    // One of the two images has a depth other than this build's, so pixels are reached through
    // ImageRow and a cast; GetRow would hand out the build's own Pixel type.
    XIImageNative image8(32, 3, 1);
    XIImageNative image16(64, 3, 1);
    XGWorld w8(static_cast<XIImage*>(&image8));
    XGWorld w16(static_cast<XIImage*>(&image16));
    auto* p8 = reinterpret_cast<Pixel32*>(ImageRow(image8, 0));
    p8[0] = Pixel32{255, 128, 254, 0};
    p8[1] = Pixel32{1, 2, 3, 4};
    w16.CopyFrom(w8);
    auto* p16 = reinterpret_cast<Pixel64*>(ImageRow(image16, 0));
    // Going up, a value becomes (v * 257) >> 1: 128 gives 16448 and 254 gives 32639. The rule
    // alone would turn 255 into 32767, so full scale is mapped to 0x8000 separately.
    EXPECT_EQ(p16[0].b, 0x8000);
    EXPECT_EQ(p16[0].g, 16448);
    EXPECT_EQ(p16[0].r, 32639);
    EXPECT_EQ(p16[0].a, 0);

    p16[2] = Pixel64{0x8000, 0xFFFF, 16448, 127};
    w8.CopyFrom(w16);
    // Going down, values at or above 0x8000 end at 255, and 127, less than one 8-bit step, falls
    // to 0. Pixel 1 was not touched in between, so its alpha 4 shows a lossless round trip.
    EXPECT_EQ(p8[0].b, 255);
    EXPECT_EQ(p8[0].g, 128);
    EXPECT_EQ(p8[1].a, 4);
    EXPECT_EQ(p8[2].b, 255);
    EXPECT_EQ(p8[2].g, 255);
    EXPECT_EQ(p8[2].r, 128);
    EXPECT_EQ(p8[2].a, 0);
}

TEST(KIV_SUITE(WorldFill), FillRectClipsAndFollowsPictureRows) {
    XGWorld w(4, 3);
    // The colour is packed as alpha, red, green, blue from the high byte down. The rectangle
    // starts outside the world and is cut to rows 0-1 and columns 0-1.
    w.FillRect(MakeRect(-5, -5, 2, 2), 0xFF112233u);
    const Pixel filled = Px8(0x33, 0x22, 0x11, 0xFF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Same(At(w, x, y), filled), x < 2 && y < 2) << x << "," << y;
    w.FillRect(MakeRect(2, 2, 2, 4), 0xFFFFFFFFu);  // empty: nothing
    EXPECT_EQ(At(w, 3, 2).a, 0);

    // 64-bit images, bottom-up and top-down, receive the same picture rows.
    XIImageNative up(64, 3, 4);
    XIImageNative down(64, 3, -4);
    for (XIImageNative* image : {&up, &down}) {
        XGWorld v(static_cast<XIImage*>(image));
        v.FillRect(MakeRect(1, 1, 3, 2), 0x80FF0001u);
        for (int y = 0; y < 4; ++y) {
            const auto* row = reinterpret_cast<const Pixel64*>(ImageRow(*image, y));
            for (int x = 0; x < 3; ++x) {
                const bool in = y >= 1 && y < 3 && x == 1;
                EXPECT_EQ(row[x].a, in ? 16448 : 0);
                EXPECT_EQ(row[x].r, in ? 0x8000 : 0);
                EXPECT_EQ(row[x].b, in ? 128 : 0);  // (1 * 257) >> 1
            }
        }
    }
}

TEST(KIV_SUITE(WorldFill), FillRGBAndSetAlphaKeepTheOtherChannels) {
    XGWorld w(2, 2);
    w.Fill(0x40102030u);
    // Fill takes a packed 8-bit colour and converts it, while FillRGB and SetAlpha take values of
    // this depth as they are, in the order red, green, blue.
    w.FillRGB(1, 2, 3);
    EXPECT_TRUE(Same(At(w, 1, 1), Px(3, 2, 1, FromChannel8(0x40))));
    w.SetAlpha(7);
    EXPECT_TRUE(Same(At(w, 0, 1), Px(3, 2, 1, 7)));
    XGWorld empty;
    empty.SetAlpha(3);  // no pixels: nothing happens
    empty.Fill(0);
}

TEST(KIV_SUITE(WorldChannels), ChannelCopiesMoveOnlyTheirBytes) {
    struct Case {
        void (XGWorld::*op)(const XGWorld&);
        bool b, g, r, a;
    };
    const Case cases[] = {
        {&XGWorld::CopyRGBFrom, true, true, true, false},
        {&XGWorld::CopyAlphaFrom, false, false, false, true},
        {&XGWorld::CopyRedFrom, false, false, true, false},
        {&XGWorld::CopyGreenFrom, false, true, false, false},
        {&XGWorld::CopyBlueFrom, true, false, false, false},
        {&XGWorld::CopyRedGreenFrom, false, true, true, false},
        {&XGWorld::CopyRedBlueFrom, true, false, true, false},
        {&XGWorld::CopyGreenBlueFrom, true, true, false, false},
    };
    XGWorld src(3, 2);
    Paint(src, [](int, int) { return Px(10, 20, 30, 40); });
    for (const Case& c : cases) {
        XGWorld dst(3, 2);
        Paint(dst, [](int, int) { return Px(1, 2, 3, 4); });
        (dst.*c.op)(src);
        const Pixel want = Px(c.b ? 10 : 1, c.g ? 20 : 2, c.r ? 30 : 3, c.a ? 40 : 4);
        EXPECT_TRUE(Same(At(dst, 2, 1), want)) << At(dst, 2, 1);
    }
}

TEST(KIV_SUITE(WorldChannels), SpreadChannelKinds) {
    const Pixel start = Px(1, 2, 3, 4);
    // Kinds 1 to 4 copy red, green, blue or alpha into the three colour channels and leave alpha
    // alone; 0 and 5 change nothing.
    const Pixel expected[] = {start, Px(3, 3, 3, 4), Px(2, 2, 2, 4), Px(1, 1, 1, 4), Px(4, 4, 4, 4), start};
    for (int kind = 0; kind <= 5; ++kind) {
        XGWorld w(2, 1);
        Paint(w, [&](int, int) { return start; });
        w.SpreadChannel(kind);
        EXPECT_TRUE(Same(At(w, 1, 0), expected[kind])) << kind << ": " << At(w, 1, 0);
    }
}

TEST(KIV_SUITE(WorldChannels), MaskAlphaToRectTable) {
    struct Case {
        bool keep, invert;
        int inside, outside;  // -1: the alpha stays
    };
    // invert chooses the side whose alpha is cleared: inside when true, outside when false. keep
    // decides about the other side: true leaves its alpha, false raises it to white. The start
    // value 100 is neither 0 nor white, so the three results can be told apart.
    const Case cases[] = {{true, true, 0, -1}, {true, false, -1, 0}, {false, true, 0, kWhite}, {false, false, kWhite, 0}};
    const int32_t start = 100;
    for (const Case& c : cases) {
        XGWorld w(4, 4);
        Paint(w, [&](int, int) { return Px(0, 0, 0, start); });
        w.MaskAlphaToRect(MakeRect(1, 1, 3, 3), c.keep, c.invert);
        EXPECT_EQ(At(w, 1, 1).a, c.inside < 0 ? start : c.inside) << c.keep << c.invert;
        EXPECT_EQ(At(w, 2, 2).a, c.inside < 0 ? start : c.inside);
        EXPECT_EQ(At(w, 3, 3).a, c.outside < 0 ? start : c.outside);
        EXPECT_EQ(At(w, 0, 2).a, c.outside < 0 ? start : c.outside);
    }
}

TEST(KIV_SUITE(WorldChannels), FlipMirrorsAndTurns) {
    for (int kind : {0, 1, 2, 3, 4}) {
        XGWorld w = Numbered(3, 2);
        w.Flip(kind);
        // Kind 1 mirrors columns, 2 turns rows over, 3 does both; 0 and 4 leave the picture as it
        // is. With kind 3, pixel (0, 0) receives 1 * 3 + 2 = 5.
        const bool h = kind == 1 || kind == 3;
        const bool v = kind == 2 || kind == 3;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(At(w, x, y).b, (v ? 1 - y : y) * 3 + (h ? 2 - x : x)) << kind;
    }
}

TEST(KIV_SUITE(WorldChannels), FieldCopyAndLineDoubling) {
    XGWorld frame = Numbered(2, 5);
    for (bool odd : {false, true}) {
        XGWorld field(2, 2);
        // The field takes rows 0 and 2, or 1 and 3 with odd. Row 4 of the five-row frame has no
        // place in a field of two.
        field.CopyField(frame, odd);
        EXPECT_EQ(At(field, 1, 0).b, odd ? 3 : 1);
        EXPECT_EQ(At(field, 0, 1).b, odd ? 6 : 4);
    }
    XGWorld small = Numbered(2, 2);
    XGWorld doubled(2, 4);
    doubled.DoubleRowsFrom(small);
    const int rows[] = {0, 0, 1, 1};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(At(doubled, 1, y).b, rows[y] * 2 + 1);
}

TEST(KIV_SUITE(WorldBlend), FlattenOnColor) {
    XGWorld w(4, 1);
    const int32_t half = kIs16Bit ? 0x4000 : 128;
    At(w, 0, 0) = Px(10, 20, 30, kWhite);
    At(w, 1, 0) = Px(10, 20, 30, 0);
    At(w, 2, 0) = kIs16Bit ? Px(0x6000, 0, 0x6000, half) : Px(200, 0, 200, half);
    At(w, 3, 0) = At(w, 2, 0);
    const Pixel colour = Px(0, kWhite, 0, 77);
    // With false, pixels that were not opaque end with alpha 0 and opaque ones keep white; the
    // colour's own alpha 77 is not copied. With true the pixel's alpha stays.
    w.FlattenOnColor(colour, false);
    EXPECT_TRUE(Same(At(w, 0, 0), Px(10, 20, 30, kWhite)));
    EXPECT_TRUE(Same(At(w, 1, 0), Px(0, kWhite, 0, 0)));
    if constexpr (kIs16Bit) {
        // w = 32768: (32768 * 0x6000 + 0x8000) >> 16 = 12288; the colour half: 16384.
        EXPECT_TRUE(Same(At(w, 2, 0), Px(12288, 16384, 12288, 0))) << At(w, 2, 0);
    } else {
        // w = 32896: (32896 * 200 + 32768) >> 16 = 100; (32640 * 255 + 32768) >> 16 = 127.
        EXPECT_TRUE(Same(At(w, 2, 0), Px(100, 127, 100, 0))) << At(w, 2, 0);
    }
    XGWorld keep(1, 1);
    At(keep, 0, 0) = Px(0, 0, 0, half);
    keep.FlattenOnColor(colour, true);
    EXPECT_EQ(At(keep, 0, 0).a, half);
}

TEST(KIV_SUITE(WorldBlend), CompositeOverCases) {
    const int32_t half = kIs16Bit ? 0x4000 : 128;
    // Onto an opaque pixel: alpha stays white, colour d + ((s - d) * a >> shift)
    // with an arithmetic shift (255 + (-32640 >> 8) = 127).
    Pixel d = Px(0, kWhite, 40, kWhite);
    CompositeOver(d, Px(kIs16Bit ? 0x6000 : 200, 0, 40, half));
    EXPECT_TRUE(Same(d, kIs16Bit ? Px(0x3000, 0x4000, 40, kWhite) : Px(100, 127, 40, 255))) << d;
    // Onto a transparent pixel: an exact copy of the source.
    Pixel t = Px(9, 9, 9, 0);
    // If the old colour were mixed in, the 9s hidden under alpha 0 would show.
    CompositeOver(t, Px(1, 2, 3, half));
    EXPECT_TRUE(Same(t, Px(1, 2, 3, half)));
    // A transparent source changes nothing; an opaque one replaces.
    Pixel u = Px(5, 6, 7, 8);
    CompositeOverFast(u, Px(1, 2, 3, 0));
    EXPECT_TRUE(Same(u, Px(5, 6, 7, 8)));
    CompositeOverFast(u, Px(1, 2, 3, kWhite));
    EXPECT_TRUE(Same(u, Px(1, 2, 3, kWhite)));

    if constexpr (!kIs16Bit) {
        // Both partly transparent: t = 50 (rounded) or 49 (fast), k = 65536 / (a + t).
        Pixel p = Px(40, 40, 40, 100);
        // t is what remains of the destination alpha: 100 * 127 / 255 = 49.8. Rounded to 50 it
        // gives alpha 178, k = 368 and ((128 * 200 + 50 * 40) * 368) >> 16 = 154; cut to 49 it
        // gives 177, k = 370 and 155.
        CompositeOver(p, Px(200, 200, 200, 128));
        EXPECT_TRUE(Same(p, Px(154, 154, 154, 178))) << p;
        Pixel q = Px(40, 40, 40, 100);
        CompositeOverFast(q, Px(200, 200, 200, 128));
        EXPECT_TRUE(Same(q, Px(155, 155, 155, 177))) << q;
    } else {
        // Half over half: alpha 0x4000 + 0x2000; colour (0x2000 * d + 0x4000 * s) / 0x6000.
        Pixel p = Px(0, 0x6000, 0x3000, 0x4000);
        // Blue comes from the source alone, 0x4000 * 0x6000 / 0x6000 = 0x4000, and green from the
        // destination alone, 0x2000. The division may round, hence the tolerance of 1.
        CompositeOver(p, Px(0x6000, 0, 0x3000, 0x4000));
        EXPECT_EQ(p.a, 0x6000);
        EXPECT_NEAR(p.b, 0x4000, 1);
        EXPECT_NEAR(p.g, 0x2000, 1);
        EXPECT_NEAR(p.r, 0x3000, 1);
    }
}

TEST(KIV_SUITE(WorldBlend), StampColorCenteredPaintsThroughCoverage) {
    XGWorld target(4, 4);
    target.Fill(0xFF000000u);
    XGWorld cover(2, 2);
    // Just the alpha of this world counts as coverage: full in its left column, half in its right.
    // Centred in 4 x 4, it starts at (4 - 2) / 2 = 1, so it covers rows and columns 1 and 2.
    Paint(cover, [](int x, int) { return Px(0, 0, 0, x == 0 ? kWhite : (kIs16Bit ? 0x4000 : 128)); });
    const Pixel red = Px(0, 0, kWhite, kWhite);
    cover.StampColorCentered(target, nullptr, red);
    EXPECT_TRUE(Same(At(target, 0, 0), Px(0, 0, 0, kWhite)));
    EXPECT_TRUE(Same(At(target, 1, 1), red));
    EXPECT_TRUE(Same(At(target, 1, 2), red));
    // Half coverage: colour alpha 127 (0x4000), then over opaque black.
    EXPECT_EQ(At(target, 2, 1).r, kIs16Bit ? 0x4000 : 126);
    EXPECT_EQ(At(target, 2, 1).a, kWhite);
    EXPECT_TRUE(Same(At(target, 3, 1), Px(0, 0, 0, kWhite)));

    // With a mask: a transparent mask pixel blocks the stamp.
    XGWorld target2(4, 4);
    target2.Fill(0xFF000000u);
    XGWorld mask(4, 4);
    // The mask is read at target positions: its transparent row 1 blocks target row 1, which is
    // row 0 of the cover.
    Paint(mask, [](int, int y) { return Px(0, 0, 0, y == 1 ? 0 : kWhite); });
    cover.StampColorCentered(target2, &mask, red);
    EXPECT_TRUE(Same(At(target2, 1, 1), Px(0, 0, 0, kWhite)));
    EXPECT_TRUE(Same(At(target2, 1, 2), red));
}

TEST(KIV_SUITE(WorldCopy), CopyToTakesRowsThatStepDownwardInMemory) {
    // A host record whose row bytes are negative (row 0 last in memory):
    // the copy takes every row all the same.
    XGWorld src = Numbered(3, 2);
    std::vector<Pixel> memory(6);
    LayerWorld layer;
    layer.width = 3;
    layer.height = 2;
    // sizeof is unsigned, so the cast comes before the minus sign. data points at row 0, the
    // second half of the buffer, and row 1 lies before it.
    layer.rowBytes = -int32_t(3 * sizeof(Pixel));
    layer.data = memory.data() + 3;
    // The depth flag must agree with sizeof(Pixel), from which rowBytes was computed.
    layer.flags = (kIs16Bit ? kLayerWorldDeep : 0) | kLayerWorldWritable;
    XIImageAE image(&layer);
    XGWorld view(static_cast<XIImage*>(&image));
    src.CopyTo(view);
    EXPECT_EQ(memory[3].b, 0);
    EXPECT_EQ(memory[5].b, 2);
    EXPECT_EQ(memory[0].b, 3);
    EXPECT_EQ(memory[2].b, 5);
}

}  // namespace
}  // namespace XGWorldOpsTests

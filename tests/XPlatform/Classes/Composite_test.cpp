// Exact 8-bit values of the compositing paths.
#include <gtest/gtest.h>

#include "imaging/world/Composite.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/Rect.h"

namespace CompositeTests {
using namespace comptest;

namespace {

// Pins the compositing arithmetic at 8 bits to values worked out by hand. An opacity, the
// ignore-alpha switch and the presence of a mask choose a kind, and a lookup table scales alpha by
// the opacity; these two are tested first by themselves. The kinds then run through three entry
// points on single pixels, where a clear destination exposes the coverage as alpha. The rest
// checks which pixels are touched when rectangles or masks do not match the worlds, and how whole
// worlds are layered, faded and flattened.
TEST(CompositeAlphaLookupTable, Build) {
    AlphaLookupTable unbuilt;
    EXPECT_FALSE(unbuilt.IsBuilt());
    // A table that was not built maps alpha to 0, so used by mistake it would give no coverage.
    EXPECT_EQ(unbuilt.Get(200), 0);

    AlphaLookupTable full;
    full.Build(256.0f);
    for (int32_t i = 0; i < 128; ++i) ASSERT_EQ(full.Get(i), i) << i;  // identity below 128
    // The extra one lets full alpha act as 256, so a later >> 8 loses nothing: (256 x 90) >> 8 is
    // 90, while (255 x 90) >> 8 is 89.
    EXPECT_EQ(full.Get(128), 129);
    EXPECT_EQ(full.Get(255), 256);  // full coverage

    AlphaLookupTable t;
    t.Build(255.0f);
    EXPECT_EQ(t.Get(255), 254);  // floor(255 x 255 / 256 + 0.5)
    // 128 x 255 / 256 = 127.5, and the added half lifts it to 128.
    EXPECT_EQ(t.Get(128), 128);
    // The first Build wins, so another opacity needs another table object.
    t.Build(100.0f);  // already built: nothing changes
    EXPECT_EQ(t.Get(255), 254);

    AlphaLookupTable half;
    half.Build(127.5f);
    EXPECT_EQ(half.Get(255), 127);  // floor(127.0 + 0.5)
    EXPECT_EQ(half.Get(1), 0);      // floor(0.498 + 0.5)
    // 3 x 127.5 / 256 + 0.5 = 1.99, floored to 1.
    EXPECT_EQ(half.Get(3), 1);
}

TEST(CompositeKinds, ChosenFromOpacitySwitchAndMask) {
    // The expected values follow from cutting the opacity to a whole number toward zero. A result
    // of 0 composites nothing, and a negative one or one above 256 counts as 256. So -0.5 becomes
    // 0 and does nothing while -5 is full, and 255.9 becomes 255 and takes a scaled kind.
    struct Case {
        float opacity;
        bool ignoreAlpha;
        bool mask;
        int32_t kind;
        int32_t p;
    } cases[] = {
        {0.9f, false, false, kCompositeNothing, 0},
        {0.9f, true, true, kCompositeNothing, 0},
        {256.0f, true, false, kCompositeCopy, 256},
        {256.0f, true, true, kCompositeByMask, 256},
        {100.5f, true, false, kCompositeByOpacity, 100},
        {100.0f, true, true, kCompositeByScaledMask, 100},
        {256.0f, false, true, kCompositeBySourceAndMask, 256},
        {256.0f, false, false, kCompositeBySource, 256},
        {255.9f, false, true, kCompositeByScaledSourceAndMask, 255},
        {1.0f, false, false, kCompositeByScaledSource, 1},
        {300.0f, false, false, kCompositeBySource, 256},
        {-5.0f, false, false, kCompositeBySource, 256},  // negative counts as full
        {-0.5f, false, false, kCompositeNothing, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that p is written in every case, even when nothing is to be
        // composited.
        int32_t p = -1;
        EXPECT_EQ(ChooseCompositeKind(c.opacity, c.ignoreAlpha, c.mask, &p), c.kind)
            << c.opacity << " " << c.ignoreAlpha << " " << c.mask;
        EXPECT_EQ(p, c.p) << c.opacity;
    }
}

// The three entry points that take an opacity, run on 1 x 1 worlds.
enum class Path { kWorlds, kOffset, kBanded };

// CompositeWorlds takes no rectangles, so the other two get the full bounds of both worlds. With
// worlds of equal size the three calls then cover the same area and must agree.
void RunComposite(Path path, const XGWorld& src, XGWorld& dst, const XGWorld* mask, float opacity, bool ignoreAlpha) {
    switch (path) {
        case Path::kWorlds:
            CompositeWorlds(src, dst, mask, opacity, ignoreAlpha);
            break;
        case Path::kOffset:
            CompositeOffsetPixMaps(src, dst, mask, src.GetBounds(), dst.GetBounds(), opacity, ignoreAlpha);
            break;
        case Path::kBanded:
            CompositePixMaps(src, dst, mask, src.GetBounds(), dst.GetBounds(), opacity, ignoreAlpha, nullptr);
            break;
    }
}

TEST(CompositeKinds, CoverageRuleOfEachKind) {
    // Over a transparent destination the coverage becomes the alpha, so the
    // result shows each kind's k directly; k >= 255 copies the source whole.
    struct Case {
        // Printed on failure, so that a wrong pixel names the rule it broke.
        const char* rule;
        float opacity;
        bool ignoreAlpha;
        int32_t maskAlpha;  // -1: no mask
        // Differs from the expected alpha where the rule ignores it: with a mask alpha of 90 and
        // the alpha switch on, 77 must leave no trace.
        int32_t sourceAlpha;
        int32_t alpha;      // expected alpha over the transparent pixel
    } cases[] = {
        {"1 copy", 256.0f, true, -1, 77, 77},
        {"2 mask alpha", 256.0f, true, 90, 77, 90},
        {"3 p", 100.0f, true, -1, 77, 100},
        {"4 T[mask] = floor(90 x 100 / 256 + 0.5)", 100.0f, true, 90, 77, 35},
        {"5 (T256[200] x 90) >> 8 = (201 x 90) >> 8", 256.0f, false, 90, 200, 70},
        {"5 full source and mask: (256 x 255) >> 8 copies", 256.0f, false, 255, 255, 255},
        {"6 source alpha", 256.0f, false, -1, 77, 77},
        {"7 (T[200] x 90) >> 8 = (78 x 90) >> 8", 100.0f, false, 90, 200, 27},
        {"8 T[200] = 78", 100.0f, false, -1, 200, 78},
        {"8 T[255] at opacity 255 is 254", 255.0f, false, -1, 255, 254},
        {"nothing below 1", 0.9f, false, -1, 255, 0},
    };
    for (Path path : {Path::kWorlds, Path::kOffset, Path::kBanded}) {
        for (const Case& c : cases) {
            const XGWorld src = Solid(1, 1, Px(200, 100, 50, c.sourceAlpha));
            XGWorld dst = Solid(1, 1, Px(1, 2, 3, 0));
            // The mask is built in every case but passed on only when the case has one; -1 is no
            // channel value, so 0 stands in for it.
            const XGWorld mask = Solid(1, 1, Px(0, 0, 0, c.maskAlpha < 0 ? 0 : c.maskAlpha));
            RunComposite(path, src, dst, c.maskAlpha < 0 ? nullptr : &mask, c.opacity, c.ignoreAlpha);
            // No coverage leaves the destination as it was, including the colour under its alpha
            // of 0. With some coverage the source colour arrives whole, since a clear pixel adds
            // nothing to the mix.
            const Pixel expected = c.alpha == 0 ? Px(1, 2, 3, 0) : Px(200, 100, 50, c.alpha);
            EXPECT_EQ(Str(At(dst, 0, 0)), Str(expected)) << c.rule << " path " << int(path);
        }
    }
}

TEST(CompositeKinds, OpaqueSourceAtOpacity255IsBlendedNotCopied) {
    // The table maps 255 to 254 at this opacity, just short of the 255 that copies, so the black
    // underneath darkens each channel.
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    CompositeWorlds(Solid(1, 1, Px(200, 100, 50, 255)), dst, nullptr, 255.0f, false);
    // coverage 254: 200 x 254 >> 8 = 198
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(198, 99, 49, 255)));
}

// Blue holds the column and green the row, so a copied pixel tells which source position it came
// from. Full alpha makes it a plain copy at opacity 256.
XGWorld Numbered(int32_t width, int32_t height) {
    return MakeWorld(width, height, [](int32_t x, int32_t y) { return Px(x, y, 100, 255); });
}

TEST(CompositeOffset, RectangleLeftOfAndAboveTheDestination) {
    const XGWorld src = Numbered(4, 4);
    XGWorld dst = Solid(4, 4, Px(9, 9, 9, 9));
    // The destination rect starts at row -1, column -2: source rows and
    // columns that fall outside the destination are skipped.
    CompositeOffsetPixMaps(src, dst, nullptr, src.GetBounds(), MakeRect(-1, -2, 3, 2), 256.0f, true);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // Rows 0 to 2 and columns 0 to 1 lie inside the rectangle, whose bottom and right
            // edges are excluded. The pixel at column 0, row 0 shows source column 2, row 1.
            const Pixel expected = (y < 3 && x < 2) ? Px(x + 2, y + 1, 100, 255) : Px(9, 9, 9, 9);
            EXPECT_EQ(Str(At(dst, x, y)), Str(expected)) << x << "," << y;
        }
}

TEST(CompositeOffset, ShiftedSourceRectangleAndOffsetDestination) {
    const XGWorld src = Numbered(5, 5);
    XGWorld dst = Solid(6, 6, Px(9, 9, 9, 9));
    // MakeRect takes top, left, bottom, right. Source rows 1 to 3 and columns 2 to 4 land on rows
    // 2 to 4 and columns 1 to 3, so the shift is one down and one left.
    CompositeOffsetPixMaps(src, dst, nullptr, MakeRect(1, 2, 4, 5), MakeRect(2, 1, 5, 4), 256.0f, false);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = y >= 2 && y < 5 && x >= 1 && x < 4;
            const Pixel expected = inside ? Px(x + 1, y - 1, 100, 255) : Px(9, 9, 9, 9);
            EXPECT_EQ(Str(At(dst, x, y)), Str(expected)) << x << "," << y;
        }
}

TEST(CompositeOffset, SourceRectangleBeyondTheSourceIsClipped) {
    // Rows and columns 2..5 of a 4 x 4 source: only 2..3 exist.
    const XGWorld src = Numbered(4, 4);
    // The two entry points that take rectangles must clip alike.
    for (Path path : {Path::kOffset, Path::kBanded}) {
        XGWorld dst = Solid(4, 4, Px(9, 9, 9, 9));
        const Rect s = MakeRect(2, 2, 6, 6);
        if (path == Path::kOffset) CompositeOffsetPixMaps(src, dst, nullptr, s, dst.GetBounds(), 256.0f, true);
        else CompositePixMaps(src, dst, nullptr, s, dst.GetBounds(), 256.0f, true, nullptr);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // The source runs out after two rows and columns, and the rest of the destination
                // keeps its pixels instead of being cleared.
                const Pixel expected = (y < 2 && x < 2) ? Px(x + 2, y + 2, 100, 255) : Px(9, 9, 9, 9);
                EXPECT_EQ(Str(At(dst, x, y)), Str(expected)) << x << "," << y;
            }
    }
}

TEST(CompositeOffset, SmallerMaskLimitsTheArea) {
    const XGWorld src = Solid(3, 3, Px(50, 50, 50, 255));
    // The mask lines up with the top left corner and is neither repeated nor stretched, so column
    // 2 and row 2 have no mask pixel.
    const XGWorld mask = Solid(2, 2, Px(0, 0, 0, 255));
    XGWorld dst = Solid(3, 3, Px(9, 9, 9, 255));
    CompositeWorlds(src, dst, &mask, 256.0f, false);
    EXPECT_EQ(Str(At(dst, 1, 1)), Str(Px(50, 50, 50, 255)));
    EXPECT_EQ(Str(At(dst, 2, 1)), Str(Px(9, 9, 9, 255)));  // outside the mask: no coverage
    EXPECT_EQ(Str(At(dst, 0, 2)), Str(Px(9, 9, 9, 255)));
}

TEST(CompositeWorldOps, CompositeOverLaysTopOverThisWorld) {
    const XGWorld base = Solid(2, 1, Px(0, 0, 200, 255));
    const XGWorld top = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(200, 0, 0, 128) : Px(7, 7, 7, 0); });
    // These values must not show through: the result is built from base and top, and dst just
    // receives it.
    XGWorld dst = Solid(2, 1, Px(1, 1, 1, 1));
    CompositeOver(base, dst, top, nullptr);
    // Over an opaque pixel: c + ((s - c) x 128 >> 8).
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(100, 0, 100, 255)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(0, 0, 200, 255)));  // transparent top shows the base
}

TEST(CompositeWorldOps, CompositeWithOpacity) {
    const XGWorld world = Solid(2, 1, Px(100, 100, 100, 255));
    // ignoreAlpha without a mask: dst covers everything and stays.
    XGWorld dst = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(1, 2, 3, 0) : Px(4, 5, 6, 128); });
    CompositeWithOpacity(world, dst, nullptr, 128.0f, true, nullptr);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(1, 2, 3, 0)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(4, 5, 6, 128)));

    // Otherwise dst goes over the faded world: f = trunc(50 x 2.565) = 128
    // gives the world alpha 127; a transparent dst pixel shows it as it is,
    // an opaque one covers it.
    dst = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(1, 2, 3, 0) : Px(4, 5, 6, 255); });
    CompositeWithOpacity(world, dst, nullptr, 128.0f, false, nullptr);
    // Fading changes the alpha and not the colour: (255 x 128) >> 8 = 127.
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(100, 100, 100, 127)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(4, 5, 6, 255)));
}

TEST(CompositeWorldOps, FlattenOnBackground) {
    // With an alpha of 0 the background still gives its blue, as the flatten takes its colour as
    // opaque.
    const XGWorld background = Solid(2, 1, Px(128, 0, 0, 0));
    XGWorld dst = MakeWorld(2, 1, [](int32_t x, int32_t) { return x == 0 ? Px(100, 50, 200, 128) : Px(1, 2, 3, 255); });
    FlattenOnBackground(background, dst);
    // Blue is 128 + ((100 - 128) x 128 >> 8) = 114; green and red are halved over 0, giving 25 and
    // 100.
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(114, 25, 100, 255)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(1, 2, 3, 255)));
}

}  // namespace
}  // namespace CompositeTests

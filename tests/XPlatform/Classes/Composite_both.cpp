// Compositing at both depths: banded runs match one band exactly, and the
// coverage rules hold at each build's scale.
#include <gtest/gtest.h>

#include "imaging/world/Composite.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/Rect.h"
#include "params/HostFake.h"

namespace CompositeTests {
using namespace comptest;

namespace {

// Checks that compositing a world in bands gives the same bytes as one pass over its rows, and
// that the coverage rules hold at either depth. The band test computes its expected pixels through
// the row function, then runs the entry points on fresh copies of one start world, with this host
// refusing multi-processing for the one-band run. The later tests use small worlds whose result is
// a copy, a known alpha or the output of a plain flatten.
class SingleThreadHost : public FakeHost {
public:
    bool IsMultiProcessingAllowed() override { return false; }
};

// The composite of one kind done row by row in the test, as one band.
void ReferenceComposite(const XGWorld& src, XGWorld& dst, const XGWorld* mask, float opacity, bool ignoreAlpha) {
    // ChooseCompositeKind fills p with the opacity as a whole number, while the table is built
    // from the fractional value, so at 180.5 the two differ. Kind, table and p must all come from
    // the same opacity.
    int32_t p = 0;
    const int32_t kind = ChooseCompositeKind(opacity, ignoreAlpha, mask != nullptr, &p);
    AlphaLookupTable table;
    BuildCompositeTable(table, kind, opacity);
    // Rows are fetched by picture row from each world, so a top-down source lines up with a
    // bottom-up destination. Nothing is clipped here: the source and mask must be at least as
    // large as dst.
    for (int32_t y = 0; y < dst.GetHeight(); ++y)
        CompositeRowByKind(kind, src.GetRow(y).row, dst.GetRow(y).row, mask ? mask->GetRow(y).row : nullptr,
                           dst.GetWidth(), table, p);
}

TEST(KIV_SUITE(CompositeBands), BandedRunsMatchOneBand) {
    // Odd sizes; the destination is bottom-up, the source and mask top-down.
    constexpr int32_t kWidth = 37;
    // An odd row count cannot be shared equally by an even number of bands, so such a split has
    // bands of unequal height.
    constexpr int32_t kHeight = 301;
    const XGWorld src = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 1); }, true);
    const XGWorld mask = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 2); }, true);
    const XGWorld start = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 3); });
    // Without this the orientations would no longer be mixed, and a mistake in stepping through
    // the rows could go unnoticed.
    ASSERT_TRUE(start.IsBottomUp());
    SingleThreadHost oneBand;
    // Each case selects a different kind: by source, by source and mask, the scaled forms of these
    // two, by mask, by scaled mask and by opacity. The plain copy has its own test below.
    struct Case {
        float opacity;
        bool ignoreAlpha;
        bool useMask;
    } cases[] = {{256.0f, false, false}, {256.0f, false, true}, {180.5f, false, true}, {180.0f, false, false},
                 {256.0f, true, true},   {99.0f, true, true},   {99.0f, true, false}};
    for (const Case& c : cases) {
        const XGWorld* m = c.useMask ? &mask : nullptr;
        XGWorld expected(kWidth, kHeight);
        // Compositing writes in place, so each run needs its own copy of the start pixels.
        start.CopyTo(expected);
        ReferenceComposite(src, expected, m, c.opacity, c.ignoreAlpha);

        XGWorld pooled(kWidth, kHeight);
        start.CopyTo(pooled);
        // A null host raises no objection to multi-processing, unlike the oneBand run below.
        CompositePixMaps(src, pooled, m, src.GetBounds(), pooled.GetBounds(), c.opacity, c.ignoreAlpha, nullptr);
        EXPECT_EQ(Bytes(pooled), Bytes(expected)) << "pool " << c.opacity << " " << c.useMask;

        XGWorld single(kWidth, kHeight);
        start.CopyTo(single);
        CompositePixMaps(src, single, m, src.GetBounds(), single.GetBounds(), c.opacity, c.ignoreAlpha, &oneBand);
        EXPECT_EQ(Bytes(single), Bytes(expected)) << "one band " << c.opacity << " " << c.useMask;

        XGWorld whole(kWidth, kHeight);
        start.CopyTo(whole);
        CompositeWorlds(src, whole, m, c.opacity, c.ignoreAlpha);
        EXPECT_EQ(Bytes(whole), Bytes(expected)) << "renderer " << c.opacity << " " << c.useMask;
    }
}

TEST(KIV_SUITE(CompositeBands), FullOpacityIgnoringAlphaIsACopy) {
    // The pattern holds clear and partly clear pixels, whose colour and alpha must come through
    // unblended.
    const XGWorld src = MakeWorld(5, 3, [](int32_t x, int32_t y) { return Pattern(x, y, 4); });
    XGWorld dst = Solid(5, 3, Px(1, 2, 3, 4));
    CompositeWorlds(src, dst, nullptr, 256.0f, true);
    EXPECT_EQ(Bytes(dst), Bytes(src));
}

TEST(KIV_SUITE(CompositeBands), FullSourceAndFullMaskCopy) {
    const Pixel s = Px8(200, 100, 50, 255);
    const XGWorld mask = Solid(1, 1, Px8(0, 0, 0, 255));
    // The destination is half covered, so a blend would show in the result. At 8 bits the coverage
    // is (256 x 255) >> 8 = 255, which counts as full and copies the source.
    XGWorld dst = Solid(1, 1, Px8(1, 2, 3, 128));
    CompositeWorlds(Solid(1, 1, s), dst, &mask, 256.0f, false);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(s));
}

TEST(KIV_SUITE(CompositeBands), PartialOpacityOverTransparentGivesScaledAlpha) {
    // Ignoring the source alpha, opacity p puts p/256 of white as coverage.
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 0));
    // The source alpha of 0 would give no coverage if it were used.
    CompositeWorlds(Solid(1, 1, Px8(10, 20, 30, 0)), dst, nullptr, 128.0f, true);
    // 0x4000 is 128/256 of 0x8000; at 8 bits the coverage is p itself.
    EXPECT_EQ(At(dst, 0, 0).a, kIs16Bit ? 0x4000 : 128);
    EXPECT_EQ(At(dst, 0, 0).b, FromChannel8(10));
    // Opacity 256 on a full alpha table: white maps past white, a copy.
    AlphaLookupTable full;
    full.Build(256.0f);
    // The step past white keeps full alpha full after a product with a full mask: at 8 bits (255 x
    // 255) >> 8 would be 254 and miss the copy.
    EXPECT_GT(full.Get(kWhite), kWhite);
    EXPECT_EQ(full.Get(kWhite / 2 - 1), kWhite / 2 - 1);
}

TEST(KIV_SUITE(CompositeBands), CompositeWithOpacityFadesTheWorldUnderDst) {
    const XGWorld world = Solid(3, 2, Px8(100, 100, 100, 255));
    // dst is both the upper layer and the result. Being clear, it covers nothing, so what remains
    // is the world at its faded strength.
    XGWorld dst = Solid(3, 2, Px(0, 0, 0, 0));
    FakeHost host;
    CompositeWithOpacity(world, dst, nullptr, 256.0f, false, &host);
    // Amount 256: f = trunc(100 x 2.565) = 256, the world shows unchanged.
    EXPECT_EQ(Bytes(dst), Bytes(world));
}

TEST(KIV_SUITE(CompositeBands), FlattenOnBackgroundMakesEveryPixelOpaque) {
    const XGWorld background = MakeWorld(9, 7, [](int32_t x, int32_t y) { return Pattern(x, y, 5); });
    XGWorld dst = MakeWorld(9, 7, [](int32_t x, int32_t y) { return Pattern(x, y, 6); }, true);
    // The flatten overwrites dst, so the old pixels come from a second world with the same
    // pattern. Its other orientation does not matter, as At reads by picture row.
    const XGWorld before = MakeWorld(9, 7, [](int32_t x, int32_t y) { return Pattern(x, y, 6); });
    FlattenOnBackground(background, dst);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const Pixel was = At(before, x, y);
            const Pixel& now = At(dst, x, y);
            EXPECT_EQ(now.a, kWhite);
            const Pixel g = At(background, x, y);
            if (was.a == kWhite) {
                EXPECT_EQ(Str(now), Str(was));
            } else if (was.a == 0) {
                // The background's own alpha does not count: even where it is 0, the colour is
                // taken whole.
                EXPECT_EQ(Str(now), Str(Px(g.b, g.g, g.r, kWhite)));
            }
        }
}

// The banded flatten over a colour gives the world's own flatten, on worlds
// of odd sizes top-down and bottom-up, alpha kept or cleared.
TEST(KIV_SUITE(CompositeBands), FlattenOnColorInBandsIsTheWorldsFlatten) {
    // A height of 1 cannot be split at all, while 7 and 203 leave uneven shares for an even number
    // of bands.
    for (const bool bottomUp : {false, true})
        for (const bool keepAlpha : {false, true})
            for (const int32_t height : {1, 7, 203}) {
                const auto pattern = [](int32_t x, int32_t y) { return Pattern(x, y, 6); };
                XGWorld dst = MakeWorld(37, height, pattern, !bottomUp);
                XGWorld want = MakeWorld(37, height, pattern, !bottomUp);
                const Pixel colour = Px(kWhite / 5, 0, kWhite, kWhite);
                // The world's own method is the reference, so both worlds must start with equal
                // pixels and the same orientation.
                want.FlattenOnColor(colour, keepAlpha);
                FlattenOnColorInBands(dst, colour, keepAlpha);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < 37; ++x)
                        ASSERT_EQ(Str(At(dst, x, y)), Str(At(want, x, y)))
                            << x << "," << y << " bottom-up " << bottomUp << " keep " << keepAlpha;
            }
}

}  // namespace
}  // namespace CompositeTests

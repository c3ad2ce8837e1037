// Mirroring and folding a world with Flipper.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/dve/Flipper.h"

namespace FlipperTests {
using namespace worldtest;

namespace {

// Answers quality 1 and inherits everything else, so a fold run with it differs from a
// FixedTestHost run only in what depends on quality.
class DraftHost : public FixedTestHost {
public:
    int32_t GetQuality() override { return 1; }
};

// The seed makes the picture repeatable, but C++ leaves the order of the four rng calls open, so
// channels may swap between compilers. Compare only with worlds derived from the same source, not
// with literal pixel values.
void PaintRandom(XGWorld& w, unsigned seed) {
    std::mt19937 rng(seed);
    Paint(w, [&](int, int) { return Px(int(rng() & 255), int(rng() & 255), int(rng() & 255), int(rng() & 255)); });
}

// One row whose red channel holds the given values (other channels 0, alpha 255).
PixWorld RedRow(const std::vector<int>& reds) {
    // Px takes blue, green, red, alpha, so the value goes in third place to be read back as red.
    PixWorld w(int(reds.size()), 1);
    for (int x = 0; x < int(reds.size()); ++x) At(w, x, 0) = Px(0, 0, reds[x], 255);
    return w;
}

// Alpha is left out, so an opaque black pixel and a clear one both read as 0; tests that must tell
// them apart check alpha themselves.
std::vector<int> Reds(const XGWorld& w, int y = 0) {
    std::vector<int> out;
    for (int x = 0; x < w.GetWidth(); ++x) out.push_back(At(w, x, y).r);
    return out;
}

// Types 0, 1 and 2 mirror, flip and half turn; 3 and 4 fold columns, 5 and 6 fold rows. The
// destination is zeroed first, so a pixel that the flipper skips shows up as 0 and not as leftover
// memory.
PixWorld RunFlip(Host* host, const XGWorld& src, int type, float amount, float offset) {
    PixWorld dst(src.GetWidth(), src.GetHeight());
    dst.Fill(0);
    Flipper flipper(host, src, dst, FlipperSettings{type, amount, offset});
    flipper.Run();
    return dst;
}

bool SameWorld(const XGWorld& a, const XGWorld& b) {
    // The sizes must agree before the loop, which indexes b with a's bounds.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Same(At(a, x, y), At(b, x, y))) return false;
    return true;
}

// Width and height swap along with the coordinates, so applying this twice gives back the
// original.
PixWorld Transposed(const XGWorld& w) {
    PixWorld t(w.GetHeight(), w.GetWidth());
    Paint(t, [&](int x, int y) { return At(w, y, x); });
    return t;
}

// Written without Flipper, so the fold comparisons below do not lean on the type 0 code they would
// otherwise share.
PixWorld Reversed(const XGWorld& w) {
    PixWorld r(w.GetWidth(), w.GetHeight());
    Paint(r, [&](int x, int y) { return At(w, w.GetWidth() - 1 - x, y); });
    return r;
}

}  // namespace

TEST(Flipper, MirrorsFlipsAndTurns) {
    FixedTestHost host(false);
    // Both sizes are odd, so column 3 and row 2 are their own mirror images and the middle is
    // covered as well.
    PixWorld src(7, 5);
    PaintRandom(src, 3);
    const PixWorld mirrored = RunFlip(&host, src, 0, 0, 0);
    const PixWorld flipped = RunFlip(&host, src, 1, 0, 0);
    const PixWorld turned = RunFlip(&host, src, 2, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_TRUE(Same(At(mirrored, x, y), At(src, 6 - x, y))) << x << " " << y;
            EXPECT_TRUE(Same(At(flipped, x, y), At(src, x, 4 - y))) << x << " " << y;
            EXPECT_TRUE(Same(At(turned, x, y), At(src, 6 - x, 4 - y))) << x << " " << y;
        }
    // Mirroring twice restores the picture; a half turn is mirror plus flip.
    EXPECT_TRUE(SameWorld(RunFlip(&host, mirrored, 0, 0, 0), src));
    EXPECT_TRUE(SameWorld(RunFlip(&host, flipped, 0, 0, 0), turned));
}

TEST(Flipper, WorksInPlaceAndRefusesASmallerDestination) {
    FixedTestHost host(false);
    PixWorld src(6, 5);
    PaintRandom(src, 9);
    // The expected result comes from a run with separate worlds. In place, a pixel may be
    // overwritten before its mirror partner has been read, which is what this comparison would
    // catch.
    for (int type : {0, 1, 2, 3, 5}) {
        const PixWorld expected = RunFlip(&host, src, type, 1.5f, 0.1f);
        PixWorld same(6, 5);
        src.CopyTo(same);
        Flipper flipper(&host, same, same, FlipperSettings{type, 1.5f, 0.1f});
        flipper.Run();
        EXPECT_TRUE(SameWorld(same, expected)) << type;
    }
    // One row short of the source. Construction accepts it; the exception comes from Run.
    PixWorld small(6, 4);
    Flipper flipper(&host, src, small, FlipperSettings{1, 0, 0});
    EXPECT_THROW(flipper.Run(), std::invalid_argument);
}

TEST(Flipper, CentreFoldWithoutCreaseMirrorsExactly) {
    FixedTestHost host(false);
    const PixWorld src = RedRow({0, 10, 20, 30, 40, 50, 60, 70});
    // The source stands in as destination only to satisfy the constructor. The probe is never run,
    // so the const world is not written; keep it that way when adding checks.
    Flipper probe(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 0, 0});
    EXPECT_FLOAT_EQ(probe.FoldPosition(), 3.5f);
    // The mirror of column x is 7 - x, with the fold halfway at 3.5.
    EXPECT_EQ(probe.MirrorSum(), 7);
    EXPECT_EQ(probe.SubPixelWeight(), 0);
    EXPECT_TRUE(probe.IsCentreFold());
    EXPECT_EQ(probe.CreaseLength(), 0);
    EXPECT_EQ(probe.CopyLength(), 4);
    // Type 3 keeps the left half, so column 4 takes column 3's 30. Type 4 keeps the right half, so
    // column 0 takes column 7's 70.
    EXPECT_EQ(Reds(RunFlip(&host, src, 3, 0, 0)), (std::vector<int>{0, 10, 20, 30, 30, 20, 10, 0}));
    EXPECT_EQ(Reds(RunFlip(&host, src, 4, 0, 0)), (std::vector<int>{70, 60, 50, 40, 40, 50, 60, 70}));
}

TEST(Flipper, CreaseMixesThePixelWithItsMirror) {
    FixedTestHost host(false);
    const PixWorld src = RedRow({0, 10, 20, 30, 40, 50, 60, 70});
    // Amount 2: crease of 2 pixels, weights 0 and 64 towards the fold.
    Flipper two(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 2.0f, 0});
    EXPECT_EQ(two.CreaseTable(), (std::vector<int32_t>{0, 64}));
    EXPECT_EQ(two.CopyLength(), 2);
    // Column 3 mixes its 30 with the mirror's 40 at 64 of 256: 32.5, cut to 32. The same mix from
    // the other side in type 4 gives 40 - 2.5 = 37.5, cut to 37.
    EXPECT_EQ(Reds(RunFlip(&host, src, 3, 2.0f, 0)), (std::vector<int>{0, 10, 20, 32, 32, 20, 10, 0}));
    EXPECT_EQ(Reds(RunFlip(&host, src, 4, 2.0f, 0)), (std::vector<int>{70, 60, 50, 37, 37, 50, 60, 70}));
    // Amount 2.5: three weights, the last clamped to half.
    Flipper half(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 2.5f, 0});
    // The weights fit 128 x (k + 0.5) / 2.5, that is 25.6, 76.8 and 128, with fractions dropped.
    // 128 of 256 is an even mix, so both sides meet at the fold.
    EXPECT_EQ(half.CreaseTable(), (std::vector<int32_t>{25, 76, 128}));
    // The crease never exceeds the half size.
    Flipper wide(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 9.0f, 0});
    EXPECT_EQ(wide.CreaseLength(), 4);
}

TEST(Flipper, OffCentreFoldInterpolatesTheMirrorAndClearsBeyondTheEdge) {
    FixedTestHost host(false);
    DraftHost draft;
    const PixWorld src = RedRow({0, 10, 20, 30, 40, 50, 60, 70});
    // Offset 0.1875 of the half size: fold at 4.25, mirror between two columns.
    Flipper probe(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 0, 0.1875f});
    // The centre 3.5 moves by 0.1875 x 4 = 0.75. Twice the fold is 8.5, held as the next whole sum
    // 9 and a weight of 128 of 256 for the column below.
    EXPECT_FLOAT_EQ(probe.FoldPosition(), 4.25f);
    EXPECT_EQ(probe.MirrorSum(), 9);
    EXPECT_EQ(probe.SubPixelWeight(), 128);
    EXPECT_FALSE(probe.IsCentreFold());
    // Column 5 mirrors to 9 - 5 = 4 and mixes its 40 evenly with column 3's 30, giving 35. Draft
    // quality takes the 40 alone.
    EXPECT_EQ(Reds(RunFlip(&host, src, 3, 0, 0.1875f)), (std::vector<int>{0, 10, 20, 30, 40, 35, 25, 15}));
    // Draft quality drops the sub-pixel weight.
    EXPECT_EQ(Reds(RunFlip(&draft, src, 3, 0, 0.1875f)), (std::vector<int>{0, 10, 20, 30, 40, 40, 30, 20}));
    // Fold at 4.1: the neighbour below the mirror column weighs 0.8.
    Flipper tenth(&host, src, const_cast<PixWorld&>(src), FlipperSettings{3, 0, 0.15f});
    // Twice 4.1 is 8.2, which is 0.8 short of 9; 0.8 x 256 = 204.8, cut to 204.
    EXPECT_EQ(tenth.SubPixelWeight(), 204);
    // Fold at 1.5: mirrors beyond the left edge give the clear pixel.
    const PixWorld left = RunFlip(&host, src, 3, 0, -0.5f);
    // The mirror sum is 3, so column 3 still reads column 0, whose red is 0, while column 4 would
    // need column -1. Both show red 0, and only the alpha checks tell them apart.
    EXPECT_EQ(Reds(left), (std::vector<int>{0, 10, 10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(At(left, 3, 0).a, 255);
    for (int x = 4; x < 8; ++x) EXPECT_EQ(At(left, x, 0).a, 0) << x;
}

TEST(Flipper, FoldTypesAreMirrorAndTransposeImagesOfEachOther) {
    FixedTestHost host(false);
    PixWorld src(9, 6);
    PaintRandom(src, 17);
    // Folding the rows of the transposed picture is the same as folding the columns of the source,
    // so one reference serves both directions.
    const PixWorld t = Transposed(src);
    const PixWorld r = Reversed(src);
    struct Case {
        float amount, offset;
    };
    // The cases cover a plain centre fold, a whole crease, fractional creases with the fold moved
    // either way, and a fold near the edge. Equality is exact, so all four fold types must round
    // alike.
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{1.5f, 0.3f}, Case{3.25f, -0.2f}, Case{0.7f, 0.9f}}) {
        const PixWorld f3 = RunFlip(&host, src, 3, c.amount, c.offset);
        const PixWorld f4 = RunFlip(&host, src, 4, c.amount, c.offset);
        // Type 4 is type 3 of the mirrored picture, mirrored back.
        EXPECT_TRUE(SameWorld(Reversed(RunFlip(&host, r, 3, c.amount, c.offset)), f4)) << c.amount << " " << c.offset;
        // Types 5 and 6 fold rows exactly as 3 and 4 fold columns.
        EXPECT_TRUE(SameWorld(Transposed(RunFlip(&host, t, 5, c.amount, c.offset)), f3))
            << c.amount << " " << c.offset;
        EXPECT_TRUE(SameWorld(Transposed(RunFlip(&host, t, 6, c.amount, c.offset)), f4))
            << c.amount << " " << c.offset;
    }
}
}  // namespace FlipperTests

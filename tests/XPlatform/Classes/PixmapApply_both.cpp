// Pixmap apply at both depths: a banded run gives the same bytes as one
// band, and the dissolves repeat exactly for a seed.
#include <gtest/gtest.h>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "imaging/world/PixmapApply.h"

namespace PixmapApplyTests {
using namespace comptest;

namespace {

// The override is process-wide state held for one scope. The destructor sets it to 0 instead of
// the value found on entry, so an inner instance would also end the override of an outer one.
struct ProcessorCount {
    explicit ProcessorCount(int32_t n) { SetProcessorCountOverride(n); }
    ~ProcessorCount() { SetProcessorCountOverride(0); }
};

// 203 rows divide evenly by 7 (29 each) but not by 8 or 64: 203 - 3 x 64 = 11 rows are left over,
// so the runs below cover both even and uneven row counts.
constexpr int32_t kWidth = 29;
constexpr int32_t kHeight = 203;

// Cases are written as positional lists, so the field order matters. With threeWorld false the
// destination's own pixels serve as the front; with it true the front is a separate world and the
// destination only receives the result.
struct Case {
    int32_t mode, amount, opacity;
    bool threeWorld, alphaUnion;
};

// The destination after one apply with n processors.
std::vector<uint8_t> ApplyWith(const Case& c, int32_t processors, int32_t seed = 5) {
    // Must be in place before the apply runs, and lasts until the result bytes have been taken.
    ProcessorCount count(processors);
    const XGWorld source = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 1); }, true);
    const XGWorld front = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 2); });
    XGWorld dst = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 3); });
    if (c.threeWorld) {
        PixMapApply apply(source, dst, front, c.mode, c.amount, c.opacity, seed);
        EXPECT_TRUE(apply.Apply(c.alphaUnion));
    } else {
        PixMapApply apply(source, dst, c.mode, c.amount, c.opacity, seed);
        EXPECT_TRUE(apply.Apply(c.alphaUnion));
    }
    return Bytes(dst);
}

TEST(KIV_SUITE(PixmapApplyBands), BandedRunsMatchOneBand) {
    const Case cases[] = {
        {12, 256, 200, false, true}, {3, 128, 256, false, false}, {25, 200, 256, false, false},
        {17, 100, 180, true, false}, {41, 256, 100, true, true},  {37, 90, 0, false, false},
        {9, 256, 256, true, false},  {13, 255, 17, false, true},
    };
    for (const Case& c : cases) {
        // The single-processor run is the reference. Each call of ApplyWith rebuilds all three
        // worlds from the same patterns, so the runs differ in nothing but the processor count.
        const std::vector<uint8_t> one = ApplyWith(c, 1);
        EXPECT_EQ(ApplyWith(c, 7), one) << "mode " << c.mode;
        EXPECT_EQ(ApplyWith(c, 64), one) << "mode " << c.mode;
    }
}

TEST(KIV_SUITE(PixmapApplyBands), DissolvesRepeatForASeed) {
    for (const Case c : {Case{36, 256, 256, false, false}, Case{48, 128, 200, true, false},
                         Case{35, 256, 180, false, true}}) {
        const std::vector<uint8_t> first = ApplyWith(c, 1, 9);
        // Same seed with 8 processors instead of 1: the random pattern may not depend on where a
        // band starts or which thread draws it.
        EXPECT_EQ(ApplyWith(c, 8, 9), first) << c.mode;
        // The dancing modes change their pattern with the seed; the plain one does not.
        if (c.mode == 35) {
            EXPECT_EQ(ApplyWith(c, 8, 10), first);
        } else {
            EXPECT_NE(ApplyWith(c, 8, 10), first);
        }
    }
}

TEST(KIV_SUITE(PixmapApplyBands), SharpenBandedMatchesOneBand) {
    auto run = [](int32_t processors) {
        ProcessorCount count(processors);
        const XGWorld source = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 4); });
        XGWorld dst = MakeWorld(kWidth, kHeight, [](int32_t x, int32_t y) { return Pattern(x, y, 5); });
        // The sharpen form takes threshold 200 and strength 180, then map use 0, no choosers with
        // count 0, and a null rectangle, which means the whole picture.
        PixMapApply apply(source, dst, 200, 180, 0, nullptr, 0, nullptr);
        EXPECT_TRUE(apply.ApplySharpen());
        return Bytes(dst);
    };
    EXPECT_EQ(run(7), run(1));
}

TEST(KIV_SUITE(PixmapApplyBands), OpacityZeroCopiesTheSource) {
    const XGWorld source = MakeWorld(5, 4, [](int32_t x, int32_t y) { return Pattern(x, y, 6); });
    XGWorld dst = MakeWorld(5, 4, [](int32_t x, int32_t y) { return Pattern(x, y, 7); });
    PixMapApply apply(source, dst, 3, 256, 0, 0);
    EXPECT_TRUE(apply.Apply(false));
    EXPECT_EQ(Bytes(dst), Bytes(source));
    // Multiply by white passes the back through at this depth too.
    XGWorld white = Solid(5, 4, Px(kWhite, kWhite, kWhite, kWhite));
    // The white world is both the front and the place where the result lands, so it no longer
    // holds white after Apply.
    PixMapApply multiply(source, white, 3, 256, 256, 0);
    EXPECT_TRUE(multiply.Apply(false));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const Pixel s = At(source, x, y);
            // The colours come from the source, but alpha is the destination's own kWhite and not
            // s.a, because alpha union is off.
            EXPECT_EQ(Str(At(white, x, y)), Str(Px(s.b, s.g, s.r, kWhite)));
        }
}

}  // namespace
}  // namespace PixmapApplyTests

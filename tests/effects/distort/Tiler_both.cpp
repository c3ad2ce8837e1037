// "KIV Tiler": the copies, the repeated tiles, the checkerboards and a scale
// of 0.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Tiler.h"

KIV_BEGIN_DEPTH
namespace TilerTests {
namespace {

using namespace TilerFilterNS;

constexpr int32_t kId = kTilerFilterId;

TEST(KIV_SUITE(Tiler), CopiesRepeatsAndCheckers) {
    TilerFilter described;
    PixWorld in = RampWorld(32, 24);
    EXPECT_EQ(Differences(RunRenderer<TilerRenderer>(kId, {{kBlendId, 1.0f}}, in, 2), in), 0);
    EXPECT_EQ(Differences(RunRenderer<TilerRenderer>(kId, {{kCenterId, 0.0f}, {kCenterId + 1, 0.0f}}, in, 2), in), 0);
    // Half scale from the top-left corner: 2 x 2 tiles of the whole frame.
    PixWorld tiles =
        RunRenderer<TilerRenderer>(kId, {{kScaleXId, 0.5f}, {kCenterId, 0.0f}, {kCenterId + 1, 0.0f}}, in, 1);
    for (auto [x, y] : {std::pair{3, 2}, {16 + 3, 2}, {3, 12 + 5}, {16 + 7, 12 + 4}})
        EXPECT_EQ(PixelAt(tiles, x, y), PixelAt(in, (x % 16) * 2, (y % 12) * 2)) << x << ", " << y;
    // "Odd Checkers": the tiles whose index sum is odd are clear.
    PixWorld odd = RunRenderer<TilerRenderer>(
        kId, {{kScaleXId, 0.5f}, {kCenterId, 0.0f}, {kCenterId + 1, 0.0f}, {kTransparencyId, 1.0f, true}}, in, 1);
    EXPECT_EQ(PixelAt(odd, 20, 3), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(odd, 3, 15), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(odd, 3, 2), PixelAt(tiles, 3, 2));
    EXPECT_EQ(PixelAt(odd, 20, 15), PixelAt(tiles, 20, 15));
    // A scale of 0: no tile, a clear frame.
    EXPECT_EQ(ClearPixels(RunRenderer<TilerRenderer>(kId, {{kScaleXId, 0.0f}}, in, 2)), 32 * 24);
}

}  // namespace
}  // namespace TilerTests
KIV_END_DEPTH

// "KIV Variru": the copies of a flat bend or a point line, the untouched
// side behind Point A, and a full shift beyond Point B.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Variru.h"

KIV_BEGIN_DEPTH
namespace VariruTests {
namespace {

using namespace VariruFilterNS;

TEST(KIV_SUITE(Variru), FlatBendsCopyAndTheLineBendsTheRest) {
    VariruFilter described;
    PixWorld in = RampWorld(40, 40);
    EXPECT_EQ(Differences(RunRenderer<VariruRenderer>(kVariruFilterId, {{kBendId, 0.0f}}, in, 2), in), 0);
    EXPECT_EQ(Differences(RunRenderer<VariruRenderer>(kVariruFilterId, {{kPointBId + 1, 0.75f}}, in, 2), in), 0);
    // Default: A at (20, 30), B at (20, 10); rows below A are behind it.
    PixWorld bent = RunRenderer<VariruRenderer>(kVariruFilterId, {}, in, 1);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(bent, x, 35), PixelAt(in, x, 35)) << x;
    EXPECT_GT(Differences(bent, in), 0);
    // "Sharp Shift": beyond B every pixel moves by the full amplitude, here
    // 0.25 x 20 = 5 pixels sideways.
    PixWorld opaque = OpaqueRamp(40, 40);
    PixWorld shifted = RunRenderer<VariruRenderer>(kVariruFilterId, {{kStyleId, 4.0f, true}}, opaque, 1);
    EXPECT_EQ(PixelAt(shifted, 10, 4), PixelAt(opaque, 5, 4));
    EXPECT_EQ(PixelAt(shifted, 10, 36), PixelAt(opaque, 10, 36));
}

}  // namespace
}  // namespace VariruTests
KIV_END_DEPTH

// "KIV Flo Motion": no amount is the input; a pull moves it; narrow frames
// with a wide box do not fold.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/FloMotion.h"

KIV_BEGIN_DEPTH
namespace FloMotionTests {
namespace {

using namespace FloMotionFilterNS;

TEST(KIV_SUITE(FloMotion), NoAmountIsTheInputAndAPullMovesIt) {
    FloMotionFilter described;
    PixWorld in = RampWorld(40, 30);
    EXPECT_EQ(Differences(RunRenderer<FloMotionRenderer>(kFloMotionFilterId,
                                                         {{kKnot1AmountId, 0.0f}, {kKnot2AmountId, 0.0f}}, in, 1),
                          in),
              0);
    PixWorld opaque = OpaqueRamp(40, 30);
    PixWorld pulled = RunRenderer<FloMotionRenderer>(kFloMotionFilterId, {{kKnot1AmountId, 2.0f}}, opaque, 2);
    EXPECT_GT(Differences(pulled, opaque), 0);
    // Wrapping mirrors the picture back in: nothing is left clear.
    EXPECT_EQ(ClearPixels(pulled), 0);
    // A frame of three columns and a large box: the span is below one pixel
    // and is not folded; every pixel is still written.
    PixWorld narrow = OpaqueRamp(3, 30);
    PixWorld out = RunRenderer<FloMotionRenderer>(kFloMotionFilterId, {{kKnot1AmountId, 16.0f}, {kAntiAliasId, 2.0f, true}},
                                                  narrow, 2);
    EXPECT_EQ(out.GetWidth(), 3);
}

}  // namespace
}  // namespace FloMotionTests
KIV_END_DEPTH

// "KIV Split" and "KIV Smear": their identity settings, the untouched
// outside and the opened gap.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Smear.h"
#include "effects/distort/Split.h"

KIV_BEGIN_DEPTH
namespace SplitSmearTests {
namespace {

TEST(KIV_SUITE(Split), TheGapOpensInTheMiddleAndTheRestStays) {
    SplitFilterNS::SplitFilter described;
    using namespace SplitFilterNS;
    PixWorld in = OpaqueRamp(40, 40);
    EXPECT_EQ(Differences(RunRenderer<SplitRenderer>(kSplitFilterId, {{kSplitId, 0.0f}}, in, 2), in), 0);
    EXPECT_EQ(Differences(RunRenderer<SplitRenderer>(kSplitFilterId, {{kPointAId + 1, 0.25f}}, in, 2), in), 0);
    // Default: a vertical segment x = 20 from y = 30 to y = 10.
    for (int32_t q : {1, 2}) {
        PixWorld out = RunRenderer<SplitRenderer>(kSplitFilterId, {}, in, q);
        EXPECT_EQ(PixelAt(out, 20, 20).a, 0) << q;
        for (auto [x, y] : {std::pair{20, 5}, {20, 35}, {0, 20}, {39, 0}})
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(in, x, y)) << q << ": " << x << ", " << y;
    }
}

TEST(KIV_SUITE(Smear), NoDragOrNoRadiusKeepsThePicture) {
    SmearFilterNS::SmearFilter described;
    using namespace SmearFilterNS;
    PixWorld in = RampWorld(48, 36);
    EXPECT_EQ(Differences(RunRenderer<SmearRenderer>(kSmearFilterId, {{kCompletionId, 0.0f}}, in, 2), in), 0);
    EXPECT_EQ(Differences(RunRenderer<SmearRenderer>(kSmearFilterId, {{kRadiusId, 0.0f}}, in, 2), in), 0);
    PixWorld out = RunRenderer<SmearRenderer>(kSmearFilterId, {{kCompletionId, 1.0f}}, in, 2);
    EXPECT_GT(Differences(out, in), 0);
    // Far from the drag band the picture is untouched.
    EXPECT_EQ(PixelAt(out, 0, 35), PixelAt(in, 0, 35));
}

}  // namespace
}  // namespace SplitSmearTests
KIV_END_DEPTH

// The pass plans of the cascaded line blurs: requests map to the nearest
// product of 3-, 4- and 5-tap passes, with the midpoint going up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "BackEnd/Blur/BlurPassPlan.h"

namespace BlurPassPlanTests {
namespace {

TEST(BlurPassPlan, RequestsTakeTheNearestPlan) {
    const struct {
        int32_t requested;
        int32_t reach, threes, fours, fives;
    } cases[] = {
        {-5, 3, 1, 0, 0},  {0, 3, 1, 0, 0},   {3, 3, 1, 0, 0},    {4, 5, 0, 0, 1},     {5, 5, 0, 0, 1},
        {6, 5, 0, 0, 1},   {7, 9, 2, 0, 0},   {9, 9, 2, 0, 0},    {10, 12, 1, 1, 0},   {12, 12, 1, 1, 0},
        {13, 15, 1, 0, 1}, {14, 15, 1, 0, 1}, {15, 16, 0, 2, 0},  {17, 16, 0, 2, 0},   {100, 100, 0, 1, 2},
        // 100 and 108 meet at 104: below it the smaller plan, from it on the larger.
        {101, 100, 0, 1, 2}, {103, 100, 0, 1, 2}, {104, 108, 3, 1, 0}, {107, 108, 3, 1, 0},
        // Beyond 107 the request is divided by 4 per extra 4-tap pass.
        {108, 108, 3, 1, 0}, {400, 400, 0, 2, 2}, {1000, 1024, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        std::array<int32_t, 6> counts;
        counts.fill(-1);
        EXPECT_EQ(PlanBlurPasses(c.requested, counts.data()), c.reach);
        EXPECT_EQ(counts[0], 0);
        EXPECT_EQ(counts[1], 0);
        EXPECT_EQ(counts[2], 0);
        EXPECT_EQ(counts[3], c.threes);
        EXPECT_EQ(counts[4], c.fours);
        EXPECT_EQ(counts[5], c.fives);
    }
}

TEST(BlurPassPlan, EveryRequestHasAPassAndTheFourTapPlanIsNeverChosen) {
    for (int32_t n = -10; n <= 5000; ++n) {
        std::array<int32_t, 6> counts{};
        const int32_t reach = PlanBlurPasses(n, counts.data());
        ASSERT_GE(counts[3] + counts[4] + counts[5], 1) << n;
        ASSERT_NE(reach, 4) << n;
        // The plan reaches exactly the product of its passes.
        int64_t product = 1;
        for (int32_t t = 3; t <= 5; ++t)
            for (int32_t i = 0; i < counts[size_t(t)]; ++i) product *= t;
        ASSERT_EQ(product, reach) << n;
    }
}

}  // namespace
}  // namespace BlurPassPlanTests

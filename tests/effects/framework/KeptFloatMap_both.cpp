// A kept float map: one lease at a time holds it, a second lease at the same
// time gets a map of its own, a size change makes a new one, and a failed
// allocation leaves the keeper usable.
#include <gtest/gtest.h>

#include "effects/framework/KeptFloatMap.h"

KIV_BEGIN_DEPTH
namespace KeptFloatMapTests {
namespace {

TEST(KIV_SUITE(KeptFloatMap), OneLeaseAtATimeHoldsTheKeptMap) {
    KeptFloatMap keep;
    const float* keptPlane = nullptr;
    {
        KeptFloatMap::Lease a = keep.Take(nullptr, 5, 8, true);
        ASSERT_TRUE(a.Map().IsAllocated());
        EXPECT_TRUE(a.Fresh());
        keptPlane = a.Map().GetPlane();
        a.Map().GetRow(4)[7] = 7.5f;
        // Taken: a second render at the same time gets a map of its own.
        KeptFloatMap::Lease b = keep.Take(nullptr, 5, 8, true);
        EXPECT_TRUE(b.Fresh());
        EXPECT_NE(b.Map().GetPlane(), keptPlane);
        EXPECT_EQ(b.Map().GetRow(4)[7], 0.0f);
    }
    {
        // Back: the same map with what the last render left.
        KeptFloatMap::Lease a = keep.Take(nullptr, 5, 8, true);
        EXPECT_FALSE(a.Fresh());
        EXPECT_EQ(a.Map().GetPlane(), keptPlane);
        EXPECT_EQ(a.Map().GetRow(4)[7], 7.5f);
    }
    {
        // Another size: a new map of that size, all zero.
        KeptFloatMap::Lease c = keep.Take(nullptr, 5, 9, true);
        EXPECT_TRUE(c.Fresh());
        EXPECT_EQ(c.Map().GetColumns(), 9);
        EXPECT_EQ(c.Map().GetRows(), 5);
        EXPECT_EQ(c.Map().GetRow(4)[7], 0.0f);
    }
    // A map that cannot be made throws and frees the keeper for the next render.
    EXPECT_ANY_THROW(keep.Take(nullptr, -1, 9, true));
    {
        KeptFloatMap::Lease d = keep.Take(nullptr, 3, 4, true);
        EXPECT_TRUE(d.Fresh());
        d.Map().GetRow(2)[3] = 1.0f;
    }
    KeptFloatMap::Lease e = keep.Take(nullptr, 3, 4, true);
    EXPECT_FALSE(e.Fresh());
    EXPECT_EQ(e.Map().GetRow(2)[3], 1.0f);
}

}  // namespace
}  // namespace KeptFloatMapTests
KIV_END_DEPTH

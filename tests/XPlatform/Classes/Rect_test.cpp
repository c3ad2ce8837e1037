/*
 * Checks Rect::Intersect on overlapping, touching and disjoint pairs: the result tells whether the
 * overlap has any area, and the output rectangle is written either way.
 */
#include <gtest/gtest.h>

#include "XPlatform/Classes/Rect.h"

namespace RectTests {
namespace {

TEST(RectIntersect, OverlapAndEmptyResults) {
    struct Case {
        Rect a, b, out;
        bool nonEmpty;
    };
    const Case cases[] = {
        {MakeRect(0, 0, 10, 10), MakeRect(5, 2, 20, 8), MakeRect(5, 2, 10, 8), true},
        {MakeRect(0, 0, 10, 10), MakeRect(10, 0, 20, 10), MakeRect(10, 0, 10, 10), false},  // touching
        {MakeRect(-5, -5, 3, 3), MakeRect(0, 0, 4, 4), MakeRect(0, 0, 3, 3), true},
        {MakeRect(0, 0, 2, 2), MakeRect(5, 5, 9, 9), MakeRect(5, 5, 2, 2), false},
    };
    for (const Case& c : cases) {
        Rect out;
        EXPECT_EQ(c.a.Intersect(c.b, out), c.nonEmpty);
        // Disjoint inputs give an inverted rectangle, (5, 5, 2, 2), not a zeroed one.
        EXPECT_EQ(out, c.out);
    }
    // The output may be the input itself.
    Rect self = MakeRect(0, 0, 10, 10);
    EXPECT_TRUE(self.Intersect(MakeRect(2, 3, 4, 5), self));
    EXPECT_EQ(self, MakeRect(2, 3, 4, 5));
}

}  // namespace
}  // namespace RectTests

// Working worlds kept from one render to the next: a world given back is
// handed out again (its pixels as they were left), never to two holders at
// once, only for its own size, and the store keeps the newest few.

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"

namespace KeptWorldTests {
namespace {

// Marks a world by its bottom right pixel's blue.
void Mark(const KeptWorld& w, int32_t mark) {
    w->GetRow(w->GetHeight() - 1).row[w->GetWidth() - 1].b = Channel(mark);
}
int32_t MarkOf(const KeptWorld& w) { return w->GetRow(w->GetHeight() - 1).row[w->GetWidth() - 1].b; }

TEST(KIV_SUITE(KeptWorld), AWorldGivenBackIsReusedAndNeverShared) {
    const Pixel* first = nullptr;
    {
        const KeptWorld w(37, 23);
        ASSERT_TRUE(w->HasPixels());
        first = w->GetRow(0).row;
        Mark(w, 7);
    }
    const KeptWorld taken(37, 23);
    ASSERT_EQ(taken->GetWidth(), 37);
    ASSERT_EQ(taken->GetHeight(), 23);
    EXPECT_EQ(taken->GetRow(0).row, first);  // the same memory again
    EXPECT_EQ(MarkOf(taken), 7);             // as it was left
    // While it is held, the same size is another world, and so is another size.
    const KeptWorld second(37, 23), other(38, 23);
    EXPECT_NE(second->GetRow(0).row, taken->GetRow(0).row);
    EXPECT_EQ(MarkOf(second), 0);
    EXPECT_EQ(other->GetWidth(), 38);
    EXPECT_NE(other->GetRow(0).row, taken->GetRow(0).row);
}

TEST(KIV_SUITE(KeptWorld), TheStoreKeepsTheNewestAndAFreshWorldIsClear) {
    constexpr int32_t kWidth = 41, kHeight = 29;
    {
        // Not to be reused: never given back.
        const KeptWorld once(kWidth, kHeight, false);
        Mark(once, 99);
    }
    {
        // One more world than the store keeps, given back in order 1, 2, ...
        std::list<KeptWorld> held;
        for (int32_t i = 1; i <= int32_t(KeptWorld::kKept) + 1; ++i) {
            held.emplace_back(kWidth, kHeight);
            EXPECT_EQ(MarkOf(held.back()), 0) << i;  // nothing kept of this size yet
            Mark(held.back(), i);
        }
        while (!held.empty()) held.pop_front();
    }
    // Taken again all at once: the newest kKept come back, the oldest was let
    // go, so one world is fresh and clear.
    std::list<KeptWorld> again;
    std::vector<int32_t> marks;
    for (size_t i = 0; i <= KeptWorld::kKept; ++i) {
        again.emplace_back(kWidth, kHeight);
        marks.push_back(MarkOf(again.back()));
    }
    std::vector<int32_t> want;
    for (int32_t i = int32_t(KeptWorld::kKept) + 1; i >= 2; --i) want.push_back(i);  // newest first
    want.push_back(0);
    EXPECT_EQ(marks, want);
}

}  // namespace
}  // namespace KeptWorldTests

// Shared ranges of units: pieces from a job's own range in order, the back
// half of the largest range once a job's own is done, whole ranges of jobs
// that have not started, and every unit handed out once among threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "BackEnd/MultiProcessing/SharedRanges.h"

namespace SharedRangesTests {
namespace {

using Piece = std::pair<int32_t, int32_t>;

// Every piece job k takes until none is left.
std::vector<Piece> Drain(SharedRanges& ranges, int32_t k, int32_t piece) {
    std::vector<Piece> pieces;
    int32_t first = 0, end = 0;
    while (ranges.Next(k, piece, first, end)) pieces.emplace_back(first, end);
    return pieces;
}

TEST(SharedRanges, OneJobAfterAnotherOnOneThread) {
    // Ranges 0..100, 100..130 and 130..400; at least 20 units taken.
    const int32_t starts[] = {0, 100, 130, 400};
    SharedRanges ranges;
    ranges.Plan(starts, 3, 20);
    int32_t first = 0, end = 0;
    // Job 1 starts: its own range first, in pieces of 16.
    ASSERT_TRUE(ranges.Next(1, 16, first, end));
    EXPECT_EQ(Piece(first, end), Piece(100, 116));
    ASSERT_TRUE(ranges.Next(1, 16, first, end));
    EXPECT_EQ(Piece(first, end), Piece(116, 130));
    // Its own range done, it takes the largest range of a job that has not
    // started, whole: job 2's.
    ASSERT_TRUE(ranges.Next(1, 1000, first, end));
    EXPECT_EQ(Piece(first, end), Piece(130, 400));
    // Job 0 starts and goes down its own range.
    ASSERT_TRUE(ranges.Next(0, 30, first, end));
    EXPECT_EQ(Piece(first, end), Piece(0, 30));
    // Job 1 then takes the back half of what job 0 has left (70 units).
    ASSERT_TRUE(ranges.Next(1, 10, first, end));
    EXPECT_EQ(Piece(first, end), Piece(65, 75));
    EXPECT_EQ(Drain(ranges, 1, 100), std::vector<Piece>{Piece(75, 100)});
    // Job 0's 35 units left: a half of 17 is less than the least taken.
    EXPECT_FALSE(ranges.Next(2, 16, first, end));
    EXPECT_EQ(Drain(ranges, 0, 100), std::vector<Piece>{Piece(30, 65)});
    EXPECT_FALSE(ranges.Next(1, 16, first, end));
    EXPECT_FALSE(ranges.Next(3, 16, first, end));  // no such job
}

TEST(SharedRanges, EmptyAndReversedRangesHandOutNothing) {
    const int32_t starts[] = {5, 5, 3, 9};
    SharedRanges ranges;
    ranges.Plan(starts, 3, 1);
    std::vector<int32_t> seen(10, 0);
    for (int32_t k = 0; k < 3; ++k)
        for (const Piece& p : Drain(ranges, k, 2))
            for (int32_t u = p.first; u < p.second; ++u) ++seen[size_t(u)];
    // Range 1 (5..3) is empty, range 2 is 3..9.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0}));
}

// Threads draining uneven ranges, some held back before they start: each
// unit once, and none lost where many halves are taken.
TEST(SharedRanges, ThreadsTakeEveryUnitOnce) {
    for (const int32_t least : {1, 7, 64}) {
        constexpr int32_t kJobs = 9;
        int32_t starts[kJobs + 1] = {0};
        for (int32_t k = 0; k < kJobs; ++k) starts[k + 1] = starts[k] + (k % 3 == 0 ? 3000 : 200 + 37 * k);
        const int32_t units = starts[kJobs];
        SharedRanges ranges;
        ranges.Plan(starts, kJobs, least);
        std::vector<std::atomic<int32_t>> seen(static_cast<size_t>(units));
        std::atomic<int32_t> ready{0};
        std::vector<std::thread> threads;
        for (int32_t k = 0; k < kJobs; ++k)
            threads.emplace_back([&, k] {
                ready.fetch_add(1);
                while (ready.load() < kJobs) std::this_thread::yield();
                if (k % 4 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                int32_t first = 0, end = 0;
                while (ranges.Next(k, 1 + k % 5, first, end))
                    for (int32_t u = first; u < end; ++u) {
                        seen[size_t(u)].fetch_add(1, std::memory_order_relaxed);
                        if (u % 97 == 0) std::this_thread::yield();
                    }
            });
        for (std::thread& t : threads) t.join();
        for (int32_t u = 0; u < units; ++u) ASSERT_EQ(seen[size_t(u)].load(), 1) << "least " << least << " unit " << u;
    }
}

}  // namespace
}  // namespace SharedRangesTests

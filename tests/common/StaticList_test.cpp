#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/StaticList.h"

namespace StaticListTests {
using namespace KIV7_AVX;

namespace {

// A static object that writes its name to a log when finalised.
class Recorder {
public:
    Recorder(std::vector<std::string>* log, std::string name, bool throws = false)
        : fLog(log), fName(std::move(name)), fThrows(throws) {}
    void Finalize() {
        fLog->push_back(fName);
        if (fThrows) throw std::runtime_error("release failed");
    }

private:
    std::vector<std::string>* fLog;
    std::string fName;
    bool fThrows;
};
using Registered = StaticObject<Recorder>;
using Log = std::vector<std::string>;

// The registry is process-wide: every test starts and must end with no users.
// Objects registered by the libraries themselves are older than the test's
// objects, so they are finalised after them and never appear in the log.
class StaticListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(StaticList::IsSafe()) << "a StaticList user was left counted by an earlier test";
    }
    void TearDown() override {
        if (!StaticList::IsSafe()) return;
        ADD_FAILURE() << "the test left the StaticList count above 0";
        while (StaticList::IsSafe()) StaticList::Decrement();
    }
    static void Cycle() {
        StaticList::Increment();
        StaticList::Decrement();
    }
    Log fLog;
};

}  // namespace

TEST_F(StaticListTest, FinalisesNewestFirstWhenCountFallsToZero) {
    Registered a(&fLog, "A"), b(&fLog, "B"), c(&fLog, "C");
    StaticList::Increment();
    EXPECT_TRUE(StaticList::IsSafe());
    EXPECT_TRUE(fLog.empty());
    StaticList::Decrement();
    EXPECT_EQ(fLog, (Log{"C", "B", "A"}));
    EXPECT_FALSE(StaticList::IsSafe());
}

TEST_F(StaticListTest, DecrementAtZeroKeepsCountAtZeroAndFinalisesNothing) {
    Registered a(&fLog, "A");
    StaticList::Decrement();
    StaticList::Decrement();
    EXPECT_TRUE(fLog.empty());
    EXPECT_FALSE(StaticList::IsSafe());
    Cycle();  // one user again: the count did not go below 0
    EXPECT_EQ(fLog, (Log{"A"}));
}

TEST_F(StaticListTest, FinalisesOnlyWhenTheLastUserLeaves) {
    Registered a(&fLog, "A");
    StaticList::Increment();
    StaticList::Increment();
    StaticList::Decrement();
    EXPECT_TRUE(fLog.empty());
    EXPECT_TRUE(StaticList::IsSafe());
    StaticList::Decrement();
    EXPECT_EQ(fLog, (Log{"A"}));
}

TEST_F(StaticListTest, DestroyedObjectIsUnlinkedAndItsNeighboursStayLinked) {
    struct Case {
        int destroy;  // 0 = A (oldest), 1 = B, 2 = C (head)
        Log expected;
    };
    for (const Case& c : {Case{0, {"C", "B"}}, Case{1, {"C", "A"}}, Case{2, {"B", "A"}}}) {
        SCOPED_TRACE(c.destroy);
        Log log;
        std::optional<Registered> objects[3];
        objects[0].emplace(&log, "A");
        objects[1].emplace(&log, "B");
        objects[2].emplace(&log, "C");
        objects[c.destroy].reset();
        Cycle();
        EXPECT_EQ(log, c.expected);
        // A newer object links in as the head in front of the survivors.
        log.clear();
        Registered d(&log, "D");
        Cycle();
        Log withD{"D"};
        withD.insert(withD.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(log, withD);
    }
}

TEST_F(StaticListTest, EveryFullCycleFinalisesAllObjectsAgain) {
    Registered a(&fLog, "A"), b(&fLog, "B");
    Cycle();
    Cycle();
    EXPECT_EQ(fLog, (Log{"B", "A", "B", "A"}));
}

TEST_F(StaticListTest, ThrowingFinalizeStopsTheChainLeavesCountZeroAndLockReleased) {
    Registered a(&fLog, "A");
    std::optional<Registered> b;
    b.emplace(&fLog, "B", true);
    Registered c(&fLog, "C");
    StaticList::Increment();
    EXPECT_THROW(StaticList::Decrement(), std::runtime_error);
    EXPECT_EQ(fLog, (Log{"C", "B"}));
    EXPECT_FALSE(StaticList::IsSafe());

    // Another thread can take the registry lock; the registry is intact.
    b.reset();
    fLog.clear();
    std::promise<void> done;
    auto doneFuture = done.get_future();
    std::thread other([&done] {
        Cycle();
        done.set_value();
    });
    if (doneFuture.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        other.detach();
        FAIL() << "the registry lock was left held after the throw";
    }
    other.join();
    EXPECT_EQ(fLog, (Log{"C", "A"}));
}

TEST_F(StaticListTest, CountsUsersFromManyThreads) {
    Registered a(&fLog, "A");
    StaticList::Increment();  // keeps the count above 0 throughout
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
        users.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                StaticList::Increment();
                StaticList::Decrement();
            }
        });
    for (auto& t : users) t.join();
    EXPECT_TRUE(fLog.empty());
    EXPECT_TRUE(StaticList::IsSafe());
    StaticList::Decrement();
    EXPECT_EQ(fLog, (Log{"A"}));
}
}  // namespace StaticListTests

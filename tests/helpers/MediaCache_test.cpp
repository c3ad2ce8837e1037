#include "shell/media/MediaCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/XSync.h"

namespace MediaCacheTests {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> gFakeNow{0};
int64_t FakeNow() { return gFakeNow.load(); }

// An entry that counts its destruction.
struct Probe : MediaCacheEntry {
    explicit Probe(std::atomic<int>& deaths) : fDeaths(deaths) {}
    ~Probe() override { ++fDeaths; }
    std::atomic<int>& fDeaths;
};

MediaCache::Timing FakeClockTiming(long sleepMs) {
    MediaCache::Timing timing;  // product age (20000 ms) and poll
    timing.sleepMs = sleepMs;
    timing.clock = &FakeNow;
    return timing;
}

// Waits up to `limitMs` for `condition`.
template <class Condition>
bool WaitFor(Condition condition, long limitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// A cache lock and a count of freed entries.
class MediaCacheTest : public testing::Test {
protected:
    // Stores a probe under the lock; answers its slot.
    int StoreProbe(MediaCache& cache) {
        KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);
        return cache.Store(std::make_unique<Probe>(deaths));
    }

    KIV7_AVX::XSyncMutex lock;
    std::atomic<int> deaths{0};
};

}  // namespace

TEST(MediaCache, ProductTimingDefaults) {
    const MediaCache::Timing timing;
    EXPECT_EQ(timing.maxAgeMs, 20000);
    EXPECT_EQ(timing.sleepMs, 500);
    EXPECT_EQ(timing.pollMs, 50);
}

TEST_F(MediaCacheTest, EntryIsFreedOnlyWhenOlderThanTheMaximumAge) {
    gFakeNow = 1000;
    AudioCache cache(6, lock, FakeClockTiming(60000));  // the thread stays asleep after its first pass
    KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);
    ASSERT_EQ(cache.Store(std::make_unique<Probe>(deaths)), 0);

    EXPECT_EQ(cache.FreeExpired(21000), 0);  // exactly 20000 ms old: kept
    EXPECT_NE(cache.Entry(0), nullptr);
    EXPECT_EQ(cache.FreeExpired(21001), 1);
    EXPECT_EQ(cache.Entry(0), nullptr);
    EXPECT_EQ(deaths.load(), 1);
}

TEST_F(MediaCacheTest, CleanupThreadFreesExpiredEntries) {
    gFakeNow = 5000;
    ImageCache cache(2, lock, FakeClockTiming(5));
    StoreProbe(cache);
    gFakeNow = 25000;  // exactly the maximum age: several passes keep it
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(deaths.load(), 0);

    gFakeNow = 25001;
    EXPECT_TRUE(WaitFor([&] { return deaths.load() == 1; }, 2000));
    KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);
    EXPECT_EQ(cache.Entry(0), nullptr);
}

TEST_F(MediaCacheTest, CleanupPassIsSkippedWhileTheLockIsHeldElsewhere) {
    gFakeNow = 0;
    AudioCache cache(6, lock, FakeClockTiming(5));
    StoreProbe(cache);
    {
        KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);
        gFakeNow = 100000;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a dozen passes
        EXPECT_EQ(deaths.load(), 0);
        EXPECT_NE(cache.Entry(0), nullptr);
    }
    EXPECT_TRUE(WaitFor([&] { return deaths.load() == 1; }, 2000));
}

TEST_F(MediaCacheTest, FullCacheReplacesTheOldestEntry) {
    AudioCache cache(3, lock, FakeClockTiming(60000));
    KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);

    gFakeNow = 300;
    EXPECT_EQ(cache.Store(std::make_unique<Probe>(deaths)), 0);
    gFakeNow = 100;  // stamps need not grow with the slot number
    EXPECT_EQ(cache.Store(std::make_unique<Probe>(deaths)), 1);
    gFakeNow = 200;
    EXPECT_EQ(cache.Store(std::make_unique<Probe>(deaths)), 2);
    gFakeNow = 400;
    auto replacement = std::make_unique<Probe>(deaths);
    MediaCacheEntry* const stored = replacement.get();
    EXPECT_EQ(cache.Store(std::move(replacement)), 1);  // slot 1 held the oldest
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(cache.Entry(1), stored);
    EXPECT_EQ(cache.Entry(3), nullptr);  // beyond the capacity: never used

    EXPECT_EQ(cache.Store(nullptr), -1);
    EXPECT_EQ(cache.Entry(-1), nullptr);
    EXPECT_EQ(cache.Entry(MediaCache::kSlotCount), nullptr);
}

TEST(MediaCache, CapacityIsClampedToTheSlots) {
    KIV7_AVX::XSyncMutex lock;
    const struct {
        int requested, used;
    } cases[] = {{0, 1}, {-5, 1}, {2, 2}, {6, 6}, {8, 8}, {20, 8}};
    for (const auto& c : cases) {
        AudioCache cache(c.requested, lock, FakeClockTiming(60000));
        EXPECT_EQ(cache.Capacity(), c.used) << c.requested;
    }
}

TEST_F(MediaCacheTest, DestroyingWhileTheThreadSleepsIsQuickAndFreesEntries) {
    auto cache = std::make_unique<AudioCache>(6, lock);  // product timing: 500 ms sleep
    ASSERT_TRUE(cache->IsCleanupRunning());
    StoreProbe(*cache);
    StoreProbe(*cache);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the thread is in its sleep
    const auto start = Clock::now();
    cache.reset();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(elapsed, 600);
    EXPECT_EQ(deaths.load(), 2);
}

TEST_F(MediaCacheTest, DestroyingDoesNotWaitAPollIntervalForTheWokenThread) {
    // A process that ends destroys every cache: the woken thread ends at
    // once, and the destructor sees it then rather than a poll later.
    MediaCache::Timing timing;
    timing.pollMs = 3000;
    auto cache = std::make_unique<AudioCache>(6, lock, timing);
    ASSERT_TRUE(cache->IsCleanupRunning());
    StoreProbe(*cache);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the thread is in its sleep
    const auto start = Clock::now();
    cache.reset();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(elapsed, 1500);
    EXPECT_EQ(deaths.load(), 1);
}

TEST(MediaCache, DestroyingWhileTheLockIsHeldDoesNotHang) {
    KIV7_AVX::XSyncMutex lock;
    KIV7_AVX::StLock locked(lock, KIV7_AVX::kWaitForever);
    const auto start = Clock::now();
    { AudioCache cache(6, lock, FakeClockTiming(500)); }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 600);
}

TEST(MediaCache, CleanupThreadCarriesItsName) {
    KIV7_AVX::XSyncMutex lock;
    auto cache = std::make_unique<ImageCache>(2, lock, FakeClockTiming(5));
    EXPECT_STREQ(cache->ThreadName(), "QVN_ImageCacheCleanup");
    // The system keeps the first 15 characters of a thread name.
    EXPECT_TRUE(WaitFor([] { return ThreadNamed("QVN_ImageCacheC"); }, 1000));
    cache.reset();
}
}  // namespace MediaCacheTests

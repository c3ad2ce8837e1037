// The thread pool: queues, job results, worker count and names, cycles,
// stopping and the shared pool's static object.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Toolbox/LException.h"

namespace MultiProcessorTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Threads of this process named like pool workers.
int CountWorkerThreads() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "QVN_MPTask") ++count;
    }
    closedir(dir);
    return count;
}

// Polls until the worker-thread count is the expected one (exited threads may
// take a moment to leave /proc) and answers the last count seen.
int WaitForWorkerThreads(int expected) {
    int n = CountWorkerThreads();
    for (auto end = Clock::now() + 2s; n != expected && Clock::now() < end; n = CountWorkerThreads())
        std::this_thread::sleep_for(5ms);
    return n;
}

// A gate that jobs wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(fMutex);
        fOpen = true;
        fCond.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(fMutex);
        fCond.wait(lock, [this] { return fOpen; });
    }

private:
    std::mutex fMutex;
    std::condition_variable fCond;
    bool fOpen = false;
};

class CountingJob : public Job {
public:
    void Run() override { ++runs; }
    std::atomic<int> runs{0};
};

class GatedJob : public Job {
public:
    explicit GatedJob(Gate& gate, std::atomic<int>* started = nullptr) : fGate(gate), fStarted(started) {}
    void Run() override {
        if (fStarted) ++*fStarted;
        fGate.Pass();
        ++runs;
    }
    std::atomic<int> runs{0};

private:
    Gate& fGate;
    std::atomic<int>* fStarted;
};

template <class F>
class LambdaJob : public Job {
public:
    explicit LambdaJob(F f) : fF(std::move(f)) {}
    void Run() override { fF(); }

private:
    F fF;
};
template <class F>
std::unique_ptr<Job> MakeJob(F f) {
    return std::make_unique<LambdaJob<F>>(std::move(f));
}

// Restores the real processor count and leaves no shared pool behind.
class PoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetProcessorCountOverride(0);
        gBankQueue.Finalize();
    }
};

}  // namespace

TEST(MultiProcessQueue, IsLastInFirstOutAndTimesOutEmpty) {
    MPMessageQueue queue;
    CountingJob a, b;
    ASSERT_EQ(MPQueuePost(queue, kMPMessageRun, &a), 0);
    ASSERT_EQ(MPQueuePost(queue, kMPMessageDone, &b), 0);
    int32_t type = -1;
    Job* payload = nullptr;
    ASSERT_EQ(MPQueueReceive(queue, type, payload, 0), 0);
    EXPECT_EQ(type, kMPMessageDone);
    EXPECT_EQ(payload, &b);
    ASSERT_EQ(MPQueueReceive(queue, type, payload, 0), 0);
    EXPECT_EQ(type, kMPMessageRun);
    EXPECT_EQ(payload, &a);

    type = 7;
    payload = &a;
    EXPECT_EQ(MPQueueReceive(queue, type, payload, 0), kMPNoMessage);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(payload, nullptr);

    // A post that cannot allocate queues nothing.
    MPFailNextPostsForTesting(1);
    EXPECT_EQ(MPQueuePost(queue, kMPMessageRun, &a), -108);
    EXPECT_EQ(MPQueueReceive(queue, type, payload, 0), kMPNoMessage);
}

TEST(MultiProcessQueue, WakesAWaiterOnAnotherThread) {
    MPMessageQueue queue;
    CountingJob job;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        MPQueuePost(queue, kMPMessageDone, &job);
    });
    int32_t type = 0;
    Job* payload = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(MPQueueReceive(queue, type, payload, 5000), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(payload, &job);
    poster.join();
}

// Several receivers on one queue, posts in bursts with pauses of different
// lengths between them (receivers busy, idle or asleep when messages land):
// every message must arrive, none twice.
TEST(MultiProcessQueue, EveryMessageArrivesWhetherReceiversWatchOrSleep) {
    MPMessageQueue queue;
    constexpr int kReceivers = 4;
    constexpr int kBursts = 60;
    constexpr int kPerBurst = 7;
    std::vector<CountingJob> jobs(kBursts * kPerBurst);
    std::atomic<int> received{0};
    CountingJob quit;
    std::vector<std::thread> receivers;
    for (int r = 0; r < kReceivers; ++r)
        receivers.emplace_back([&] {
            for (;;) {
                int32_t type = 0;
                Job* payload = nullptr;
                if (MPQueueReceive(queue, type, payload, KIV7_AVX::kWaitForever) != 0) continue;
                if (payload == &quit) return;
                payload->Run();
                ++received;
            }
        });
    for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kPerBurst; ++i) ASSERT_EQ(MPQueuePost(queue, kMPMessageRun, &jobs[size_t(b * kPerBurst + i)]), 0);
        std::this_thread::sleep_for(std::chrono::microseconds((b % 3) * 100));
    }
    for (auto end = Clock::now() + 5s; received < int(jobs.size()) && Clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(received, int(jobs.size()));
    for (int r = 0; r < kReceivers; ++r) MPQueuePost(queue, kMPMessageQuit, &quit);
    for (auto& t : receivers) t.join();
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].runs, 1) << i;
}

TEST(MultiProcessJob, StateRulesAndWords) {
    CountingJob job;
    EXPECT_EQ(job.GetState(), kJobNew);
    EXPECT_EQ(job.SetState(kJobDone), 0);
    EXPECT_EQ(job.SetState(6), -50);
    EXPECT_EQ(job.SetState(-1), -50);
    EXPECT_EQ(job.GetState(), kJobDone);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(job.GetStateWord(i), 0);
    EXPECT_EQ(job.GetStateWord(6), 0);
    EXPECT_EQ(job.GetOwner(), nullptr);
    EXPECT_EQ(job.GetError(), 0);
}

TEST(MultiProcessPool, WorkerCountIsProcessorsUpToSixtyFour) {
    const int32_t cases[][2] = {{1, 1}, {2, 2}, {8, 8}, {64, 64}, {65, 64}, {96, 64}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(MPWorkerCountFor(c[0]), c[1]) << c[0] << " processors";
}

TEST_F(PoolTest, JobResultsMapThrownCodes) {
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    std::vector<std::unique_ptr<Job>> jobs;
    jobs.push_back(MakeJob([] {}));
    jobs.push_back(MakeJob([] { throw int32_t(517); }));
    jobs.push_back(MakeJob([] { throw int32_t(42); }));
    jobs.push_back(MakeJob([] { throw int32_t(-108); }));
    jobs.push_back(MakeJob([] { ThrowLException(-108); }));  // not a plain code
    jobs.push_back(MakeJob([] { throw std::runtime_error("x"); }));
    const int32_t expected[] = {0, 0, 42, -108, -1, -1};

    pool.LockProcessing();
    for (auto& job : jobs) EXPECT_EQ(pool.Submit(job.get()), 0);
    EXPECT_EQ(pool.WaitForJobs(int32_t(jobs.size()), nullptr), 0);
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i]->GetState(), kJobDone) << i;
        EXPECT_EQ(jobs[i]->GetError(), expected[i]) << i;
        EXPECT_NE(jobs[i]->GetOwner(), nullptr) << i;
    }
    EXPECT_EQ(pool.GetPendingCount(), 0);
}

TEST_F(PoolTest, SharedPoolHasNamedWorkersAndFinalizeJoinsThem) {
    gBankQueue.Finalize();
    const int baseline = CountWorkerThreads();  // pools of the other depth's build
    ASSERT_GE(baseline, 0);

    MultiProcessor* pool = GetSharedMPPool();
    if (!CanMultiProcess()) {
        EXPECT_EQ(pool, nullptr);
        GTEST_SKIP() << "one processor: no pool";
    }
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->IsStarted());
    EXPECT_EQ(pool->GetWorkerCount(), MPWorkerCountFor(GetProcessorCount()));
    EXPECT_EQ(GetSharedMPPool(), pool);  // kept while it lives
    EXPECT_EQ(WaitForWorkerThreads(baseline + pool->GetWorkerCount()), baseline + pool->GetWorkerCount());

    gBankQueue.Finalize();
    // Finalising stops the pool (its workers are joined) but keeps the object,
    // which a render thread may still hold.
    ASSERT_NE(gBankQueue.GetPool(), nullptr);
    EXPECT_FALSE(gBankQueue.GetPool()->IsStarted());
    EXPECT_EQ(WaitForWorkerThreads(baseline), baseline);

    // A later use builds a new, working pool.
    MultiProcessor* again = GetSharedMPPool();
    ASSERT_NE(again, nullptr);
    CountingJob job;
    again->LockProcessing();
    again->Submit(&job);
    EXPECT_EQ(again->WaitForJobs(1, nullptr), 0);
    EXPECT_EQ(job.runs, 1);
}

TEST_F(PoolTest, ProcessorCountDecidesThePool) {
    SetProcessorCountOverride(96);
    gBankQueue.Finalize();
    const int baseline = CountWorkerThreads();
    MultiProcessor* pool = GetSharedMPPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetWorkerCount(), 64);
    EXPECT_EQ(WaitForWorkerThreads(baseline + 64), baseline + 64);

    // One processor: no pool, and the existing one is stopped and deleted.
    SetProcessorCountOverride(1);
    EXPECT_FALSE(CanMultiProcess());
    EXPECT_EQ(GetSharedMPPool(), nullptr);
    EXPECT_EQ(gBankQueue.GetPool(), nullptr);
    EXPECT_EQ(WaitForWorkerThreads(baseline), baseline);
}

// Start answers once every worker it made carries the pool's name, so a
// count of the process's pool threads taken at any moment between cycles is
// settled, even while the new threads still wait for a processor to run on.
TEST_F(PoolTest, EveryWorkerIsNamedWhenStartReturns) {
    SetProcessorCountOverride(64);
    for (int round = 0; round < 8; ++round) {
        const int baseline = CountWorkerThreads();
        ASSERT_GE(baseline, 0);
        MultiProcessor pool;
        ASSERT_TRUE(pool.Start());
        ASSERT_EQ(pool.GetWorkerCount(), 64);
        EXPECT_EQ(CountWorkerThreads(), baseline + 64) << "round " << round;  // no wait: already named
        pool.Stop();
        EXPECT_EQ(WaitForWorkerThreads(baseline), baseline);
    }
}

TEST_F(PoolTest, FinishedCycleWakesItsWaiterAtOnce) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool) GTEST_SKIP() << "no pool on this machine";
    MPTestHost host;
    std::vector<CountingJob> jobs(16);
    const auto start = Clock::now();
    for (int cycle = 0; cycle < 10; ++cycle) {
        pool->LockProcessing();
        for (auto& job : jobs) pool->Submit(&job);
        ASSERT_EQ(pool->WaitForJobs(int32_t(jobs.size()), &host), 0);
    }
    // Waiting in 300 ms slices would take seconds here.
    EXPECT_LT(Clock::now() - start, 250ms);
    for (auto& job : jobs) EXPECT_EQ(job.runs, 10);
    // A forced progress call after each finished job, counting 1..16 in every
    // cycle (a stale wake-up may add a repeated call).
    const auto forced = host.Forced();
    ASSERT_GE(forced.size(), 160u);
    int32_t last = 0, cycles = 0;
    for (const auto& [k, total] : forced) {
        EXPECT_EQ(total, 16);
        if (k < last) {
            EXPECT_EQ(k, 1);
        }
        if (k == 16 && last != 16) ++cycles;
        last = k;
    }
    EXPECT_EQ(cycles, 10);
}

// Jobs that outlast the waiting thread's watch: it sleeps, and each job's
// end wakes it at once (not at the end of a 300 ms slice), with one forced
// progress call a job, counting 1..count.
TEST_F(PoolTest, AFinishedJobWakesASleepingWaiter) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool) GTEST_SKIP() << "no pool on this machine";
    struct Case {
        int32_t count, sleepMs;
    };
    for (const Case c : {Case{1, 10}, Case{1, 30}, Case{3, 12}, Case{6, 8}}) {
        const std::string label = std::to_string(c.count) + " jobs of " + std::to_string(c.sleepMs) + " ms";
        MPTestHost host;
        std::vector<std::unique_ptr<Job>> jobs;
        std::atomic<int> runs{0};
        for (int32_t i = 0; i < c.count; ++i)
            jobs.push_back(MakeJob([&runs, ms = c.sleepMs * (i + 1)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ++runs;
            }));
        const auto start = Clock::now();
        ASSERT_EQ(pool->RunCycle(c.count, [&jobs](int32_t i) { return jobs[size_t(i)].get(); }, &host), 0) << label;
        const auto took = Clock::now() - start;
        EXPECT_EQ(runs.load(), c.count) << label;
        EXPECT_LT(took, std::chrono::milliseconds(c.sleepMs * c.count + 200)) << label;
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int32_t k = 1; k <= c.count; ++k) expected.emplace_back(k, c.count);
        EXPECT_EQ(host.Forced(), expected) << label;
    }
}

// Polls until the pool's sleeping-worker count satisfies `done` or two
// seconds pass; answers the last count seen.
template <class Done>
int32_t WaitForSleepers(const MultiProcessor& pool, Done done) {
    int32_t n = pool.GetSleepingWorkerCount();
    for (auto end = Clock::now() + 2s; !done(n) && Clock::now() < end; n = pool.GetSleepingWorkerCount())
        std::this_thread::sleep_for(1ms);
    return n;
}

// Cycles posted whole, their jobs claimed from a block by the workers and
// the waiting thread: every job runs exactly once a cycle and has run when
// the wait returns, for cycles of one job (left to the workers), of a few,
// of a whole block and of more than a block (the rest through the inbox);
// and two threads posting at once, where only one can hold the pool's block
// and the other's jobs go through the inbox.
TEST_F(PoolTest, CyclesPostedAsABlockRunEveryJobOnceBeforeTheWaitReturns) {
    SetProcessorCountOverride(8);
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    // Runs `rounds` cycles of `count` jobs on this thread (without the
    // processing lock when `unlocked`, so that two threads overlap) and
    // answers the first problem seen.
    auto cycles = [&pool](int32_t count, int32_t rounds, bool unlocked) -> std::string {
        std::vector<CountingJob> jobs(static_cast<size_t>(count));
        for (int32_t round = 1; round <= rounds; ++round) {
            int16_t rc = 0;
            if (unlocked) {
                pool.SubmitEach(count, [&jobs](int32_t i) { return &jobs[size_t(i)]; });
                rc = pool.WaitForJobs(count, nullptr);
            } else {
                rc = pool.RunCycle(count, [&jobs](int32_t i) { return &jobs[size_t(i)]; }, nullptr);
            }
            if (rc != 0) return "cycle answered " + std::to_string(rc);
            for (int32_t i = 0; i < count; ++i) {
                const int runs = jobs[size_t(i)].runs.load();
                if (runs != round)
                    return "job " + std::to_string(i) + " ran " + std::to_string(runs) + " times in " +
                           std::to_string(round) + " cycles";
            }
        }
        return "";
    };
    for (const int32_t count : {1, 2, 9, 64, 65, 130}) EXPECT_EQ(cycles(count, 300, false), "") << count << " jobs";
    for (const int32_t count : {2, 9, 70}) {
        std::string other;
        std::thread second([&] { other = cycles(count, 300, true); });
        EXPECT_EQ(cycles(count, 300, true), "") << count << " jobs";
        second.join();
        EXPECT_EQ(other, "") << count << " jobs, second thread";
    }
    EXPECT_EQ(pool.GetPendingCount(), 0);
}

// A block posted while every worker sleeps on the inbox wakes them: a cycle
// of one job, which the waiting thread leaves to the workers, runs at once.
TEST_F(PoolTest, ABlockWakesSleepingWorkers) {
    SetProcessorCountOverride(4);
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(WaitForSleepers(pool, [](int32_t n) { return n == 4; }), 4) << "round " << round;
        CountingJob job;
        const auto start = Clock::now();
        ASSERT_EQ(pool.RunCycle(1, [&job](int32_t) { return &job; }, nullptr), 0);
        EXPECT_LT(Clock::now() - start, 250ms) << "round " << round;
        EXPECT_EQ(job.runs, 1);
    }
}

TEST_F(PoolTest, ExpectedJobsWakeSleepingWorkersAndKeepThemAwake) {
    SetProcessorCountOverride(4);
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    const int32_t workers = pool.GetWorkerCount();
    ASSERT_EQ(workers, 4);
    // Idle workers go to sleep on the inbox once their short watch is over.
    ASSERT_EQ(WaitForSleepers(pool, [&](int32_t n) { return n == workers; }), workers);
    // Told that jobs are coming, every one of them wakes and stays awake for
    // the time given (a worker that was falling asleep at that instant may
    // only wake with the first job, so the whole time is waited for).
    pool.ExpectJobsWithin(300000);
    EXPECT_EQ(WaitForSleepers(pool, [](int32_t n) { return n == 0; }), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pool.GetSleepingWorkerCount(), 0) << "workers fell asleep before the expected jobs' time was up";
    // A cycle in that time runs as usual.
    MPTestHost host;
    std::vector<CountingJob> jobs(8);
    pool.LockProcessing();
    for (auto& job : jobs) ASSERT_EQ(pool.Submit(&job), 0);
    ASSERT_EQ(pool.WaitForJobs(int32_t(jobs.size()), &host), 0);
    for (auto& job : jobs) EXPECT_EQ(job.runs, 1);
    // After it they sleep again; a pool that is not started ignores the hint.
    EXPECT_EQ(WaitForSleepers(pool, [&](int32_t n) { return n == workers; }), workers);
    pool.Stop();
    pool.ExpectJobsWithin(1000);
    MultiProcessor unstarted;
    unstarted.ExpectJobsWithin(1000);
    EXPECT_EQ(unstarted.GetSleepingWorkerCount(), 0);
}

TEST_F(PoolTest, WaitAsksTheHostEverySliceAndCachesItsAnswer) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool) GTEST_SKIP() << "no pool on this machine";
    MPTestHost host;
    host.cancelForced = true;
    std::atomic<bool> sawCancel{false};
    auto job = MakeJob([&] {
        // A band job sees the cancel through the pool's cached answer.
        for (auto end = Clock::now() + 3s; Clock::now() < end;) {
            if (pool->GetCachedAbort()) {
                sawCancel = true;
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    pool->LockProcessing();
    pool->Submit(job.get());
    EXPECT_TRUE(pool->HasPendingJobs());
    EXPECT_EQ(pool->WaitForJobs(1, &host), 0);
    EXPECT_TRUE(sawCancel);
    EXPECT_GE(host.forcedCalls, 2);  // at least one slice, then the finished job
    EXPECT_FALSE(pool->GetCachedAbort());
    EXPECT_FALSE(pool->HasPendingJobs());
}

TEST_F(PoolTest, CyclesWaitOnlyForTheirOwnJobs) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool || pool->GetWorkerCount() < 2) GTEST_SKIP() << "needs two workers";
    Gate gate;
    std::atomic<int> started{0};
    GatedJob slow(gate, &started);
    std::atomic<bool> firstDone{false};
    int16_t firstAnswer = -1;
    std::thread first([&] {
        EXPECT_TRUE(pool->LockProcessing());
        pool->Submit(&slow);
        firstAnswer = pool->WaitForJobs(1, nullptr);
        firstDone = true;
    });
    while (started == 0) std::this_thread::sleep_for(1ms);

    // A second cycle that proceeds without the lock (as after the 40 s
    // time-out) finishes with its own jobs and neither releases the first
    // cycle nor its lock.
    std::vector<CountingJob> quick(4);
    for (auto& job : quick) EXPECT_EQ(pool->Submit(&job), 0);
    EXPECT_EQ(pool->WaitForJobs(4, nullptr), 0);
    for (auto& job : quick) EXPECT_EQ(job.runs, 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(firstDone);
    bool lockFree = true;
    std::thread([&] {
        lockFree = gMPPoolLock.LockWaitMilliSec(0);
        if (lockFree) gMPPoolLock.Unlock();
    }).join();
    EXPECT_FALSE(lockFree);

    gate.Open();
    first.join();
    EXPECT_EQ(firstAnswer, 0);
    EXPECT_EQ(slow.runs, 1);
    EXPECT_EQ(slow.GetState(), kJobDone);
}

TEST_F(PoolTest, TheWaitingThreadRunsItsOwnJobsWhileEveryWorkerIsBusy) {
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    BusyWorkers busy(pool);
    ASSERT_TRUE(busy.AllBusy());
    // Should the waiting thread only wait, the cycle would end when the busy
    // workers are let go after 10 s.

    MPTestHost host;
    const auto self = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn(5);
    std::vector<std::unique_ptr<Job>> jobs;
    for (size_t i = 0; i < ranOn.size(); ++i) jobs.push_back(MakeJob([&, i] { ranOn[i] = std::this_thread::get_id(); }));
    const auto start = Clock::now();
    for (auto& job : jobs) ASSERT_EQ(pool.Submit(job.get()), 0);
    EXPECT_EQ(pool.WaitForJobs(5, &host), 0);
    EXPECT_LT(Clock::now() - start, 5s);
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(ranOn[i], self) << i;
        EXPECT_EQ(jobs[i]->GetState(), kJobDone) << i;
        EXPECT_NE(jobs[i]->GetOwner(), nullptr) << i;
    }
    // Progress still counts every finished job of the cycle.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(host.Forced(), expected);
    EXPECT_EQ(pool.GetPendingCount(), pool.GetWorkerCount() + 1);  // the busy cycle's jobs only
    busy.Release();
    EXPECT_EQ(pool.GetPendingCount(), 0);
}

TEST_F(PoolTest, ACycleStartedByAJobOnTheWaitingThreadRunsAtOnce) {
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    BusyWorkers busy(pool);
    ASSERT_TRUE(busy.AllBusy());

    // Each outer job runs a cycle of its own on the same pool; one of them
    // also submits nothing (a null job), which fails only its own cycle.
    std::vector<CountingJob> inner(6);
    int16_t innerAnswers[2] = {-1, -1};
    auto outer = [&](int which) {
        return MakeJob([&, which] {
            EXPECT_TRUE(pool.LockProcessing());
            for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.Submit(&inner[size_t(which * 3 + i)]), 0);
            if (which == 1) {
                EXPECT_EQ(pool.Submit(nullptr), kNilPointerErr);
            }
            innerAnswers[which] = pool.WaitForJobs(3, nullptr);
        });
    };
    auto a = outer(0), b = outer(1);
    const auto start = Clock::now();
    ASSERT_EQ(pool.Submit(a.get()), 0);
    ASSERT_EQ(pool.Submit(b.get()), 0);
    EXPECT_EQ(pool.WaitForJobs(2, nullptr), 0);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(innerAnswers[0], 0);
    EXPECT_EQ(innerAnswers[1], int16_t(kNilPointerErr));  // the wait answers a 16-bit code
    for (auto& job : inner) EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(pool.GetPendingCount(), pool.GetWorkerCount() + 1);
    busy.Release();

    // The pool is whole afterwards: a normal cycle runs and releases the lock.
    CountingJob c, d;
    EXPECT_TRUE(pool.LockProcessing());
    pool.Submit(&c);
    pool.Submit(&d);
    EXPECT_EQ(pool.WaitForJobs(2, nullptr), 0);
    EXPECT_EQ(c.runs + d.runs, 2);
    bool lockFree = false;
    std::thread([&] {
        lockFree = gMPPoolLock.LockWaitMilliSec(0);
        if (lockFree) gMPPoolLock.Unlock();
    }).join();
    EXPECT_TRUE(lockFree);
}

TEST_F(PoolTest, JobThatCannotBeQueuedFailsTheCycle) {
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    Gate gate;
    GatedJob a(gate), b(gate);
    CountingJob c, d;
    pool.LockProcessing();
    ASSERT_EQ(pool.Submit(&a), 0);
    ASSERT_EQ(pool.Submit(&b), 0);
    MPFailNextPostsForTesting(1);  // the queued jobs are held at the gate: only this post fails
    EXPECT_EQ(pool.Submit(&c), -108);
    EXPECT_EQ(pool.Submit(&d), -108);  // the rest of the cycle is refused
    EXPECT_EQ(c.GetState(), kJobCancelled);
    EXPECT_EQ(d.GetState(), kJobCancelled);
    gate.Open();
    const auto start = Clock::now();
    EXPECT_EQ(pool.WaitForJobs(4, nullptr), -108);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(a.runs + b.runs, 2);  // the queued jobs finished before the wait returned
    EXPECT_EQ(c.runs + d.runs, 0);

    // The next cycle starts clean.
    CountingJob e;
    pool.LockProcessing();
    EXPECT_EQ(pool.Submit(&e), 0);
    EXPECT_EQ(pool.WaitForJobs(1, nullptr), 0);
    EXPECT_EQ(e.runs, 1);
}

// A cycle posted whole queues, refuses and runs exactly the jobs that
// posting them one after another does, in the same order (the waiting thread
// runs them all here, newest first, as every worker is busy), with the same
// answers; a post that fails part-way fails the cycle cleanly.
TEST_F(PoolTest, ACyclePostedWholeActsAsItsJobsPostedInTurn) {
    struct Case {
        int32_t count, failAfter, nullAt;  // -1: no failing post, no null job
    };
    // (Each cycle queues two jobs or more: a cycle of one is left to a worker.)
    const Case cases[] = {{6, -1, -1}, {6, 0, -1}, {6, 3, -1}, {6, 5, -1},  {6, -1, 0},  {6, -1, 2},  {6, -1, 5},
                          {6, 4, 2},   {6, 2, 3},  {70, -1, -1}, {70, 66, -1}, {70, 63, -1}, {70, -1, 64}};
    struct Outcome {
        std::vector<int32_t> answers, states, runs;
        std::vector<int> order;
        int16_t wait = 0;
        int32_t pendingAfter = 0;
    };
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    for (const Case& c : cases) {
        Outcome outcomes[2];
        for (int whole = 0; whole < 2; ++whole) {
            BusyWorkers busy(pool);
            ASSERT_TRUE(busy.AllBusy());
            Outcome& out = outcomes[whole];
            std::vector<std::unique_ptr<Job>> jobs;
            std::vector<Job*> posted;
            for (int32_t i = 0; i < c.count; ++i) {
                jobs.push_back(MakeJob([&out, i] { out.order.push_back(i); }));
                posted.push_back(i == c.nullAt ? nullptr : jobs.back().get());
            }
            // (No processing lock: the busy cycle holds it.)
            if (c.failAfter >= 0) MPFailNextPostsForTesting(1, c.failAfter);
            if (whole) {
                out.answers.push_back(pool.SubmitEach(c.count, [&posted](int32_t i) { return posted[size_t(i)]; }));
            } else {
                int32_t last = 0;
                for (Job* job : posted) last = pool.Submit(job);
                out.answers.push_back(last);
            }
            MPFailNextPostsForTesting(0);
            out.wait = pool.WaitForJobs(c.count, nullptr);
            for (auto& job : jobs) {
                out.states.push_back(job->GetState());
                out.runs.push_back(int32_t(job->GetOwner() != nullptr));
            }
            out.pendingAfter = pool.GetPendingCount() - (pool.GetWorkerCount() + 1);
        }
        const std::string label = "count " + std::to_string(c.count) + ", failing post after " +
                                  std::to_string(c.failAfter) + ", null job " + std::to_string(c.nullAt);
        EXPECT_EQ(outcomes[1].answers, outcomes[0].answers) << label;
        EXPECT_EQ(outcomes[1].states, outcomes[0].states) << label;
        EXPECT_EQ(outcomes[1].runs, outcomes[0].runs) << label;
        EXPECT_EQ(outcomes[1].order, outcomes[0].order) << label;
        EXPECT_EQ(outcomes[1].wait, outcomes[0].wait) << label;
        EXPECT_EQ(outcomes[1].pendingAfter, 0) << label;
        EXPECT_EQ(outcomes[0].pendingAfter, 0) << label;
        // What posting one at a time gives, spelt out.
        const int32_t firstBad = std::min(c.failAfter < 0 ? c.count : c.failAfter, c.nullAt < 0 ? c.count : c.nullAt);
        EXPECT_EQ(int32_t(outcomes[0].order.size()), firstBad) << label;
        const int32_t expectedAnswer = firstBad == c.count ? 0 : (firstBad == c.nullAt ? kNilPointerErr : -108);
        EXPECT_EQ(outcomes[0].answers[0], expectedAnswer) << label;
        EXPECT_EQ(outcomes[0].wait, int16_t(expectedAnswer)) << label;
        for (int32_t i = 0; i < c.count; ++i) {
            if (i == c.nullAt) continue;
            EXPECT_EQ(outcomes[1].states[size_t(i)], i < firstBad ? kJobDone : kJobCancelled) << label << ", job " << i;
        }
    }
}

// A whole cycle posted by a job that the waiting thread runs runs at once,
// as its jobs posted in turn do.
TEST_F(PoolTest, ACyclePostedWholeInsideTheWaitersJobRunsAtOnce) {
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    BusyWorkers busy(pool);
    ASSERT_TRUE(busy.AllBusy());
    std::vector<CountingJob> inner(4);
    int32_t submitted = -1;
    int16_t innerAnswer = -1;
    auto outer = MakeJob([&] {
        EXPECT_TRUE(pool.LockProcessing());
        Job* jobs[] = {&inner[0], &inner[1], nullptr, &inner[2], &inner[3]};
        submitted = pool.SubmitAll(jobs, 5);
        innerAnswer = pool.WaitForJobs(5, nullptr);
    });
    auto other = MakeJob([] {});
    Job* outerJobs[] = {other.get(), outer.get()};
    ASSERT_EQ(pool.SubmitAll(outerJobs, 2), 0);
    EXPECT_EQ(pool.WaitForJobs(2, nullptr), 0);
    EXPECT_EQ(submitted, 0);  // the last job ran; the null one failed the inner cycle only
    EXPECT_EQ(innerAnswer, int16_t(kNilPointerErr));
    for (auto& job : inner) EXPECT_EQ(job.runs, 1);
}

// A whole cycle in one call: every job runs once; a failed cycle throws its
// code before any job's error, else the first job (in job order) with an
// error throws it; the processing lock is free again afterwards either way.
TEST_F(PoolTest, OneCallRunsAWholeCycleAndThrowsItsFirstError) {
    struct Case {
        int32_t count, failAfter;    // failAfter -1: every post goes through
        std::vector<int32_t> errors;  // job i throws errors[i] (0: nothing)
        int32_t thrown;               // what the throwing form throws (0: nothing)
    };
    const Case cases[] = {{5, -1, {0, 0, 0, 0, 0}, 0},      {5, -1, {0, 0, 7, 0, 9}, 7},
                          {5, -1, {0, 0, 0, 0, 9}, 9},      {5, -1, {kMPCancel, 0, 0, 0, 0}, 0},
                          {5, 2, {0, 0, 0, 0, 0}, -108},    {5, 2, {7, 0, 0, 0, 0}, -108},
                          {70, -1, std::vector<int32_t>(70, 0), 0}};
    MultiProcessor pool;
    ASSERT_TRUE(pool.Start());
    for (const Case& c : cases) {
        for (int form = 0; form < 3; ++form) {  // RunCycle, RunCycleOrThrow, RunCycleOrThrowJobError
            const std::string label = "count " + std::to_string(c.count) + ", failing post after " +
                                      std::to_string(c.failAfter) + ", form " + std::to_string(form);
            std::vector<std::atomic<int>> runs(size_t(c.count));
            std::vector<std::unique_ptr<Job>> jobs;
            for (int32_t i = 0; i < c.count; ++i) {
                const int32_t error = c.errors[size_t(i)];
                std::atomic<int>* ran = &runs[size_t(i)];
                jobs.push_back(MakeJob([error, ran] {
                    ++*ran;
                    if (error != 0) throw error;
                }));
            }
            auto jobAt = [&jobs](int32_t i) { return jobs[size_t(i)].get(); };
            if (c.failAfter >= 0) MPFailNextPostsForTesting(1, c.failAfter);
            int32_t thrown = 0;
            int16_t answer = 0;
            try {
                if (form == 0) answer = pool.RunCycle(c.count, jobAt, nullptr);
                if (form == 1) pool.RunCycleOrThrow(c.count, jobAt, nullptr);
                if (form == 2) pool.RunCycleOrThrowJobError(c.count, jobAt, nullptr);
            } catch (int32_t code) {
                thrown = code;
            }
            MPFailNextPostsForTesting(0);
            const bool failed = c.failAfter >= 0;
            EXPECT_EQ(answer, form == 0 && failed ? -108 : 0) << label;
            EXPECT_EQ(thrown, form == 0 ? 0 : form == 1 ? (failed ? -108 : 0) : c.thrown) << label;
            for (int32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(runs[size_t(i)].load(), failed && i >= c.failAfter ? 0 : 1) << label << ", job " << i;
            EXPECT_FALSE(pool.HasPendingJobs()) << label;
            bool lockFree = false;
            std::thread([&] {
                lockFree = gMPPoolLock.LockWaitMilliSec(0);
                if (lockFree) gMPPoolLock.Unlock();
            }).join();
            EXPECT_TRUE(lockFree) << label;
        }
    }
}

TEST_F(PoolTest, UnstartedPoolRefusesJobsAndSaysSo) {
    MultiProcessor pool;
    CountingJob job;
    EXPECT_EQ(pool.Submit(&job), kMPNoQueues);
    EXPECT_EQ(pool.WaitForJobs(1, nullptr), kMPNoQueues);
    EXPECT_EQ(job.runs, 0);
    EXPECT_FALSE(pool.HasPendingJobs());
}

TEST_F(PoolTest, FailedStartIsKeptAndLeavesNoThreads) {
    const int baseline = CountWorkerThreads();
    MultiProcessor pool;
    MPFailNextPostsForTesting(1);  // the first worker's handshake cannot be posted
    EXPECT_FALSE(pool.Start());
    EXPECT_EQ(pool.GetStartError(), -108);
    EXPECT_FALSE(pool.IsStarted());
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_EQ(WaitForWorkerThreads(baseline), baseline);
    EXPECT_FALSE(pool.Start());  // the start error stays
    CountingJob job;
    EXPECT_EQ(pool.Submit(&job), kMPNoQueues);
    EXPECT_EQ(pool.WaitForJobs(1, nullptr), -108);
    EXPECT_EQ(job.runs, 0);
}

TEST_F(PoolTest, StopCancelsQueuedJobsAndJoinsWorkers) {
    auto pool = std::make_unique<MultiProcessor>();
    ASSERT_TRUE(pool->Start());
    const int workers = pool->GetWorkerCount();
    Gate gate;
    std::atomic<int> started{0};
    std::vector<std::unique_ptr<GatedJob>> busy;
    for (int i = 0; i < workers; ++i) busy.push_back(std::make_unique<GatedJob>(gate, &started));
    CountingJob waiting;
    std::vector<CountingJob> inBlock(3);
    for (auto& job : busy) pool->Submit(job.get());
    while (started < workers) std::this_thread::sleep_for(1ms);
    pool->Submit(&waiting);  // every worker is busy: it stays in the inbox
    // Another thread's cycle posted whole, and not waited for: its jobs stay
    // unclaimed in its block.
    std::thread([&] { pool->SubmitEach(3, [&inBlock](int32_t i) { return &inBlock[size_t(i)]; }); }).join();

    std::thread stopper([&] { pool->Stop(); });
    const auto allCancelled = [&] {
        return waiting.GetState() == kJobCancelled &&
               std::all_of(inBlock.begin(), inBlock.end(), [](const CountingJob& j) { return j.GetState() == kJobCancelled; });
    };
    for (auto end = Clock::now() + 2s; !allCancelled() && Clock::now() < end;) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(waiting.GetState(), kJobCancelled);
    for (const auto& job : inBlock) EXPECT_EQ(job.GetState(), kJobCancelled);
    gate.Open();  // the running jobs finish; Stop joins their workers
    stopper.join();
    EXPECT_FALSE(pool->IsStarted());
    EXPECT_EQ(waiting.runs, 0);
    for (const auto& job : inBlock) EXPECT_EQ(job.runs, 0);
    for (auto& job : busy) EXPECT_EQ(job->GetState(), kJobDone);
    pool.reset();
}

TEST(MultiProcessClock, StopwatchAndProcessTimer) {
    int32_t elapsed = -1;
    Stopwatch watch(&elapsed);
    EXPECT_FALSE(watch.IntervalElapsed(10000));
    EXPECT_GE(elapsed, 0);
    std::this_thread::sleep_for(15ms);
    EXPECT_TRUE(watch.IntervalElapsed(5));
    EXPECT_GE(elapsed, 15);
    EXPECT_FALSE(watch.IntervalElapsed(5));  // the lap restarted

    const std::string longLabel(300, 'x');
    ProcessTimer timer(longLabel.c_str());
    EXPECT_EQ(std::string(timer.GetLabel()), std::string(255, 'x'));
}
}  // namespace MultiProcessorTests

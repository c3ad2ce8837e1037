/*
 * Tests scoped locks, mutexes, events and threads against real threads and a steady clock. Because
 * the mutexes are recursive, a probe from the thread that owns one would succeed, so ownership is
 * checked by trying the lock from a short-lived second thread. Helper threads report back through
 * promises or are joined before their results are read, which keeps the order of steps fixed.
 * Lower time limits show that a wait really blocked, while upper limits are generous so that a
 * busy machine does not fail the test. Waits inside helper threads have a time limit, so a broken
 * signal ends in a failed check rather than a hang.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/OglSync.h"
#include "common/XSync.h"

using namespace KIV7_AVX;
using Clock = std::chrono::steady_clock;

namespace XSyncTests {
namespace {

// The cast drops fractions, so 99.7 ms reads as 99. This is why tests that wait 100 ms expect at
// least 99.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Locks `object` on a new thread with the given time, unlocks it again when
// obtained, and reports whether it was obtained.
template <class Lockable>
bool LockOnOtherThread(Lockable& object, long milliseconds) {
    bool obtained = false;
    // The unlock has to happen on this same thread, since only the owner can release the mutex.
    // The join comes before the return, so `obtained` is read after the thread has finished
    // writing it.
    std::thread([&] {
        obtained = object.LockWaitMilliSec(milliseconds);
        if (obtained) object.Unlock();
    }).join();
    return obtained;
}

// Holds a mutex (locked `times` times) on its own thread until Release().
template <class Mutex>
class HeldElsewhere {
public:
    // Returns only once the new thread holds the mutex, so a caller can test against a held mutex
    // straight away. The mutex is captured by reference and must outlive this object.
    explicit HeldElsewhere(Mutex& mutex, int times = 1) {
        std::promise<void> ready;
        auto readyFuture = ready.get_future();
        auto releaseFuture = fRelease.get_future();
        // The lambda owns its end of both channels through moves. It must be mutable because
        // set_value changes the captured promise.
        fThread = std::thread([&mutex, times, ready = std::move(ready), releaseFuture = std::move(releaseFuture)]() mutable {
            for (int i = 0; i < times; ++i) mutex.Lock(true);
            ready.set_value();
            releaseFuture.wait();
            // A recursive mutex comes free only after as many unlocks as locks, and they must come
            // from this thread.
            for (int i = 0; i < times; ++i) mutex.Unlock();
        });
        readyFuture.wait();
    }
    ~HeldElsewhere() { Release(); }
    void Release() {
        // After the first call the thread is joined and no longer joinable, so the destructor may
        // follow an explicit Release(). Without this check a second set_value on the promise would
        // throw.
        if (!fThread.joinable()) return;
        fRelease.set_value();
        fThread.join();
    }

private:
    std::promise<void> fRelease;
    std::thread fThread;
};

// Counts Unlock calls, so a test can see what a scoped lock released.
class CountingMutex : public XSyncMutex {
public:
    // The override is virtual, so unlocks made through an XSyncMutex reference are counted too,
    // including those of HeldElsewhere and LockOnOtherThread. Tests therefore read the count
    // before such a helper unlocks.
    void Unlock() override {
        ++fUnlocks;
        XSyncMutex::Unlock();
    }
    int fUnlocks = 0;
};

// Records the times that reach LockWaitMilliSec through the virtual slot.
template <class Base>
class RecordingObject : public Base {
public:
    bool LockWaitMilliSec(long milliseconds) override {
        // Recorded before the base call, so a wait that fails still leaves its time in the list.
        fTimes.push_back(milliseconds);
        return Base::LockWaitMilliSec(milliseconds);
    }
    std::vector<long> fTimes;
};

// Waits until the predicate holds, for at most two seconds.
bool Eventually(const std::function<bool()>& predicate) {
    const auto until = Clock::now() + std::chrono::seconds(2);
    // The predicate is tested before the deadline, so a condition that already holds returns true
    // without sleeping, and one that comes true during the last sleep still counts.
    while (!predicate()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- StLock

TEST(StLock, TimesOutOnMutexHeldByAnotherThreadAndReleasesNothing) {
    CountingMutex mutex;
    HeldElsewhere<XSyncMutex> holder(mutex);
    const auto start = Clock::now();
    {
        StLock lock(mutex, 100);
        EXPECT_FALSE(lock.IsLocked());
    }
    const long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 99);
    EXPECT_LT(elapsed, 2000);
    // Must be read before holder.Release(), whose own unlock goes through the same counter and
    // would make it 1.
    EXPECT_EQ(mutex.fUnlocks, 0);
    EXPECT_FALSE(LockOnOtherThread(mutex, 0)) << "the holder must still own the mutex";
    holder.Release();
    // Release() joins the holder's thread, so the mutex is already free here and a zero wait is
    // enough.
    StLock lock(mutex, 0);
    EXPECT_TRUE(lock.IsLocked());
}

TEST(StLock, ZeroTimeObtainsFreeMutexAtOnceAndUnlocksAtScopeEnd) {
    CountingMutex mutex;
    const auto start = Clock::now();
    {
        StLock lock(mutex, 0);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_FALSE(LockOnOtherThread(mutex, 0));
    }
    EXPECT_LT(ElapsedMs(start), 1000);
    // The failed probe inside the scope unlocked nothing, so the one unlock is the scoped lock's.
    // The probe below would raise the count to 2.
    EXPECT_EQ(mutex.fUnlocks, 1);
    EXPECT_TRUE(LockOnOtherThread(mutex, 0));
}

TEST(StLock, OverAnEventWaitsForItWithTimeOut) {
    XSyncEvent event;  // auto-reset
    {
        StLock lock(event, 50);
        EXPECT_FALSE(lock.IsLocked());
    }
    event.SetEvent();
    {
        StLock lock(event, 0);
        EXPECT_TRUE(lock.IsLocked());
    }
    // Also shows that leaving the scope above did not signal the event again.
    StLock again(event, 0);
    EXPECT_FALSE(again.IsLocked()) << "the successful wait reset the auto-reset event";
}

TEST(StLock, ObjectWithoutHandleIsNeverLocked) {
    XSyncObj plain;
    StLock lock(plain, 0);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(plain.HasHandle());
    EXPECT_FALSE(plain.Lock(true));
}

// ---------------------------------------------------------------- XSyncMutex

TEST(XSyncMutex, RecursiveLockNeedsAsManyUnlocksBeforeAnotherThreadGetsIt) {
    XSyncMutex mutex;
    ASSERT_TRUE(mutex.HasHandle());
    EXPECT_TRUE(mutex.Lock(true));
    EXPECT_TRUE(mutex.LockWaitMilliSec(0));
    EXPECT_FALSE(LockOnOtherThread(mutex, 0));
    mutex.Unlock();
    EXPECT_FALSE(LockOnOtherThread(mutex, 20));
    mutex.Unlock();
    EXPECT_TRUE(LockOnOtherThread(mutex, 0));
}

TEST(XSyncMutex, UnlockByThreadThatDoesNotOwnItChangesNothing) {
    XSyncMutex mutex;
    HeldElsewhere<XSyncMutex> holder(mutex);
    // The holder locked once, so if a foreign unlock counted, the first of these two would already
    // free the mutex.
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(mutex.LockWaitMilliSec(0));
    EXPECT_FALSE(LockOnOtherThread(mutex, 0));
    holder.Release();
    EXPECT_TRUE(LockOnOtherThread(mutex, 0));
}

TEST(XSyncMutex, WaitsOnHeldMutexLastAboutTheGivenTime) {
    // A negative time tries once, like 0.
    struct Case {
        long milliseconds;
        long minMs, maxMs;
    };
    XSyncMutex mutex;
    HeldElsewhere<XSyncMutex> holder(mutex);
    for (const Case& c : {Case{0, 0, 50}, Case{-5, 0, 50}, Case{100, 99, 2000}}) {
        const auto start = Clock::now();
        EXPECT_FALSE(mutex.LockWaitMilliSec(c.milliseconds)) << c.milliseconds;
        const long elapsed = ElapsedMs(start);
        EXPECT_GE(elapsed, c.minMs) << c.milliseconds;
        EXPECT_LT(elapsed, c.maxMs) << c.milliseconds;
    }
}

TEST(XSyncMutex, OwnerThatEndedWhileHoldingLeavesItToTheNextLocker) {
    for (long wait : {0L, 100L, kWaitForever}) {
        // With two locks the dead owner leaves a recursion count of 2. If the new owner inherited
        // it, the two locks below would make 4 and the two unlocks would leave 2, so the last
        // probe would fail.
        for (int times : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "wait " << wait << ", locked " << times << "x");
            XSyncMutex mutex;
            std::thread([&] {
                for (int i = 0; i < times; ++i) EXPECT_TRUE(mutex.Lock(true));
            }).join();
            const auto start = Clock::now();
            EXPECT_TRUE(mutex.LockWaitMilliSec(wait));
            EXPECT_LT(ElapsedMs(start), 1000);
            // This thread owns it now, once, whatever the dead owner's count was.
            EXPECT_FALSE(LockOnOtherThread(mutex, 0));
            EXPECT_TRUE(mutex.LockWaitMilliSec(0));
            mutex.Unlock();
            EXPECT_FALSE(LockOnOtherThread(mutex, 0));
            mutex.Unlock();
            EXPECT_TRUE(LockOnOtherThread(mutex, 0));
        }
    }
}

TEST(XSyncMutex, LongestWaitIsAFiniteWaitThatSucceedsWhenReleased) {
    // A deadline computed with overflow would lie in the past and fail at once.
    XSyncMutex mutex;
    HeldElsewhere<XSyncMutex> holder(mutex);
    // The clock starts before the releaser does, so that the wait below
    // lasts at least the releaser's sleep however late this thread resumes.
    const auto start = Clock::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.Release();
    });
    EXPECT_TRUE(mutex.LockWaitMilliSec(kWaitForever));
    // The releaser sleeps 50 ms; the limit of 40 leaves some slack while still proving that the
    // wait blocked.
    EXPECT_GE(ElapsedMs(start), 40);
    mutex.Unlock();
    // The wait can succeed while Release() is still joining its thread. Joining here lets it
    // finish before the holder's destructor calls Release() again.
    releaser.join();
}

TEST(XSyncMutex, LockGoesThroughTheVirtualWaitWithLongestOrNoWait) {
    RecordingObject<XSyncMutex> mutex;
    EXPECT_TRUE(mutex.Lock(true));
    // Succeeds with no wait because this thread already owns the mutex, hence the two unlocks
    // below.
    EXPECT_TRUE(mutex.Lock(false));
    mutex.Unlock();
    mutex.Unlock();
    RecordingObject<XSyncObj> plain;
    EXPECT_FALSE(plain.Lock(true));
    EXPECT_FALSE(plain.Lock(false));
    const std::vector<long> expected{kWaitForever, 0};
    EXPECT_EQ(mutex.fTimes, expected);
    EXPECT_EQ(plain.fTimes, expected);
}

// ---------------------------------------------------------------- XSyncEvent

TEST(XSyncEvent, StartsNotSignalledAndWaitTimesOut) {
    XSyncEvent event;
    ASSERT_TRUE(event.HasHandle());
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitForEvent(0));
    const auto start = Clock::now();
    EXPECT_FALSE(event.WaitForEvent(100));
    EXPECT_GE(ElapsedMs(start), 99);
}

TEST(XSyncEvent, AutoResetSucceedsOnceThenResetsWhileFlagStaysSet) {
    XSyncEvent event(true);
    event.SetEvent();
    EXPECT_TRUE(event.WaitForEvent(0));
    EXPECT_FALSE(event.WaitForEvent(0));
    // The flag and the waitable signal are separate: a successful wait uses up the signal but
    // leaves the flag true.
    EXPECT_TRUE(event.IsSet());
}

TEST(XSyncEvent, ManualResetStaysSignalledUntilReset) {
    XSyncEvent event(false);
    event.SetEvent();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(event.WaitForEvent(0)) << i;
    event.ResetEvent();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitForEvent(0));
    // WaitForEvent would fail on the cleared flag alone; this wait looks only at the signal, so it
    // shows that ResetEvent cleared that as well.
    EXPECT_FALSE(event.LockWaitMilliSec(0));
}

TEST(XSyncEvent, SignalledWhileFlagFalseSatisfiesLockButNotWaitForEvent) {
    XSyncEvent manual(false);
    manual.SignalHandleOnly();
    EXPECT_TRUE(manual.LockWaitMilliSec(0));
    EXPECT_FALSE(manual.WaitForEvent(0));
    EXPECT_FALSE(manual.IsSet());

    // On an auto-reset event the failed WaitForEvent still used up the signal.
    XSyncEvent automatic(true);
    automatic.SignalHandleOnly();
    EXPECT_FALSE(automatic.WaitForEvent(0));
    // LockWaitMilliSec ignores the flag, so its failure here means that the signal itself is gone.
    EXPECT_FALSE(automatic.LockWaitMilliSec(0));
}

TEST(XSyncEvent, AutoResetReleasesOneWaiterPerSetManualResetReleasesAll) {
    for (bool autoReset : {true, false}) {
        SCOPED_TRACE(autoReset ? "auto-reset" : "manual-reset");
        XSyncEvent event(autoReset);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                if (event.WaitForEvent(5000)) ++woken;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let both wait
        event.SetEvent();
        if (autoReset) {
            EXPECT_TRUE(Eventually([&] { return woken.load() == 1; }));
            // Gives a wrongly released second waiter time to show up before the count is checked
            // again.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(woken.load(), 1) << "one SetEvent released two waiters";
            // The second waiter needs its own signal; otherwise it would time out after 5000 ms
            // and the final count would stay at 1.
            event.SetEvent();
        }
        for (auto& t : waiters) t.join();
        EXPECT_EQ(woken.load(), 2);
    }
}

TEST(XSyncEvent, LongestWaitWakesWhenSetFromAnotherThread) {
    XSyncEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.SetEvent();
    });
    EXPECT_TRUE(event.WaitForEvent(kWaitForever));
    setter.join();
}

// ---------------------------------------------------------------- XSyncThread

namespace {

// A thread whose body records what it sees, then blocks on a gate until the test opens it, so the
// test can inspect the running state for as long as it needs. The outcome picks how the body ends:
// true, false, or one of two exception types. The recorded fields are atomic because the body
// writes them while the test thread reads.
class GatedThread : public XSyncThread {
public:
    enum class Outcome { kTrue, kFalse, kThrowInt, kThrowStd };
    explicit GatedThread(Outcome outcome = Outcome::kTrue) : fOutcome(outcome) {}
    bool Process() override {
        ++fEntries;
        fSawOwnId = IsThread() && IsRunning();
        fBodyThreadId = GetThreadID();
        fGate.WaitForEvent(5000);
        switch (fOutcome) {
            case Outcome::kTrue: return true;
            case Outcome::kFalse: return false;
            case Outcome::kThrowInt: throw 42;
            case Outcome::kThrowStd: throw std::runtime_error("body failed");
        }
        return true;
    }
    Outcome fOutcome;
    // Manual-reset, so once opened the gate stays open and a later run of the same object passes
    // straight through.
    XSyncEvent fGate{false};
    std::atomic<int> fEntries{0};
    std::atomic<bool> fSawOwnId{false};
    std::atomic<void*> fBodyThreadId{nullptr};
};

}  // namespace

TEST(XSyncThread, StartThreadTwiceWhileBodyRunsStartsOneThread) {
    GatedThread thread;
    EXPECT_FALSE(thread.IsRunning());
    thread.StartThread();
    // Holds as soon as StartThread returns, whether or not the body has been entered yet. IsThread
    // is false because the caller is not the object's own thread.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsThread());
    thread.StartThread();
    // The body is now held at the gate, so the second StartThread above came while the first run
    // was unfinished. Opening the gate earlier could let that run end and make a second start
    // legitimate.
    ASSERT_TRUE(Eventually([&] { return thread.fEntries.load() == 1; }));
    thread.fGate.SetEvent();
    ASSERT_TRUE(Eventually([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.fEntries.load(), 1);
    EXPECT_TRUE(thread.fSawOwnId.load());
    EXPECT_NE(thread.fBodyThreadId.load(), XSyncThread::GetThreadID());

    // Once the body has ended, StartThread starts a new thread.
    thread.StartThread();
    ASSERT_TRUE(Eventually([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.fEntries.load(), 2);
}

TEST(XSyncThread, InternalProcessReportsTheBodyAndSwallowsExceptions) {
    using O = GatedThread::Outcome;
    struct Case {
        O outcome;
        bool expected;
    };
    for (const Case& c : {Case{O::kTrue, true}, Case{O::kFalse, false}, Case{O::kThrowInt, false},
                          Case{O::kThrowStd, false}}) {
        SCOPED_TRACE(int(c.outcome));
        GatedThread direct(c.outcome);
        // InternalProcess runs the body on the calling thread, so the gate must be open beforehand
        // or the call would sit out the 5000 ms gate wait.
        direct.fGate.SetEvent();
        EXPECT_EQ(direct.InternalProcess(), c.expected);
        EXPECT_FALSE(direct.IsRunning());

        // On its own thread a throwing body ends the thread quietly.
        GatedThread started(c.outcome);
        started.StartThread();
        started.fGate.SetEvent();
        EXPECT_TRUE(Eventually([&] { return !started.IsRunning(); }));
        EXPECT_EQ(started.fEntries.load(), 1);
    }
}

TEST(XSyncThread, ThreadIdIsTheOperatingSystemIdAndObjectHasNoHandle) {
    EXPECT_EQ(XSyncThread::GetThreadID(), reinterpret_cast<void*>(uintptr_t(gettid())));
    void* other = nullptr;
    std::thread([&] { other = XSyncThread::GetThreadID(); }).join();
    // The calling thread is still alive, so the system cannot have given its id to the other
    // thread.
    EXPECT_NE(other, XSyncThread::GetThreadID());
    EXPECT_NE(other, nullptr);

    GatedThread thread;
    XSyncThread::SetThreadName("QVN_MPTask", 0);
    EXPECT_FALSE(thread.HasHandle());
    EXPECT_FALSE(thread.Lock(false));
    EXPECT_FALSE(thread.LockWaitMilliSec(0));
}

// ---------------------------------------------------------------- GL-side mutex

TEST(XSyncGlSide, SyncMutexIsRecursiveAndTimesOut) {
    OGL_KIV7_AVX::SyncMutex mutex;
    EXPECT_TRUE(mutex.Lock(true));
    EXPECT_TRUE(mutex.LockWaitMilliSec(0));
    const auto start = Clock::now();
    EXPECT_FALSE(LockOnOtherThread(mutex, 100));
    EXPECT_GE(ElapsedMs(start), 99);
    mutex.Unlock();
    EXPECT_FALSE(LockOnOtherThread(mutex, 0));
    mutex.Unlock();
    EXPECT_TRUE(LockOnOtherThread(mutex, 0));
    std::thread([&] { mutex.Lock(true); }).join();  // the owner ends holding it
    // A lock without waiting takes over from the ended owner, as with XSyncMutex.
    EXPECT_TRUE(mutex.Lock(false));
    mutex.Unlock();
}
}  // namespace XSyncTests

// Synchronisation objects of the common library: mutex, event, thread base and
// a scoped lock.  Waiting times are signed 32-bit millisecond counts; 0 tries
// once, and callers that want to wait without limit pass kWaitForever
// (2147483647 ms, about 24.8 days, passed to the wait unchanged: it is a long
// finite wait, never an endless one).  A negative time tries once, like 0.
//
// On this platform the mutex is a recursive, robust pthread mutex: a mutex
// whose owner thread ended while holding it is obtained by the next locker.
// Events are a mutex and condition variable; every timed wait runs on the
// monotonic clock, so changes of the wall clock do not stretch or cut it.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/KIV7_AVX.h"

namespace KIV7_AVX {

constexpr long kWaitForever = 2147483647L;

struct XSyncHandle;  // the operating-system object behind an XSyncObj

class KIV7_AVX_API XSyncObj {
public:
    XSyncObj();
    virtual ~XSyncObj();
    XSyncObj(const XSyncObj&) = delete;
    XSyncObj& operator=(const XSyncObj&) = delete;

    // true: LockWaitMilliSec(kWaitForever); false: LockWaitMilliSec(0).
    virtual bool Lock(bool wait);
    // Waits on the handle for at most the given time; false without a handle,
    // on time-out and on failure.
    virtual bool LockWaitMilliSec(long milliseconds);
    virtual void Unlock();

    bool HasHandle() const { return fHandle != nullptr; }

protected:
    XSyncHandle* fHandle = nullptr;
};

// Recursive mutex with timed locking; a mutex whose owner ended while holding
// it is obtained by the next locker.
class KIV7_AVX_API XSyncMutex : public XSyncObj {
public:
    XSyncMutex();
    ~XSyncMutex() override;
    bool Lock(bool wait) override;
    bool LockWaitMilliSec(long milliseconds) override;
    void Unlock() override;
};

// Auto-reset (default) or manual-reset event, initially not signalled.
class KIV7_AVX_API XSyncEvent : public XSyncObj {
public:
    explicit XSyncEvent(bool autoReset = true);
    ~XSyncEvent() override;
    void SetEvent();
    void ResetEvent();
    // True only when the wait succeeds and the set flag is true.
    bool WaitForEvent(long milliseconds);
    bool IsSet() const { return fSet; }

    // Signals the event without touching the set flag, as another user of the
    // raw system object could.  Only tests use it.
    void SignalHandleOnly();

private:
    // Written before the event is signalled, read after a successful wait.
    std::atomic<bool> fSet{false};
};

// Base of threads: StartThread runs Process() on a new, detached thread.  The
// object tracks its thread by the operating-system thread id alone (0 while no
// thread runs) and keeps no handle, so Lock and LockWaitMilliSec on a thread
// object return false.  The destructor neither stops nor waits for the thread.
class KIV7_AVX_API XSyncThread : public XSyncObj {
public:
    XSyncThread();
    ~XSyncThread() override;

    // Starts a thread unless one runs (id not 0).  When it returns, the id of
    // the new thread is stored (or already back to 0 if its body has ended).
    void StartThread();
    // Runs Process(); an exception leaving it makes the result false.  Clears
    // the thread id before returning.
    bool InternalProcess();
    virtual bool Process() = 0;

    // Accepted for the callers' sake; has no effect.
    static void SetThreadName(const char* name, unsigned long threadId);
    // The calling thread's operating-system id, widened to a pointer.
    static void* GetThreadID();
    bool IsThread() const;
    bool IsRunning() const;

protected:
    std::atomic<uint64_t> fThreadId{0};
};

// Scoped lock: locks with the given time-out, unlocks at the end of the scope
// only when the lock was obtained.
class KIV7_AVX_API StLock {
public:
    StLock(XSyncObj& object, long milliseconds);
    ~StLock();
    StLock(const StLock&) = delete;
    StLock& operator=(const StLock&) = delete;
    bool IsLocked() const { return fLocked; }

private:
    XSyncObj& fObject;
    bool fLocked;
};

}  // namespace KIV7_AVX

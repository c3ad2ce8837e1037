// Synchronisation objects of the common library: mutex, event, thread base and
// a scoped lock.  Waiting times are signed 32-bit millisecond counts; 0 tries
// once, and callers that want to wait without limit pass kWaitForever
// (2147483647 ms, passed to the wait unchanged).
#pragma once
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

    // Signals or resets the event without touching the set flag (the raw
    // system handle; only tests use it).
    void SignalHandleOnly();

private:
    volatile bool fSet = false;
};

// Base of threads: StartThread runs Process() on a new thread.
class KIV7_AVX_API XSyncThread : public XSyncObj {
public:
    XSyncThread();
    ~XSyncThread() override;

    void StartThread();
    bool InternalProcess();
    virtual bool Process() = 0;

    static void SetThreadName(const char* name, unsigned long threadId);
    static void* GetThreadID();
    bool IsThread() const;
    bool IsRunning() const;

protected:
    volatile uint64_t fThreadId = 0;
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

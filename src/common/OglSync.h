// The GL-side synchronisation family.  It mirrors the KIV7_AVX objects of
// XSync.h on the same primitives, with one difference: SyncEvent keeps no set
// flag, its set and reset report the result of the system call and its wait
// is true whenever the wait succeeds.  Of this family only SyncMutex is
// exported from the common library.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/KIV7_AVX.h"

namespace KIV7_AVX {
struct XSyncHandle;
}

namespace OGL_KIV7_AVX {

class SyncObj {
public:
    SyncObj();
    virtual ~SyncObj();
    SyncObj(const SyncObj&) = delete;
    SyncObj& operator=(const SyncObj&) = delete;

    virtual bool Lock(bool wait);
    virtual bool LockWaitMilliSec(long milliseconds);
    virtual void Unlock();

protected:
    KIV7_AVX::XSyncHandle* fHandle = nullptr;
};

// Exported whole: its members and its type information (vtable and typeinfo),
// so that code outside the library can check and cast its type.
class KIV7_AVX_API SyncMutex : public SyncObj {
public:
    SyncMutex();
    ~SyncMutex() override;
    bool Lock(bool wait) override;
    bool LockWaitMilliSec(long milliseconds) override;
    void Unlock() override;
};

class SyncEvent : public SyncObj {
public:
    explicit SyncEvent(bool autoReset = true);
    ~SyncEvent() override;
    bool SetEvent();
    bool ResetEvent();
    bool WaitForEvent(long milliseconds);
};

class SyncThread : public SyncObj {
public:
    SyncThread();
    ~SyncThread() override;

    void StartThread();
    bool InternalProcess();
    virtual bool Process() = 0;

    static void SetThreadName(const char* name, unsigned long threadId);
    static void* GetThreadID();
    bool IsThread() const;
    bool IsRunning() const;

protected:
    std::atomic<uint64_t> fThreadId{0};
};

}  // namespace OGL_KIV7_AVX

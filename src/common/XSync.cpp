// Mutexes, events and threads of the common library on pthreads.  Both
// families (KIV7_AVX and the GL-side OGL_KIV7_AVX) are thin layers over the
// handle primitives at the top of this file.
#include "common/XSync.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "common/OglSync.h"

namespace KIV7_AVX {

// The operating-system object behind a synchronisation object: a mutex, or an
// event made of a guard mutex, a condition variable and its signalled state.
struct XSyncHandle {
    enum class Kind : uint8_t { kMutex, kEvent };
    Kind kind = Kind::kMutex;
    bool manualReset = false;
    bool signalled = false;  // events only, guarded by mutex
    pthread_mutex_t mutex;
    pthread_cond_t cond;  // events only
    // Mutexes only: the thread that holds it and how many levels it holds.
    // `levels` is read and written only by the holder.
    std::atomic<uint64_t> owner{0};
    uint32_t levels = 0;
};

namespace {

// ThreadSanitizer follows pthread_mutex_timedlock but not
// pthread_mutex_clocklock; under it a timed lock waits on the real-time clock.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// ---------------------------------------------------------------- thread ids

thread_local uint64_t tThreadId = 0;

uint64_t CurrentThreadId() {
    if (tThreadId == 0) tThreadId = static_cast<uint64_t>(gettid());
    return tThreadId;
}

// A forked child's only thread has a new id; forget the cached one.
void ForgetThreadIdAfterFork() { tThreadId = 0; }
[[maybe_unused]] const int sAtForkRegistered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdAfterFork);

// ---------------------------------------------------------------- time

// The time on `clock` `milliseconds` from now.  Computed in 64 bits, so the
// longest wait (2147483647 ms) stays a finite deadline about 24.8 days ahead.
timespec DeadlineAfter(long milliseconds, clockid_t clock = CLOCK_MONOTONIC) {
    timespec now{};
    clock_gettime(clock, &now);
    const int64_t ms = milliseconds;
    int64_t sec = int64_t(now.tv_sec) + ms / 1000;
    int64_t nsec = int64_t(now.tv_nsec) + (ms % 1000) * 1000000;
    if (nsec >= 1000000000) {
        sec += 1;
        nsec -= 1000000000;
    }
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(sec);
    deadline.tv_nsec = static_cast<long>(nsec);
    return deadline;
}

// ---------------------------------------------------------------- handles

XSyncHandle* CreateMutexHandle() {
    auto* h = new (std::nothrow) XSyncHandle;
    if (!h) return nullptr;
    h->kind = XSyncHandle::Kind::kMutex;
    pthread_mutexattr_t attr;
    bool ok = pthread_mutexattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
             pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
             pthread_mutex_init(&h->mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (!ok) {
        delete h;
        return nullptr;
    }
    return h;
}

XSyncHandle* CreateEventHandle(bool autoReset) {
    auto* h = new (std::nothrow) XSyncHandle;
    if (!h) return nullptr;
    h->kind = XSyncHandle::Kind::kEvent;
    h->manualReset = !autoReset;
    if (pthread_mutex_init(&h->mutex, nullptr) != 0) {
        delete h;
        return nullptr;
    }
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&h->cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!ok) {
        pthread_mutex_destroy(&h->mutex);
        delete h;
        return nullptr;
    }
    return h;
}

void CloseHandle(XSyncHandle*& h) {
    if (!h) return;
    if (h->kind == XSyncHandle::Kind::kMutex) {
        // A robust mutex stays on its owner's list of held mutexes until it
        // is unlocked, and the system writes to it when that thread ends.
        // Closing it while this thread holds it releases exactly the levels
        // it holds; while another thread holds it, its memory is left alone
        // (leaked) rather than freed under that thread.
        if (h->owner.load(std::memory_order_relaxed) == CurrentThreadId()) {
            const uint32_t levels = h->levels;
            h->levels = 0;
            h->owner.store(0, std::memory_order_relaxed);
            for (uint32_t i = 0; i < levels; ++i) pthread_mutex_unlock(&h->mutex);
        } else {
            const int rc = pthread_mutex_trylock(&h->mutex);
            if (rc == EBUSY) {
                h = nullptr;
                return;
            }
            if (rc == EOWNERDEAD) pthread_mutex_consistent(&h->mutex);
            if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(&h->mutex);
        }
    }
    if (h->kind == XSyncHandle::Kind::kEvent) pthread_cond_destroy(&h->cond);
    pthread_mutex_destroy(&h->mutex);
    delete h;
    h = nullptr;
}

// Locks the mutex for at most the given time.  A mutex left locked by a thread
// that ended is made consistent and then belongs to the caller.
bool LockMutex(XSyncHandle* h, long milliseconds) {
    // Try first: a free or recursively owned mutex needs no deadline.
    int rc = pthread_mutex_trylock(&h->mutex);
    if (rc == EBUSY && milliseconds > 0) {
        if constexpr (kThreadSanitizer) {
            const timespec deadline = DeadlineAfter(milliseconds, CLOCK_REALTIME);
            rc = pthread_mutex_timedlock(&h->mutex, &deadline);
        } else {
            const timespec deadline = DeadlineAfter(milliseconds);
            rc = pthread_mutex_clocklock(&h->mutex, CLOCK_MONOTONIC, &deadline);
        }
    }
    if (rc == EOWNERDEAD) {
        // The ended owner's levels are gone: the caller now holds one.
        pthread_mutex_consistent(&h->mutex);
        h->levels = 0;
    }
    if (rc != 0 && rc != EOWNERDEAD) return false;
    if (h->levels++ == 0) h->owner.store(CurrentThreadId(), std::memory_order_relaxed);
    return true;
}

// Waits for the event for at most the given time; a successful wait on an
// auto-reset event resets it.
bool WaitEvent(XSyncHandle* h, long milliseconds) {
    if (pthread_mutex_lock(&h->mutex) != 0) return false;
    if (!h->signalled && milliseconds > 0) {
        const timespec deadline = DeadlineAfter(milliseconds);
        while (!h->signalled) {
            const int rc = pthread_cond_timedwait(&h->cond, &h->mutex, &deadline);
            if (rc != 0 && rc != EINTR) break;  // timed out or failed
        }
    }
    const bool obtained = h->signalled;
    if (obtained && !h->manualReset) h->signalled = false;
    pthread_mutex_unlock(&h->mutex);
    return obtained;
}

// Waits on whatever object the handle is: false without a handle.
bool WaitHandle(XSyncHandle* h, long milliseconds) {
    if (!h) return false;
    return h->kind == XSyncHandle::Kind::kMutex ? LockMutex(h, milliseconds) : WaitEvent(h, milliseconds);
}

bool ReleaseMutex(XSyncHandle* h) {
    // A thread that does not hold the mutex changes nothing.
    if (!h || h->kind != XSyncHandle::Kind::kMutex) return false;
    if (h->owner.load(std::memory_order_relaxed) != CurrentThreadId() || h->levels == 0) return false;
    if (--h->levels == 0) h->owner.store(0, std::memory_order_relaxed);
    if (pthread_mutex_unlock(&h->mutex) == 0) return true;
    // Not released after all: the count stays as the system has it.
    if (h->levels++ == 0) h->owner.store(CurrentThreadId(), std::memory_order_relaxed);
    return false;
}

bool SetEventState(XSyncHandle* h, bool signalled) {
    if (!h || h->kind != XSyncHandle::Kind::kEvent) return false;
    if (pthread_mutex_lock(&h->mutex) != 0) return false;
    const bool wake = signalled && !h->signalled;
    h->signalled = signalled;
    if (wake) {
        // An auto-reset event releases one waiter; a manual-reset one all.
        if (h->manualReset)
            pthread_cond_broadcast(&h->cond);
        else
            pthread_cond_signal(&h->cond);
    }
    pthread_mutex_unlock(&h->mutex);
    return true;
}

// ---------------------------------------------------------------- threads

// What a new thread needs: where to store its id, what to run, and the event
// that tells the starter the id is stored.
struct Launch {
    std::atomic<uint64_t>* threadId;
    bool (*run)(void*);
    void* object;
    XSyncHandle* started;
};

void* ThreadMain(void* arg) {
    const Launch launch = *static_cast<Launch*>(arg);  // the starter's copy dies after `started`
    launch.threadId->store(CurrentThreadId());
    SetEventState(launch.started, true);
    const bool result = launch.run(launch.object);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

// Starts a detached thread that stores its id and then runs `run(object)`.
// Returns once the id is stored; a failed start leaves the id at 0.
void StartDetachedThread(std::atomic<uint64_t>& threadId, bool (*run)(void*), void* object) {
    if (threadId.load() != 0) return;
    XSyncHandle* started = CreateEventHandle(false);
    if (!started) return;
    Launch launch{&threadId, run, object, started};
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
        pthread_t thread;
        ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_create(&thread, &attr, &ThreadMain, &launch) == 0;
        pthread_attr_destroy(&attr);
    }
    if (ok) {
        while (!WaitEvent(started, kWaitForever)) {
        }
    }
    CloseHandle(started);
}

// Runs a thread body: an exception that leaves it makes the result false.
// Thread cancellation unwinds through here and must not be swallowed.
template <class Thread>
bool RunBody(Thread& thread, std::atomic<uint64_t>& threadId) {
    bool result = false;
    try {
        result = thread.Process();
    } catch (abi::__forced_unwind&) {
        threadId.store(0);
        throw;
    } catch (...) {
        result = false;
    }
    threadId.store(0);
    return result;
}

void* CurrentThreadIdAsPointer() { return reinterpret_cast<void*>(static_cast<uintptr_t>(CurrentThreadId())); }

}  // namespace

// ---------------------------------------------------------------- XSyncObj

XSyncObj::XSyncObj() = default;
XSyncObj::~XSyncObj() { CloseHandle(fHandle); }
bool XSyncObj::Lock(bool wait) { return LockWaitMilliSec(wait ? kWaitForever : 0); }
bool XSyncObj::LockWaitMilliSec(long milliseconds) { return WaitHandle(fHandle, milliseconds); }
void XSyncObj::Unlock() {}

// ---------------------------------------------------------------- XSyncMutex

XSyncMutex::XSyncMutex() { fHandle = CreateMutexHandle(); }
XSyncMutex::~XSyncMutex() { CloseHandle(fHandle); }
bool XSyncMutex::Lock(bool wait) { return LockWaitMilliSec(wait ? kWaitForever : 0); }
bool XSyncMutex::LockWaitMilliSec(long milliseconds) { return WaitHandle(fHandle, milliseconds); }
void XSyncMutex::Unlock() { ReleaseMutex(fHandle); }

// ---------------------------------------------------------------- XSyncEvent

XSyncEvent::XSyncEvent(bool autoReset) { fHandle = CreateEventHandle(autoReset); }

XSyncEvent::~XSyncEvent() {
    fSet = false;
    CloseHandle(fHandle);
}

void XSyncEvent::SetEvent() {
    fSet = true;
    SetEventState(fHandle, true);
}

void XSyncEvent::ResetEvent() {
    fSet = false;
    SetEventState(fHandle, false);
}

bool XSyncEvent::WaitForEvent(long milliseconds) { return WaitHandle(fHandle, milliseconds) && fSet; }

void XSyncEvent::SignalHandleOnly() { SetEventState(fHandle, true); }

// ---------------------------------------------------------------- XSyncThread

XSyncThread::XSyncThread() = default;
XSyncThread::~XSyncThread() = default;

void XSyncThread::StartThread() {
    StartDetachedThread(
        fThreadId, [](void* self) { return static_cast<XSyncThread*>(self)->InternalProcess(); }, this);
}

bool XSyncThread::InternalProcess() { return RunBody(*this, fThreadId); }
void XSyncThread::SetThreadName(const char*, unsigned long) {}
void* XSyncThread::GetThreadID() { return CurrentThreadIdAsPointer(); }
bool XSyncThread::IsThread() const { return fThreadId.load() == CurrentThreadId(); }
bool XSyncThread::IsRunning() const { return fThreadId.load() != 0; }

// ---------------------------------------------------------------- StLock

StLock::StLock(XSyncObj& object, long milliseconds)
    : fObject(object), fLocked(object.LockWaitMilliSec(milliseconds)) {}

StLock::~StLock() {
    if (fLocked) fObject.Unlock();
}

}  // namespace KIV7_AVX

// ---------------------------------------------------------------- GL-side family

namespace OGL_KIV7_AVX {

using KIV7_AVX::kWaitForever;

SyncObj::SyncObj() = default;
SyncObj::~SyncObj() { KIV7_AVX::CloseHandle(fHandle); }
bool SyncObj::Lock(bool wait) { return LockWaitMilliSec(wait ? kWaitForever : 0); }
bool SyncObj::LockWaitMilliSec(long milliseconds) { return KIV7_AVX::WaitHandle(fHandle, milliseconds); }
void SyncObj::Unlock() {}

SyncMutex::SyncMutex() { fHandle = KIV7_AVX::CreateMutexHandle(); }
SyncMutex::~SyncMutex() { KIV7_AVX::CloseHandle(fHandle); }
bool SyncMutex::Lock(bool wait) { return LockWaitMilliSec(wait ? kWaitForever : 0); }
bool SyncMutex::LockWaitMilliSec(long milliseconds) { return KIV7_AVX::WaitHandle(fHandle, milliseconds); }
void SyncMutex::Unlock() { KIV7_AVX::ReleaseMutex(fHandle); }

SyncEvent::SyncEvent(bool autoReset) { fHandle = KIV7_AVX::CreateEventHandle(autoReset); }
SyncEvent::~SyncEvent() { KIV7_AVX::CloseHandle(fHandle); }
bool SyncEvent::SetEvent() { return KIV7_AVX::SetEventState(fHandle, true); }
bool SyncEvent::ResetEvent() { return KIV7_AVX::SetEventState(fHandle, false); }
bool SyncEvent::WaitForEvent(long milliseconds) { return KIV7_AVX::WaitHandle(fHandle, milliseconds); }

SyncThread::SyncThread() = default;
SyncThread::~SyncThread() = default;

void SyncThread::StartThread() {
    KIV7_AVX::StartDetachedThread(
        fThreadId, [](void* self) { return static_cast<SyncThread*>(self)->InternalProcess(); }, this);
}

bool SyncThread::InternalProcess() { return KIV7_AVX::RunBody(*this, fThreadId); }
void SyncThread::SetThreadName(const char*, unsigned long) {}
void* SyncThread::GetThreadID() { return KIV7_AVX::CurrentThreadIdAsPointer(); }
bool SyncThread::IsThread() const { return fThreadId.load() == KIV7_AVX::CurrentThreadId(); }
bool SyncThread::IsRunning() const { return fThreadId.load() != 0; }

}  // namespace OGL_KIV7_AVX

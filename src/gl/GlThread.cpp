/*
 * Runs tasks on one GL worker thread and hands their outcome back to the thread that asked.
 * ThreadQueue creates the worker on demand and posts itself through Execute, which blocks while
 * Process takes the request and ThreadExecute runs it between a save and a restore of GL state.
 * Failures travel back as a message and an exception pointer, copied into thread-local storage for
 * ErrorMessage and RethrowTaskFailure. Locks are taken in the order WorkerLock, then fHandOff.
 */
#include "gl/GlThread.h"

#include <mutex>

#include "common/StaticList.h"
#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/Resource.h"
#include "gl/ResourceFactory.h"

namespace OGL_KIV7_AVX {

namespace {

// Bounds the waits, so a loop notices a quit request or a vanished thread within about 4 ms
// instead of blocking for good.
constexpr long kSliceMs = 4;

// Written under WorkerLock but read without it by IsThread, Worker and ErrorMessage, hence atomic.
std::atomic<Thread*> sWorker{nullptr};

// Guards the creation and release of the worker, and serialises hand-offs
// through Shared, so that a release never races a call.  Never destroyed:
// the release at process exit still needs it.
std::mutex& WorkerLock() {
    static std::mutex* sLock = new std::mutex;
    return *sLock;
}

// The calling thread's last hand-off.
thread_local std::string tMessage = "Unknown error.";
thread_local std::exception_ptr tException;

bool FinalizeThreadResources(void*) {
    Resource::ThreadFinalize();
    return true;
}

}  // namespace

TaskError::~TaskError() = default;

Thread::Thread() {
    fRequest.ResetEvent();
    fDone.ResetEvent();
    fQuit.ResetEvent();
}

Thread::~Thread() = default;

bool Thread::Execute(Function function, void* data) {
    // A nested call from a running task runs in place; queuing it would wait on the very thread
    // that is waiting. An exception from it passes up to the outer task's handler.
    if (IsThread()) {
        fResult = function ? function(data) : false;
        return fResult;
    }
    KIV7_AVX::StLock lock(fHandOff, KIV7_AVX::kWaitForever);
    fException = nullptr;
    if (fFinalized.load()) {
        fErrorMessage = "The GL worker thread has stopped.";
        return false;
    }
    if (fThreadId.load() == 0) StartThread();
    fTask = function;
    fData = data;
    fResult = false;
    fErrorMessage.clear();
    fDone.ResetEvent();
    fRequest.SetEvent();
    bool done = false;
    while (!(done = fDone.WaitForEvent(kSliceMs))) {
        if (fThreadId.load() == 0) break;
    }
    if (!done) {
        // The thread did not start or ended before it took the task.
        fTask = nullptr;
        fData = nullptr;
        fResult = false;
        fErrorMessage = "The GL worker thread is not running.";
    }
    fDone.ResetEvent();
    return fResult;
}

bool Thread::Process() {
    RootContext root;
    for (;;) {
        if (fQuit.WaitForEvent(0)) break;
        if (!fRequest.WaitForEvent(kSliceMs)) continue;
        PushOpenGLContext previous;
        if (RootContext::Initialize() && RootContext::Select()) {
            ThreadExecute();
        } else {
            fTask = nullptr;
            fData = nullptr;
            fErrorMessage = "OpenGL context failure.";
            fResult = false;
        }
        // Reset before signalling done: the released caller may post its next request at once, and
        // a later reset would erase it.
        fRequest.ResetEvent();
        fDone.SetEvent();
    }
    RootContext::Finalize();
    fDone.SetEvent();
    return false;
}

void Thread::ThreadExecute() {
    fResult = false;
    fErrorMessage.clear();
    fException = nullptr;
    if (!fTask) {
        fErrorMessage = "Internal error: missing function.";
        return;
    }
    if (!fData) {
        fTask = nullptr;
        fErrorMessage = "Internal error: missing data.";
        return;
    }
    try {
        // If the task throws, the destructor restores the state quietly. The explicit Pop below
        // lets a failed restore count as a task failure, replacing the result already stored.
        Push<State> saved;
        Function task = fTask;
        void* data = fData;
        fTask = nullptr;
        fData = nullptr;
        fResult = task(data);
        saved.Pop();
    } catch (const std::exception& e) {
        fErrorMessage = e.what();
        fException = std::current_exception();
        fResult = false;
    } catch (...) {
        fErrorMessage = "Unknown error.";
        fException = std::current_exception();
        fResult = false;
    }
    fTask = nullptr;
    fData = nullptr;
}

void Thread::Finalize() {
    KIV7_AVX::StLock lock(fHandOff, KIV7_AVX::kWaitForever);
    fFinalized.store(true);
    if (fThreadId.load() == 0) return;
    fDone.ResetEvent();
    fQuit.SetEvent();
    while (fThreadId.load() != 0) fDone.WaitForEvent(kSliceMs);
    fDone.ResetEvent();
}

// ---------------------------------------------------------------- Shared
Shared::~Shared() { ThreadMemoryBufferFactory()->Purge(); }

bool Shared::ThreadTask(void* data) {
    if (data) static_cast<Shared*>(data)->Run();
    return true;
}

bool Shared::IsThread() {
    Thread* worker = sWorker.load();
    return worker && worker->IsThread();
}

Thread* Shared::Worker() { return sWorker.load(); }

bool Shared::ThreadQueue() {
    // Taken without WorkerLock, since the thread that queued the outer task holds it until that
    // task ends.
    if (IsThread()) return sWorker.load()->Execute(ThreadTask, this);
    std::lock_guard<std::mutex> lock(WorkerLock());
    Thread* worker = sWorker.load();
    if (!worker) {
        worker = new Thread;
        sWorker.store(worker);
    }
    bool ok = worker->Execute(ThreadTask, this);
    // Copied while the lock is held, before another thread's hand-off can overwrite the worker's
    // fields.
    tMessage = worker->ErrorMessage();
    tException = ok ? nullptr : worker->LastException();
    return ok;
}

const char* Shared::ErrorMessage() {
    if (!sWorker.load()) return "Unknown";
    return tMessage.c_str();
}

// Throws the task's own exception with its type intact; failures without one, such as a missing
// context, become a TaskError.
void RethrowTaskFailure() {
    if (tException) std::rethrow_exception(tException);
    throw TaskError(tMessage);
}

// Must not be called from a task, whose queuing thread already holds WorkerLock. A second call
// finds no worker and returns.
void Shared::ReleaseWorker() {
    std::lock_guard<std::mutex> lock(WorkerLock());
    Thread* worker = sWorker.load();
    if (!worker) return;
    // Gives the task a non-null data pointer, because ThreadExecute refuses null.
    int unused = 0;
    if (worker->IsRunning()) worker->Execute(FinalizeThreadResources, &unused);
    worker->Finalize();
    sWorker.store(nullptr);
    delete worker;
}

namespace {

// Released when the library's last user leaves (StaticList), and at the
// latest when the process ends, so that no worker runs on into the
// destruction of the process.
struct SharedCleaner {
    void Finalize() { Shared::ReleaseWorker(); }
};

KIV7_AVX::StaticObject<SharedCleaner> sCleaner;

struct ExitRelease {
    ~ExitRelease() { Shared::ReleaseWorker(); }
} sExitRelease;

}  // namespace

}  // namespace OGL_KIV7_AVX

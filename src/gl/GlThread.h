// The GL worker thread.  A GL context is current on one thread at a time, and
// the toolkit's callers are many, so all GL work runs on one worker thread
// that owns the root context (GlContext.h).  A public GL operation called on
// another thread packages itself with its arguments (Threader2..7), hands the
// package to the worker (ThreadQueue2..7), waits until it has run, and
// returns; called on the worker, it does its work directly:
//
//   void Clear(Image* image, const Color& colour) {
//       if (ThreadQueue2(Clear, image, colour)) return;
//       ... GL work, on the worker ...
//   }
//
// The worker is created by the first cross-thread call, creates the root
// context on its first task, runs one task at a time in the order the
// hand-off mutex grants, saves and restores the GL state around every task,
// and is released when the library's last user leaves (StaticList).
//
// Failures.  A task that cannot run (no context) or that throws is reported
// to its caller: Thread::Execute answers false, Shared::ErrorMessage() gives
// the message of the calling thread's last hand-off (empty after a success),
// and the dispatch functions rethrow the task's exception on the calling
// thread (TaskError for a failure without an exception of its own).
#pragma once
#include <atomic>
#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/XSync.h"
#include "gl/OglString.h"

namespace OGL_KIV7_AVX {

// A task that did not run or failed without an exception of its own.
class KIV7_AVX_API TaskError : public std::exception {
public:
    explicit TaskError(std::string message) : fMessage(std::move(message)) {}
    ~TaskError() override;
    const char* what() const noexcept override { return fMessage.c_str(); }

private:
    std::string fMessage;
};

class KIV7_AVX_API Thread : public KIV7_AVX::XSyncThread {
public:
    using Function = bool (*)(void*);

    Thread();
    // Closes the events and the mutex; Finalize stops the thread first.
    ~Thread() override;

    // Runs function(data) on the worker and answers its result; false when
    // the task could not run or threw (ErrorMessage says why).  On the worker
    // itself the function runs at once.
    bool Execute(Function function, void* data);
    bool Process() override;
    // The message of the last task ("" after a success).
    const char* ErrorMessage() const { return fErrorMessage.c_str(); }
    // The exception the last task threw, if any.
    std::exception_ptr LastException() const { return fException; }
    // Stops the worker's thread and waits for it; later calls of Execute fail.
    void Finalize();

private:
    void ThreadExecute();

    KIV7_AVX::XSyncMutex fHandOff;
    KIV7_AVX::XSyncEvent fRequest{true};
    KIV7_AVX::XSyncEvent fDone{true};
    KIV7_AVX::XSyncEvent fQuit{true};
    Function fTask = nullptr;
    void* fData = nullptr;
    bool fResult = false;
    std::string fErrorMessage = "Unknown error.";
    std::exception_ptr fException;
    std::atomic<bool> fFinalized{false};
};

// A task that can be handed to the worker.
class KIV7_AVX_API Shared {
public:
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // Purges the calling thread's pool of memory blocks.
    virtual ~Shared();
    virtual void Run() = 0;

    // Creates the worker when there is none and runs this task on it.
    bool ThreadQueue();
    // Whether the calling thread is the worker.
    static bool IsThread();
    // The message of the calling thread's last hand-off; "Unknown" before any
    // worker exists.
    static const char* ErrorMessage();
    static bool SingleThreadMode() { return true; }
    static void AllowMultiThreading(bool) {}

    // The worker (null when none exists); for tests and the benchmarks.
    static Thread* Worker();
    // Releases the worker: its thread's live resources and pools are
    // finalised on the worker, then the thread stops.  The next cross-thread
    // call creates a new worker.
    static void ReleaseWorker();

protected:
    static bool ThreadTask(void* data);
};

// A task of a function and its arguments.  The arguments are the caller's own
// objects, referred to for the length of one call, never copies.
template <class F, class... A>
class Threader : public Shared {
public:
    explicit Threader(F function, A&... args) : fFunction(function), fArgs(args...) {}
    void Run() override { std::apply([this](A&... a) { fFunction(a...); }, fArgs); }

private:
    F fFunction;
    std::tuple<A&...> fArgs;
};

// After a failed hand-off: rethrows the task's exception on the calling
// thread, or TaskError with the message when it had none.
[[noreturn]] KIV7_AVX_API void RethrowTaskFailure();

// The dispatch: false at once on the worker (the caller then does the work
// itself); otherwise the task runs on the worker, the calling thread's pool
// of memory blocks is purged, and true is answered.  A task that failed
// rethrows here.
template <class F, class... A>
bool ThreadQueueN(F function, A&&... args) {
    if (Shared::IsThread()) return false;
    bool ran;
    {
        Threader<F, std::remove_reference_t<A>...> task(function, args...);
        ran = task.ThreadQueue();
    }
    if (!ran) RethrowTaskFailure();
    return true;
}

// Runs a callable on the worker (at once when called there); false when the
// task could not run or threw, with Shared::ErrorMessage() saying why.
template <class F>
bool RunOnWorker(F&& f) {
    struct Task : Shared {
        std::remove_reference_t<F>& fn;
        explicit Task(std::remove_reference_t<F>& g) : fn(g) {}
        void Run() override { fn(); }
    } task(f);
    return task.ThreadQueue();
}

template <class F, class A1, class A2>
bool ThreadQueue2(F f, A1&& a1, A2&& a2) {
    return ThreadQueueN(f, a1, a2);
}
template <class F, class A1, class A2, class A3>
bool ThreadQueue3(F f, A1&& a1, A2&& a2, A3&& a3) {
    return ThreadQueueN(f, a1, a2, a3);
}
template <class F, class A1, class A2, class A3, class A4>
bool ThreadQueue4(F f, A1&& a1, A2&& a2, A3&& a3, A4&& a4) {
    return ThreadQueueN(f, a1, a2, a3, a4);
}
template <class F, class A1, class A2, class A3, class A4, class A5>
bool ThreadQueue5(F f, A1&& a1, A2&& a2, A3&& a3, A4&& a4, A5&& a5) {
    return ThreadQueueN(f, a1, a2, a3, a4, a5);
}
template <class F, class A1, class A2, class A3, class A4, class A5, class A6>
bool ThreadQueue6(F f, A1&& a1, A2&& a2, A3&& a3, A4&& a4, A5&& a5, A6&& a6) {
    return ThreadQueueN(f, a1, a2, a3, a4, a5, a6);
}
template <class F, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
bool ThreadQueue7(F f, A1&& a1, A2&& a2, A3&& a3, A4&& a4, A5&& a5, A6&& a6, A7&& a7) {
    return ThreadQueueN(f, a1, a2, a3, a4, a5, a6, a7);
}

}  // namespace OGL_KIV7_AVX

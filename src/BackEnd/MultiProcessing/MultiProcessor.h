// The process-wide pool of worker threads and its message queues.
//
// A render process cuts its rows into bands, wraps each band as a Job and
// runs one submit-and-wait cycle on the host's thread:
//
//     pool->RunCycle(jobCount, jobAt, host);   // jobAt(i): the i-th job
//
// which is, step by step,
//
//     pool->LockProcessing();          // serialises cycles of different threads
//     pool->SubmitEach(jobCount, jobAt);   // or Submit(job) for each job
//     pool->WaitForJobs(jobCount, host);   // always releases the lock
//
// SubmitEach queues the whole cycle under one lock and wakes the workers at
// once; it means the same as submitting the jobs one after another.  Its
// first 64 jobs go as one block when no other cycle's block is open: workers
// and the waiting thread claim them one at a time by an atomic index (newest
// first, as the inbox hands out jobs posted one by one), so a cycle's jobs
// are not taken one after another through the inbox's lock.
//
// Workers take jobs from the inbox and the open block (the inbox first: what
// is posted there while a block is open is newer); each finished job is
// counted in the cycle that submitted it (no message: one atomic add, and a
// wake-up only when the waiting thread sleeps), so a cycle only ever waits
// for its own jobs.  The waiting thread does not sit idle: in a cycle of two
// or more jobs it takes its cycle's jobs from the inbox and its block and
// runs them itself as long as any is left there, so a cycle of small bands
// does not wait for sleeping workers to wake.  Then it watches for the rest a few microseconds and sleeps; it wakes
// as soon as a job finishes and at least every 300 ms to ask the host for progress and
// cancellation; its last answer is cached in the pool, where band jobs on the
// workers see it (through the host) without calling the host themselves.  A
// band that runs on the waiting thread may ask the host directly
// (IsRunningWaitersJob), since that is the host's own thread.
//
// A job that the waiting thread runs and that starts a cycle of its own on
// the same thread runs that cycle's jobs at once, one after another, as they
// are submitted.
//
// The shared pool (GetSharedMPPool) is created on first use, has
// min(processors, 64) workers named "QVN_MPTask", and lives in the static
// object gBankQueue until it is finalised.  A one-processor machine has no pool.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BackEnd/MultiProcessing/Job.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "common/StaticList.h"
#include "common/XSync.h"

KIV_BEGIN_DEPTH

class Host;
class MultiProcessor;

// Message types.
enum : int32_t {
    kMPMessageStart = 1,  // inbox, echoed to the done queue: worker handshake
    kMPMessageQuit = 2,   // inbox, echoed: the worker that takes it ends
    kMPMessageRun = 4,    // inbox: run the job
    kMPMessageDone = 5,   // done queue: the job has run
};

constexpr int32_t kMPNoMessage = -29296;       // nothing arrived in time
constexpr int32_t kMPNoQueues = -2;            // submit to a pool without queues
constexpr int32_t kMPCancel = 517;             // thrown by a cancelled band
constexpr int32_t kMPMaxWorkers = 64;
constexpr long kMPLockTimeoutMs = 40000;       // processing lock, then proceed without it
constexpr long kMPWaitSliceMs = 300;           // progress interval while waiting

// A last-in, first-out message queue: a list guarded by a lock that spins a
// moment before it sleeps, and a condition that wakes one waiter per message
// posted (several posts wake as many workers at once, not one after another).
class MPMessageQueue {
public:
    MPMessageQueue();
    ~MPMessageQueue();  // frees any messages left
    MPMessageQueue(const MPMessageQueue&) = delete;
    MPMessageQueue& operator=(const MPMessageQueue&) = delete;

    // 0, or -108 when the message cannot be allocated (nothing is queued).
    int32_t Post(int32_t type, Job* payload);
    // Posts payloads[0 .. count) in that order under one lock, as count Posts
    // would: the number posted, stopping before the first message that cannot
    // be allocated (that one and the rest are not queued).
    int32_t PostEach(int32_t type, Job* const* payloads, int32_t count);
    // 0, or kMPNoMessage when nothing arrived within the time-out (both
    // outputs are then cleared).  kWaitForever waits until a message arrives.
    int32_t Receive(int32_t& type, Job*& payload, long timeoutMs);
    // Like Receive without a time-out, but answers kMPNoMessage when the
    // thread was woken and another took the message first, or at once when
    // stayAwake(context) (asked under the queue's lock, so a WakeAll after
    // whatever it looks at has changed cannot be missed) is true.
    int32_t ReceiveOrWake(int32_t& type, Job*& payload, bool (*stayAwake)(const void* context) = nullptr,
                          const void* context = nullptr);
    // Without waiting: takes the newest message that match accepts and
    // answers its payload; null when none is queued.
    Job* Take(bool (*match)(int32_t type, const Job* payload, const void* context), const void* context);
    // A hint without taking the lock: nothing queued at the moment.
    bool IsEmpty() const { return fCount.load(std::memory_order_relaxed) == 0; }
    // Wakes every thread asleep in ReceiveOrWake (each answers kMPNoMessage
    // unless a message is there); nothing is queued.
    void WakeAll();

private:
    struct Message;
    // oneWake: return after one wake-up even when nothing was taken.
    int32_t Wait(int32_t& type, Job*& payload, long timeoutMs, bool oneWake,
                 bool (*stayAwake)(const void*) = nullptr, const void* context = nullptr);
    pthread_mutex_t fMutex;
    pthread_cond_t fMessageArrived;
    Message* fHead = nullptr;
    std::atomic<int32_t> fCount{0};  // written under fMutex
};

int32_t MPQueuePost(MPMessageQueue& queue, int32_t type, Job* payload);
int32_t MPQueueReceive(MPMessageQueue& queue, int32_t& type, Job*& payload, long timeoutMs);

// One worker.  State: 0 before start, 1 stopped, 2 waiting, 3 running a job.
struct MPThreadRecord;

class MultiProcessor {
public:
    MultiProcessor();
    ~MultiProcessor();  // stops the pool
    MultiProcessor(const MultiProcessor&) = delete;
    MultiProcessor& operator=(const MultiProcessor&) = delete;

    // Starts the workers (once).  True when the pool runs; a failed start is
    // kept as the start error and answers false from then on.
    bool Start();
    // Cancels the jobs still queued (state 5), ends and joins every worker and
    // frees the queues.  Nothing for a pool that never started.
    void Stop();

    // Takes the processing lock for this thread's cycle, waiting at most
    // 40,000 ms; false when the cycle proceeds without it.
    bool LockProcessing();
    // Queues a job for this thread's cycle: 0, -2 without queues, -108 when it
    // cannot be queued.  After a failure the rest of the cycle is refused with
    // the same code.
    int32_t Submit(Job* job);
    // Submit(jobs[i]) for i = 0 .. count - 1 in one post: the same jobs are
    // queued, cancelled or refused, with the same answer as the last of those
    // calls would give (0 when every job is queued).
    int32_t SubmitAll(Job* const* jobs, int32_t count);
    // SubmitAll of jobAt(0) .. jobAt(count - 1), in posts of up to 64 jobs.
    template <class JobAt>
    int32_t SubmitEach(int32_t count, JobAt&& jobAt) {
        Job* batch[kMPMaxWorkers];
        int32_t rc = 0;
        for (int32_t first = 0; first < count; first += kMPMaxWorkers) {
            const int32_t n = count - first < kMPMaxWorkers ? count - first : kMPMaxWorkers;
            for (int32_t i = 0; i < n; ++i) batch[i] = jobAt(first + i);
            rc = SubmitAll(batch, n);
        }
        return rc;
    }
    // Waits until this thread's submitted jobs (at most count) have run,
    // calling host->ReportProgress(k, count, true) after each and every 300 ms
    // (host may be null).  Answers 0; the submit failure of the cycle; or the
    // start error of a pool that is not started.  Releases the processing lock
    // when this cycle holds it.
    int16_t WaitForJobs(int32_t count, Host* host);

    // One whole cycle on this thread: the processing lock, SubmitEach(count,
    // jobAt) and WaitForJobs(count, host); answers what WaitForJobs answers.
    template <class JobAt>
    int16_t RunCycle(int32_t count, JobAt&& jobAt, Host* host) {
        LockProcessing();
        SubmitEach(count, jobAt);
        return WaitForJobs(count, host);
    }
    // RunCycle, throwing the cycle's code (as an int32_t) when it is not 0.
    template <class JobAt>
    void RunCycleOrThrow(int32_t count, JobAt&& jobAt, Host* host) {
        if (const int32_t rc = RunCycle(count, jobAt, host); rc != 0) throw rc;
    }
    // RunCycleOrThrow, then throwing the error of the first job (in job
    // order) that kept one.
    template <class JobAt>
    void RunCycleOrThrowJobError(int32_t count, JobAt&& jobAt, Host* host) {
        RunCycleOrThrow(count, jobAt, host);
        for (int32_t i = 0; i < count; ++i)
            if (const int32_t error = jobAt(i)->GetError(); error != 0) throw error;
    }

    bool IsStarted() const { return fStarted.load(std::memory_order_acquire); }
    int16_t GetStartError() const { return fStartError; }
    int32_t GetWorkerCount() const { return fWorkerCount; }
    // The host's last answer while a cycle waits (true = cancel); read by the
    // hosts on behalf of band jobs.
    bool GetCachedAbort() const { return fCachedAbort.load(std::memory_order_relaxed); }
    // A cancel the host gave to a band running on the waiting thread: the
    // bands on the workers see it from now on.
    void NoteAbort() { fCachedAbort.store(true, std::memory_order_relaxed); }
    // True on a thread that runs one of its own cycle's jobs inside
    // WaitForJobs: the thread that submitted the cycle, never a worker.
    static bool IsRunningWaitersJob();
    // Jobs submitted and not yet waited for.
    int32_t GetPendingCount() const { return fPendingCount.load(std::memory_order_relaxed); }
    bool HasPendingJobs() const { return GetPendingCount() > 0; }
    // Work is on its way: every worker stays awake and watches the inbox for
    // the next `microseconds` (those asleep are woken now), so that a cycle
    // submitted within that time finds them ready rather than asleep.  A
    // hint: nothing is queued, and a pool that is not started ignores it.
    void ExpectJobsWithin(int32_t microseconds);
    // Workers asleep on the inbox at the moment (tests and measurement).
    int32_t GetSleepingWorkerCount() const { return fSleepingWorkers.load(std::memory_order_relaxed); }

private:
    friend struct MPWorkerAccess;

    MPCycle& CurrentCycle();
    // Posts jobs[0 .. n) as the cycle's block when no other cycle's block is
    // open: the number posted (as PostEach counts them), or -1 when the
    // block could not be opened and the jobs are to go through the inbox.
    int32_t PostAsBlock(MPCycle& cycle, Job* const* jobs, int32_t n);
    int32_t StartWorker(MPThreadRecord& record);
    void FreeWorkers();

    std::atomic<bool> fStarted{false};
    int16_t fStartError = 0;
    int32_t fWorkerCount = 0;
    std::vector<std::unique_ptr<MPThreadRecord>> fThreads;
    std::unique_ptr<MPMessageQueue> fQueues[2];  // 0 inbox, 1 done queue
    std::atomic<bool> fCachedAbort{false};
    std::atomic<int32_t> fPendingCount{0};
    // ExpectJobsWithin's deadline (steady clock, nanoseconds since its epoch)
    // and the workers asleep on the inbox.
    std::atomic<int64_t> fWatchUntil{0};
    std::atomic<int32_t> fSleepingWorkers{0};
    // The cycle whose block of jobs workers claim from, or null.  Only the
    // cycle's own thread opens and closes it (and Stop).
    std::atomic<MPCycle*> fOpenBlock{nullptr};

    // Submit-and-wait cycles, one per submitting thread.
    std::mutex fCyclesMutex;
    std::vector<std::unique_ptr<MPCycle>> fCycles;
    uint64_t fSerial;  // identifies this pool to the per-thread cycle cache
};

// Number of workers for a machine with that many processors: min(n, 64), at
// least 1.
int32_t MPWorkerCountFor(int32_t processors);

// The pool a cycle of `bands` jobs runs on: none for a single band, which
// then runs on the calling thread as it would without a pool (no hand-off to
// a worker and back; the band checks for cancellation itself).
inline MultiProcessor* PoolForBands(MultiProcessor* pool, int32_t bands) { return bands > 1 ? pool : nullptr; }

// One short pause of a thread that watches for another thread's work.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
// The number of processors the system reports (or the test override).
int32_t GetProcessorCount();
// True when the machine has more than one processor.
bool CanMultiProcess();
// Tests only: pretend the machine has n processors (0: the real count).
void SetProcessorCountOverride(int32_t n);

// The started shared pool, or null (one processor, or the start failed).
MultiProcessor* GetSharedMPPool();
// ExpectJobsWithin on the shared pool when it already runs; never starts one.
void ExpectSharedPoolJobsWithin(int32_t microseconds);
// Stops and deletes the pool held and clears the holder.
void DestroyMPPool(std::atomic<MultiProcessor*>& holder);

// Holder of the shared pool.
class GlobalBankQueue {
public:
    GlobalBankQueue() = default;
    ~GlobalBankQueue();  // stops and deletes a pool still present
    GlobalBankQueue(const GlobalBankQueue&) = delete;
    GlobalBankQueue& operator=(const GlobalBankQueue&) = delete;

    // Stops and deletes the pool when there is one; leaves no pool.  A later
    // GetSharedMPPool builds a new one.
    void Finalize();
    MultiProcessor* GetPool() const { return fPool.load(std::memory_order_acquire); }

private:
    friend MultiProcessor* GetSharedMPPool();
    std::atomic<MultiProcessor*> fPool{nullptr};
};

// The processing lock: serialises submit-and-wait cycles of different threads.
extern KIV7_AVX::XSyncMutex gMPPoolLock;
// The static object that keeps the shared pool.
extern KIV7_AVX::StaticObject<GlobalBankQueue> gBankQueue;

// Tests only: the next n queue posts fail as if out of memory, once `after`
// posts have gone through.
void MPFailNextPostsForTesting(int32_t n, int32_t after = 0);

// ---- clock ----

// Milliseconds of a monotonic clock (wraps like a 32-bit counter).
uint32_t GetTimeMilliseconds();

class Stopwatch {
public:
    // Starts now; elapsed (may be null) receives measured times.
    explicit Stopwatch(int32_t* elapsed = nullptr);
    // Writes now - start to the elapsed output; true (and the lap restarts)
    // when more than ms milliseconds have passed since the lap time.
    bool IntervalElapsed(int32_t ms);
    // Writes the elapsed time once.
    void Stop();
    int32_t Elapsed() const;

private:
    uint32_t fStart;
    uint32_t fLap;
    int32_t* fElapsed;
};

// A named stopwatch around an expensive operation; keeps the elapsed time of
// its lifetime.
class ProcessTimer {
public:
    explicit ProcessTimer(const char* label);
    ~ProcessTimer();
    ProcessTimer(const ProcessTimer&) = delete;
    ProcessTimer& operator=(const ProcessTimer&) = delete;
    const char* GetLabel() const { return fLabel; }
    int32_t GetElapsed() const { return fElapsedMs; }

private:
    char fLabel[256];
    int32_t fElapsedMs = 0;
    Stopwatch fWatch;
};

KIV_END_DEPTH

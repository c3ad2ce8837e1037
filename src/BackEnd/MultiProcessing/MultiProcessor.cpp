#include "BackEnd/MultiProcessing/MultiProcessor.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

using KIV7_AVX::kWaitForever;

// ---------------------------------------------------------------- jobs

Job::~Job() = default;

int32_t Job::GetState() const { return fState.load(std::memory_order_acquire); }

int32_t Job::SetState(int32_t state) {
    if (state < 0 || state > 5) return -50;
    fState.store(state, std::memory_order_release);
    return 0;
}

int32_t Job::GetStateWord(int32_t index) const {
    if (index < 0 || index > 5) return 0;
    return fStateWords[index];
}

MPThreadRecord* Job::GetOwner() const { return fOwner; }
void Job::SetOwner(MPThreadRecord* owner) { fOwner = owner; }
int32_t Job::GetError() const { return fError; }
void Job::SetError(int32_t error) { fError = error; }

// ---------------------------------------------------------------- queues

namespace {
std::atomic<int32_t> gFailPosts{0};
std::atomic<int32_t> gPassPostsFirst{0};

// A post fails like an allocation failure while the test counter runs (after
// the posts it lets through first).
bool PostShouldFail() {
    if (gFailPosts.load(std::memory_order_relaxed) == 0) return false;
    int32_t pass = gPassPostsFirst.load(std::memory_order_relaxed);
    while (pass > 0) {
        if (gPassPostsFirst.compare_exchange_weak(pass, pass - 1, std::memory_order_relaxed)) return false;
    }
    int32_t n = gFailPosts.load(std::memory_order_relaxed);
    while (n > 0) {
        if (gFailPosts.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}
}  // namespace

void MPFailNextPostsForTesting(int32_t n, int32_t after) {
    gPassPostsFirst.store(std::max(after, 0));
    gFailPosts.store(std::max(n, 0));
}

struct MPMessageQueue::Message {
    int32_t type;
    Job* payload;
    Message* next;
};

namespace {
// Locks that spin a moment before sleeping: the queue's lock is held for a
// few instructions, and putting a thread to sleep and waking it costs far more.
class QueueLockGuard {
public:
    explicit QueueLockGuard(pthread_mutex_t& m) : fM(m) { pthread_mutex_lock(&fM); }
    ~QueueLockGuard() { pthread_mutex_unlock(&fM); }
    QueueLockGuard(const QueueLockGuard&) = delete;
    QueueLockGuard& operator=(const QueueLockGuard&) = delete;

private:
    pthread_mutex_t& fM;
};
}  // namespace

MPMessageQueue::MPMessageQueue() {
    pthread_mutexattr_t lockKind;
    pthread_mutexattr_init(&lockKind);
    pthread_mutexattr_settype(&lockKind, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&fMutex, &lockKind);
    pthread_mutexattr_destroy(&lockKind);
    pthread_condattr_t clockKind;
    pthread_condattr_init(&clockKind);
    pthread_condattr_setclock(&clockKind, CLOCK_MONOTONIC);
    pthread_cond_init(&fMessageArrived, &clockKind);
    pthread_condattr_destroy(&clockKind);
}

MPMessageQueue::~MPMessageQueue() {
    while (fHead) {
        Message* next = fHead->next;
        delete fHead;
        fHead = next;
    }
    pthread_cond_destroy(&fMessageArrived);
    pthread_mutex_destroy(&fMutex);
}

int32_t MPMessageQueue::Post(int32_t type, Job* payload) {
    Message* message = PostShouldFail() ? nullptr : new (std::nothrow) Message{type, payload, nullptr};
    if (!message) return kMemFullErr;
    {
        QueueLockGuard lock(fMutex);
        message->next = fHead;
        fHead = message;
        fCount.store(fCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    pthread_cond_signal(&fMessageArrived);
    return 0;
}

int32_t MPMessageQueue::PostEach(int32_t type, Job* const* payloads, int32_t count) {
    // Every message is made before the lock is taken, so the workers that
    // watch the queue find the whole batch at once.
    Message* first = nullptr;
    Message* last = nullptr;
    int32_t made = 0;
    for (; made < count; ++made) {
        Message* message = PostShouldFail() ? nullptr : new (std::nothrow) Message{type, payloads[made], nullptr};
        if (!message) break;
        // Newest first, as posting one after another leaves them.
        message->next = first;
        first = message;
        if (!last) last = message;
    }
    if (made == 0) return 0;
    {
        QueueLockGuard lock(fMutex);
        last->next = fHead;
        fHead = first;
        fCount.store(fCount.load(std::memory_order_relaxed) + made, std::memory_order_relaxed);
    }
    for (int32_t i = 0; i < made; ++i) pthread_cond_signal(&fMessageArrived);
    return made;
}

int32_t MPMessageQueue::Receive(int32_t& type, Job*& payload, long timeoutMs) {
    return Wait(type, payload, timeoutMs, false);
}

int32_t MPMessageQueue::ReceiveOrWake(int32_t& type, Job*& payload, bool (*stayAwake)(const void*),
                                      const void* context) {
    return Wait(type, payload, kWaitForever, true, stayAwake, context);
}

int32_t MPMessageQueue::Wait(int32_t& type, Job*& payload, long timeoutMs, bool oneWake,
                             bool (*stayAwake)(const void*), const void* context) {
    Message* taken = nullptr;
    {
        QueueLockGuard lock(fMutex);
        if (timeoutMs >= kWaitForever) {
            if (oneWake && !fHead && !(stayAwake && stayAwake(context)))
                pthread_cond_wait(&fMessageArrived, &fMutex);
            while (!oneWake && !fHead) pthread_cond_wait(&fMessageArrived, &fMutex);
        } else if (timeoutMs > 0 && !fHead) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_sec += timeoutMs / 1000;
            until.tv_nsec += (timeoutMs % 1000) * 1000000L;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            while (!fHead && pthread_cond_timedwait(&fMessageArrived, &fMutex, &until) == 0) {
            }
        }
        if (fHead) {
            taken = fHead;
            fHead = taken->next;
            fCount.store(fCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
    }
    if (!taken) {
        type = 0;
        payload = nullptr;
        return kMPNoMessage;
    }
    type = taken->type;
    payload = taken->payload;
    delete taken;
    return 0;
}

void MPMessageQueue::WakeAll() {
    QueueLockGuard lock(fMutex);
    pthread_cond_broadcast(&fMessageArrived);
}

Job* MPMessageQueue::Take(bool (*match)(int32_t, const Job*, const void*), const void* context) {
    QueueLockGuard lock(fMutex);
    Message** link = &fHead;
    while (*link && !match((*link)->type, (*link)->payload, context)) link = &(*link)->next;
    if (!*link) return nullptr;
    Message* taken = *link;
    *link = taken->next;
    fCount.store(fCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    Job* job = taken->payload;
    delete taken;
    return job;
}

int32_t MPQueuePost(MPMessageQueue& queue, int32_t type, Job* payload) {
    return queue.Post(type, payload);
}

int32_t MPQueueReceive(MPMessageQueue& queue, int32_t& type, Job*& payload, long timeoutMs) {
    return queue.Receive(type, payload, timeoutMs);
}

// ---------------------------------------------------------------- pool

struct MPThreadRecord {
    std::thread thread;
    MultiProcessor* pool = nullptr;
    std::atomic<int32_t> state{0};  // 0 before start, 1 stopped, 2 waiting, 3 running
    Job* currentJob = nullptr;
};

// One submit-and-wait cycle (one per submitting thread and pool): the count
// of its jobs that workers have finished, the jobs queued and not yet waited
// for, the first submit failure and whether it holds the processing lock.
struct MPCycle {
    std::thread::id owner;
    // Jobs the workers finished that the waiting thread has not taken yet:
    // only workers add to it and only the waiting thread takes from it.  A
    // waiting thread asleep on `finishedChanged` says so in `asleep`, and
    // only then does a worker that finishes a job take `sleepMutex` to wake it.
    std::atomic<int32_t> finished{0};
    std::atomic<bool> asleep{false};
    std::mutex sleepMutex;
    std::condition_variable finishedChanged;
    int32_t queued = 0;
    int32_t failure = 0;
    bool lockObtained = false;
    MPThreadRecord waiter;  // owner of the jobs the waiting thread runs itself
    // The jobs posted as one block.  `claims` holds their count in its high
    // half and the next index to claim in its low half, so that one atomic
    // add both claims an index and tells whether it is one of the block's;
    // an add past the count claims nothing.  The jobs are written only while
    // every index of the last block is claimed and its jobs have finished,
    // and become claimable by the store of the new count.
    std::atomic<uint64_t> claims{0};
    Job* blockJobs[kMPMaxWorkers] = {};
    bool blockOpen = false;  // the pool's open block is this cycle's (its own thread's view)
};

namespace {
std::atomic<uint64_t> gNextPoolSerial{1};

// The cycle of the pool this thread used last.  Trivially destructible, so a
// thread that ends leaves nothing to run; a stale entry never matches a
// newer pool's serial.
struct CycleCache {
    uint64_t serial;
    MPCycle* cycle;
};
thread_local CycleCache tCycleCache{0, nullptr};

// Set on the pool's own workers, which never run jobs while they wait.
thread_local bool tIsWorker = false;
// Jobs of its own cycle this thread is running inside WaitForJobs, and the
// first failure of cycles those jobs ran at once.
thread_local int32_t tWaiterJobDepth = 0;
thread_local int32_t tNestedFailure = 0;

std::atomic<int32_t> gProcessorOverride{0};

// How long a waiting thread watches its done queue, and a worker that has
// just run a job the inbox, before sleeping on it.  Both cover the gap
// between one pass's bands and the next pass: a thread that has gone to
// sleep can take far longer to run again than the watch costs (about a
// millisecond on a virtual machine whose idle processors halt, where a pass
// of 16 bands on 8 threads waited that long for most of its workers at every
// start and for its own waiter at every end).
constexpr int kMPWaiterWatchMicroseconds = 2000;
constexpr int kMPWorkerWatchMicroseconds = 2000;
// The first part of a watch only pauses; after it the watcher yields.
constexpr int kMPPauseMicroseconds = 20;
}  // namespace

// Worker side of the pool.
struct MPWorkerAccess {
    // Runs a queued job on this thread, keeping what it throws; false when
    // the job was not waiting to run.
    static bool Claim(MPThreadRecord& record, Job* job) {
        // Only a queued job runs; claiming it makes sure one thread runs it.
        int32_t queued = kJobQueued;
        if (!job->fState.compare_exchange_strong(queued, kJobRunning, std::memory_order_acq_rel)) return false;
        record.currentJob = job;
        job->SetOwner(&record);
        int32_t error = 0;
        try {
            job->Run();
        } catch (int32_t code) {
            error = code;
        } catch (int16_t code) {
            error = code;
        } catch (long code) {
            error = int32_t(code);
        } catch (...) {
            error = -1;
        }
        job->SetError(error == kMPCancel ? 0 : error);
        job->SetState(kJobDone);
        record.currentJob = nullptr;
        return true;
    }

    static void RunJob(MPThreadRecord& record, MultiProcessor& pool, Job* job) {
        MPCycle* const cycle = job->fCycle;
        Claim(record, job);
        // A job that was not waiting to run (submitted twice, say) is not run
        // again, but its cycle still hears of it so that no waiter hangs.
        PostDone(pool, cycle, job);
    }

    // Watches until ready() or the time is up: a few microseconds of pauses,
    // then giving the processor to any other thread that wants it between
    // looks.
    template <class Ready>
    static void WatchUntilReady(Ready&& ready, std::chrono::steady_clock::time_point until) {
        using Clock = std::chrono::steady_clock;
        const auto pausesUntil = Clock::now() + std::chrono::microseconds(kMPPauseMicroseconds);
        while (!ready()) {
            const auto now = Clock::now();
            if (now >= until) return;
            if (now < pausesUntil) {
                for (int i = 0; i < 16; ++i) CpuRelax();
            } else {
                sched_yield();
            }
        }
    }

    static void WatchUntil(const MPMessageQueue& queue, std::chrono::steady_clock::time_point until) {
        WatchUntilReady([&queue] { return !queue.IsEmpty(); }, until);
    }

    // Up to `most` of the jobs the workers finished for the cycle, taken
    // from its count (the waiting thread's side).
    static int32_t TakeFinished(MPCycle& cycle, int32_t most) {
        const int32_t n = std::min(cycle.finished.load(std::memory_order_acquire), most);
        if (n > 0) cycle.finished.fetch_sub(n, std::memory_order_relaxed);
        return std::max(n, 0);
    }

    // The waiting thread's wait for the cycle's next finished job: it
    // watches the count a short while (small bands finish within
    // microseconds), then sleeps until a job finishes or timeoutMs pass.
    // Answers the jobs taken (0 when the time ran out).
    static int32_t AwaitFinished(MPCycle& cycle, int32_t most, long timeoutMs) {
        if (const int32_t n = TakeFinished(cycle, most); n > 0) return n;
        WatchUntilReady([&cycle] { return cycle.finished.load(std::memory_order_relaxed) > 0; },
                        std::chrono::steady_clock::now() + std::chrono::microseconds(kMPWaiterWatchMicroseconds));
        if (const int32_t n = TakeFinished(cycle, most); n > 0) return n;
        {
            // Marked asleep before the count is read again, both in one order
            // with the worker's count and look (PostDone): either this read
            // sees the job, or the worker sees the mark and wakes this thread
            // (under the lock, so not before it sleeps).
            std::unique_lock<std::mutex> lock(cycle.sleepMutex);
            cycle.asleep.store(true, std::memory_order_seq_cst);
            cycle.finishedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&cycle] {
                return cycle.finished.load(std::memory_order_seq_cst) > 0;
            });
            cycle.asleep.store(false, std::memory_order_relaxed);
        }
        return TakeFinished(cycle, most);
    }

    // True while the cycle's block has a job nobody has claimed.
    static bool HasClaimable(const MPCycle* cycle) {
        if (!cycle) return false;
        const uint64_t claims = cycle->claims.load(std::memory_order_seq_cst);
        return uint32_t(claims) < uint32_t(claims >> 32);
    }

    static bool OpenBlockHasJobs(const void* pool) {
        return HasClaimable(static_cast<const MultiProcessor*>(pool)->fOpenBlock.load(std::memory_order_seq_cst));
    }

    // Claims the next job of the cycle's block: null when every one is
    // claimed.  The last job posted is claimed first.
    static Job* ClaimFromBlock(MPCycle& cycle) {
        const uint64_t claims = cycle.claims.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t index = uint32_t(claims);
        const uint32_t count = uint32_t(claims >> 32);
        return index < count ? cycle.blockJobs[count - 1 - index] : nullptr;
    }

    // A worker runs a job of the open block; false when none is left.
    static bool RunFromOpenBlock(MPThreadRecord& record, MultiProcessor& pool) {
        MPCycle* const cycle = pool.fOpenBlock.load(std::memory_order_acquire);
        if (!HasClaimable(cycle)) return false;
        Job* const job = ClaimFromBlock(*cycle);
        if (!job) return false;
        record.state.store(3, std::memory_order_relaxed);
        Claim(record, job);
        PostDone(pool, cycle, job);
        return true;
    }

    // The cycle's thread gives up the pool's block slot once every job of its
    // block is claimed.
    static void CloseBlock(MultiProcessor& pool, MPCycle& cycle) {
        cycle.blockOpen = false;
        MPCycle* self = &cycle;
        pool.fOpenBlock.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

    static bool IsRunFor(int32_t type, const Job* payload, const void* cycle) {
        return type == kMPMessageRun && payload && payload->fCycle == cycle;
    }

    // The waiting thread takes one of its cycle's jobs still in the inbox and
    // runs it; false when none is left to take.
    static bool RunOneOfOwn(MultiProcessor& pool, MPCycle& cycle) {
        // Jobs it posted through the inbox after its block are newer: they
        // come first, as they would from the inbox alone.
        Job* job = pool.fQueues[0]->IsEmpty() ? nullptr : pool.fQueues[0]->Take(&IsRunFor, &cycle);
        if (!job && cycle.blockOpen) {
            job = ClaimFromBlock(cycle);
            if (!job) CloseBlock(pool, cycle);
        }
        if (!job) return false;
        ++tWaiterJobDepth;
        Claim(cycle.waiter, job);
        --tWaiterJobDepth;
        return true;
    }

    // A job submitted by a job the waiting thread runs: it runs here and now.
    static int32_t RunAtOnce(MPCycle& cycle, Job* job) {
        if (!job) {
            if (tNestedFailure == 0) tNestedFailure = kNilPointerErr;
            return kNilPointerErr;
        }
        job->fCycle = nullptr;
        job->SetState(kJobQueued);
        ++tWaiterJobDepth;
        Claim(cycle.waiter, job);
        --tWaiterJobDepth;
        return 0;
    }

    static void PostDone(MultiProcessor& pool, MPCycle* cycle, Job* job) {
        if (!cycle) {
            // A done message must arrive: retry while memory is short.
            while (pool.fQueues[1]->Post(kMPMessageDone, job) != 0) std::this_thread::yield();
            return;
        }
        // Counted in its cycle; the job itself is not touched from here on
        // (its waiter may end it as soon as the count shows it).  The
        // waiting thread is woken only when it sleeps.
        cycle->finished.fetch_add(1, std::memory_order_seq_cst);
        if (cycle->asleep.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(cycle->sleepMutex);
            cycle->finishedChanged.notify_one();
        }
    }

    static void Loop(MPThreadRecord* record) {
        tIsWorker = true;
        MultiProcessor& pool = *record->pool;
        MPMessageQueue& inbox = *pool.fQueues[0];
        MPMessageQueue& done = *pool.fQueues[1];
        // A worker stays awake a moment after it ran a job or was woken, and
        // watches the inbox: a render's passes follow each other closely, and
        // waking a sleeping thread costs far more than a band of a cheap pass.
        // A pool told that jobs are on their way (ExpectJobsWithin) keeps it
        // awake until then.
        using Clock = std::chrono::steady_clock;
        auto watchFor = [&pool]() {
            const Clock::time_point now = Clock::now();
            const Clock::time_point expected{Clock::duration(pool.fWatchUntil.load(std::memory_order_acquire))};
            return std::max(now + std::chrono::microseconds(kMPWorkerWatchMicroseconds), expected);
        };
        auto awakeUntil = Clock::now();
        for (;;) {
            record->state.store(2, std::memory_order_relaxed);
            WatchUntilReady([&] { return !inbox.IsEmpty() || OpenBlockHasJobs(&pool); }, awakeUntil);
            // The inbox first: what is posted there while a block is open is
            // newer than the block.
            if (inbox.IsEmpty() && RunFromOpenBlock(*record, pool)) {
                awakeUntil = watchFor();
                continue;
            }
            int32_t type = 0;
            Job* payload = nullptr;
            if (Clock::now() < awakeUntil) {
                // Something arrived while watching; another thread may take it first.
                if (inbox.Receive(type, payload, 0) != 0) continue;
            } else {
                // Counted as asleep before the deadline is read again: a deadline
                // set after this read finds the count and wakes the worker.
                pool.fSleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
                if (Clock::duration(pool.fWatchUntil.load(std::memory_order_seq_cst)) >
                    Clock::now().time_since_epoch()) {
                    pool.fSleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
                    awakeUntil = watchFor();
                    continue;
                }
                const int32_t rc = inbox.ReceiveOrWake(type, payload, &OpenBlockHasJobs, &pool);
                pool.fSleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
                awakeUntil = watchFor();
                if (rc != 0) continue;  // woken for a job another thread took, or told to expect one
            }
            if (type == kMPMessageRun && payload) {
                record->state.store(3, std::memory_order_relaxed);
                RunJob(*record, pool, payload);
                awakeUntil = watchFor();
            } else if (type == kMPMessageStart || type == kMPMessageQuit) {
                if (payload) payload->SetOwner(record);
                while (done.Post(type, payload) != 0) std::this_thread::yield();
                if (type == kMPMessageQuit) break;
            }
        }
        record->state.store(1, std::memory_order_relaxed);
    }
};

int32_t MPWorkerCountFor(int32_t processors) { return std::clamp(processors, 1, kMPMaxWorkers); }

int32_t GetProcessorCount() {
    const int32_t override = gProcessorOverride.load(std::memory_order_relaxed);
    if (override > 0) return override;
    static const int32_t count = [] {
        // KIV_THREADS=N renders on N threads (for measuring how the work
        // scales); anything but a whole number from 1 up is ignored.
        if (const char* wanted = std::getenv("KIV_THREADS"); wanted && *wanted) {
            char* end = nullptr;
            const long n = std::strtol(wanted, &end, 10);
            if (end && *end == '\0' && n >= 1) return int32_t(std::min<long>(n, kMPMaxWorkers));
        }
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? int32_t(std::min<long>(n, 1 << 20)) : 1;
    }();
    return count;
}

bool CanMultiProcess() { return GetProcessorCount() > 1; }

void SetProcessorCountOverride(int32_t n) { gProcessorOverride.store(std::max(n, 0)); }

MultiProcessor::MultiProcessor() : fSerial(gNextPoolSerial.fetch_add(1)) {}

MultiProcessor::~MultiProcessor() { Stop(); }

MPCycle& MultiProcessor::CurrentCycle() {
    CycleCache& cache = tCycleCache;
    if (cache.serial == fSerial && cache.cycle) return *cache.cycle;
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(fCyclesMutex);
    MPCycle* cycle = nullptr;
    for (auto& c : fCycles) {
        if (c->owner == self) {
            cycle = c.get();
            break;
        }
    }
    if (!cycle) {
        fCycles.push_back(std::make_unique<MPCycle>());
        cycle = fCycles.back().get();
        cycle->owner = self;
    }
    cache = {fSerial, cycle};
    return *cycle;
}

bool MultiProcessor::IsRunningWaitersJob() { return tWaiterJobDepth > 0; }

void MultiProcessor::ExpectJobsWithin(int32_t microseconds) {
    if (!IsStarted() || microseconds <= 0 || !fQueues[0]) return;
    using Clock = std::chrono::steady_clock;
    const int64_t until = (Clock::now() + std::chrono::microseconds(microseconds)).time_since_epoch().count();
    int64_t held = fWatchUntil.load(std::memory_order_relaxed);
    while (held < until && !fWatchUntil.compare_exchange_weak(held, until, std::memory_order_seq_cst)) {
    }
    if (fSleepingWorkers.load(std::memory_order_seq_cst) > 0) fQueues[0]->WakeAll();
}

bool MultiProcessor::LockProcessing() {
    if (tWaiterJobDepth > 0) return true;  // the enclosing cycle holds it
    MPCycle& cycle = CurrentCycle();
    if (!cycle.lockObtained) cycle.lockObtained = gMPPoolLock.LockWaitMilliSec(kMPLockTimeoutMs);
    return cycle.lockObtained;
}

int32_t MultiProcessor::StartWorker(MPThreadRecord& record) {
    record.pool = this;
    try {
        record.thread = std::thread(&MPWorkerAccess::Loop, &record);
    } catch (...) {
        record.pool = nullptr;
        return kMemFullErr;
    }
    // Named here rather than by the thread itself: any worker may answer the
    // handshake below, so a new thread may not have run at all when Start
    // returns, and the name must already be there then.
    pthread_setname_np(record.thread.native_handle(), "QVN_MPTask");
    int32_t rc = fQueues[0]->Post(kMPMessageStart, nullptr);
    if (rc != 0) return rc;
    int32_t type = 0;
    Job* payload = nullptr;
    rc = fQueues[1]->Receive(type, payload, kWaitForever);
    if (rc != 0) return rc;
    return type == kMPMessageStart ? 0 : -1;
}

namespace {
// Payload of a quit message; the worker that takes it records itself as owner.
class QuitJob : public Job {
public:
    void Run() override {}
};
}  // namespace

void MultiProcessor::FreeWorkers() {
    // One quit message per running worker; any worker may take any of them.
    std::vector<std::unique_ptr<QuitJob>> quits;
    for (auto& record : fThreads) {
        if (!record->thread.joinable()) continue;
        quits.push_back(std::make_unique<QuitJob>());
        while (fQueues[0]->Post(kMPMessageQuit, quits.back().get()) != 0) std::this_thread::yield();
    }
    for (auto& record : fThreads) {
        if (record->thread.joinable()) record->thread.join();
    }
    fThreads.clear();
    fQueues[0].reset();
    fQueues[1].reset();
}

bool MultiProcessor::Start() {
    if (fStartError != 0 || IsStarted()) return fStartError == 0;
    const bool locked = gMPPoolLock.LockWaitMilliSec(kMPLockTimeoutMs);
    try {
        fQueues[0] = std::make_unique<MPMessageQueue>();
        fQueues[1] = std::make_unique<MPMessageQueue>();
        fWorkerCount = MPWorkerCountFor(GetProcessorCount());
        fThreads.reserve(size_t(fWorkerCount));
        for (int32_t i = 0; i < fWorkerCount; ++i) {
            fThreads.push_back(std::make_unique<MPThreadRecord>());
            const int32_t rc = StartWorker(*fThreads.back());
            if (rc != 0) throw rc;
        }
    } catch (int32_t code) {
        fStartError = int16_t(code != 0 ? code : -1);
    } catch (...) {
        fStartError = -1;
    }
    if (fStartError != 0) {
        if (fQueues[0] && fQueues[1]) FreeWorkers();
        fThreads.clear();
        fQueues[0].reset();
        fQueues[1].reset();
        fWorkerCount = 0;
    } else {
        fStarted.store(true, std::memory_order_release);
    }
    if (locked) gMPPoolLock.Unlock();
    return fStartError == 0;
}

void MultiProcessor::Stop() {
    if (!IsStarted()) return;
    // Jobs nobody has taken yet are cancelled.
    int32_t type = 0;
    Job* payload = nullptr;
    while (fQueues[0]->Receive(type, payload, 0) == 0) {
        if (type == kMPMessageRun && payload) payload->SetState(kJobCancelled);
    }
    if (MPCycle* open = fOpenBlock.exchange(nullptr, std::memory_order_acq_rel)) {
        while (Job* job = MPWorkerAccess::ClaimFromBlock(*open)) job->SetState(kJobCancelled);
    }
    FreeWorkers();
    {
        std::lock_guard<std::mutex> lock(fCyclesMutex);
        for (auto& cycle : fCycles) {
            if (cycle->lockObtained && cycle->owner == std::this_thread::get_id()) gMPPoolLock.Unlock();
        }
        fCycles.clear();
    }
    fSerial = gNextPoolSerial.fetch_add(1);  // forget every thread's cached cycle
    fPendingCount.store(0);
    fCachedAbort.store(false);
    fWorkerCount = 0;
    fStarted.store(false, std::memory_order_release);
}

int32_t MultiProcessor::Submit(Job* job) {
    MPCycle& cycle = CurrentCycle();
    if (tWaiterJobDepth > 0) return MPWorkerAccess::RunAtOnce(cycle, job);
    if (cycle.failure != 0) {
        if (job) job->SetState(kJobCancelled);
        return cycle.failure;
    }
    if (!fQueues[0]) {
        cycle.failure = kMPNoQueues;
        return kMPNoQueues;
    }
    if (!job) {
        cycle.failure = kNilPointerErr;
        return kNilPointerErr;
    }
    job->SetState(kJobQueued);
    job->fCycle = &cycle;
    if (fPendingCount.load(std::memory_order_relaxed) == 0) fCachedAbort.store(false, std::memory_order_relaxed);
    // Counted before it is posted: a worker that takes the job at once must
    // already see the pool busy, so its progress checks answer from the
    // cached abort flag instead of calling into the host.
    fPendingCount.fetch_add(1, std::memory_order_seq_cst);
    const int32_t rc = fQueues[0]->Post(kMPMessageRun, job);
    if (rc != 0) {
        // The job never reaches a worker: the cycle fails, and waits only for
        // the jobs already queued.
        fPendingCount.fetch_sub(1, std::memory_order_relaxed);
        job->SetState(kJobCancelled);
        job->fCycle = nullptr;
        cycle.failure = rc;
        return rc;
    }
    ++cycle.queued;
    return 0;
}

int32_t MultiProcessor::SubmitAll(Job* const* jobs, int32_t count) {
    if (count <= 0 || !jobs) return 0;
    MPCycle& cycle = CurrentCycle();
    int32_t rc = 0;
    int32_t next = 0;
    if (tWaiterJobDepth == 0 && cycle.failure == 0 && fQueues[0]) {
        // The jobs before the first null one go in one post.
        int32_t n = 0;
        while (n < count && jobs[n]) ++n;
        if (n > 0) {
            for (int32_t i = 0; i < n; ++i) {
                jobs[i]->SetState(kJobQueued);
                jobs[i]->fCycle = &cycle;
            }
            if (fPendingCount.load(std::memory_order_relaxed) == 0)
                fCachedAbort.store(false, std::memory_order_relaxed);
            // Counted before they are posted, as in Submit.
            fPendingCount.fetch_add(n, std::memory_order_seq_cst);
            int32_t posted = cycle.queued == 0 && n <= kMPMaxWorkers ? PostAsBlock(cycle, jobs, n) : -1;
            if (posted < 0) posted = fQueues[0]->PostEach(kMPMessageRun, jobs, n);
            cycle.queued += posted;
            next = n;
            if (posted < n) {
                // The first job that could not be posted fails the cycle; the
                // rest are refused.
                fPendingCount.fetch_sub(n - posted, std::memory_order_relaxed);
                for (int32_t i = posted; i < n; ++i) {
                    jobs[i]->SetState(kJobCancelled);
                    jobs[i]->fCycle = nullptr;
                }
                cycle.failure = rc = kMemFullErr;
            }
        }
    }
    // Jobs run at once inside a waiting thread's job, refusals after a
    // failure and a null job: as Submit answers each.
    for (int32_t i = next; i < count; ++i) rc = Submit(jobs[i]);
    return rc;
}

int32_t MultiProcessor::PostAsBlock(MPCycle& cycle, Job* const* jobs, int32_t n) {
    MPCycle* none = nullptr;
    if (!fOpenBlock.compare_exchange_strong(none, &cycle, std::memory_order_seq_cst)) return -1;
    // Each job counts as a post, failing where a post of it would.
    int32_t made = 0;
    for (; made < n && !PostShouldFail(); ++made) cycle.blockJobs[made] = jobs[made];
    if (made == 0) {
        fOpenBlock.store(nullptr, std::memory_order_seq_cst);
        return 0;
    }
    cycle.blockOpen = true;
    cycle.claims.store(uint64_t(uint32_t(made)) << 32, std::memory_order_seq_cst);
    // Workers asleep on the inbox look at the block before they sleep, under
    // the inbox's lock: waking them under it reaches every one.
    if (fSleepingWorkers.load(std::memory_order_seq_cst) > 0) fQueues[0]->WakeAll();
    return made;
}

int16_t MultiProcessor::WaitForJobs(int32_t count, Host* host) {
    if (tWaiterJobDepth > 0) {
        // Every job of this inner cycle has run already, in Submit.
        const int16_t failure = int16_t(tNestedFailure);
        tNestedFailure = 0;
        return failure;
    }
    MPCycle& cycle = CurrentCycle();
    int16_t answer = 0;
    int32_t taken = 0;
    if (IsStarted()) {
        const int32_t wanted = std::min(std::max(count, 0), cycle.queued);
        // A cycle of one job is left to a worker, so that this thread keeps
        // answering the host while it runs; in larger cycles this thread runs
        // its share of the bands.  Workers never do: they do not ask the host.
        bool helps = !tIsWorker && wanted > 1;
        int32_t k = 1;
        while (taken < wanted) {
            if (helps && MPWorkerAccess::RunOneOfOwn(*this, cycle)) {
                if (host) fCachedAbort.store(host->ReportProgress(k, count, true), std::memory_order_relaxed);
                ++taken;
                ++k;
                continue;
            }
            helps = false;  // none of its jobs is left in the inbox
            // The rest run on workers.
            int32_t finished = MPWorkerAccess::AwaitFinished(cycle, wanted - taken, kMPWaitSliceMs);
            if (finished == 0) {
                if (host) fCachedAbort.store(host->ReportProgress(k, count, true), std::memory_order_relaxed);
                continue;
            }
            for (; finished > 0; --finished) {
                if (host) fCachedAbort.store(host->ReportProgress(k, count, true), std::memory_order_relaxed);
                ++taken;
                ++k;
            }
        }
        cycle.queued -= taken;
        if (cycle.blockOpen && !MPWorkerAccess::HasClaimable(&cycle)) MPWorkerAccess::CloseBlock(*this, cycle);
    } else {
        answer = fStartError;
    }
    if (answer == 0 && cycle.failure != 0) answer = int16_t(cycle.failure);
    cycle.failure = 0;
    fPendingCount.fetch_sub(taken, std::memory_order_relaxed);
    fCachedAbort.store(false, std::memory_order_relaxed);
    if (cycle.lockObtained) {
        cycle.lockObtained = false;
        gMPPoolLock.Unlock();
    }
    return answer;
}

// ---------------------------------------------------------------- shared pool

namespace {
std::mutex gSharedPoolMutex;
}

// gMPPoolLock and gBankQueue are load-time globals (shell/Globals.cpp).

void DestroyMPPool(std::atomic<MultiProcessor*>& holder) {
    MultiProcessor* pool = holder.exchange(nullptr, std::memory_order_acq_rel);
    if (pool) {
        pool->Stop();
        delete pool;
    }
}

MultiProcessor* GetSharedMPPool() {
    MultiProcessor* pool = gBankQueue.GetPool();
    if (pool && pool->IsStarted() && CanMultiProcess()) return pool;
    std::lock_guard<std::mutex> lock(gSharedPoolMutex);
    if (!CanMultiProcess()) {
        DestroyMPPool(gBankQueue.fPool);
        return nullptr;
    }
    pool = gBankQueue.GetPool();
    if (!pool) {
        pool = new (std::nothrow) MultiProcessor;
        if (!pool) return nullptr;
        gBankQueue.fPool.store(pool, std::memory_order_release);
    }
    return pool->Start() ? pool : nullptr;
}

void ExpectSharedPoolJobsWithin(int32_t microseconds) {
    // Under the holder's lock, so that the pool is not stopped meanwhile.
    std::lock_guard<std::mutex> lock(gSharedPoolMutex);
    MultiProcessor* pool = gBankQueue.GetPool();
    if (pool && CanMultiProcess()) pool->ExpectJobsWithin(microseconds);
}

// Finalising stops the pool's threads but keeps the object: a render thread
// may still hold its pointer.  Waiting for the processing lock lets a cycle in
// progress finish first; a later GetSharedMPPool starts the pool again.  The
// object itself is deleted only when the library unloads.
void GlobalBankQueue::Finalize() {
    KIV7_AVX::StLock processing(gMPPoolLock, KIV7_AVX::kWaitForever);
    std::lock_guard<std::mutex> lock(gSharedPoolMutex);
    if (MultiProcessor* pool = GetPool()) pool->Stop();
}

GlobalBankQueue::~GlobalBankQueue() { DestroyMPPool(fPool); }

// ---------------------------------------------------------------- clock

uint32_t GetTimeMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Stopwatch::Stopwatch(int32_t* elapsed) : fStart(GetTimeMilliseconds()), fLap(fStart), fElapsed(elapsed) {}

int32_t Stopwatch::Elapsed() const { return int32_t(GetTimeMilliseconds() - fStart); }

bool Stopwatch::IntervalElapsed(int32_t ms) {
    const uint32_t now = GetTimeMilliseconds();
    if (fElapsed) *fElapsed = int32_t(now - fStart);
    if (int32_t(now - fLap) > ms) {
        fLap = now;
        return true;
    }
    return false;
}

void Stopwatch::Stop() {
    if (fElapsed) *fElapsed = int32_t(GetTimeMilliseconds() - fStart);
}

ProcessTimer::ProcessTimer(const char* label) : fWatch(&fElapsedMs) {
    const char* text = label ? label : "";
    const size_t n = strnlen(text, sizeof(fLabel) - 1);
    std::memcpy(fLabel, text, n);
    fLabel[n] = 0;
}

ProcessTimer::~ProcessTimer() { fWatch.Stop(); }

KIV_END_DEPTH

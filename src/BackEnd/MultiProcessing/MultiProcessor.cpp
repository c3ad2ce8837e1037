#include "BackEnd/MultiProcessing/MultiProcessor.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "XPlatform/Toolbox/LException.h"
#include "params/Host.h"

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

// A post fails like an allocation failure while the test counter runs.
bool PostShouldFail() {
    int32_t n = gFailPosts.load(std::memory_order_relaxed);
    while (n > 0) {
        if (gFailPosts.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}
}  // namespace

void MPFailNextPostsForTesting(int32_t n) { gFailPosts.store(std::max(n, 0)); }

struct MPMessageQueue::Message {
    int32_t type;
    Job* payload;
    Message* next;
};

MPMessageQueue::MPMessageQueue() = default;

MPMessageQueue::~MPMessageQueue() {
    while (fHead) {
        Message* next = fHead->next;
        delete fHead;
        fHead = next;
    }
}

int32_t MPMessageQueue::Post(int32_t type, Job* payload) {
    Message* message = PostShouldFail() ? nullptr : new (std::nothrow) Message{type, payload, nullptr};
    if (!message) return kMemFullErr;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        message->next = fHead;
        fHead = message;
    }
    fMessageArrived.notify_one();
    return 0;
}

int32_t MPMessageQueue::Receive(int32_t& type, Job*& payload, long timeoutMs) {
    Message* taken = nullptr;
    {
        std::unique_lock<std::mutex> lock(fMutex);
        if (timeoutMs >= kWaitForever) {
            fMessageArrived.wait(lock, [this] { return fHead != nullptr; });
        } else if (timeoutMs > 0) {
            fMessageArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return fHead != nullptr; });
        }
        if (fHead) {
            taken = fHead;
            fHead = taken->next;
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

// One submit-and-wait cycle (one per submitting thread and pool): its own
// done queue, the jobs queued and not yet waited for, the first submit failure
// and whether it holds the processing lock.
struct MPCycle {
    std::thread::id owner;
    MPMessageQueue done;
    int32_t queued = 0;
    int32_t failure = 0;
    bool lockObtained = false;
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

std::atomic<int32_t> gProcessorOverride{0};
}  // namespace

// Worker side of the pool.
struct MPWorkerAccess {
    static void RunJob(MPThreadRecord& record, MultiProcessor& pool, Job* job) {
        record.currentJob = job;
        // Only a queued job runs; claiming it makes sure one worker runs it.
        int32_t queued = kJobQueued;
        if (job->fState.compare_exchange_strong(queued, kJobRunning, std::memory_order_acq_rel)) {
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
        }
        // A job that was not waiting to run (submitted twice, say) is not run
        // again, but its cycle still hears of it so that no waiter hangs.
        MPCycle* cycle = job->fCycle;
        record.currentJob = nullptr;
        PostDone(pool, cycle, job);
    }

    static void PostDone(MultiProcessor& pool, MPCycle* cycle, Job* job) {
        MPMessageQueue& queue = cycle ? cycle->done : *pool.fQueues[1];
        // A done message must arrive: retry while memory is short.
        while (queue.Post(kMPMessageDone, job) != 0) std::this_thread::yield();
    }

    static void Loop(MPThreadRecord* record) {
        pthread_setname_np(pthread_self(), "QVN_MPTask");
        MultiProcessor& pool = *record->pool;
        MPMessageQueue& inbox = *pool.fQueues[0];
        MPMessageQueue& done = *pool.fQueues[1];
        for (;;) {
            record->state.store(2, std::memory_order_relaxed);
            int32_t type = 0;
            Job* payload = nullptr;
            if (inbox.Receive(type, payload, kWaitForever) != 0) continue;
            if (type == kMPMessageRun && payload) {
                record->state.store(3, std::memory_order_relaxed);
                RunJob(*record, pool, payload);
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

bool MultiProcessor::LockProcessing() {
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

int16_t MultiProcessor::WaitForJobs(int32_t count, Host* host) {
    MPCycle& cycle = CurrentCycle();
    int16_t answer = 0;
    int32_t taken = 0;
    if (IsStarted()) {
        const int32_t wanted = std::min(std::max(count, 0), cycle.queued);
        int32_t k = 1;
        while (taken < wanted) {
            int32_t type = 0;
            Job* payload = nullptr;
            const int32_t rc = cycle.done.Receive(type, payload, kMPWaitSliceMs);
            if (rc != 0) {
                if (host) fCachedAbort.store(host->ReportProgress(k, count, true), std::memory_order_relaxed);
                continue;
            }
            if (type == kMPMessageDone && host)
                fCachedAbort.store(host->ReportProgress(k, count, true), std::memory_order_relaxed);
            ++taken;
            ++k;
        }
        cycle.queued -= taken;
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

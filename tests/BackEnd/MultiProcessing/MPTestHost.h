// Hosts for pool, band-renderer and blur tests (and the blur benchmarks).
// FixedTestHost answers fixed frame values (a 640x480 frame at 30 frames a
// second, no downsampling, no fields) and offers the shared pool while
// allowMP is set; MPTestHost also counts progress calls and can report a
// cancel.  BusyWorkers keeps every worker of a pool busy.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

class FixedTestHost : public Host {
public:
    FixedTestHost() = default;
    explicit FixedTestHost(bool multiProcessing) : allowMP(multiProcessing) {}

    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return 640.0f; }
    float GetFrameHeight() override { return 480.0f; }
    float GetFrameRate() override { return 30.0f; }
    bool HasDownsampleFractions() override { return false; }
    void GetDownsample(int32_t& xn, int32_t& xd, int32_t& yn, int32_t& yd) override { xn = xd = yn = yd = 1; }
    float GetDownsampleX() override { return 1.0f; }
    float GetDownsampleY() override { return 1.0f; }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t) override { return 0; }
    bool IsRenderingFields() override { return false; }
    float GetFieldScale() override { return 1.0f; }
    bool IsLowerField() override { return false; }
    bool IsInterlacedSource() override { return false; }
    bool IsFieldDependent(int32_t) override { return false; }
    float GetTimeBase() override { return 30.0f; }
    void* GetHostData() override { return nullptr; }
    uint32_t GetFieldCode() override { return 0x4672616D; }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }

    bool IsMultiProcessingAllowed() override { return allowMP; }

    bool allowMP = true;
};

class MPTestHost : public FixedTestHost {
public:
    bool ReportProgress(int32_t done, int32_t total, bool force) override {
        if (force) {
            ++forcedCalls;
            std::lock_guard<std::mutex> lock(mutex);
            forced.emplace_back(done, total);
            return cancelForced.load();
        }
        ++pollCalls;
        return cancel.load();
    }

    std::vector<std::pair<int32_t, int32_t>> Forced() {
        std::lock_guard<std::mutex> lock(mutex);
        return forced;
    }

    std::atomic<bool> cancel{false};        // answer to ReportProgress(…, false)
    std::atomic<bool> cancelForced{false};  // answer to ReportProgress(…, true)
    std::atomic<int> pollCalls{0};
    std::atomic<int> forcedCalls{0};

private:
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> forced;
};

// Keeps every worker of a pool inside a job of another thread's cycle (which
// holds the processing lock) until Release, the destructor or 10 s; a test's own
// cycle then proceeds without the lock, as after the lock's time-out, and
// only the waiting thread can run its jobs.
class BusyWorkers {
public:
    explicit BusyWorkers(MultiProcessor& pool) : fPool(pool) {
        // One job more than there are workers: the cycle's own waiting
        // thread runs one of them too.
        const int32_t held = pool.GetWorkerCount() + 1;
        for (int32_t i = 0; i < held; ++i) fJobs.push_back(std::make_unique<HeldJob>(*this));
        fCycle = std::thread([this] {
            fPool.LockProcessing();
            for (auto& job : fJobs) fPool.Submit(job.get());
            fPool.WaitForJobs(int32_t(fJobs.size()), nullptr);
        });
        // Lets the workers go after 10 s at the latest, so that a cycle that
        // waits for them fails its test instead of hanging.
        fWatchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(fMutex);
            if (!fCond.wait_for(lock, std::chrono::seconds(10), [this] { return fOpen; })) fOpen = true;
            lock.unlock();
            fCond.notify_all();
        });
        // Every worker holds one of the jobs: none can take another.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             fStarted.load() < held && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BusyWorkers() { Release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    bool AllBusy() const { return fStarted.load() == int32_t(fJobs.size()); }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fOpen = true;
        }
        fCond.notify_all();
        if (fCycle.joinable()) fCycle.join();
        if (fWatchdog.joinable()) fWatchdog.join();
    }

private:
    class HeldJob : public Job {
    public:
        explicit HeldJob(BusyWorkers& owner) : fOwner(owner) {}
        void Run() override {
            ++fOwner.fStarted;
            std::unique_lock<std::mutex> lock(fOwner.fMutex);
            fOwner.fCond.wait(lock, [this] { return fOwner.fOpen; });
        }

    private:
        BusyWorkers& fOwner;
    };

    MultiProcessor& fPool;
    std::vector<std::unique_ptr<HeldJob>> fJobs;
    std::atomic<int32_t> fStarted{0};
    std::mutex fMutex;
    std::condition_variable fCond;
    bool fOpen = false;
    std::thread fCycle;
    std::thread fWatchdog;
};

KIV_END_DEPTH

// The unit of pool work: one job per band.  A render process creates its jobs,
// submits them to the MultiProcessor and waits; a worker runs each job and
// reports it back.  Errors thrown by Run never leave the worker: they are kept
// in the job.
#pragma once
#include <atomic>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct MPThreadRecord;
struct MPCycle;

// Job states.  4 is never used.
enum : int32_t {
    kJobNew = 0,
    kJobQueued = 1,
    kJobRunning = 2,
    kJobDone = 3,
    kJobCancelled = 5,
};

class Job {
public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    virtual ~Job();
    // The work.  May throw an int32_t error code; 517 (a cancel) is recorded
    // as no error, any other exception as -1.
    virtual void Run() = 0;
    virtual int32_t GetState() const;
    // 0, or -50 when the state is not one of 0..5 (the state is then kept).
    virtual int32_t SetState(int32_t state);
    // The word kept for a state; 0 for an index outside 0..5.
    virtual int32_t GetStateWord(int32_t index) const;
    // The worker that ran (or acknowledged) the job; null before.
    virtual MPThreadRecord* GetOwner() const;
    virtual void SetOwner(MPThreadRecord* owner);
    virtual int32_t GetError() const;
    virtual void SetError(int32_t error);

private:
    friend class MultiProcessor;
    friend struct MPWorkerAccess;

    MPThreadRecord* fOwner = nullptr;
    std::atomic<int32_t> fState{kJobNew};  // workers claim a queued job by changing it
    int32_t fError = 0;
    int32_t fStateWords[6] = {0, 0, 0, 0, 0, 0};
    // The submit-and-wait cycle the job was queued by; its completion is
    // reported there.
    MPCycle* fCycle = nullptr;
};

KIV_END_DEPTH

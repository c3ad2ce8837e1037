// The frame of the library's image processes (convolutions, resampling,
// distortion): a process splits the lines it writes into bands, makes one
// job per band and runs them on the shared pool, or one after another on the
// calling thread without a pool.  Each job writes only the lines of its band
// and reads shared inputs that do not change during the run.
//
// A run counts as aborted when any of its jobs aborted or failed, so a
// partly written destination is never reported as a finished one.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/Job.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

class XGWorld;
class FilterProcess;

// The band job base of the library's processes: its band, its host and
// whether it runs on the pool.  An inline job asks the host about abort
// itself; a pooled one leaves that to the waiting thread.
class BandJob : public LineSequence, public Job {
public:
    BandJob() = default;

    // Inline jobs: at every line that is a multiple of interval, asks the
    // host; true (and the aborted flag) when the user cancelled.
    bool CheckAbortAt(int32_t line, int32_t interval) {
        if (fInPool || !fHost || line % interval != 0) return false;
        if (fHost->ReportProgress(0, 0, false)) fAborted = true;
        return fAborted;
    }
    bool IsAborted() const { return fAborted; }

    Host* fHost = nullptr;
    bool fInPool = false;
    bool fAborted = false;
};

// Runs one job per band of `bands` (jobs of class JobT, default-constructed
// as one array; init(job) prepares each before any runs).  With a pool the
// jobs are submitted in band order under the processing lock and waited for
// (progress and abort go to waitHost); without one they run in band order on
// the calling thread, and the bands after an aborted one are skipped.
// Answers true when any job aborted or failed; false for no band.  A failed
// pool cycle throws its error code.
template <class JobT, class Init>
bool RunBandJobs(const LineGroup& bands, MultiProcessor* pool, Host* waitHost, Init&& init) {
    const int32_t count = bands.GetBandCount();
    if (count <= 0) return false;
    std::unique_ptr<JobT[]> jobs(new JobT[size_t(count)]);
    for (int32_t i = 0; i < count; ++i) {
        init(jobs[size_t(i)]);
        jobs[size_t(i)].fInPool = pool != nullptr;
    }
    bool aborted = false;
    if (pool) {
        for (int32_t i = 0; i < count; ++i) jobs[size_t(i)].SetLines(bands.GetFirstLine(i), bands.GetLastLine(i));
        pool->RunCycleOrThrow(count, [&jobs](int32_t i) { return &jobs[size_t(i)]; }, waitHost);
        for (int32_t i = 0; i < count; ++i)
            aborted = aborted || jobs[size_t(i)].IsAborted() || jobs[size_t(i)].GetError() != 0;
    } else {
        for (int32_t i = 0; i < count && !aborted; ++i) {
            jobs[size_t(i)].SetLines(bands.GetFirstLine(i), bands.GetLastLine(i));
            jobs[size_t(i)].Run();
            aborted = jobs[size_t(i)].IsAborted();
        }
    }
    return aborted;
}

class FilterProcess : public LineGroup, public HostDependent {
public:
    // Splits the destination's rows (0 without an image) into 16 bands with
    // a pool, 1 without.
    FilterProcess(Host* host, XGWorld* destination, const XGWorld* source);
    // Splits lineCount lines from firstLine.  The default band count is
    // min(2 x processors, 64); 0 requested means the default with a pool
    // and 1 without; more than the default is lowered to it.
    FilterProcess(Host* host, XGWorld* destination, const XGWorld* source, int32_t bands, int32_t lineCount,
                  int32_t firstLine);
    ~FilterProcess() override;

    // The whole pass; the concrete process keeps its outcome.
    virtual void Run() = 0;
    virtual int32_t GetInputCount() const { return 0; }
    virtual void* GetInputBuffer(int32_t) const { return nullptr; }
    virtual void* GetInput(int32_t) const { return nullptr; }

    bool RunsInPool() const { return fRunInPool; }
    XGWorld* GetDestination() const { return fDestination; }
    const XGWorld* GetSource() const { return fSource; }
    // The pool the jobs run on (null when the process runs inline).
    MultiProcessor* GetPool() const;

protected:
    XGWorld* fDestination;
    const XGWorld* fSource;
    bool fRunInPool;
};

// The band job of a process that writes a destination world's rows.
class FilterLineSequence : public BandJob {
public:
    // Stores the process, its host, the destination width and the pool flag.
    void Bind(FilterProcess* process);

    FilterProcess* fProcess = nullptr;
    int32_t fDestinationWidth = 0;
};

// The default band count of the convolution processes: min(2 x processors, 64).
int32_t DefaultFilterBands();

KIV_END_DEPTH

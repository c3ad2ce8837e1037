// Work shared by the jobs of one pool cycle as they come: a queue of items
// that whichever job is free takes the next of, and a first phase of the
// cycle that its jobs share before they go on to their own work.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Items 0 .. count - 1 handed out one at a time to the jobs of a pool cycle,
// whichever job is free taking the next: an item that costs more than the
// others, or a job that starts late, holds no other item back.
class ItemQueue {
public:
    explicit ItemQueue(int64_t count) : fCount(count) {}
    // False when every item is taken.
    bool Take(int64_t& item) {
        item = fNext.fetch_add(1, std::memory_order_relaxed);
        return item < fCount;
    }

private:
    std::atomic<int64_t> fNext{0};
    const int64_t fCount;
};

// The first phase of a pool cycle, shared by its jobs: Run(band) takes items
// 0 .. count - 1 one at a time (work(item, band) each, band that of the job
// running it), then waits until every item is done and then() has run, once,
// in the job that ended the last item.  A job waits only for items that
// running jobs hold, so the cycle ends however many of its jobs run at once.
// False when an item or then() threw (the exception kept for Rethrow).
template <class Work, class Then>
class SharedPhase {
public:
    SharedPhase(int64_t count, Work& work, Then& then)
        : fItems(std::max<int64_t>(count, 0)), fCount(std::max<int64_t>(fItems, 1)), fQueue(fCount), fWork(work),
          fThen(then) {}
    bool Run(int32_t band) {
        int64_t k;
        while (fQueue.Take(k)) {
            try {
                if (k < fItems) fWork(k, band);
                if (fDone.fetch_add(1, std::memory_order_acq_rel) + 1 == fCount) {
                    fThen();
                    fReady.store(true, std::memory_order_release);
                }
            } catch (...) {
                Fail(std::current_exception());
            }
        }
        for (int32_t looks = 0; !fReady.load(std::memory_order_acquire); ++looks) {
            if (looks < 256) {
                CpuRelax();
            } else {
                std::this_thread::yield();
            }
        }
        return !fFailed.load(std::memory_order_acquire);
    }
    // What an item or then() threw, on the calling thread after the cycle.
    void Rethrow() const {
        if (fError) std::rethrow_exception(fError);
    }

private:
    void Fail(std::exception_ptr error) {
        if (!fFailed.exchange(true, std::memory_order_acq_rel)) fError = error;
        fReady.store(true, std::memory_order_release);
    }

    const int64_t fItems, fCount;
    ItemQueue fQueue;
    Work& fWork;
    Then& fThen;
    std::atomic<int64_t> fDone{0};
    std::atomic<bool> fReady{false}, fFailed{false};
    std::exception_ptr fError;
};

// No first phase.
struct NoSharedPhase {
    bool Run(int32_t) { return true; }
    void Rethrow() const {}
};

KIV_END_DEPTH

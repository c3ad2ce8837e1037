// Ranges of work units shared by the jobs of one pool cycle, for passes in
// which a job going on from the unit it did last is cheaper than one that
// starts elsewhere (a window of running sums, say): each job goes down a
// range of its own from the front, a piece at a time, and a job whose range
// is done takes the back half of the largest range left, so that a thread
// that starts late or is held back leaves its rows to the others without
// the pass cutting its work into many small jobs.  Every unit is handed out
// once; a range shorter than the least worth taking stays with its owner
// (a job that has not started yet gives up all of it).
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class SharedRanges {
public:
    // count ranges, range k from starts[k] to starts[k + 1] (rising);
    // leastTaken: the shortest back half a job takes from another's range
    // once that job has started.
    void Plan(const int32_t* starts, int32_t count, int32_t leastTaken) {
        fCount = std::max(count, 0);
        fLeast = std::max(leastTaken, 1);
        fSlots = std::make_unique<Slot[]>(size_t(fCount));
        for (int32_t k = 0; k < fCount; ++k) {
            fSlots[size_t(k)].range.store(Pack(starts[k], std::max(starts[k + 1], starts[k])), std::memory_order_relaxed);
            fSlots[size_t(k)].started.store(false, std::memory_order_relaxed);
        }
    }
    int32_t Count() const { return fCount; }

    // The next units first .. end - 1 for job k, at most `piece` of them:
    // from its own range, else from the back of the largest one left.
    // False when none is left that the job may take.
    bool Next(int32_t k, int32_t piece, int32_t& first, int32_t& end) {
        if (k < 0 || k >= fCount) return false;
        Slot& own = fSlots[size_t(k)];
        own.started.store(true, std::memory_order_relaxed);
        piece = std::max(piece, 1);
        for (;;) {
            uint64_t w = own.range.load(std::memory_order_acquire);
            while (Low(w) < High(w)) {
                const int32_t from = Low(w), to = std::min(High(w), from + piece);
                if (own.range.compare_exchange_weak(w, Pack(to, High(w)), std::memory_order_acq_rel)) {
                    first = from;
                    end = to;
                    return true;
                }
            }
            if (!TakeHalf(k)) return false;
        }
    }

private:
    struct alignas(64) Slot {
        std::atomic<uint64_t> range{0};  // next unit (low word) and end (high word)
        std::atomic<bool> started{false};
    };
    static uint64_t Pack(int32_t from, int32_t to) { return uint64_t(uint32_t(from)) | (uint64_t(uint32_t(to)) << 32); }
    static int32_t Low(uint64_t w) { return int32_t(uint32_t(w)); }
    static int32_t High(uint64_t w) { return int32_t(uint32_t(w >> 32)); }

    // Moves the back half of the largest range of another job (all of it
    // when that job has not started) into job k's range, which is empty and
    // which only job k fills; false when no range is worth taking.
    bool TakeHalf(int32_t k) {
        for (;;) {
            int32_t best = -1;
            int64_t bestLeft = 0;
            uint64_t bestWord = 0;
            for (int32_t v = 0; v < fCount; ++v) {
                if (v == k) continue;
                const uint64_t w = fSlots[size_t(v)].range.load(std::memory_order_acquire);
                const int64_t left = int64_t(High(w)) - Low(w);
                const bool idle = !fSlots[size_t(v)].started.load(std::memory_order_relaxed);
                if (left <= 0 || (!idle && left / 2 < fLeast)) continue;
                // A range whose owner has not started counts whole.
                const int64_t worth = idle ? left * 2 : left;
                if (worth > bestLeft) best = v, bestLeft = worth, bestWord = w;
            }
            if (best < 0) return false;
            Slot& victim = fSlots[size_t(best)];
            const int32_t from = Low(bestWord), to = High(bestWord);
            const bool idle = !victim.started.load(std::memory_order_relaxed);
            const int32_t cut = idle ? from : to - (to - from) / 2;
            if (victim.range.compare_exchange_strong(bestWord, Pack(from, cut), std::memory_order_acq_rel)) {
                fSlots[size_t(k)].range.store(Pack(cut, to), std::memory_order_release);
                return true;
            }
            // The range changed meanwhile: look again.
        }
    }

    std::unique_ptr<Slot[]> fSlots;
    int32_t fCount = 0;
    int32_t fLeast = 1;
};

KIV_END_DEPTH

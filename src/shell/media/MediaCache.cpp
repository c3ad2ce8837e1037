#include "shell/media/MediaCache.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

KIV_BEGIN_DEPTH

MediaCacheEntry::~MediaCacheEntry() = default;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MediaCache::MediaCache(int capacity, KIV7_AVX::XSyncMutex& lock, const char* threadName, const Timing& timing)
    : fCapacity(std::clamp(capacity, 1, kSlotCount)),
      fLock(lock),
      fThreadName(threadName),
      fTiming(timing),
      fWake(true),
      fThread(*this) {
    fThread.StartThread();
}

MediaCache::~MediaCache() {
    fStopRequest.store(true);
    fWake.SetEvent();
    // The thread touches this object until its id is cleared, so wait for
    // that rather than for its clearing of the stop request.
    // Woken, it ends within moments: look every 50 us for the first poll
    // interval, so that a process that ends does not wait a whole interval
    // for each cache, then at the timing's interval.
    const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTiming.pollMs);
    while (fThread.IsRunning() && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (fThread.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(fTiming.pollMs));
    FreeAll();
}

int MediaCache::Store(std::unique_ptr<MediaCacheEntry> entry) {
    if (!entry) return -1;
    int slot = -1;
    for (int i = 0; i < fCapacity; ++i) {
        if (!fSlots[i].entry) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < fCapacity; ++i)
            if (fSlots[i].stamp < fSlots[slot].stamp) slot = i;
    }
    fSlots[slot].entry = std::move(entry);  // frees the entry it replaces
    fSlots[slot].stamp = fTiming.clock();
    return slot;
}

MediaCacheEntry* MediaCache::Entry(int slot) const {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    return fSlots[slot].entry.get();
}

void MediaCache::Touch(int slot) {
    if (slot >= 0 && slot < kSlotCount && fSlots[slot].entry) fSlots[slot].stamp = fTiming.clock();
}

int MediaCache::FreeExpired(int64_t now) {
    int freed = 0;
    for (Slot& slot : fSlots) {
        if (slot.entry && now - slot.stamp > fTiming.maxAgeMs) {
            slot.entry.reset();
            slot.stamp = 0;
            ++freed;
        }
    }
    return freed;
}

void MediaCache::FreeAll() {
    for (Slot& slot : fSlots) {
        slot.entry.reset();
        slot.stamp = 0;
    }
}

bool MediaCache::CleanupThread::Process() {
    fCache.RunCleanup();
    return true;
}

void MediaCache::RunCleanup() {
    char name[16] = {};  // the system keeps 15 characters and the NUL
    std::memcpy(name, fThreadName, strnlen(fThreadName, sizeof name - 1));
    pthread_setname_np(pthread_self(), name);

    while (!fStopRequest.load()) {
        {
            // Only tried: a pass that does not get the lock at once is skipped.
            KIV7_AVX::StLock locked(fLock, 0);
            if (locked.IsLocked()) FreeExpired(fTiming.clock());
        }
        fWake.WaitForEvent(fTiming.sleepMs);
    }
    fStopRequest.store(false);
}

KIV_END_DEPTH

// Time-stamped media caches with a clean-up thread.
//
// A cache has eight entry slots, of which it uses the first `capacity`.  An
// entry is stamped when it is stored; the cache's clean-up thread wakes every
// 500 ms, only tries the cache's lock (it never waits on a render), and frees
// every entry stored more than 20000 ms earlier.  When a new entry is stored
// while every usable slot is taken, the entry with the oldest stamp is freed.
//
// The payload of an entry is opaque here: users derive from MediaCacheEntry.
// Every access to the slots happens under the cache's lock, which the owner
// of the cache creates and keeps alive for longer than the cache.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "common/XSync.h"

KIV_BEGIN_DEPTH

class MediaCacheEntry {
public:
    MediaCacheEntry() = default;
    virtual ~MediaCacheEntry();
    MediaCacheEntry(const MediaCacheEntry&) = delete;
    MediaCacheEntry& operator=(const MediaCacheEntry&) = delete;
};

// Milliseconds of the monotonic clock.
int64_t SteadyMilliseconds();

// The product's timing of a cache; tests shorten it.
struct MediaCacheTiming {
    int64_t maxAgeMs = 20000;  // entries stored longer ago than this are freed
    long sleepMs = 500;        // pause between clean-up passes
    long pollMs = 50;          // the destructor's poll for the thread's end
    int64_t (*clock)() = &SteadyMilliseconds;
};

class MediaCache {
public:
    static constexpr int kSlotCount = 8;

    using Timing = MediaCacheTiming;

    // Starts the clean-up thread, which names itself `threadName` (the system
    // keeps its first 15 characters).  The capacity is clamped to 1..8.
    MediaCache(int capacity, KIV7_AVX::XSyncMutex& lock, const char* threadName, const Timing& timing = Timing());
    // Stops the clean-up thread (it wakes at once), waits for it to end, then
    // frees every entry.
    virtual ~MediaCache();
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    int Capacity() const { return fCapacity; }
    KIV7_AVX::XSyncMutex& Lock() const { return fLock; }
    const char* ThreadName() const { return fThreadName; }
    bool IsCleanupRunning() const { return fThread.IsRunning(); }

    // The following need the cache's lock.
    // Stores an entry, stamped now, in the first free usable slot, or in
    // place of the oldest entry when none is free; answers the slot.  A null
    // entry is not stored (answer -1).
    int Store(std::unique_ptr<MediaCacheEntry> entry);
    // The entry of a slot, null when the slot is empty or out of range.
    MediaCacheEntry* Entry(int slot) const;
    // Stamps a used entry now, so that it counts as recently used.
    void Touch(int slot);
    // Frees every entry stored more than the maximum age before `now`;
    // answers how many were freed.
    int FreeExpired(int64_t now);
    void FreeAll();

private:
    class CleanupThread : public KIV7_AVX::XSyncThread {
    public:
        explicit CleanupThread(MediaCache& cache) : fCache(cache) {}
        bool Process() override;

    private:
        MediaCache& fCache;
    };

    struct Slot {
        std::unique_ptr<MediaCacheEntry> entry;
        int64_t stamp = 0;
    };

    void RunCleanup();

    const int fCapacity;
    KIV7_AVX::XSyncMutex& fLock;
    const char* const fThreadName;
    const Timing fTiming;
    Slot fSlots[kSlotCount];
    std::atomic<bool> fStopRequest{false};
    KIV7_AVX::XSyncEvent fWake;  // cuts the thread's sleep short on a stop request
    CleanupThread fThread;
};

// The cache of decoded audio used by the audio reactor.
class AudioCache final : public MediaCache {
public:
    AudioCache(int capacity, KIV7_AVX::XSyncMutex& lock, const Timing& timing = Timing())
        : MediaCache(capacity, lock, "QVN_AudioCacheCleanup", timing) {}
};

// The image cache.
class ImageCache final : public MediaCache {
public:
    ImageCache(int capacity, KIV7_AVX::XSyncMutex& lock, const Timing& timing = Timing())
        : MediaCache(capacity, lock, "QVN_ImageCacheCleanup", timing) {}
};

KIV_END_DEPTH

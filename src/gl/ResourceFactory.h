// Per-thread pools of costly objects (frame buffers, render buffers, texture
// buffers, heap blocks).  An object that its user has finished with goes into
// the pool of the thread that returns it and is handed out again when a later
// request on that thread can use it.  Each thread has its own factory of each
// instance, created on its first request and kept for the life of the
// process; a factory is itself a Resource, so Resource::ThreadFinalize also
// empties the thread's pools.
//
// The pooled class provides
//   explicit Pooled(const Key&)          creates the object for a request,
//   long long PoolSize() const           its size in the pool's unit,
//   bool Serves(const Key&) const        whether it can serve a request,
// and derives from Resource (destroyed through its virtual destructor).
//
// The free list runs from the most recently returned object to the oldest.
// Requests take the first object that serves them; returns trim the pool from
// its oldest end while the pooled total exceeds Limit.  Only the calling
// thread uses its factory, so the pool operations take no lock; finding the
// factory takes the instance's thread-table mutex once.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "common/XSync.h"
#include "gl/Resource.h"

namespace OGL_KIV7_AVX {

template <class Key, class Pooled, long long Limit>
class ResourceFactory : public Resource {
public:
    static constexpr long long kLimit = Limit;

    // The calling thread's factory, created on its first call.
    static ResourceFactory* GetThreadFactory() {
        ThreadTable& table = Table();
        KIV7_AVX::StLock lock(table.mutex, KIV7_AVX::kWaitForever);
        ResourceFactory*& factory = table.factories[Resource::CurrentThreadId()];
        if (!factory) factory = new ResourceFactory;
        return factory;
    }

    // An object that serves the request: from the pool, else a new one.  A
    // failing constructor propagates and leaves the counters as they were.
    Pooled* Acquire(const Key& key) {
        Pooled* object = TakePooled(key);
        if (!object) {
            object = new Pooled(key);
            fAllocated += object->PoolSize();
            if (fAllocated > fPeak) fPeak = fAllocated;
        }
        fInUse += object->PoolSize();
        return object;
    }
    Pooled* Acquire() { return Acquire(Key()); }

    // Gives an object back; nothing for null.
    void Recycle(Pooled* object) {
        if (!object) return;
        long long size = object->PoolSize();
        Release(object);
        fInUse -= size;
    }

    // Puts an object into the pool and trims the pool.  After Finalize (until
    // the next Acquire) nothing is pooled: the object is destroyed.
    void Release(Pooled* object) {
        if (fFinalized) {
            if (object) {
                fAllocated -= object->PoolSize();
                delete object;
            }
            return;
        }
        PreparePool();
        if (object) {
            fFreeList->push_front(object);
            fPooled += object->PoolSize();
        }
        while (fPooled > Limit && !fFreeList->empty()) {
            Pooled* oldest = fFreeList->back();
            long long size = oldest->PoolSize();
            fPooled -= size;
            fAllocated -= size;
            fFreeList->pop_back();
            delete oldest;
        }
    }

    // Removes and returns the most recently returned object that serves the
    // request, or null.
    Pooled* TakePooled(const Key& key) {
        PreparePool();
        for (auto it = fFreeList->begin(); it != fFreeList->end(); ++it) {
            if ((*it)->Serves(key)) {
                Pooled* object = *it;
                fFreeList->erase(it);
                fPooled -= object->PoolSize();
                return object;
            }
        }
        return nullptr;
    }

    void PreparePool() {
        fFinalized = false;
        if (!fFreeList) fFreeList = std::make_unique<std::list<Pooled*>>();
    }

    // Destroys every pooled object and drops the free list.
    void Purge() {
        if (!fFreeList) return;
        while (!fFreeList->empty()) {
            Pooled* oldest = fFreeList->back();
            fFreeList->pop_back();
            fAllocated -= oldest->PoolSize();
            delete oldest;
        }
        fPooled = 0;
        fFreeList.reset();
    }

    void Finalize() override {
        Purge();
        fFinalized = true;
    }
    const char* Name() const override { return RuntimeName(typeid(*this)); }
    void Dump() const override {}

    // Statistics: sizes handed out and not returned, created and not
    // destroyed (and its peak), and pooled; the pooled object count.
    long long InUse() const { return fInUse; }
    long long Allocated() const { return fAllocated; }
    long long Peak() const { return fPeak; }
    long long PooledTotal() const { return fPooled; }
    std::size_t PooledCount() const { return fFreeList ? fFreeList->size() : 0; }
    bool IsFinalized() const { return fFinalized; }
    // The pooled objects, most recently returned first (for tests).
    const std::list<Pooled*>* FreeList() const { return fFreeList.get(); }

private:
    ResourceFactory() = default;
    ~ResourceFactory() override = default;

    struct ThreadTable {
        KIV7_AVX::XSyncMutex mutex;
        std::map<uint32_t, ResourceFactory*> factories;
    };
    // The instance's thread table, never destroyed (threads may outlive
    // static destruction).
    static ThreadTable& Table();

    std::unique_ptr<std::list<Pooled*>> fFreeList;
    long long fInUse = 0;
    long long fPeak = 0;
    long long fAllocated = 0;
    long long fPooled = 0;
    bool fFinalized = false;
};

// The limits of the library's four pools: frame buffers by count, the others
// by bytes.
constexpr long long kFrameBufferPoolLimit = 32;
constexpr long long kMemoryBufferPoolLimit = 134217728;     // 128 MiB
constexpr long long kRenderBufferPoolLimit = 167804928;     // 160 MiB and 32 KiB
constexpr long long kTextureBufferPoolLimit = 402653184;    // 384 MiB

template <class Key, class Pooled, long long Limit>
typename ResourceFactory<Key, Pooled, Limit>::ThreadTable& ResourceFactory<Key, Pooled, Limit>::Table() {
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}

// The request of the frame-buffer pool: every pooled frame buffer serves.
struct SimpleKey {};

// The request of the memory-block pool: a byte count.  A block serves a
// request when its own byte count is at least the request's.
struct MemoryKey {
    int32_t size = 0;
    MemoryKey() = default;
    explicit MemoryKey(int32_t bytes) : size(bytes) {}
    bool IsAcceptable(const MemoryKey& other) const { return other.size >= size; }
};

// A pooled heap block of exactly key.size bytes (contents undefined).
class KIV7_AVX_API MemoryBuffer : public Resource {
public:
    explicit MemoryBuffer(const MemoryKey& key);
    ~MemoryBuffer() override;
    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    const MemoryKey& GetKey() const { return fKey; }
    int32_t GetSize() const { return fKey.size; }
    void* GetData() const { return fData; }

    long long PoolSize() const { return fKey.size; }
    bool Serves(const MemoryKey& request) const { return request.IsAcceptable(fKey); }

private:
    MemoryKey fKey;
    void* fData = nullptr;
};

using MemoryBufferFactory = ResourceFactory<MemoryKey, MemoryBuffer, kMemoryBufferPoolLimit>;
// One thread table for the process, whichever library asks: it lives in the
// common library.
template <>
KIV7_AVX_API MemoryBufferFactory::ThreadTable& MemoryBufferFactory::Table();

// The calling thread's memory-block pool (one per thread for the whole
// process, whichever library asks).
KIV7_AVX_API MemoryBufferFactory* ThreadMemoryBufferFactory();

}  // namespace OGL_KIV7_AVX

// Key frames: the parameter values of one effect instance at one moment, a
// map from 32-bit parameter id to one raw 32-bit value word.  An id that was
// never written reads as its description's default.
//
//   BaseKeyFrame      value-access interface (no data)
//   KeyFrameStorage   the entry map and the entry operations (not created by itself)
//   KeyFrame          the reading rules, the time and the link propagation
//
// Linked ids: a description names a next id; following it from an id visits
// a ring of ids that form one logical control.  When an entry's link state is
// non-zero, writes to it are repeated along its ring.
//
// Threads: a key frame has no lock.  It is built and written on the thread
// that runs the command.  Before a render hands a key frame to its bands it
// calls PrepareForRender (or holds a KeyFrameRenderScope): a key frame that
// fetches values lazily resolves everything then, and until FinishRender the
// key frame is read-only — GetValue is a pure read, and any write throws an
// LException 'asrt' instead of racing with the band jobs.  Worker threads
// never reach the host through a key frame.
#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame {
public:
    virtual ~BaseKeyFrame() = default;

    // Writes the id's value word into out and answers out.
    virtual uint32_t& GetValue(uint32_t& out, uint32_t id) = 0;
    virtual void SetValue(uint32_t id, uint32_t word) = 0;
    // The id's link state.
    virtual bool GetParamState(uint32_t id) = 0;
    virtual void ReservedHook1() = 0;
    // Frees every entry, then sets the time.
    virtual void Reset(float time) = 0;
    virtual void ReservedHook2() = 0;
    virtual void ReservedHook3() = 0;
    virtual int32_t ReservedQuery1() = 0;
    virtual int32_t ReservedQuery2() = 0;

    // Convenience reads of the value word.
    uint32_t GetBits(uint32_t id) {
        uint32_t w = 0;
        return GetValue(w, id);
    }
    float GetFloat(uint32_t id) { return ParamBitsFloat(GetBits(id)); }
    int32_t GetInt(uint32_t id) { return static_cast<int32_t>(GetBits(id)); }
    void SetFloat(uint32_t id, float value) { SetValue(id, ParamFloatBits(value)); }
};

// The memory of one key frame's map nodes: blocks of nodes that the key
// frame keeps until it goes, and a free list through the nodes it gave back.
// A frame's key frame takes a node for every parameter it holds and frees
// them all at its end; taking them from a few blocks costs one allocation a
// block instead of one a node.  Only for nodes of one size (a map's); any
// other request goes to the global allocator.  Not thread-safe: a key frame
// is written on one thread (see the file comment).
class KeyFrameNodePool {
public:
    KeyFrameNodePool() = default;
    KeyFrameNodePool(const KeyFrameNodePool&) = delete;
    KeyFrameNodePool& operator=(const KeyFrameNodePool&) = delete;
    ~KeyFrameNodePool();

    void* Allocate(size_t bytes, size_t alignment);
    void Free(void* node, size_t bytes, size_t alignment) noexcept;

private:
    struct FreeNode {
        FreeNode* next;
    };
    static constexpr size_t kNodesABlock = 64;
    // Whether a request of this size is served from the blocks.
    bool Pooled(size_t bytes, size_t alignment) const;
    void AddBlock();

    size_t fNodeBytes = 0;  // set by the first request
    FreeNode* fFree = nullptr;
    std::vector<void*> fBlocks;
};

// A map's allocator over a key frame's node pool.
template <class T>
class KeyFrameNodeAllocator {
public:
    using value_type = T;
    explicit KeyFrameNodeAllocator(KeyFrameNodePool* pool) noexcept : fPool(pool) {}
    template <class U>
    KeyFrameNodeAllocator(const KeyFrameNodeAllocator<U>& other) noexcept : fPool(other.Pool()) {}

    T* allocate(size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(fPool->Allocate(sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        fPool->Free(p, sizeof(T), alignof(T));
    }
    KeyFrameNodePool* Pool() const noexcept { return fPool; }
    template <class U>
    bool operator==(const KeyFrameNodeAllocator<U>& other) const noexcept {
        return fPool == other.Pool();
    }

private:
    KeyFrameNodePool* fPool;
};

class KeyFrameStorage : public HostDependent, public BaseKeyFrame, public ParamDescriptionOwner {
public:
    // Entries in place: a map node never moves, so an entry's address holds
    // until the entry is removed.
    using EntryMap = std::map<uint32_t, KeyFrameEntry, std::less<uint32_t>,
                              KeyFrameNodeAllocator<std::pair<const uint32_t, KeyFrameEntry>>>;

    ~KeyFrameStorage() override;
    KeyFrameStorage(const KeyFrameStorage&) = delete;
    KeyFrameStorage& operator=(const KeyFrameStorage&) = delete;

    bool HasEntry(uint32_t id) const;
    // The id's entry or null; never creates one.
    const KeyFrameEntry* FindEntry(uint32_t id) const;
    // The id's entry, made blank first when there is none.
    KeyFrameEntry& GetEntry(uint32_t id);
    // GetEntry, then copies the binding words, flags, state, param id and value.
    void SetEntry(uint32_t id, const KeyFrameEntry& entry);
    void RemoveEntry(uint32_t id);
    // Flags 0 removes the entry (and those of its ring when linked); other
    // flags create the entry from its description when needed.
    void SetParamFlags(uint32_t id, int16_t flags);
    // Sets the link state and copies state, flags and value to the ring.
    void SetParamState(uint32_t id, int16_t state);

    size_t GetEntryCount() const { return fEntries.size(); }
    const EntryMap& GetEntries() const { return fEntries; }

    // Read-only while a render runs; see the file comment.
    bool IsReadOnly() const { return fRenderDepth > 0; }

protected:
    // Binds the description table of the filter id; std::out_of_range for a
    // filter id outside the table range.
    KeyFrameStorage(int32_t filterId, Host* host);

    // Throws an LException 'asrt' while the key frame is read-only.
    void RequireWritable() const;
    void ClearEntries();
    KeyFrameEntry* FindMutableEntry(uint32_t id);

    KeyFrameNodePool fNodes;  // before the map: it outlives the map's nodes
    EntryMap fEntries{EntryMap::allocator_type(&fNodes)};
    int32_t fRenderDepth = 0;  // nested PrepareForRender calls
};

class KeyFrame : public KeyFrameStorage {
public:
    // The flags an entry takes when SetValue creates it and no host is set.
    static constexpr int16_t kDefaultEntryFlags = 4;

    KeyFrame(int32_t filterId, Host* host);
    ~KeyFrame() override;

    // Snaps t (clamped to 0..1, NaN to 0) to the host's frame grid.
    virtual void SetTime(float t);
    // Lazy key frames remember which control serves an id; nothing here.
    virtual void RegisterLazyParam(uint32_t id, int32_t controlIndex);
    // Resolves every value a render may read; nothing for a plain key frame,
    // whose values are all present.  Called on the command thread.
    virtual void CheckoutRegisteredParams();

    uint32_t& GetValue(uint32_t& out, uint32_t id) override;
    void SetValue(uint32_t id, uint32_t word) override;
    bool GetParamState(uint32_t id) override;
    void ReservedHook1() override {}
    void Reset(float time) override;
    void ReservedHook2() override {}
    void ReservedHook3() override {}
    int32_t ReservedQuery1() override { return 0; }
    int32_t ReservedQuery2() override { return 0; }

    // v + (target - v) * t, read and written as a float.
    void LerpValue(uint32_t id, float target, float t);

    float GetTime() const { return fTime; }

    // Resolves every value (CheckoutRegisteredParams), then makes the key
    // frame read-only until the matching FinishRender (calls may nest).
    void PrepareForRender();
    void FinishRender();

protected:
    float fTime = 0.5f;
};

// Holds a key frame prepared for the length of one render.
class KeyFrameRenderScope {
public:
    explicit KeyFrameRenderScope(KeyFrame& keyFrame) : fKeyFrame(keyFrame) {
        fKeyFrame.PrepareForRender();
    }
    ~KeyFrameRenderScope() { fKeyFrame.FinishRender(); }
    KeyFrameRenderScope(const KeyFrameRenderScope&) = delete;
    KeyFrameRenderScope& operator=(const KeyFrameRenderScope&) = delete;

private:
    KeyFrame& fKeyFrame;
};

KIV_END_DEPTH

// The reference-counted base of every object the emulated host hands to the
// plug-in, and the tracker that knows which of them are still alive.
//
// A host object counts two kinds of references: all of them (the usual count
// that AddRef and Release change) and those the host holds itself.  The
// difference is what the plug-in holds; whatever the plug-in still holds when
// it should have let go is reported as a leak.  A plug-in that releases more
// often than it obtained is refused (the count never drops below the host's
// share) and the fault is recorded.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "acf/ACFTypes.h"

namespace ruv2host {

class RefCounted;

class ObjectTracker {
public:
    struct Leak {
        std::string object;     // kind and label
        uint32_t references;    // references beyond the host's own
    };

    void Add(RefCounted* object);
    void Remove(RefCounted* object);

    // Live objects that the plug-in still holds references to.
    std::vector<Leak> Leaks() const;
    // One line per leaked object ("kind 'label': N references"), empty when none.
    std::string LeakReport() const;
    size_t LiveCount() const;

    // Protocol faults of the plug-in (over-release, calls in the wrong order).
    void NoteFault(std::string text);
    std::vector<std::string> Faults() const;

private:
    mutable std::mutex fMutex;
    // Live objects in the order of their making, linked through the objects
    // themselves: adding and removing cost no allocation and constant time,
    // which matters when registration makes tens of thousands of definitions.
    RefCounted* fFirst = nullptr;
    RefCounted* fLast = nullptr;
    size_t fLiveCount = 0;
    std::vector<std::string> fFaults;
};

class RefCounted {
public:
    // kind names the sort of object in reports; it is a string literal (an
    // object's kind is never built at run time, so none is copied).
    RefCounted(std::shared_ptr<ObjectTracker> tracker, const char* kind);
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted();

    // The plug-in's AddRef and Release (operations 1 and 2).
    uint32_t AddRefCount();
    uint32_t ReleaseCount();

    // References the host takes and drops itself.
    void HostRetain();
    void HostAdopt();  // takes over a reference the plug-in handed to the host
    void HostRelease();

    uint32_t RefCount() const { return fRefs.load(); }
    uint32_t HostRefCount() const { return fHostRefs.load(); }
    std::string_view Kind() const { return fKind; }
    const std::string& Label() const { return fLabel; }
    void SetLabel(std::string label) { fLabel = std::move(label); }
    std::string Describe() const;

protected:
    ObjectTracker& Tracker() const { return *fTracker; }
    const std::shared_ptr<ObjectTracker>& TrackerPtr() const { return fTracker; }

    // Hands out one interface of this object: adds a reference and stores the
    // pointer.  A null out pointer answers kEInvalidArg.
    acf::Result Answer(void* interfacePointer, void** out);
    static acf::Result NoInterface(void** out);

private:
    std::shared_ptr<ObjectTracker> fTracker;
    const char* fKind;
    std::string fLabel;
    std::atomic<uint32_t> fRefs{0};
    std::atomic<uint32_t> fHostRefs{0};
    // The tracker's list of live objects (guarded by the tracker's mutex).
    friend class ObjectTracker;
    RefCounted* fTrackedPrev = nullptr;
    RefCounted* fTrackedNext = nullptr;
};

// A reference the host holds to one of its own objects.
template <class T>
class HostRef {
public:
    HostRef() = default;
    explicit HostRef(T* object) : fObject(object) {
        if (fObject) fObject->HostRetain();
    }
    // Takes over a reference that was handed to the host (no AddRef).
    static HostRef Adopt(T* object) {
        HostRef r;
        r.fObject = object;
        if (object) object->HostAdopt();
        return r;
    }
    HostRef(const HostRef& other) : HostRef(other.fObject) {}
    HostRef(HostRef&& other) noexcept : fObject(other.fObject) { other.fObject = nullptr; }
    HostRef& operator=(HostRef other) noexcept {
        std::swap(fObject, other.fObject);
        return *this;
    }
    ~HostRef() { Reset(); }

    void Reset() {
        if (T* held = fObject) {
            fObject = nullptr;
            held->HostRelease();
        }
    }
    T* Get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    explicit operator bool() const { return fObject != nullptr; }

private:
    T* fObject = nullptr;
};

template <class T, class... Args>
HostRef<T> MakeHostObject(Args&&... args) {
    return HostRef<T>(new T(std::forward<Args>(args)...));
}

}  // namespace ruv2host

// The three operations of the unknown, for a class derived from RefCounted
// that defines `acf::Result QueryInterfaceImpl(const acf::UID&, void**)`.
#define RUV2HOST_UNKNOWN_OPERATIONS                                                                   \
    acf::Result QueryInterface(const acf::UID& iid, void** out) override { return QueryInterfaceImpl(iid, out); } \
    uint32_t AddRef() override { return AddRefCount(); }                                             \
    uint32_t Release() override { return ReleaseCount(); }

/*
 * Keeps the two counts behind each host object and links the live objects in a list, so that what
 * a plug-in has not released can be named. An object enters the tracker's list on construction and
 * leaves it on destruction. The plug-in's releases go through ReleaseCount, which guards the
 * host's share, and the host's go through HostRelease; whichever brings the total to zero deletes
 * the object.
 */
#include "hostemu/HostObject.h"

#include <utility>
#include <vector>

namespace ruv2host {

// ---------------------------------------------------------------- tracker

void ObjectTracker::Add(RefCounted* object) {
    std::lock_guard<std::mutex> lock(fMutex);
    object->fTrackedPrev = fLast;
    object->fTrackedNext = nullptr;
    (fLast ? fLast->fTrackedNext : fFirst) = object;
    fLast = object;
    ++fLiveCount;
}

void ObjectTracker::Remove(RefCounted* object) {
    std::lock_guard<std::mutex> lock(fMutex);
    (object->fTrackedPrev ? object->fTrackedPrev->fTrackedNext : fFirst) = object->fTrackedNext;
    (object->fTrackedNext ? object->fTrackedNext->fTrackedPrev : fLast) = object->fTrackedPrev;
    object->fTrackedPrev = object->fTrackedNext = nullptr;
    --fLiveCount;
}

std::vector<ObjectTracker::Leak> ObjectTracker::Leaks() const {
    std::lock_guard<std::mutex> lock(fMutex);
    std::vector<Leak> leaks;
    // In the order the objects were made.
    for (const RefCounted* object = fFirst; object; object = object->fTrackedNext) {
        const uint32_t all = object->RefCount();
        const uint32_t host = object->HostRefCount();
        // With 3 references of which the host holds 1, the leak is 2; an object with only host
        // references is left out.
        if (all > host) leaks.push_back(Leak{object->Describe(), all - host});
    }
    return leaks;
}

std::string ObjectTracker::LeakReport() const {
    std::string report;
    // Leaks() locks the mutex, which is not recursive, so this method must not hold it.
    for (const Leak& leak : Leaks()) {
        report += leak.object + ": " + std::to_string(leak.references) +
                  (leak.references == 1 ? " reference" : " references") + " not released\n";
    }
    return report;
}

size_t ObjectTracker::LiveCount() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLiveCount;
}

void ObjectTracker::NoteFault(std::string text) {
    std::lock_guard<std::mutex> lock(fMutex);
    fFaults.push_back(std::move(text));
}

std::vector<std::string> ObjectTracker::Faults() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFaults;
}

// ---------------------------------------------------------------- object

RefCounted::RefCounted(std::shared_ptr<ObjectTracker> tracker, const char* kind)
    : fTracker(std::move(tracker)), fKind(kind) {
    fTracker->Add(this);
}

// Unlinks while the label and the tracker pointer still exist, so a walk in Leaks, which holds the
// mutex, can still describe the object.
RefCounted::~RefCounted() { fTracker->Remove(this); }

std::string RefCounted::Describe() const {
    if (fLabel.empty()) return fKind;
    return std::string(fKind) + " '" + fLabel + "'";
}

uint32_t RefCounted::AddRefCount() { return ++fRefs; }

uint32_t RefCounted::ReleaseCount() {
    uint32_t current = fRefs.load();
    for (;;) {
        // With 2 references of which the host holds 1, one release goes through and returns 1; the
        // next is refused and returns 1 again.
        if (current <= fHostRefs.load()) {
            // The plug-in holds no reference it could give back.
            fTracker->NoteFault(Describe() + ": released more often than obtained");
            return current;
        }
        // A failed exchange reloads current, so the check against the host's share is made again
        // before the next try.
        if (fRefs.compare_exchange_weak(current, current - 1)) break;
    }
    const uint32_t left = current - 1;
    if (left == 0) delete this;
    return left;
}

void RefCounted::HostRetain() {
    ++fHostRefs;
    ++fRefs;
}

// The total stays the same and only the owner changes, so Leaks no longer counts this reference as
// the plug-in's.
void RefCounted::HostAdopt() { ++fHostRefs; }

void RefCounted::HostRelease() {
    --fHostRefs;
    if (--fRefs == 0) delete this;
}

acf::Result RefCounted::Answer(void* interfacePointer, void** out) {
    if (!out) return acf::kEInvalidArg;
    AddRefCount();
    *out = interfacePointer;
    return acf::kOk;
}

// Clears the caller's pointer on refusal, so that a stale value is not taken for an interface.
acf::Result RefCounted::NoInterface(void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    return acf::kENoInterface;
}

}  // namespace ruv2host

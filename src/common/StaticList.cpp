// The process-wide registry of static objects.  Its head, user count and lock
// live here, in the common library, and every library of the process that
// registers objects shares them through the exported functions.
#include "common/StaticList.h"

#include <atomic>
#include <cstdint>

#include "common/XSync.h"

namespace KIV7_AVX {

namespace {

// Constant-initialised: valid before any library's dynamic initialisation.
StaticList* sHead = nullptr;
std::atomic<int32_t> sUsers{0};

// Created on first use, which is at the latest this library's own load (see
// below), so it exists before any other library's static object can call
// Increment or Decrement.
XSyncMutex& RegistryLock() {
    static XSyncMutex sLock;
    return sLock;
}
[[maybe_unused]] XSyncMutex& sLockAtLoad = RegistryLock();

}  // namespace

// Linking and unlinking take the registry lock too: a library loaded later by
// another thread (the 16-bit render library) links its objects while a
// finalisation may be walking the list.  The lock is recursive, so an object
// destroyed during a finalisation on the same thread still unlinks.
StaticList::StaticList() : fNewer(nullptr) {
    StLock lock(RegistryLock(), kWaitForever);
    fOlder = sHead;
    if (sHead) sHead->fNewer = this;
    sHead = this;
}

StaticList::~StaticList() {
    StLock lock(RegistryLock(), kWaitForever);
    if (fOlder) fOlder->fNewer = fNewer;
    if (fNewer) fNewer->fOlder = fOlder;
    if (sHead == this) sHead = fOlder;
    fNewer = fOlder = nullptr;
}

void StaticList::Increment() {
    // Without the lock the count is still kept (atomically).
    StLock lock(RegistryLock(), kWaitForever);
    sUsers.fetch_add(1);
}

void StaticList::Decrement() {
    StLock lock(RegistryLock(), kWaitForever);
    int32_t count = sUsers.load();
    do {
        if (count == 0) return;  // a count at 0 stays 0
    } while (!sUsers.compare_exchange_weak(count, count - 1));
    // The count fell from 1 to 0: finalise every registered object, newest
    // first, on this thread and under the lock.  An exception from a Finalize
    // leaves here with the lock released and the count at 0.
    if (count == 1 && sHead) sHead->Finalize();
}

bool StaticList::IsSafe() { return sUsers.load() > 0; }

void StaticList::FinalizedNext() {
    if (fOlder) fOlder->Finalize();
}

}  // namespace KIV7_AVX

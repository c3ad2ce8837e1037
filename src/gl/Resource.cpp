#include "gl/Resource.h"

#include <unistd.h>

#include <map>
#include <new>

#include "common/XSync.h"

namespace OGL_KIV7_AVX {

void* Memory::operator new(std::size_t size) { return ::operator new(size); }
void* Memory::operator new[](std::size_t size) { return ::operator new[](size); }
void* Memory::operator new(std::size_t size, const char*, int) { return ::operator new(size); }
void* Memory::operator new[](std::size_t size, const char*, int) { return ::operator new[](size); }
void Memory::operator delete(void* p) noexcept { ::operator delete(p); }
void Memory::operator delete[](void* p) noexcept { ::operator delete[](p); }
void Memory::operator delete(void* p, const char*, int) noexcept { ::operator delete(p); }
void Memory::operator delete[](void* p, const char*, int) noexcept { ::operator delete[](p); }

namespace {

// The live-resource table.  It is never destroyed: resources of threads that
// outlive static destruction may still unlink themselves.
struct LiveTable {
    KIV7_AVX::XSyncMutex mutex;
    std::map<uint32_t, Resource*> newest;
};

LiveTable& Table() {
    static LiveTable* sTable = new LiveTable;
    return *sTable;
}

// The calling thread's entry; entries stay for the life of the process.
Resource*& Entry() {
    LiveTable& table = Table();
    KIV7_AVX::StLock lock(table.mutex, KIV7_AVX::kWaitForever);
    return table.newest[Resource::CurrentThreadId()];
}

}  // namespace

uint32_t Resource::CurrentThreadId() {
    thread_local uint32_t tId = static_cast<uint32_t>(gettid());
    return tId;
}

Resource::Resource() {
    Resource** entry;
    try {
        entry = &Entry();
    } catch (const std::bad_alloc&) {
        // The older resources are no longer reached; this one starts anew.
        entry = &Entry();
    }
    fNext = *entry;
    if (fNext) fNext->fPrev = this;
    fPrev = nullptr;
    *entry = this;
}

Resource::~Resource() {
    if (fNext) fNext->fPrev = fPrev;
    if (fPrev) fPrev->fNext = fNext;
    try {
        Resource*& entry = Entry();
        if (entry == this) entry = fNext;
    } catch (...) {
    }
    fPrev = fNext = nullptr;
}

Resource* Resource::Newest() { return Entry(); }

void Resource::ThreadFinalize() {
    Resource*& entry = Entry();
    for (Resource* r = entry; r;) {
        r->Finalize();
        // Read after Finalize: a pool's pooled objects unlink themselves.
        r = r->fNext;
    }
    entry = nullptr;
}

const char* RuntimeName(const std::type_info& type) { return type.name(); }

}  // namespace OGL_KIV7_AVX

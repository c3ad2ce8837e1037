// Live GL resources.  Every object of the GL toolkit that owns a GL object or
// a large block of memory derives from Resource.  Each thread keeps the list of
// its live resources, newest first, so that everything a thread owns can be
// released at once, in that thread's GL context, before the thread ends
// (ThreadFinalize).  The lists are intrusive and touched only by their own
// thread; a process-wide table, keyed by the operating-system thread id and
// guarded by a mutex, holds each thread's newest resource.
#pragma once
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

// Allocation base of the toolkit's objects: the plain heap.
class KIV7_AVX_API Memory {
public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void* operator new(std::size_t size, const char* file, int line);
    static void* operator new[](std::size_t size, const char* file, int line);
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void operator delete(void* p, const char* file, int line) noexcept;
    static void operator delete[](void* p, const char* file, int line) noexcept;
};

class KIV7_AVX_API Resource : public Memory {
public:
    // Links the object in as the newest live resource of the calling thread.
    Resource();
    // Unlinks it from its thread's list.
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Releases what the object owns; afterwards it owns nothing and a second
    // call does nothing.
    virtual void Finalize() = 0;
    // The class name that the run-time type information records.
    virtual const char* Name() const = 0;
    virtual void Dump() const = 0;

    // Finalises every live resource of the calling thread, newest first, then
    // empties the thread's list (nothing is destroyed).  An exception from a
    // Finalize propagates; the thread keeps its list then.
    static void ThreadFinalize();
    static void DumpAll() {}

    // The calling thread's newest live resource (null when none), and a
    // resource's older neighbour: for tests and diagnostics.
    static Resource* Newest();
    Resource* Older() const { return fNext; }

    // The operating system's id of the calling thread.
    static uint32_t CurrentThreadId();

private:
    Resource* fPrev = nullptr;  // newer neighbour
    Resource* fNext = nullptr;  // older neighbour
};

// The run-time type name of an object, for Name() implementations.
KIV7_AVX_API const char* RuntimeName(const std::type_info& type);

}  // namespace OGL_KIV7_AVX

/*
 * Supplies the malloc blocks of the per-thread memory pools and the one table in which threads
 * find their pool.
 */
#include "gl/ResourceFactory.h"

#include <cstdlib>
#include <new>

namespace OGL_KIV7_AVX {

template <>
MemoryBufferFactory::ThreadTable& MemoryBufferFactory::Table() {
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}

MemoryBuffer::MemoryBuffer(const MemoryKey& key) : fKey(key) {
    std::size_t bytes = key.size > 0 ? std::size_t(key.size) : 0;
    // malloc(0) may return null, which would look like failure.
    fData = std::malloc(bytes ? bytes : 1);
    if (!fData) throw std::bad_alloc();
}

MemoryBuffer::~MemoryBuffer() { std::free(fData); }

void MemoryBuffer::Finalize() {
    std::free(fData);
    // The destructor frees again, and free ignores null.
    fData = nullptr;
}

const char* MemoryBuffer::Name() const { return RuntimeName(typeid(*this)); }

MemoryBufferFactory* ThreadMemoryBufferFactory() { return MemoryBufferFactory::GetThreadFactory(); }

}  // namespace OGL_KIV7_AVX

/*
 * Provides two separate kinds of memory: resizable handles built on malloc and realloc, and fixed
 * blocks recorded in a process-wide table. Handle calls report through a per-thread error word,
 * which a caller must read before its next handle call overwrites it. Fixed blocks enter the table
 * when made and leave it in DisposeBlock, under one mutex. TempHandle owns a fixed block despite
 * its name, so its memory never goes through DisposeHandle.
 */
#include "XPlatform/Toolbox/Handles.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "XPlatform/Toolbox/LException.h"

namespace {

// Per thread, so that one thread's allocation never hides another's failure.
thread_local int16_t tMemError = 0;

// Rounds up to a multiple of 16: 20 gives 35 & ~15 = 32, and 16 stays 16. Callers must rule out
// negative sizes first, since the cast would make them huge.
size_t BlockBytes(int32_t size) {
    return size == 0 ? 4 : (size_t(size) + 15) & ~size_t(15);
}

// Live fixed blocks by start address, so that DisposeBlock can find the block
// that holds a pointer and ignore pointers that belong to none.
struct BlockTable {
    std::mutex lock;
    std::map<uintptr_t, size_t> blocks;
};

BlockTable& Blocks() {
    static BlockTable* table = new BlockTable;  // never destroyed: blocks may be freed during unload
    return *table;
}

// Takes over the block: if the table entry cannot be made, the block is freed here, so callers see
// the same null as for a failed allocation.
void* RegisterBlock(void* block, size_t bytes) {
    if (!block) return nullptr;
    try {
        BlockTable& table = Blocks();
        std::lock_guard<std::mutex> guard(table.lock);
        table.blocks.emplace(reinterpret_cast<uintptr_t>(block), bytes);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    return block;
}

}  // namespace

// ---------------------------------------------------------------- handles

Handle NewHandle(int32_t size) {
    auto* handle = new (std::nothrow) HandleRecord{nullptr, nullptr, 0, 0, 0};
    if (!handle) {
        tMemError = int16_t(kMemFullErr);
        return nullptr;
    }
    void* block = size >= 0 ? std::malloc(BlockBytes(size)) : nullptr;
    if (!block) {
        tMemError = int16_t(kMemFullErr);
        return handle;
    }
    handle->data = static_cast<char*>(block);
    handle->block = block;
    handle->size = size;
    handle->blockSize = BlockBytes(size);
    tMemError = 0;
    return handle;
}

int32_t GetHandleSize(Handle handle) { return handle ? handle->size : 0; }

void SetHandleSize(Handle handle, int32_t size) {
    tMemError = 0;
    // A null handle or a set reserved word leaves the size alone without an error, so a caller
    // that must be sure also compares GetHandleSize, as LArray::SetCapacity does.
    if (!handle || handle->reserved != 0 || size == handle->size) return;
    if (size < 0) {
        tMemError = int16_t(kMemFullErr);
        return;
    }
    if (handle->block && handle->blockSize >= size_t(size)) {
        handle->size = size;
        return;
    }
    const size_t bytes = BlockBytes(size);
    // With a null block realloc acts as malloc, so a handle whose first allocation failed can
    // still get storage here.
    void* block = std::realloc(handle->block, bytes);
    if (!block) {
        tMemError = int16_t(kMemFullErr);  // the old block stays as it was
        return;
    }
    handle->block = block;
    handle->data = static_cast<char*>(block);
    handle->blockSize = bytes;
    handle->size = size;
}

void DisposeHandle(Handle handle) {
    if (!handle) return;
    std::free(handle->block);
    *handle = HandleRecord{nullptr, nullptr, 0, 0, 0};
    delete handle;
}

int8_t GetHandleState(Handle handle) {
    tMemError = 0;
    if (!handle) return 0;
    return handle->reserved != 0 ? int8_t(-96) : int8_t(0);
}

int16_t MemError() { return tMemError; }

// ---------------------------------------------------------------- fixed blocks

void* NewBlock(size_t bytes) { return RegisterBlock(std::malloc(bytes ? bytes : 1), bytes); }

void* NewBlockClear(size_t bytes) { return RegisterBlock(std::calloc(bytes ? bytes : 1, 1), bytes); }

void DisposeBlock(void* pointer) {
    if (!pointer) return;
    void* block = nullptr;
    {
        BlockTable& table = Blocks();
        std::lock_guard<std::mutex> guard(table.lock);
        const auto address = reinterpret_cast<uintptr_t>(pointer);
        // The entry before the first block that starts past the address is the only one that can
        // hold it. With a 32-byte block at 1000, pointer 1010 matches at offset 10, while 1040 is
        // ignored.
        auto it = table.blocks.upper_bound(address);
        if (it == table.blocks.begin()) return;
        --it;
        const size_t span = it->second ? it->second : 1;
        if (address - it->first >= span) return;
        block = reinterpret_cast<void*>(it->first);
        // The entry must go before the memory is freed: otherwise malloc could give the address to
        // another thread, whose emplace would find the old entry and keep its size.
        table.blocks.erase(it);
    }
    std::free(block);
}

// ---------------------------------------------------------------- scope objects

TempHandle::TempHandle(size_t size, bool throwOnFailure, bool zeroFill)
    : fBlock(zeroFill ? NewBlockClear(size) : NewBlock(size)) {
    if (!fBlock && throwOnFailure) {
        const int16_t error = MemError();
        ThrowLException(error != 0 ? error : kMemFullErr);
    }
}

TempHandle::~TempHandle() { DisposeBlock(fBlock); }

HandleLocker::HandleLocker(Handle handle) : fHandle(handle) {
    GetHandleState(handle);
    if (MemError() != 0) ThrowLException(MemError());
}

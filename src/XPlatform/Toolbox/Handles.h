// Relocatable memory blocks ("handles") with a last-memory-error word, and
// fixed memory blocks.
//
// A handle's block stays in place from allocation to disposal; only
// SetHandleSize growing past the block may move it, so `data` stays valid
// until the next growth.  Blocks are allocated in steps of 16 bytes (4 bytes
// for size 0) and shrinking keeps the larger block.
#pragma once
#include <cstddef>
#include <cstdint>

struct HandleRecord {
    char* data;         // first byte of the block (first member)
    void* block;        // the underlying allocation
    uint32_t reserved;  // created as 0 and never set by these functions
    int32_t size;       // logical size in bytes
    size_t blockSize;   // bytes of the underlying allocation
};
using Handle = HandleRecord*;

// A new handle.  On failure the record comes back with null data and block
// (null only when not even the record could be made) and MemError() is -108;
// on success MemError() is 0.
Handle NewHandle(int32_t size);
// The logical size; 0 for a null handle.
int32_t GetHandleSize(Handle handle);
// Changes the logical size, moving the block when it must grow.  On failure
// (or a negative size) the handle is unchanged and MemError() is -108.
void SetHandleSize(Handle handle, int32_t size);
// Frees the block and the record; nothing for null.
void DisposeHandle(Handle handle);
// -96 when the handle's reserved word is set, else 0; clears MemError().
int8_t GetHandleState(Handle handle);

// The last memory error of the calling thread's handle operations: 0 or -108.
int16_t MemError();

// Fixed blocks.  They do not touch MemError().
void* NewBlock(size_t bytes);
void* NewBlockClear(size_t bytes);
// Frees the block that holds the pointer (also an interior pointer); nothing
// when the pointer belongs to no block.
void DisposeBlock(void* pointer);

// Scope owner of a fixed block.  When the block cannot be made and throwing
// is asked, raises LException with MemError(), or -108 when that is 0.
class TempHandle {
public:
    TempHandle(size_t size, bool throwOnFailure = true, bool zeroFill = false);
    ~TempHandle();
    TempHandle(const TempHandle&) = delete;
    TempHandle& operator=(const TempHandle&) = delete;

    void* Get() const { return fBlock; }
    explicit operator bool() const { return fBlock != nullptr; }

private:
    void* fBlock;
};

// Scope object over a handle.  Blocks stay locked for their lifetime, so
// there is nothing to lock or unlock; the constructor only checks the state.
class HandleLocker {
public:
    explicit HandleLocker(Handle handle);
    HandleLocker(const HandleLocker&) = delete;
    HandleLocker& operator=(const HandleLocker&) = delete;

    Handle Get() const { return fHandle; }

private:
    Handle fHandle;
};

/*
 * Exercises resizable handles, plain blocks and the scope classes that hold or lock a handle.
 * Failures are reported through a per-thread error read by MemError: a successful NewHandle leaves
 * 0, a refused size leaves -108, and GetHandleState clears it. The order of calls therefore
 * matters, and several tests make a handle succeed or fail first just to put the error into a
 * known state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LException.h"

namespace {
// Half the address range is more than an allocator can supply, so requests of this size fail
// without using memory.
constexpr size_t kUnallocatable = SIZE_MAX / 2;
}

TEST(Handles, NewHandleRoundsBlocksAndKeepsDataOnShrink) {
    Handle empty = NewHandle(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MemError(), 0);
    EXPECT_NE(empty->data, nullptr);
    EXPECT_EQ(empty->data, empty->block);
    EXPECT_EQ(GetHandleSize(empty), 0);
    // An empty handle still owns a small block, which is why its data pointer is not null.
    EXPECT_EQ(empty->blockSize, 4u);
    EXPECT_EQ(empty->reserved, 0u);
    DisposeHandle(empty);

    Handle h = NewHandle(100);
    ASSERT_NE(h, nullptr);
    // 100 bytes round up to the next multiple of 16, which is 112; the later 1000 becomes 1008 in
    // the same way.
    EXPECT_EQ(h->blockSize, 112u);
    std::memset(h->data, 7, 100);
    char* const data = h->data;
    SetHandleSize(h, 50);
    EXPECT_EQ(MemError(), 0);
    EXPECT_EQ(GetHandleSize(h), 50);
    SetHandleSize(h, 100);
    EXPECT_EQ(GetHandleSize(h), 100);
    // Shrinking kept the 112-byte block, so growing back to 100 neither moves the data nor loses
    // byte 99.
    EXPECT_EQ(h->data, data);
    EXPECT_EQ(h->data[99], 7);

    SetHandleSize(h, 1000);  // grows past the block: contents move with it
    EXPECT_EQ(MemError(), 0);
    EXPECT_EQ(GetHandleSize(h), 1000);
    EXPECT_EQ(h->blockSize, 1008u);
    EXPECT_EQ(h->data[0], 7);
    EXPECT_EQ(h->data[99], 7);
    DisposeHandle(h);

    EXPECT_EQ(GetHandleSize(nullptr), 0);
    SetHandleSize(nullptr, 10);
    EXPECT_EQ(MemError(), 0);
    DisposeHandle(nullptr);
}

TEST(Handles, FailuresSetMemErrorAndLeaveTheHandle) {
    Handle bad = NewHandle(-1);
    // A failed allocation still returns a handle, with null data and block, and it has to be
    // disposed like a good one.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->data, nullptr);
    EXPECT_EQ(bad->block, nullptr);
    EXPECT_EQ(MemError(), -108);
    DisposeHandle(bad);

    Handle good = NewHandle(8);
    EXPECT_EQ(MemError(), 0);
    std::memcpy(good->data, "12345678", 8);
    char* const data = good->data;
    SetHandleSize(good, -5);
    EXPECT_EQ(MemError(), -108);
    EXPECT_EQ(GetHandleSize(good), 8);
    EXPECT_EQ(good->data, data);
    EXPECT_EQ(std::memcmp(good->data, "12345678", 8), 0);

    // GetHandleState clears the error; a reserved word makes the state -96
    // and blocks resizing.
    DisposeHandle(NewHandle(-1));
    // Disposing the failed handle does not reset the error, so there is one left for
    // GetHandleState to clear.
    ASSERT_EQ(MemError(), -108);
    EXPECT_EQ(GetHandleState(good), 0);
    EXPECT_EQ(MemError(), 0);
    EXPECT_EQ(GetHandleState(nullptr), 0);
    good->reserved = 1;
    EXPECT_EQ(GetHandleState(good), -96);
    SetHandleSize(good, 64);
    EXPECT_EQ(GetHandleSize(good), 8);
    good->reserved = 0;
    DisposeHandle(good);
}

TEST(Handles, MemErrorIsPerThread) {
    Handle failed = NewHandle(-1);
    ASSERT_EQ(MemError(), -108);
    std::thread other([] {
        Handle h = NewHandle(16);
        // The failure on the main thread is invisible here, and this success must not erase it
        // there.
        EXPECT_EQ(MemError(), 0);
        DisposeHandle(h);
    });
    other.join();
    EXPECT_EQ(MemError(), -108);
    DisposeHandle(failed);
}

TEST(HandlesBlocks, NewBlockClearAndDisposeByAnyPointerInside) {
    auto* clear = static_cast<unsigned char*>(NewBlockClear(64));
    ASSERT_NE(clear, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(clear[i], 0);
    DisposeBlock(clear + 10);  // an interior pointer frees its block
    void* block = NewBlock(32);
    ASSERT_NE(block, nullptr);
    DisposeBlock(block);
    int notABlock = 0;
    // An address outside every block is ignored, as is null.
    DisposeBlock(&notABlock);
    DisposeBlock(nullptr);
    EXPECT_EQ(NewBlock(kUnallocatable), nullptr);
}

TEST(HandlesScopes, TempHandleThrowsMemErrorOrMemFull) {
    {
        TempHandle zeroed(40, true, true);
        ASSERT_TRUE(zeroed);
        const auto* bytes = static_cast<const unsigned char*>(zeroed.Get());
        for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], 0);
    }
    // The memory error is 0 here, so the failure reports -108.
    DisposeHandle(NewHandle(4));
    ASSERT_EQ(MemError(), 0);
    try {
        TempHandle big(kUnallocatable);
        FAIL() << "no exception";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), -108);
    }
    // The second argument turns the exception off, so failure shows only as a false, empty object.
    TempHandle quiet(kUnallocatable, false);
    EXPECT_FALSE(quiet);
    EXPECT_EQ(quiet.Get(), nullptr);
}

TEST(HandlesScopes, HandleLockerReadsTheStateWithoutThrowing) {
    Handle h = NewHandle(4);
    DisposeHandle(NewHandle(-1));  // leaves an error behind; the state query clears it
    ASSERT_EQ(MemError(), -108);
    EXPECT_NO_THROW({
        HandleLocker locker(h);
        EXPECT_EQ(locker.Get(), h);
    });
    EXPECT_EQ(MemError(), 0);
    DisposeHandle(h);
}

// Memory with an inaccessible page on one side, for tests of row kernels:
// a kernel that reads or writes one byte past its row's end (or before its
// start) stops the test with a fault, on any build, where an ordinary
// buffer's neighbour would be read quietly and its values never used.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace testsupport {

class GuardedBuffer {
public:
    enum class Guard { After, Before };

    // `bytes` bytes whose last one is followed by the guard page (After),
    // or whose first one follows it (Before).
    GuardedBuffer(size_t bytes, Guard guard) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t used = (bytes + page - 1) / page * page;
        size_ = used + page;
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("guarded buffer: mmap failed");
        base_ = static_cast<uint8_t*>(base);
        uint8_t* guardPage = guard == Guard::After ? base_ + used : base_;
        if (mprotect(guardPage, page, PROT_NONE) != 0) {
            munmap(base_, size_);
            throw std::runtime_error("guarded buffer: mprotect failed");
        }
        data_ = guard == Guard::After ? base_ + used - bytes : base_ + page;
    }
    ~GuardedBuffer() { munmap(base_, size_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(data_);
    }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace testsupport

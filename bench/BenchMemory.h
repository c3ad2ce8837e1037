// Benchmarks write every page of their destinations before the timed loop,
// so the first iteration does not pay the kernel's first-touch page faults
// (a 1920x1080 float frame is 8100 pages) and the figures stay stable.
#pragma once
#include <cstddef>
#include <cstring>

namespace kivbench {

inline void TouchBytes(void* base, size_t bytes) {
    if (base && bytes) std::memset(base, 0, bytes);
}

// Any image or world (GetBaseAddress() is its lowest-addressed row and
// GetRowBytes() positive).
template <class Image>
void TouchImage(const Image& image) {
    TouchBytes(image.GetBaseAddress(), size_t(image.GetRowBytes()) * size_t(image.GetHeight()));
}

}  // namespace kivbench

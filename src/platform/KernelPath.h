// Which form of the hot pixel kernels runs on this processor.
//
// The libraries are built for a baseline instruction set; a kernel that pays
// for it also has an AVX2 form.  Kernel look-ups ask ActiveKernelPath() and
// hand out the matching function, so one binary runs on every machine and
// uses the wider registers where they exist.  Every form gives the same bytes.
//
// The environment variable KIV_KERNEL_PATH=portable keeps the baseline forms
// (for comparing results or timing); tests switch paths with
// SetKernelPathOverride.
#pragma once
#include <cstdint>

namespace kivsimd {

enum class KernelPath : int32_t {
    kPortable = 0,  // the build's baseline instruction set
    kAVX2 = 1,      // AVX2 (x86-64 only)
};
constexpr int32_t kKernelPathCount = 2;

// Whether this processor can run the path's kernels (the portable one always).
bool KernelPathAvailable(KernelPath path);
// The path kernel look-ups use now: the override when one is set, else the
// widest available path unless KIV_KERNEL_PATH=portable.
KernelPath ActiveKernelPath();
// For tests: kernel look-ups answer this path from now on (it must be
// available); SetKernelPathOverride(-1) returns to the automatic choice.
void SetKernelPathOverride(int32_t path);
// "portable" or "avx2".
const char* KernelPathName(KernelPath path);

// Sets the override for a scope (tests).
class ScopedKernelPath {
public:
    explicit ScopedKernelPath(KernelPath path) { SetKernelPathOverride(int32_t(path)); }
    ~ScopedKernelPath() { SetKernelPathOverride(-1); }
    ScopedKernelPath(const ScopedKernelPath&) = delete;
    ScopedKernelPath& operator=(const ScopedKernelPath&) = delete;
};

}  // namespace kivsimd

// Marks a function compiled for the AVX2 path.
#if defined(__x86_64__) || defined(__i386__)
#define KIV_HAVE_AVX2_PATH 1
#define KIV_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define KIV_HAVE_AVX2_PATH 0
#define KIV_TARGET_AVX2
#endif

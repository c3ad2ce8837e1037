// Which form of the hot pixel kernels runs on this processor.
//
// The libraries are built for a baseline instruction set; a kernel that pays
// for it also has an AVX2 form, and a few an AVX-512 form.  Kernel look-ups
// ask ActiveKernelPath() and hand out the matching function, so one binary
// runs on every machine and uses the wider registers where they exist.  The
// paths are ordered: a wider path runs the next narrower form of a kernel
// that has no form of its own (UsesAVX2).  Every form gives the same bytes.
//
// The environment variable KIV_KERNEL_PATH=portable (or =avx2) keeps the
// forms of that path and below (for comparing results or timing); tests
// switch paths with SetKernelPathOverride.
#pragma once
#include <cstdint>

namespace kivsimd {

enum class KernelPath : int32_t {
    kPortable = 0,  // the build's baseline instruction set
    kAVX2 = 1,      // AVX2 (x86-64 only)
    kAVX512 = 2,    // AVX-512 F, DQ and VL besides AVX2 (x86-64 only)
};
constexpr int32_t kKernelPathCount = 3;

// Whether kernels with an AVX2 form take it on this path: AVX2 and the wider
// paths, whose kernels without a form of their own run the AVX2 one.
constexpr bool UsesAVX2(KernelPath path) { return path >= KernelPath::kAVX2; }
// A look-up asks what a path can run (UsesAVX2, or path >= the path of the
// form it hands out), never whether it is one path: a look-up that asked
// "== kAVX2" would hand the portable form to every wider path.  Equality is
// left out so that such a test does not compile.
bool operator==(KernelPath, KernelPath) = delete;
bool operator!=(KernelPath, KernelPath) = delete;

// Whether this processor can run the path's kernels (the portable one always).
bool KernelPathAvailable(KernelPath path);
// The path kernel look-ups use now: the override when one is set, else the
// widest available path unless KIV_KERNEL_PATH=portable.
KernelPath ActiveKernelPath();
// For tests: kernel look-ups answer this path from now on (it must be
// available); SetKernelPathOverride(-1) returns to the automatic choice.
void SetKernelPathOverride(int32_t path);
// The override set now, -1 when none is.
int32_t KernelPathOverride();
// "portable", "avx2" or "avx512".
const char* KernelPathName(KernelPath path);
// Whether the processor also has AVX-512's 16-bit lane forms (BW).  A kernel
// with a form that needs them takes it on the AVX-512 path only when this
// answers true, and its AVX-512 form otherwise.
bool ProcessorHasAVX512BW();
// Whether the processor also has AVX-512's 52-bit integer multiply-adds
// (IFMA), on the same terms.
bool ProcessorHasAVX512IFMA();

// Sets the override for a scope (tests); its end restores the override the
// scope began with, so scopes nest.
class ScopedKernelPath {
public:
    explicit ScopedKernelPath(KernelPath path) : fOuter(KernelPathOverride()) { SetKernelPathOverride(int32_t(path)); }
    ~ScopedKernelPath() { SetKernelPathOverride(fOuter); }
    ScopedKernelPath(const ScopedKernelPath&) = delete;
    ScopedKernelPath& operator=(const ScopedKernelPath&) = delete;

private:
    int32_t fOuter;
};

}  // namespace kivsimd

// Marks a function compiled for the AVX2 path.
#if defined(__x86_64__) || defined(__i386__)
#define KIV_HAVE_AVX2_PATH 1
#define KIV_TARGET_AVX2 __attribute__((target("avx2")))
// The AVX-512 path's instruction sets, and those with the 16-bit lane forms
// or the 52-bit multiply-adds (taken only where ProcessorHasAVX512BW or
// ProcessorHasAVX512IFMA answers true).
#define KIV_TARGET_AVX512F __attribute__((target("avx2,avx512f,avx512dq,avx512vl")))
#define KIV_TARGET_AVX512BW __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))
#define KIV_TARGET_AVX512IFMA __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512ifma")))
// Both: the 52-bit multiply-adds and the 16-bit lane forms (taken where
// ProcessorHasAVX512IFMA and ProcessorHasAVX512BW both answer true).
#define KIV_TARGET_AVX512IFMABW __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw,avx512ifma")))
#else
#define KIV_HAVE_AVX2_PATH 0
#define KIV_TARGET_AVX2
#define KIV_TARGET_AVX512F
#define KIV_TARGET_AVX512BW
#define KIV_TARGET_AVX512IFMA
#define KIV_TARGET_AVX512IFMABW
#endif

// Everything defined between KIV_BEGIN_AVX2_CODE (or KIV_BEGIN_AVX512_CODE,
// the AVX-512 path's instruction sets) and KIV_END_TARGET_CODE is compiled
// for that path, templates too; include the headers it uses before it.
#if KIV_HAVE_AVX2_PATH && defined(__clang__)
// Clang has no target pragma: the attribute goes onto every function
// declared in between (members and templates included).
#define KIV_BEGIN_AVX2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KIV_BEGIN_AVX512_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512dq,avx512vl\"))), apply_to = function)")
#define KIV_END_TARGET_CODE _Pragma("clang attribute pop")
#elif KIV_HAVE_AVX2_PATH
#define KIV_BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KIV_BEGIN_AVX512_CODE \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512dq,avx512vl\")")
#define KIV_END_TARGET_CODE _Pragma("GCC pop_options")
#endif

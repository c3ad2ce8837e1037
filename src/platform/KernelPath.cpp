/*
 * Chooses the instruction-set path for kernel look-ups. An override, if set, decides; otherwise
 * the automatic choice combines processor detection with the environment variable. Detection
 * results and the automatic choice are held in function-local statics, so they are worked out once
 * per process, while the override is read afresh on each query and can change at any time.
 */
#include "platform/KernelPath.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kivsimd {

namespace {

// Negative means no override. Relaxed order is enough because the value stands alone and publishes
// no other data.
std::atomic<int32_t> gOverride{-1};

bool DetectAVX2() {
#if KIV_HAVE_AVX2_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The operating system's support for the wider registers is part of what
// __builtin_cpu_supports answers.
bool DetectAVX512() {
#if KIV_HAVE_AVX2_PATH
    __builtin_cpu_init();
    return DetectAVX2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

}  // namespace

bool ProcessorHasAVX512BW() {
#if KIV_HAVE_AVX2_PATH
    static const bool has = DetectAVX512() && __builtin_cpu_supports("avx512bw");
    return has;
#else
    return false;
#endif
}

bool ProcessorHasAVX512IFMA() {
#if KIV_HAVE_AVX2_PATH
    static const bool has = DetectAVX512() && __builtin_cpu_supports("avx512ifma");
    return has;
#else
    return false;
#endif
}

namespace {

KernelPath Widest() {
    if (KernelPathAvailable(KernelPath::kAVX512)) return KernelPath::kAVX512;
    return KernelPathAvailable(KernelPath::kAVX2) ? KernelPath::kAVX2 : KernelPath::kPortable;
}

KernelPath Automatic() {
    // The environment is read on the first call only; later changes to the variable have no
    // effect.
    static const KernelPath path = [] {
        const KernelPath widest = Widest();
        const char* forced = std::getenv("KIV_KERNEL_PATH");
        if (forced && std::strcmp(forced, "portable") == 0) return KernelPath::kPortable;
        // Taking the minimum keeps "avx2" from choosing a path the processor lacks: there it
        // yields portable.
        if (forced && std::strcmp(forced, "avx2") == 0) return std::min(widest, KernelPath::kAVX2);
        return widest;
    }();
    return path;
}

}  // namespace

bool KernelPathAvailable(KernelPath path) {
    switch (path) {
        case KernelPath::kPortable: return true;
        case KernelPath::kAVX2: {
            static const bool has = DetectAVX2();
            return has;
        }
        case KernelPath::kAVX512: {
            static const bool has = DetectAVX512();
            return has;
        }
    }
    return false;
}

KernelPath ActiveKernelPath() {
    const int32_t forced = gOverride.load(std::memory_order_relaxed);
    if (forced >= 0) return KernelPath(forced);
    return Automatic();
}

void SetKernelPathOverride(int32_t path) {
    // A path that is out of range or unavailable clears the override instead of being stored, so
    // ActiveKernelPath cannot hand it out.
    if (path >= 0 && (path >= kKernelPathCount || !KernelPathAvailable(KernelPath(path)))) path = -1;
    gOverride.store(path, std::memory_order_relaxed);
}

int32_t KernelPathOverride() { return gOverride.load(std::memory_order_relaxed); }

const char* KernelPathName(KernelPath path) {
    switch (path) {
        case KernelPath::kPortable: return "portable";
        case KernelPath::kAVX2: return "avx2";
        case KernelPath::kAVX512: return "avx512";
    }
    return "portable";
}

}  // namespace kivsimd

#include "platform/KernelPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kivsimd {

namespace {

std::atomic<int32_t> gOverride{-1};

bool DetectAVX2() {
#if KIV_HAVE_AVX2_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

KernelPath Automatic() {
    static const KernelPath path = [] {
        const char* forced = std::getenv("KIV_KERNEL_PATH");
        if (forced && std::strcmp(forced, "portable") == 0) return KernelPath::kPortable;
        return DetectAVX2() ? KernelPath::kAVX2 : KernelPath::kPortable;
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
    }
    return false;
}

KernelPath ActiveKernelPath() {
    const int32_t forced = gOverride.load(std::memory_order_relaxed);
    if (forced >= 0) return KernelPath(forced);
    return Automatic();
}

void SetKernelPathOverride(int32_t path) {
    if (path >= 0 && (path >= kKernelPathCount || !KernelPathAvailable(KernelPath(path)))) path = -1;
    gOverride.store(path, std::memory_order_relaxed);
}

const char* KernelPathName(KernelPath path) { return path == KernelPath::kAVX2 ? "avx2" : "portable"; }

}  // namespace kivsimd
